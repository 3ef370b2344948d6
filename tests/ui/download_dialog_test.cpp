// Downloads through the main window and the download dialog over the
// loopback service: progress, endings, the time-out prompt.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <csignal>

#include "binding/termination_signals.h"
#include "engine/user_texts.h"
#include "tests/support/trace_capture.h"
#include "tests/ui/window_fixture.h"

namespace tamrisk::testing {
namespace {

// Each test starts with a file chosen and clicks Download, which returns only when the download is
// over because the dialog runs its own loop. What has to happen in between is therefore set up
// beforehand, with WhenShown for the dialog and a ModalScript for message boxes. The checks after
// the click look at the finished state.
class DownloadDialogTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ChooseFile(file_);
    }
    QPushButton* Cancel() { return Find<QPushButton>(*download_, "buttonCancel"); }
    // Runs `action` once the dialog is up, from inside its own loop.
    void WhenShown(std::function<void()> action) {
        // Must be called before the click. The dialog owns the timer, so one that never finds it
        // shown goes away with it.
        auto* poll = new QTimer(download_);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [this, poll, action] {
            // Visible alone is not enough: the runner must also regard the dialog as showing.
            if (!download_->isVisible() || !download_->Runner().Showing()) return;
            poll->deleteLater();
            // The action may run an event loop of its own, in which a timer still active would
            // start the action a second time. The deletion waits until control is back in the
            // outer loop, so the action stays valid while it runs.
            poll->stop();
            action();
        });
        poll->start();
    }
    // Clicks Download from inside the program's own loop, run as main runs
    // it; true when the loop ended by itself, with status 0, within 10 s.
    bool DownloadInTheProgramsLoop() {
        // Queued, so that the click happens inside the loop started below and a request to quit
        // finds that loop running.
        QTimer::singleShot(0, main_.get(), [this] { Button("buttonDownload")->click(); });
        bool timedOut = false;
        QTimer limit;
        limit.setSingleShot(true);
        // Ends a loop that hangs, so that the test fails instead of waiting for ever. The flag
        // tells this apart even if the loop's status were 0.
        QObject::connect(&limit, &QTimer::timeout, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        limit.start(10000);
        const int status = QApplication::exec();
        return status == 0 && !timedOut;
    }
    // Looks at the ports from both sides: the runner must have let go of its handles, and the
    // backend must have seen them closed.
    void ExpectEndedCleanly() {
        EXPECT_FALSE(download_->isVisible());
        EXPECT_FALSE(download_->Runner().Showing());
        EXPECT_FALSE(download_->Runner().TimerActive());
        EXPECT_EQ(download_->Runner().Ports().MidiIn(), nullptr);
        EXPECT_EQ(download_->Runner().Ports().MidiOut(), nullptr);
        EXPECT_FALSE(backend_->InputOpen());
        EXPECT_FALSE(backend_->OutputOpen());
    }
};

TEST_F(DownloadDialogTest, AWholeDownloadShowsEveryStepAndEndsHidden) {
    ModalScript script;

    Button("buttonDownload")->click();

    EXPECT_EQ(
        download_->statusTexts,
        (std::vector<std::string>{texts::kRequestingProductInfo, texts::kInitializingDownload,
                                  texts::DownloadingBlock(1, 3), texts::DownloadingBlock(2, 3),
                                  texts::DownloadingBlock(3, 3)}));
    // Each value is a number of sixths cut to a whole percentage: 2/6 gives 33, 4/6 gives 66 and
    // 5/6 gives 83.
    EXPECT_EQ(download_->percentages, (std::vector<int>{0, 33, 50, 66, 83, 100}));
    EXPECT_EQ(script.Texts(), std::vector<QString>{QString::fromLatin1(texts::kDownloadComplete)});
    EXPECT_EQ(download_->showings, 1);
    EXPECT_TRUE(download_->visibleDuringDownload);
    EXPECT_TRUE(download_->modalDuringDownload);
    // Hiding the dialog does not reset its label, which keeps the text of the last block.
    EXPECT_EQ(Find<QLabel>(*download_, "labelDownload")->text(),
              QString::fromStdString(texts::DownloadingBlock(3, 3)));
    ExpectEndedCleanly();
    // The main window is as it was, ready for the next download.
    EXPECT_EQ(StatusText(),
              QString::fromLatin1(texts::kSelectedFilePrefix) + QString::fromStdString(file_));
    EXPECT_TRUE(Button("buttonDownload")->isEnabled());

    // The recorded percentages pile up over downloads, so they are emptied here; the count of
    // showings is not, and so reaches 2.
    download_->percentages.clear();
    Button("buttonDownload")->click();
    EXPECT_EQ(download_->percentages, (std::vector<int>{0, 33, 50, 66, 83, 100}));
    EXPECT_EQ(download_->showings, 2);
    ExpectEndedCleanly();
}

TEST_F(DownloadDialogTest, TheDialogLooksAsLaidOut) {
    EXPECT_EQ(download_->windowTitle(), QStringLiteral("Downloading..."));
    EXPECT_EQ(download_->size(), QSize(320, 132));
    // Equal limits mean that the user cannot resize the dialog.
    EXPECT_EQ(download_->minimumSize(), download_->maximumSize());
    EXPECT_TRUE(Cancel()->isDefault());
    EXPECT_EQ(Cancel()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(Find<TGauge>(*download_, "Gauge")->geometry(), QRect(8, 40, 305, 25));
    EXPECT_TRUE(download_->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(download_->windowFlags() & Qt::WindowMinimizeButtonHint);
}

struct EndingCase {
    const char* name;
    // The button is handed in because the fixture's Cancel() is protected and the actions below
    // are written outside the class.
    std::function<void(DownloadDialogTest&, TDownloadDialog&, QPushButton& cancel)> act;
};

class UserEndingTest : public DownloadDialogTest,
                       public ::testing::WithParamInterface<EndingCase> {};

TEST_P(UserEndingTest, EndsTheDownloadAndHidesTheDialog) {
    // A silent device keeps the download at its first request, so only the user's action can end
    // it.
    device_->answering = false;
    // No reply time-out may run out (and open its prompt) while a busy
    // machine takes its time to make the dialog active.
    download_->Runner().SetRetryPeriodForTesting(600000);
    // Kept for after the click, so that a failed wait for the focus is told apart from an ending
    // that did not work.
    bool focusOnCancel = false;
    WhenShown([&] {
        // Once the window system has made the dialog active.
        focusOnCancel = SpinUntil([&] { return QApplication::focusWidget() == Cancel(); }, 30000);
        GetParam().act(*this, *download_, *Cancel());
    });
    ModalScript script;

    Button("buttonDownload")->click();

    EXPECT_TRUE(focusOnCancel);
    // Ending the download by hand brings up no message, neither a prompt nor a completion.
    EXPECT_TRUE(script.Seen().empty());
    EXPECT_EQ(download_->showings, 1);
    ExpectEndedCleanly();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, UserEndingTest,
    ::testing::Values(
        EndingCase{"CancelClicked",
                   [](DownloadDialogTest&, TDownloadDialog&, QPushButton& cancel) {
                       QTest::mouseClick(&cancel, Qt::LeftButton);
                   }},
        EndingCase{"Esc", [](DownloadDialogTest&, TDownloadDialog&,
                             QPushButton& cancel) { QTest::keyClick(&cancel, Qt::Key_Escape); }},
        EndingCase{"Enter", [](DownloadDialogTest&, TDownloadDialog&,
                               QPushButton& cancel) { QTest::keyClick(&cancel, Qt::Key_Return); }},
        EndingCase{"CloseButton",
                   [](DownloadDialogTest&, TDownloadDialog& dialog, QPushButton&) {
                       // What the title bar's close button and Alt+F4 deliver.
                       QCloseEvent close;
                       // Sent to the window and not the widget, so it takes the way a close from
                       // the window system takes through Qt.
                       QApplication::sendEvent(dialog.windowHandle(), &close);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadDialogTest, TheDialogAndItsBoxesAreTransientForTheMainWindow) {
    QWindow* dialogOwner = nullptr;
    // The owner is read while the dialog is up and compared after the download.
    WhenShown([&] { dialogOwner = download_->windowHandle()->transientParent(); });
    QWindow* boxOwner = nullptr;
    ModalScript script;
    // The box has to be closed here, or the click below would not return.
    script.Then([&](QWidget& box) {
        boxOwner = box.windowHandle()->transientParent();
        box.close();
    });

    Button("buttonDownload")->click();

    EXPECT_EQ(script.Texts(), std::vector<QString>{QString::fromLatin1(texts::kDownloadComplete)});
    EXPECT_EQ(dialogOwner, main_->windowHandle());
    // The box belongs to the main window and not to the dialog.
    EXPECT_EQ(boxOwner, main_->windowHandle());
}

// Told to terminate while a download runs: the download ends with its closing
// step, and the program's loop ends with status 0.
struct TerminationCase {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::function<void()> tell;
};

class TerminationTest : public DownloadDialogTest,
                        public ::testing::WithParamInterface<TerminationCase> {};

TEST_P(TerminationTest, EndsTheDownloadAndTheProgram) {
    // Must exist before a signal is raised: the default action of these signals would end the test
    // process itself.
    TerminationSignals terminationSignals;
    device_->answering = false;
    bool portsOpenWhenTold = false;
    WhenShown([&] {
        // Shows that the telling came in mid-download, so that the closed ports checked later mean
        // something.
        portsOpenWhenTold = backend_->InputOpen() && backend_->OutputOpen();
        GetParam().tell();
    });
    EXPECT_TRUE(DownloadInTheProgramsLoop());
    EXPECT_TRUE(portsOpenWhenTold);
    EXPECT_EQ(download_->showings, 1);
    ExpectEndedCleanly();
    // The program's end takes the main window down as well, not just the dialog.
    EXPECT_FALSE(main_->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminationTest,
                         ::testing::Values(TerminationCase{"Quit", [] { QApplication::quit(); }},
                                           TerminationCase{"AllWindowsClosed",
                                                           [] { QApplication::closeAllWindows(); }},
                                           TerminationCase{"SIGTERM", [] { std::raise(SIGTERM); }},
                                           TerminationCase{"SIGINT", [] { std::raise(SIGINT); }},
                                           TerminationCase{"SIGHUP", [] { std::raise(SIGHUP); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadDialogTest, ASignalWhileThePromptIsOpenEndsTheDownloadAndTheProgram) {
    TerminationSignals terminationSignals;
    // The short period brings the prompt up quickly, as no reply comes.
    download_->Runner().SetRetryPeriodForTesting(10);
    device_->answering = false;
    ModalScript script;
    // The box is not answered; the signal alone has to close it and unwind the loops around it.
    script.Then([](QWidget&) { std::raise(SIGTERM); });
    EXPECT_TRUE(DownloadInTheProgramsLoop());
    // One box only: the ending opens neither a second prompt nor a completion message.
    EXPECT_EQ(script.Seen().size(), 1u);
    ExpectEndedCleanly();
}

TEST_F(DownloadDialogTest, FirstShownCentredThenWhereTheUserLeftIt) {
    device_->answering = false;
    QPoint first;
    WhenShown([&] {
        first = download_->geometry().center();
        // As a window manager moves it: not through QWidget::move.
        download_->windowHandle()->setFramePosition(download_->windowHandle()->framePosition() +
                                                    QPoint(-60, 40));
        // The window system may carry out the move later, so the new position is awaited for up to
        // a second before the dialog is closed.
        SpinUntil([&] { return download_->geometry().center() != first; }, 1000);
        Cancel()->click();
    });
    Button("buttonDownload")->click();
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The horizontal and vertical distances are added, so 25 across and 15 down would just pass.
    EXPECT_LE((first - screenCentre).manhattanLength(), 40);

    QPoint second;
    WhenShown([&] {
        second = download_->geometry().center();
        Cancel()->click();
    });
    Button("buttonDownload")->click();
    // Exact, unlike the centring: the second showing must keep the whole move of 60 left and 40
    // down.
    EXPECT_EQ(second, first + QPoint(-60, 40));
}

TEST_F(DownloadDialogTest, TheTimeoutPromptRetriesThenCancels) {
    download_->Runner().SetRetryPeriodForTesting(15);
    device_->answering = false;
    ModalScript script;
    bool retryIsDefault = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Taken inside the prompts, because after the click only the final count can be read.
    std::size_t sentAtFirstPrompt = 0;
    std::size_t sentAtSecondPrompt = 0;
    bool buttonsLookApart = false;
    QWindow* promptOwner = nullptr;
    script.Then([&](QWidget& box) {
        // The cast is unchecked and relies on the first box being the time-out prompt; the titles
        // are checked afterwards.
        auto& prompt = static_cast<QMessageBox&>(box);
        retryIsDefault = prompt.defaultButton() == prompt.button(QMessageBox::Retry);
        icon = prompt.icon();
        sentAtFirstPrompt = backend_->SentCount();
        // Retry and Cancel must not look alike: each has an icon of its own.
        const QIcon retry = prompt.button(QMessageBox::Retry)->icon();
        const QIcon cancel = prompt.button(QMessageBox::Cancel)->icon();
        buttonsLookApart = !retry.isNull() && !cancel.isNull() &&
                           retry.pixmap(16).toImage() != cancel.pixmap(16).toImage();
        promptOwner = prompt.windowHandle()->transientParent();
        // Retry goes on with the same download, so the second script step meets the next prompt.
        ModalScript::Press(box, QMessageBox::Retry);
    });
    script.Then([&](QWidget& box) {
        sentAtSecondPrompt = backend_->SentCount();
        ModalScript::Press(box, QMessageBox::Cancel);
    });

    Button("buttonDownload")->click();

    // Stops here if a prompt is missing, since the values below would then still be the initial
    // ones.
    ASSERT_EQ(script.Seen().size(), 2u);
    for (const SeenBox& seen : script.Seen()) {
        EXPECT_FALSE(seen.plain);
        EXPECT_EQ(seen.title, QStringLiteral("Timeout"));
        EXPECT_EQ(seen.text, QString::fromLatin1(texts::kTimeoutText));
    }
    EXPECT_TRUE(retryIsDefault);
    EXPECT_TRUE(buttonsLookApart);
    EXPECT_EQ(promptOwner, main_->windowHandle());
    EXPECT_EQ(icon, QMessageBox::Critical);
    // The request and five resends; after Retry one at once and five more.
    EXPECT_EQ(sentAtFirstPrompt, 6u);
    // The 6 sent before the first prompt, 1 on Retry and 5 resends make 12.
    EXPECT_EQ(sentAtSecondPrompt, 12u);
    // Still 12 at the end, so Cancel sends nothing more.
    EXPECT_EQ(backend_->SentCount(), 12u);
    ExpectEndedCleanly();
}

TEST_F(DownloadDialogTest, ClosingThePromptOtherThanByRetryCancels) {
    download_->Runner().SetRetryPeriodForTesting(10);
    device_->answering = false;
    ModalScript script;
    script.Then([](QWidget& box) { QTest::keyClick(&box, Qt::Key_Escape); });

    Button("buttonDownload")->click();

    EXPECT_EQ(script.Seen().size(), 1u);
    // Retry would have sent again at once; a count that stays at 6 shows that Esc was taken as
    // Cancel.
    EXPECT_EQ(backend_->SentCount(), 6u);
    ExpectEndedCleanly();
}

// The device answers while the prompt is open: the prompt closes by itself,
// nothing of it stays behind "Download Complete!", and the download ends
// complete, however the closed prompt would have been answered.
TEST_F(DownloadDialogTest, AReplyWhileThePromptIsOpenClosesItAndTheDownloadCompletes) {
    download_->Runner().SetRetryPeriodForTesting(15);
    device_->answering = false;
    ModalScript script;
    bool promptHidden = false;
    std::vector<QString> boxesBehindCompletion;
    script.Then([&](QWidget& box) {
        // Turns null if the prompt is deleted during the wait, so it can be asked about safely
        // afterwards.
        QPointer<QWidget> prompt = &box;
        // Switched on before the late reply goes out, because that reply makes the protocol send
        // its next message, which needs an answer.
        device_->answering = true;
        const Bytes reply = ProductInfo(0x11, 0x22, 0x33);
        backend_->Send(reply.data(), reply.size());
        promptHidden = SpinUntil([&] { return prompt.isNull() || !prompt->isVisible(); });
        // Only for a prompt that stays open: pressing Cancel lets the click return, and the test
        // fails on the flag instead of hanging.
        if (!promptHidden) ModalScript::Press(*prompt, QMessageBox::Cancel);
    });
    script.Then([&](QWidget& box) {
        // The list also holds hidden windows, hence the test for visibility.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != &box && widget->isVisible() && qobject_cast<QMessageBox*>(widget))
                boxesBehindCompletion.push_back(widget->windowTitle());
        ModalScript::Close(box);
    });
    TraceCapture trace;

    Button("buttonDownload")->click();

    ASSERT_EQ(script.Seen().size(), 2u);
    EXPECT_EQ(script.Seen()[0].title, QStringLiteral("Timeout"));
    EXPECT_EQ(script.Seen()[1].text, QString::fromLatin1(texts::kDownloadComplete));
    EXPECT_TRUE(promptHidden);
    EXPECT_TRUE(boxesBehindCompletion.empty());
    // The prompt's own result must not turn the finished download into a cancelled one.
    EXPECT_EQ(download_->Runner().Protocol().HowItEnded(), Ending::Complete);
    const std::vector<std::string> lines = trace.Lines();
    // Exactly one such line: the prompt was closed by the reply, and only once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Timeout prompt closed: the device answered; its answer is not used"),
              1);
    ExpectEndedCleanly();
}

TEST_F(DownloadDialogTest, TicksKeepArrivingWhileThePromptOpenedByATickIsOpen) {
    download_->Runner().SetRetryPeriodForTesting(40);
    device_->answering = false;
    ModalScript script;
    std::size_t sentWhileOpen = 0;
    bool dialogUpWhileOpen = false;
    script.Then([&](QWidget& box) {
        // A late reply: the protocol moves on, and its resends must keep
        // coming on the ticks although a tick opened this prompt.
        const Bytes reply = ProductInfo(0x11, 0x22, 0x33);
        // Taken before the reply, so that whatever the reply sets off is counted.
        const std::size_t before = backend_->SentCount();
        backend_->Send(reply.data(), reply.size());
        // The reply itself can account for a message sent at once; reaching three takes resends,
        // and those need ticks. The device stays silent, so nothing else moves the protocol on.
        EXPECT_TRUE(SpinUntil([&] { return backend_->SentCount() >= before + 3; }));
        sentWhileOpen = backend_->SentCount() - before;
        dialogUpWhileOpen = download_->isVisible();
        ModalScript::Press(box, QMessageBox::Cancel);
    });

    Button("buttonDownload")->click();

    // Checked again out here, because the wait inside the script proves nothing if no prompt ever
    // opened.
    EXPECT_GE(sentWhileOpen, 3u);
    EXPECT_TRUE(dialogUpWhileOpen);
    ExpectEndedCleanly();
}

TEST_F(DownloadDialogTest, AFailedFirstSendShowsNoDialogAndTheNextDownloadRunsWhole) {
    // The very first request fails, so the download is over before the dialog would be shown.
    backend_->FailSends(mm::MIDIERR_NODEVICE);
    ModalScript script;

    Button("buttonDownload")->click();

    EXPECT_EQ(script.Texts(),
              std::vector<QString>{QString::fromLatin1(texts::kUnableToSendMessage)});
    // The error message appears without the dialog having flashed up first.
    EXPECT_EQ(download_->showings, 0);
    EXPECT_FALSE(download_->visibleDuringDownload);
    ExpectEndedCleanly();

    // The end asked for while hidden is forgotten: this one runs to its end.
    Button("buttonDownload")->click();
    EXPECT_EQ(script.Texts().back(), QString::fromLatin1(texts::kDownloadComplete));
    // Counts both downloads, so the single showing belongs to the second.
    EXPECT_EQ(download_->showings, 1);
    EXPECT_EQ(download_->percentages.back(), 100);
    ExpectEndedCleanly();
}

}  // namespace
}  // namespace tamrisk::testing
