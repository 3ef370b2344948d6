// The three windows of the program over the loopback service, created in
// the program's order, with a download dialog that records what it shows.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "midi/mm/mm_api.h"
#include "tests/ui/ui_test_support.h"
#include "ui/AboutForm.h"
#include "ui/DownloadForm.h"
#include "ui/Gauge.h"
#include "ui/MainForm.h"

namespace tamrisk::testing {

class RecordingDownloadDialog : public TDownloadDialog {
public:
    using TDownloadDialog::TDownloadDialog;
    std::vector<std::string> statusTexts;
    std::vector<int> percentages;  // after each change of the value
    int showings = 0;
    bool visibleDuringDownload = false;
    bool modalDuringDownload = false;

    void SetStatusText(const std::string& text) override {
        TDownloadDialog::SetStatusText(text);
        statusTexts.push_back(text);
    }
    void SetProgress(std::int32_t value) override {
        TDownloadDialog::SetProgress(value);
        percentages.push_back(findChild<TGauge*>(QStringLiteral("Gauge"))->PercentDone());
        visibleDuringDownload = visibleDuringDownload || isVisible();
        modalDuringDownload = modalDuringDownload || isModal();
    }
    void BeginShowing() override {
        ++showings;
        TDownloadDialog::BeginShowing();
    }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        backend_ = std::make_shared<mm::LoopbackBackend>(device_);
        mm::SetBackends({backend_});
        auto recording = std::make_unique<RecordingDownloadDialog>();
        download_ = recording.get();
        main_ =
            std::make_unique<TMainDialog>(std::make_unique<TAboutDialog>(), std::move(recording));
        about_ = &main_->AboutBox();
        main_->show();
        file_ = MakeFirmware(dir_, QStringLiteral("image.vtf"));
    }
    void TearDown() override {
        main_.reset();
        mm::SetBackends({});
    }

    template <typename T>
    T* Find(QWidget& window, const char* name) {
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString StatusText() { return Find<QLabel>(*main_, "StatusPanel0")->text(); }
    QPushButton* Button(const char* name) { return Find<QPushButton>(*main_, name); }

    // Presses "&File Select..." and lets `answer` handle the open dialog.
    void SelectFile(const std::function<void(QFileDialog&)>& answer) {
        bool answered = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            answer(*dialog);
            answered = true;
        });
        Button("buttonSelect")->click();
        EXPECT_TRUE(answered);
    }
    // Typed as a user would into the file name field. The selection is
    // cleared first: it counts before typed text, and a window that has no
    // focus yet keeps an earlier one.
    static void TypeFileName(QFileDialog& dialog, const std::string& path) {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        dialog.selectFile(QString::fromStdString(path));
        name->setText(QString::fromStdString(path));
    }
    void ChooseFile(const std::string& path) {
        SelectFile([&](QFileDialog& dialog) {
            TypeFileName(dialog, path);
            static_cast<QDialog&>(dialog).accept();  // the Open button
        });
    }

public:
    mm::LoopbackBackend& Backend() { return *backend_; }

protected:
    QTemporaryDir dir_;
    std::shared_ptr<ScriptedDevice> device_ = std::make_shared<ScriptedDevice>();
    std::shared_ptr<mm::LoopbackBackend> backend_;
    std::unique_ptr<TMainDialog> main_;
    TAboutDialog* about_ = nullptr;  // the main window's
    RecordingDownloadDialog* download_ = nullptr;
    std::string file_;
};

}  // namespace tamrisk::testing
