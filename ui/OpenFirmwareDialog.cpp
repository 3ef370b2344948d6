#include "ui/OpenFirmwareDialog.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QUrl>

namespace tamrisk {

namespace {

// Qt reads a filter's patterns from its last parentheses, separated by
// blanks; with the details hidden it shows what comes before them. So each
// filter carries its caption whole, then its patterns as Qt wants them.
QString FilterFor(const QString& caption) {
    const qsizetype open = caption.lastIndexOf(QLatin1Char('('));
    QString patterns = caption.mid(open + 1, caption.size() - open - 2);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    return caption + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

QStringList Filters() {
    QStringList filters;
    for (const QString& caption : OpenFirmwareDialog::kCaptions) filters << FilterFor(caption);
    return filters;
}

// Qt's own dialog sizes its columns for short English dates and sizes and
// its sidebar narrowly; these widths let names, sizes, dates and the places
// read whole. A platform's dialog has none of these widgets.
void FitColumns(QFileDialog& dialog) {
    for (QHeaderView* header : dialog.findChildren<QHeaderView*>()) {
        if (header->orientation() != Qt::Horizontal || header->count() < 4) continue;
        const QFontMetrics metrics = header->fontMetrics();
        const int margin = 3 * metrics.averageCharWidth() + 16;
        const QLocale locale = QLocale::system();
        const int size = std::max(metrics.horizontalAdvance(locale.formattedDataSize(1023 * 1023)),
                                  metrics.horizontalAdvance(QStringLiteral("999 bytes")));
        const QDateTime wide(QDate(2028, 12, 28), QTime(23, 58, 58));
        const int date = metrics.horizontalAdvance(locale.toString(wide, QLocale::ShortFormat));
        header->resizeSection(1, size + margin);
        header->resizeSection(3, date + margin);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    for (QSplitter* splitter : dialog.findChildren<QSplitter*>()) {
        if (splitter->count() != 2) continue;
        auto* places = qobject_cast<QAbstractItemView*>(splitter->widget(0));
        if (places == nullptr) continue;
        const int wanted = places->sizeHintForColumn(0) + 2 * places->frameWidth() + 8;
        const int total = splitter->width();
        if (wanted > splitter->sizes().value(0) && wanted < total / 2)
            splitter->setSizes({wanted, total - wanted});
    }
}

}  // namespace

std::string LocalPathBytes(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

const QStringList OpenFirmwareDialog::kCaptions = [] {
    QStringList captions;
    for (const FirmwareFilter& filter : kFirmwareFilters)
        captions << QString::fromLatin1(filter.caption);
    return captions;
}();

void OpenFirmwareDialog::Prepare(QFileDialog& dialog, const FirmwareFileChoice& current) {
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // Before the filters are set: it decides what the filter list shows.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = Filters();
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.at(current.Filter()));
    if (current.Chosen()) dialog.selectFile(QString::fromStdString(current.ShownName()));

    const QScreen* screen = dialog.screen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QFontMetrics metrics = dialog.fontMetrics();
    const QSize wanted(metrics.averageCharWidth() * 120, metrics.height() * 32);
    dialog.resize(wanted.boundedTo(area.size() * 9 / 10).expandedTo(dialog.sizeHint()));
}

std::optional<MainWindowView::ConfirmedFile> OpenFirmwareDialog::Choose(
    QWidget* parent, const FirmwareFileChoice& current) {
    QFileDialog dialog(parent);
    Prepare(dialog, current);
    // Once shown, when Qt's own dialog has laid out its widgets.
    QTimer::singleShot(0, &dialog, [&dialog] { FitColumns(dialog); });
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    MainWindowView::ConfirmedFile chosen;
    chosen.shownName = files.first().toStdString();
    const QList<QUrl> urls = dialog.selectedUrls();
    chosen.fileBytes = urls.isEmpty() ? std::string() : LocalPathBytes(urls.first());
    if (chosen.fileBytes.empty()) chosen.fileBytes = QFile::encodeName(files.first()).toStdString();
    // With the details hidden Qt may give back the caption alone.
    const QString selected = dialog.selectedNameFilter();
    const qsizetype caption = kCaptions.indexOf(selected);
    chosen.filter = static_cast<int>(caption >= 0 ? caption : Filters().indexOf(selected));
    return chosen;
}

QString OpenFirmwareDialog::ShownName(const std::string& fileBytes) {
    return QFile::decodeName(QByteArray::fromStdString(fileBytes));
}

}  // namespace tamrisk
