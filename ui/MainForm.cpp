#include "ui/MainForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <filesystem>
#include <new>
#include <system_error>

#include "binding/qt_notification_window.h"
#include "engine/setup_failure.h"
#include "engine/user_texts.h"
#include "ui/AboutForm.h"
#include "ui/DownloadForm.h"
#include "ui/JpegPicture.h"
#include "ui/MessageBoxes.h"
#include "ui/OpenFirmwareDialog.h"
#include "ui/PortChoice.h"
#include "ui/ProgramResources.h"
#include "ui_MainForm.h"

namespace tamrisk {

TMainDialog* MainDialog = nullptr;

namespace {

const QString kNoFileText = QString::fromLatin1(texts::kNoFileSelected);
const QString kSelectedFilePrefix = QString::fromLatin1(texts::kSelectedFilePrefix);

// A client that comes or goes announces each of its ports; one list
// rebuild after the last of them.
constexpr int kPortsSettleMs = 100;

}  // namespace

TMainDialog::TMainDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TMainDialog>()) {
    InitProgramResources();
    ui_->setupUi(this);
    // A plain top-level window, not a dialog: the program's one window must
    // have its own entry in the task bar. The size stays fixed (the layout's
    // minimum and maximum) and QDialog still gives it Esc.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(ProgramIcon());
    setAcceptDrops(true);
    ui_->Image1->setPixmap(QPixmap::fromImage(LoadJpegResource(kMainPicture)));
    // The labels size themselves to their text, keeping their top-left corner.
    ui_->Label1->adjustSize();
    ui_->Label2->adjustSize();

    StatusPanel0 = new QLabel(kNoFileText, ui_->StatusBar);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(300);
    StatusPanel0->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ui_->StatusBar->addWidget(StatusPanel0);

    // No default button: Enter presses only the button that has the focus
    // (see keyPressEvent). Auto-default buttons would make the first of them
    // the dialog's default.
    for (QPushButton* button :
         {ui_->buttonSelect, ui_->buttonDownload, ui_->buttonAbout, ui_->buttonQuit}) {
        button->setDefault(false);
        button->setAutoDefault(false);
    }

    connect(ui_->buttonSelect, &QPushButton::clicked, this, &TMainDialog::buttonSelectClick);
    connect(ui_->buttonDownload, &QPushButton::clicked, this, &TMainDialog::buttonDownloadClick);
    connect(ui_->buttonAbout, &QPushButton::clicked, this, &TMainDialog::buttonAboutClick);
    connect(ui_->buttonQuit, &QPushButton::clicked, this, &TMainDialog::buttonQuitClick);

    inChoice_ = new PortChoice(*ui_->ComboBox_InPort);
    outChoice_ = new PortChoice(*ui_->ComboBox_OutPort);
    FormCreate();
    ui_->ComboBox_InPort->setFocus();

    portsSettle_ = new QTimer(this);
    portsSettle_->setSingleShot(true);
    portsSettle_->setInterval(kPortsSettleMs);
    connect(portsSettle_, &QTimer::timeout, this, &TMainDialog::RebuildPortLists);
    portWatch_ = new QtNotificationWindow(
        [this](mm::UINT message, mm::DWORD_PTR, mm::DWORD_PTR) {
            if (message == mm::MM_PORTSCHANGED) PortsChanged();
        },
        this);
    mm::midiWatchPorts(portWatch_);
}

TMainDialog::~TMainDialog() {
    mm::midiWatchPorts(nullptr);
}

void TMainDialog::FormCreate() {
    ports_ = ListMidiPorts();
    inChoice_->Fill(ports_.inputNames, ports_.defaultInput);
    outChoice_->Fill(ports_.outputNames, ports_.defaultOutput);
}

void TMainDialog::PortsChanged() {
    if (downloading_) {
        portsStale_ = true;
        return;
    }
    portsSettle_->start();  // restarted by each change of a burst
}

void TMainDialog::RebuildPortLists() {
    if (downloading_) {
        portsStale_ = true;
        return;
    }
    portsStale_ = false;
    const MidiPortList before = ports_;
    ports_ = ListMidiPorts();
    inChoice_->Refill(before.inputNames, ports_.inputNames, ports_.defaultInput);
    outChoice_->Refill(before.outputNames, ports_.outputNames, ports_.defaultOutput);
}

void TMainDialog::buttonSelectClick() {
    const std::optional<QString> chosen = OpenDialog.Choose(this);
    if (!chosen) return;
    FileChosen(*chosen);
}

void TMainDialog::FileChosen(const QString& path) {
    StatusPanel0->setText(kSelectedFilePrefix + path);
    ui_->buttonDownload->setEnabled(true);
}

void TMainDialog::OpenFromOutside(const std::string& path) {
    // The dialog confirms only an existing file, and gives its full path.
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(path, error);
    const std::filesystem::path whole = std::filesystem::absolute(path, error).lexically_normal();
    if (error || !regular) {
        ShowPlainMessage(QString::fromLocal8Bit(texts::CouldNotOpenFile(path)));
        return;
    }
    OpenDialog.Select(whole.string());
    FileChosen(OpenDialog.FileName());
}

namespace {

// The one local file that `event` carries, or nothing.
std::string DroppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
    const std::string path = LocalPathBytes(data->urls().first());
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error) ? path : std::string();
}

}  // namespace

void TMainDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (!downloading_ && !DroppedFile(event->mimeData()).empty()) event->acceptProposedAction();
}

void TMainDialog::dropEvent(QDropEvent* event) {
    const std::string path = DroppedFile(event->mimeData());
    if (downloading_ || path.empty()) return;
    event->acceptProposedAction();
    OpenFromOutside(path);
}

void TMainDialog::buttonDownloadClick() {
    // A list position names a device through the list: a device that could
    // not be read leaves a gap in the numbers.
    const std::int32_t inPort = ports_.InputDevice(inChoice_->ChosenPosition());
    const std::int32_t outPort = ports_.OutputDevice(outChoice_->ChosenPosition());
    const std::string& fileName = OpenDialog.FileBytes();
    // The lists stand still while a download uses their positions; a change
    // meanwhile is applied once the dialog has closed, however it ends.
    downloading_ = true;
    if (portsSettle_->isActive()) {
        portsSettle_->stop();
        portsStale_ = true;
    }
    struct Resume {
        TMainDialog& window;
        ~Resume() {
            window.downloading_ = false;
            if (window.portsStale_) window.portsSettle_->start();
        }
    } resume{*this};
    try {
        DownloadDialog->StartDownload(inPort, outPort, fileName);
    } catch (const SetupFailure& failure) {
        ShowPlainMessage(QString::fromLocal8Bit(failure.what()));
    } catch (const std::bad_alloc&) {
        // A file too large for the memory left: the user's words, not the
        // library's type name in the stop box.
        ShowPlainMessage(QString::fromLatin1(texts::kOutOfMemory));
    }
}

void TMainDialog::buttonAboutClick() {
    AboutDialog->exec();
}

void TMainDialog::buttonQuitClick() {
    QCoreApplication::quit();
}

void TMainDialog::reject() {
    ui_->buttonQuit->click();
}

void TMainDialog::closeEvent(QCloseEvent* event) {
    // A plain window's close: QDialog's would go through reject() and ask to
    // quit again from inside the close, leaving the window up. Closing the
    // last window ends the loop.
    QWidget::closeEvent(event);
}

void TMainDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (enter && event->modifiers() == Qt::NoModifier && button != nullptr && button->isEnabled()) {
        button->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace tamrisk
