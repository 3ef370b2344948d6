// The window on a real JACK server, as a desktop user meets it: the device
// appears after the window has started, the server is killed and started
// again, and the same window lists the device again and flashes it. The
// same on PipeWire's JACK interface (that case runs under pw-jack). Run
// under Xvfb by CTest; with TAMRISK_SCREENSHOTS set to a folder the window
// is saved there at each step.
#include <gtest/gtest.h>
#include <signal.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/json_events.h"
#include "tests/support/private_jack_server.h"
#include "tests/support/private_pipewire.h"
#include "tests/ui/ui_test_support.h"
#include "ui/DownloadForm.h"
#include "ui/MainForm.h"

namespace tamrisk::testing {
namespace {

namespace fs = std::filesystem;
using e2e::Child;

const std::string kDevice = e2e::RunName("tamrisk-sim");

// The JACK service a case runs on: started, killed as a crash would, and
// started again where its clients look for it.
class Service {
public:
    virtual ~Service() = default;
    virtual bool Start(std::string& error) = 0;
    virtual void Kill() = 0;
    // The command line that runs the simulated device on it.
    virtual std::vector<std::string> Device(std::vector<std::string> args) = 0;
};

class Jackd final : public Service {
public:
    bool Start(std::string& error) override {
        JackServerOptions options;
        options.name = name_;  // again the same after a kill
        options.busyTimeout = std::chrono::minutes(4);
        server_ = std::make_unique<PrivateJackServer>(options);
        if (!server_->Start()) {
            error = server_->Error();
            return false;
        }
        name_ = server_->Name();
        return true;
    }
    void Kill() override { server_->Kill(); }
    std::vector<std::string> Device(std::vector<std::string> args) override {
        args.insert(args.begin(), {e2e::DevsimProgram(), "--server", name_});
        return args;
    }

private:
    std::string name_;
    std::unique_ptr<PrivateJackServer> server_;
};

class PipeWire final : public Service {
public:
    bool Start(std::string& error) override {
        if (!pipewire_.Start()) {
            error = pipewire_.Error();
            return false;
        }
        return true;
    }
    void Kill() override { pipewire_.Kill(); }
    std::vector<std::string> Device(std::vector<std::string> args) override {
        std::vector<std::string> command = pipewire_.PwJack();
        command.push_back(e2e::DevsimProgram());
        command.insert(command.end(), args.begin(), args.end());
        return command;
    }

private:
    PrivatePipeWire pipewire_;
};

class JackWindowTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.isValid());
        if (std::string(GetParam()) == "PipeWire") {
            // This process must be running on PipeWire's libjack.
            if (!PrivatePipeWire::Available() ||
                std::string(qgetenv("LD_LIBRARY_PATH")).find("pipewire") == std::string::npos) {
                GTEST_SKIP() << "not under pw-jack";
            }
            service_ = std::make_unique<PipeWire>();
        } else {
            service_ = std::make_unique<Jackd>();
        }
        std::string error;
        ASSERT_TRUE(service_->Start(error)) << error;
        main_ = std::make_unique<TMainDialog>();
        main_->show();
    }
    void TearDown() override {
        if (device_) device_->Signal(SIGTERM);
        device_.reset();
        main_.reset();
        service_.reset();
    }

    QComboBox& In() { return *main_->findChild<QComboBox*>(QStringLiteral("ComboBox_InPort")); }
    QComboBox& Out() { return *main_->findChild<QComboBox*>(QStringLiteral("ComboBox_OutPort")); }
    bool Listed() {
        return In().findText(QString::fromStdString(kDevice) + ":midi_out") >= 0 &&
               Out().findText(QString::fromStdString(kDevice) + ":midi_in") >= 0;
    }
    std::string Path(const std::string& name) const {
        return scratch_.filePath(QString::fromStdString(name)).toStdString();
    }

    void StartDevice(const std::string& image) {
        device_ = std::make_unique<Child>(
            service_->Device({"--name", kDevice, "--once", "--json", "--circuit-types",
                              "0x11,0x22,0x33", "--image", image}),
            Path("device.out"), Path("device.err"));
        ASSERT_TRUE(device_->Started());
        ASSERT_TRUE(e2e::WaitForEvent(Path("device.out"), "ready", e2e::kReadyBound))
            << e2e::ReadText(Path("device.err"));
    }

    // Saves the window when screenshots were asked for.
    void Shot(const char* name) {
        const QByteArray dir = qgetenv("TAMRISK_SCREENSHOTS");
        if (dir.isEmpty()) return;
        fs::create_directories(dir.toStdString());
        SpinFor(50);  // let the window paint what changed
        main_->grab().save(QString::fromLocal8Bit(dir) + "/" + GetParam() + "-" + name + ".png");
    }

    void ChooseFile(const std::string& path) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(QString::fromStdString(path));
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QString::fromStdString(path));
            static_cast<QDialog*>(dialog)->accept();
        });
        main_->findChild<QPushButton*>(QStringLiteral("buttonSelect"))->click();
    }

    QTemporaryDir scratch_;
    std::unique_ptr<Service> service_;
    std::unique_ptr<TMainDialog> main_;
    std::unique_ptr<Child> device_;
};

TEST_P(JackWindowTest, ListsALateDeviceAndFlashesItAfterTheServerWasKilledAndStartedAgain) {
    ASSERT_FALSE(Listed());
    Shot("1-started-before-the-device");

    // The device starts after the window: listed promptly, without a
    // restart. A tenth of a second here; the bound leaves room for a
    // sanitized build on a busy machine, the figure printed tells.
    StartDevice(Path("first.img"));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(SpinUntil([&] { return Listed(); }, 10000));
    std::printf("[ window ] the device was listed %lld ms after it was ready\n",
                static_cast<long long>(clock.elapsed()));
    // Nothing was chosen before: the device's ports by the start rules (the
    // device's output is a hardware port, the last one).
    EXPECT_EQ(Out().currentText(), QString::fromStdString(kDevice) + ":midi_in");
    Shot("2-device-listed");

    // The server dies: the window notices, its ports go from the lists.
    service_->Kill();
    device_->Wait(e2e::kExitBound);  // it leaves with its server
    ASSERT_TRUE(SpinUntil([&] { return !Listed(); }, 20000));
    Shot("3-server-gone");

    // The server again, and the device: joined and listed without a
    // restart.
    std::string error;
    ASSERT_TRUE(service_->Start(error)) << error;
    StartDevice(Path("second.img"));
    ASSERT_TRUE(SpinUntil([&] { return Listed(); }, 20000));
    Shot("4-server-back");

    // And the same window flashes a file into it.
    const e2e::Bytes file = e2e::MakeFirmware(32 + 64 * 128, 0x00, 0x22, 7);
    e2e::WriteFile(Path("image.vtf"), file);
    ChooseFile(Path("image.vtf"));
    In().setCurrentIndex(In().findText(QString::fromStdString(kDevice) + ":midi_out"));
    Out().setCurrentIndex(Out().findText(QString::fromStdString(kDevice) + ":midi_in"));
    ModalScript script;
    TDownloadDialog* download = &main_->DownloadDialog();
    auto* poll = new QTimer(download);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        if (!download->isVisible()) return;
        poll->stop();
        const QByteArray dir = qgetenv("TAMRISK_SCREENSHOTS");
        if (!dir.isEmpty()) {
            SpinFor(300);  // some blocks on
            download->grab().save(QString::fromLocal8Bit(dir) + "/" + GetParam() +
                                  "-5-flashing.png");
        }
    });
    poll->start();
    main_->findChild<QPushButton*>(QStringLiteral("buttonDownload"))->click();
    delete poll;

    ASSERT_FALSE(script.Seen().empty());
    EXPECT_EQ(script.Seen().back().text, QStringLiteral("Download Complete!"));
    EXPECT_EQ(device_->Wait(e2e::kExitBound), 0) << e2e::ReadText(Path("device.out"));
    EXPECT_EQ(e2e::ReadFile(Path("second.img")), e2e::ExpectedImage(file));
    Shot("6-after-the-download");
}

INSTANTIATE_TEST_SUITE_P(Services, JackWindowTest, ::testing::Values("Jackd", "PipeWire"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tamrisk::testing
