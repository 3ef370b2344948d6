#include "ui/MessageBoxes.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "engine/user_texts.h"
#include "ui/WindowPlacement.h"

namespace tamrisk {

namespace {

// The time-out prompts open now, innermost last.
std::vector<QMessageBox*> gOpenPrompts;

QRect ScreenArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

TPlainMessageBox::TPlainMessageBox(const QString& text, QWidget* parent)
    : QDialog(parent), label_(new QLabel(text, this)) {
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);

    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // As wide as the text needs, but never wider than half the screen.
    const int limit = ScreenArea().width() / 2;
    const QRect needed = QFontMetrics(label_->font())
                             .boundingRect(QRect(0, 0, limit, 1 << 20), Qt::TextWordWrap, text);
    label_->setFixedWidth(std::min(limit, needed.width() + 2));

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = new QPushButton(QStringLiteral("OK"), buttons);
    buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    buttons->setCenterButtons(true);
    ok->setDefault(true);
    // Esc rejects the dialog, which closes it just as OK does.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 12);
    layout->setSpacing(16);
    layout->addWidget(label_);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TPlainMessageBox::Text() const {
    return label_->text();
}

void ShowPlainMessage(const QString& text) {
    TPlainMessageBox box(text, ProgramMainWindow());
    box.adjustSize();
    CentreOnScreen(box);
    box.exec();
}

PromptAnswer AskRetryOrCancelPrompt() {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(texts::kTimeoutTitle),
                    QString::fromLatin1(texts::kTimeoutText), QMessageBox::NoButton,
                    ProgramMainWindow());
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* retry = box.addButton(QMessageBox::Retry);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Styles give Cancel a stock icon and Retry none; each gets its own, so
    // that the two never look alike.
    retry->setIcon(box.style()->standardIcon(QStyle::SP_BrowserReload, nullptr, retry));
    cancel->setIcon(box.style()->standardIcon(QStyle::SP_DialogCancelButton, nullptr, cancel));
    box.setDefaultButton(retry);
    box.setEscapeButton(cancel);
    gOpenPrompts.push_back(&box);
    box.exec();
    gOpenPrompts.erase(std::find(gOpenPrompts.begin(), gOpenPrompts.end(), &box));
    return box.clickedButton() == retry ? PromptAnswer::Retry : PromptAnswer::Cancel;
}

void CloseRetryOrCancelPrompts() {
    // done() hides a box at once; its loop returns once any box opened over
    // it has returned.
    for (QMessageBox* box : gOpenPrompts) box->done(QMessageBox::Cancel);
}

void ShowErrorBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, ProgramMainWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace tamrisk
