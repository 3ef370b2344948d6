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

#include "binding/qt_notification_window.h"
#include "ui/AboutForm.h"
#include "ui/DownloadForm.h"
#include "ui/JpegPicture.h"
#include "ui/MessageBoxes.h"
#include "ui/OpenFirmwareDialog.h"
#include "ui/PortChoice.h"
#include "ui/ProgramResources.h"
#include "ui_MainForm.h"

namespace tamrisk {

namespace {

// A client that comes or goes announces each of its ports; one list
// rebuild after the last of them.
constexpr int kPortsSettleMs = 100;

}  // namespace

TMainDialog::TMainDialog()
    : TMainDialog(std::make_unique<TAboutDialog>(), std::make_unique<TDownloadDialog>()) {}

TMainDialog::TMainDialog(std::unique_ptr<TAboutDialog> aboutBox,
                         std::unique_ptr<TDownloadDialog> downloadDialog)
    : ui_(std::make_unique<Ui::TMainDialog>()),
      aboutBox_(aboutBox.get()),
      downloadDialog_(downloadDialog.get()) {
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

    StatusPanel0_ = new QLabel(ui_->StatusBar);
    StatusPanel0_->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0_->setFixedWidth(300);
    StatusPanel0_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ui_->StatusBar->addWidget(StatusPanel0_);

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
    portsSettle_ = new QTimer(this);
    portsSettle_->setSingleShot(true);
    portsSettle_->setInterval(kPortsSettleMs);
    connect(portsSettle_, &QTimer::timeout, this, [this] { logic_.RebuildPortLists(); });
    logic_.FormCreate();
    ui_->ComboBox_InPort->setFocus();

    portWatch_ = new QtNotificationWindow(
        [this](mm::UINT message, mm::DWORD_PTR, mm::DWORD_PTR) {
            if (message == mm::MM_PORTSCHANGED) logic_.PortsChanged();
        },
        this);
    mm::midiWatchPorts(portWatch_);

    // The window's children from here on, after its own widgets, with the
    // flags each dialog has set.
    aboutBox.release()->setParent(this, aboutBox_->windowFlags());
    downloadDialog.release()->setParent(this, downloadDialog_->windowFlags());
}

TMainDialog::~TMainDialog() {
    // The dialogs end before the window, in the order the program has always
    // ended them: a download's ports close before the port watch ends.
    delete downloadDialog_;
    delete aboutBox_;
    mm::midiWatchPorts(nullptr);
}

void TMainDialog::SetStatusText(const std::string& text) {
    StatusPanel0_->setText(QString::fromStdString(text));
}

void TMainDialog::SetDownloadEnabled(bool enabled) {
    ui_->buttonDownload->setEnabled(enabled);
}

void TMainDialog::ShowPlainMessage(const std::string& text) {
    tamrisk::ShowPlainMessage(QString::fromLocal8Bit(text));
}

void TMainDialog::FillPortLists(const MidiPortList& ports) {
    inChoice_->Fill(ports.inputNames, ports.defaultInput);
    outChoice_->Fill(ports.outputNames, ports.defaultOutput);
}

void TMainDialog::RefillPortLists(const MidiPortList& before, const MidiPortList& ports) {
    inChoice_->Refill(before.inputNames, ports.inputNames, ports.defaultInput);
    outChoice_->Refill(before.outputNames, ports.outputNames, ports.defaultOutput);
}

void TMainDialog::StartPortsSettle() {
    portsSettle_->start();
}

bool TMainDialog::StopPortsSettle() {
    const bool running = portsSettle_->isActive();
    portsSettle_->stop();
    return running;
}

std::optional<MainWindowView::ConfirmedFile> TMainDialog::ChooseFile(
    const FirmwareFileChoice& current) {
    return OpenFirmwareDialog::Choose(this, current);
}

std::string TMainDialog::ShownName(const std::string& fileBytes) {
    return OpenFirmwareDialog::ShownName(fileBytes).toStdString();
}

void TMainDialog::StartDownload(std::int32_t inPort, std::int32_t outPort,
                                const std::string& fileName) {
    downloadDialog_->StartDownload(inPort, outPort, fileName);
}

void TMainDialog::OpenFromOutside(const std::string& path) {
    logic_.OpenFromOutside(path);
}

namespace {

// The path of the one local file that `event` carries, or nothing.
std::string DroppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
    return LocalPathBytes(data->urls().first());
}

}  // namespace

void TMainDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (logic_.AcceptsDrop(DroppedFile(event->mimeData()))) event->acceptProposedAction();
}

void TMainDialog::dropEvent(QDropEvent* event) {
    const std::string path = DroppedFile(event->mimeData());
    if (!logic_.AcceptsDrop(path)) return;
    event->acceptProposedAction();
    logic_.Drop(path);
}

void TMainDialog::buttonDownloadClick() {
    logic_.buttonDownloadClick(inChoice_->ChosenPosition(), outChoice_->ChosenPosition());
}

void TMainDialog::buttonAboutClick() {
    aboutBox_->exec();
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
