// The main window: its start state, the file choice, starting downloads and
// showing their set-up failures, and quitting.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>
#include <QWindow>
#include <cstdio>
#include <new>

#include "engine/user_texts.h"
#include "tests/ui/window_fixture.h"
#include "ui/WindowPlacement.h"

namespace tamrisk::testing {
namespace {

using MainWindowTest = WindowTest;

// Checks the window as the fixture built it, before any file is chosen. The later tests take this
// state as given, in particular one entry in each port list and a disabled download button.
TEST_F(MainWindowTest, StartsWithNoFileAndOnlyDownloadDisabled) {
    EXPECT_EQ(main_->windowTitle(), QStringLiteral("Tamrisk Aps Flash Utility   "));
    EXPECT_EQ(main_->size(), QSize(354, 245));
    // Equal minimum and maximum sizes are what keep a Qt window from being resized, so this holds
    // together with the missing size grip below.
    EXPECT_EQ(main_->minimumSize(), main_->maximumSize());
    EXPECT_EQ(StatusText(), QString::fromLatin1(texts::kNoFileSelected));
    EXPECT_EQ(Find<QLabel>(*main_, "StatusPanel0")->width(), 300);
    EXPECT_FALSE(Find<QStatusBar>(*main_, "StatusBar")->isSizeGripEnabled());
    EXPECT_FALSE(Button("buttonDownload")->isEnabled());
    for (const char* name : {"buttonSelect", "buttonAbout", "buttonQuit"})
        EXPECT_TRUE(Button(name)->isEnabled()) << name;
    // A default button would take Enter from elsewhere in the window; without one, Enter is left
    // to the widget that has the focus.
    for (const char* name : {"buttonSelect", "buttonDownload", "buttonAbout", "buttonQuit"})
        EXPECT_FALSE(Button(name)->isDefault()) << name;

    auto* in = Find<QComboBox>(*main_, "ComboBox_InPort");
    auto* out = Find<QComboBox>(*main_, "ComboBox_OutPort");
    EXPECT_TRUE(in->isEditable());
    // The count is asserted because the checks after it read entry 0 and expect it to be the
    // current one.
    ASSERT_EQ(in->count(), 1);
    EXPECT_EQ(in->itemText(0), QString::fromLatin1(mm::LoopbackBackend::kInputName));
    EXPECT_EQ(in->currentIndex(), 0);
    ASSERT_EQ(out->count(), 1);
    EXPECT_EQ(out->itemText(0), QString::fromLatin1(mm::LoopbackBackend::kOutputName));
    EXPECT_EQ(out->currentIndex(), 0);

    // Tab order: the lists, then the buttons left to right; the first has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    // Returns the widget to compare in the tab order. With no focus at all it returns null, so a
    // comparison fails instead of reading through a null pointer.
    const auto focused = [] {
        QWidget* focus = QApplication::focusWidget();
        // An editable list's text field stands for the list.
        return focus != nullptr && qobject_cast<QComboBox*>(focus->parentWidget()) != nullptr
                   ? focus->parentWidget()
                   : focus;
    };
    // This needs the window to be active, which is why the wait comes first: Qt reports no focus
    // widget while no window of the program is active.
    EXPECT_EQ(focused(), in);
    // The order after the first list, ending with that list again, so that six Tabs also prove
    // that the order wraps round.
    QWidget* expected[] = {out,
                           Button("buttonSelect"),
                           Button("buttonDownload"),
                           Button("buttonAbout"),
                           Button("buttonQuit"),
                           in};
    // Tab skips disabled widgets: left disabled, the focus would go from buttonSelect straight to
    // buttonAbout and the third comparison would fail.
    Button("buttonDownload")->setEnabled(true);  // to see its place in the order
    for (QWidget* next : expected) {
        // The key goes to whatever has the focus now, so each step builds on the one before and a
        // single wrong stop shifts the ones after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focused(), next) << next->objectName().toStdString();
    }
    Button("buttonDownload")->setEnabled(false);
    // The picture was decoded at its own size.
    EXPECT_EQ(Find<QLabel>(*main_, "Image1")->pixmap().size(), QSize(328, 112));
}

TEST_F(MainWindowTest, AnEmptyServiceLeavesBothListsWithoutChoice) {
    // The services are emptied before the second window is constructed, so its lists have nothing
    // to show from the start. Qt reports a combo box without a current entry as index -1.
    mm::SetBackends({});
    TMainDialog empty;
    EXPECT_EQ(empty.findChild<QComboBox*>(QStringLiteral("ComboBox_InPort"))->currentIndex(), -1);
    EXPECT_EQ(empty.findChild<QComboBox*>(QStringLiteral("ComboBox_OutPort"))->currentIndex(), -1);
}

TEST_F(MainWindowTest, ConfirmingAFileShowsItAndCancellingChangesNothing) {
    // A second file with another name, so that replacing a choice can be told from keeping the old
    // one.
    const std::string second = MakeFirmware(dir_, QStringLiteral("second.vtf"));
    const auto cancel = [](QFileDialog& dialog) { dialog.reject(); };

    // The first cancel comes with nothing chosen and must leave the start state; the later one
    // comes with a file chosen and must keep that file.
    SelectFile(cancel);
    EXPECT_EQ(StatusText(), QString::fromLatin1(texts::kNoFileSelected));
    EXPECT_FALSE(Button("buttonDownload")->isEnabled());
    EXPECT_TRUE(main_->FileName().isEmpty());

    ChooseFile(file_);
    EXPECT_EQ(StatusText(),
              QString::fromLatin1(texts::kSelectedFilePrefix) + QString::fromStdString(file_));
    EXPECT_TRUE(Button("buttonDownload")->isEnabled());

    SelectFile(cancel);
    EXPECT_EQ(main_->FileName(), QString::fromStdString(file_));
    EXPECT_EQ(StatusText(),
              QString::fromLatin1(texts::kSelectedFilePrefix) + QString::fromStdString(file_));

    ChooseFile(second);
    EXPECT_EQ(StatusText(),
              QString::fromLatin1(texts::kSelectedFilePrefix) + QString::fromStdString(second));
    EXPECT_TRUE(Button("buttonDownload")->isEnabled());
}

// A file named on the command line or by a file manager is selected as the
// file-open dialog would select it: its full path, remembered by the dialog.
TEST_F(MainWindowTest, AFileFromOutsideIsSelectedAsTheDialogWould) {
    const QString selected = QString::fromLatin1(texts::kSelectedFilePrefix);
    const QString before = QDir::currentPath();
    // The relative name below is looked up in the current folder, so the test moves to the scratch
    // folder for that one call. The expected texts hold the full path, which shows that the name
    // was made absolute.
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    main_->OpenFromOutside("./image.vtf");
    // The current folder belongs to the whole process, so it is put back before any check and
    // later tests do not start in a temporary folder.
    QDir::setCurrent(before);
    EXPECT_EQ(StatusText(), selected + QString::fromStdString(file_));
    EXPECT_TRUE(Button("buttonDownload")->isEnabled());
    EXPECT_EQ(main_->FileName(), QString::fromStdString(file_));

    // One that is not there (or is a folder) is told, and changes nothing.
    ModalScript script;
    const std::string missing = dir_.filePath(QStringLiteral("gone.vtf")).toStdString();
    main_->OpenFromOutside(missing);
    main_->OpenFromOutside(dir_.path().toStdString());
    // Two calls, two boxes: one for the missing file and one for the folder. The count is asserted
    // first because the lines below index into the list.
    ASSERT_EQ(script.Seen().size(), 2u);
    EXPECT_TRUE(script.Seen()[0].plain);
    EXPECT_EQ(script.Seen()[0].text, QString::fromStdString(texts::CouldNotOpenFile(missing)));
    EXPECT_EQ(StatusText(), selected + QString::fromStdString(file_));
    EXPECT_EQ(main_->FileName(), QString::fromStdString(file_));
}

TEST_F(MainWindowTest, OneFileDroppedOnTheWindowIsSelected) {
    const std::string second = MakeFirmware(dir_, QStringLiteral("second.vtr"));
    // Plays a drag as Qt delivers it, the enter event first and the drop after it. A refusal at
    // the enter ends the drag, so no drop is sent then. Returns true when both events were
    // accepted.
    const auto drop = [&](const QList<QUrl>& urls) {
        // The events hold a pointer to this data and do not own it. sendEvent delivers before it
        // returns, so a local object lives long enough for both.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(main_.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(main_.get(), &dropped);
        return dropped.isAccepted();
    };
    EXPECT_TRUE(main_->acceptDrops());
    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(second))}));
    EXPECT_EQ(StatusText(),
              QString::fromLatin1(texts::kSelectedFilePrefix) + QString::fromStdString(second));
    EXPECT_EQ(main_->FileName(), QString::fromStdString(second));

    // Two files, a folder, a remote file: refused, nothing changes.
    EXPECT_FALSE(drop({QUrl::fromLocalFile(QString::fromStdString(file_)),
                       QUrl::fromLocalFile(QString::fromStdString(second))}));
    // A folder is a local URL too, so being local is not enough to be accepted.
    EXPECT_FALSE(drop({QUrl::fromLocalFile(dir_.path())}));
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.com/fw.vtf"))}));
    // Still the file of the accepted drop: none of the three refused drags replaced it or cleared
    // it.
    EXPECT_EQ(main_->FileName(), QString::fromStdString(second));
}

// What Qt's own dialog lists under its current filter, once it has read the folder.
QStringList Listed(QFileDialog& dialog) {
    // The view is found by the object name that Qt's own dialog gives it; a dialog without such a
    // view yields an empty list, which then differs from what the test expects.
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (view == nullptr) return {};
    QStringList names;
    // Rows are counted under the view's root index, the folder being shown. The model's top level
    // would be the file system's root instead.
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    // Sorted so that the comparison does not depend on the order in which the view shows the
    // entries.
    names.sort();
    return names;
}

TEST_F(MainWindowTest, TheOpenDialogShowsTheFourCaptionsFiltersByTheirPatternsAndRemembers) {
    QDir(dir_.path()).mkdir(QStringLiteral("listing"));
    const QString listing = dir_.filePath(QStringLiteral("listing"));
    // One file for each pattern and two that no filter may show. "e.vtf.bak" has .vtf in the
    // middle of its name, so it would appear if a pattern were matched anywhere but at the end.
    for (const char* name : {"a.vtf", "b.vtr", "c.vte", "d.txt", "e.vtf.bak"})
        MakeFirmware(dir_, QStringLiteral("listing/") + QLatin1String(name));
    const QStringList captions = {"Video Firmware (*.vtf)", "Processor Firmware (*.vtr)",
                                  "User Firmware (*.vte)", "All Tamrisk files (*.vtf;*.vtr;*.vte)"};
    const QString processorFile = listing + QStringLiteral("/b.vtr");
    // Indexed like the captions: entry i is what filter i must leave visible, and the last filter
    // shows the three firmware files together.
    const std::vector<QStringList> expected = {
        {"a.vtf"}, {"b.vtr"}, {"c.vte"}, {"a.vtf", "b.vtr", "c.vte"}};
    QStringList shown;
    QString first;
    std::vector<QStringList> listed;
    SelectFile([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
        // Read before the loop selects any filter, so it is the dialog's own initial choice.
        first = types->currentText();
        dialog.setDirectory(listing);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            dialog.selectNameFilter(dialog.nameFilters().value(static_cast<int>(i)));
            // Qt reads the folder in the background, so the list fills some time after the filter
            // is set. The wait ends early on a match; after 3 seconds whatever is listed is
            // recorded, and the comparison after the dialog shows the difference.
            SpinUntil([&] { return Listed(dialog) == expected[i]; }, 3000);
            listed.push_back(Listed(dialog));
        }
        // The loop ended on filter 3, so the processor filter is set again to be the one that gets
        // confirmed, distinct from the initial one.
        dialog.selectNameFilter(dialog.nameFilters().value(1));
        TypeFileName(dialog, processorFile.toStdString());
        // The cast is needed because accept() is protected in QFileDialog but public in QDialog.
        // The call is virtual, so QFileDialog's own version still runs.
        static_cast<QDialog&>(dialog).accept();  // the Open button
    });
    EXPECT_EQ(shown, captions);  // exactly as written, patterns and all
    EXPECT_EQ(first, captions[3]);
    EXPECT_EQ(listed, expected);

    // The confirmed filter and file come back; a cancel forgets a change.
    QString reopened;
    QStringList reopenedFiles;
    SelectFile([&](QFileDialog& dialog) {
        reopened = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
        reopenedFiles = dialog.selectedFiles();
        // Changes the filter and then cancels. The third opening below must show filter 1 again,
        // not this one.
        dialog.selectNameFilter(dialog.nameFilters().value(2));
        dialog.reject();
    });
    EXPECT_EQ(reopened, captions[1]);
    EXPECT_EQ(reopenedFiles, QStringList{processorFile});
    SelectFile([&](QFileDialog& dialog) {
        reopened = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
        dialog.reject();
    });
    EXPECT_EQ(reopened, captions[1]);
}

// A service that runs out of memory as a port opens.
class OutOfMemoryPorts final : public mm::Backend {
public:
    const char* Name() const override { return "OutOfMemory"; }
    // One port in each direction, so that the window has an entry to choose and the download gets
    // as far as opening it.
    std::vector<mm::PortInfo> ListInputs() override { return {{"in", "In", mm::MOD_MIDIPORT}}; }
    std::vector<mm::PortInfo> ListOutputs() override { return {{"out", "Out", mm::MOD_MIDIPORT}}; }
    mm::MMRESULT OpenInput(const mm::PortInfo&, mm::InputListener&,
                           std::unique_ptr<mm::InputConnection>&) override {
        // Both open calls throw instead of returning an error code, so the case covers an
        // exception passing through the set-up, whichever port is opened first.
        throw std::bad_alloc();
    }
    mm::MMRESULT OpenOutput(const mm::PortInfo&, std::unique_ptr<mm::OutputConnection>&) override {
        throw std::bad_alloc();
    }
};

// One way for a download's set-up to fail. arrange brings the failure about and returns the exact
// text the user must then see; the name becomes the suffix of the test's name.
struct SetupFailureCase {
    const char* name;
    std::function<std::string(WindowTest&, const std::string& file)> arrange;
};

// Joins the window fixture with gtest's parameter interface, which gives the cases GetParam()
// without a second fixture hierarchy.
class SetupFailureTest : public WindowTest,
                         public ::testing::WithParamInterface<SetupFailureCase> {};

TEST_P(SetupFailureTest, IsShownUnchangedInThePlainBoxAndNoDialogAppears) {
    ChooseFile(file_);
    // Arranged after the file was chosen: the choice itself succeeds, and the failure is met when
    // the download starts.
    const std::string expected = GetParam().arrange(*this, file_);
    // Must exist before the click, because the message box opens and is closed again before
    // click() returns.
    ModalScript script;

    Button("buttonDownload")->click();

    ASSERT_EQ(script.Seen().size(), 1u);
    EXPECT_TRUE(script.Seen()[0].plain);
    EXPECT_EQ(script.Seen()[0].title, QStringLiteral("Tamrisk"));
    EXPECT_EQ(script.Seen()[0].text, QString::fromStdString(expected));
    // The failure comes before the download dialog is shown, and the two checks after it require
    // that no port of the loopback service is left open.
    EXPECT_EQ(download_->showings, 0);
    EXPECT_FALSE(backend_->InputOpen());
    EXPECT_FALSE(backend_->OutputOpen());
    EXPECT_EQ(StatusText(),
              QString::fromLatin1(texts::kSelectedFilePrefix) + QString::fromStdString(file_));
    // The file stays chosen and the button enabled, so the user can try again without selecting
    // the file anew.
    EXPECT_TRUE(Button("buttonDownload")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupFailureTest,
    ::testing::Values(SetupFailureCase{"FileDeletedSinceChosen",
                                       [](WindowTest&, const std::string& file) {
                                           std::remove(file.c_str());
                                           return texts::CouldNotOpenFile(file);
                                       }},
                      SetupFailureCase{"NotAFirmwareFile",
                                       [](WindowTest&, const std::string& file) {
                                           // Replaces the content with 100 letters x while the
                                           // name stays valid. The stream is a temporary that
                                           // closes at the end of this statement, so the bytes are
                                           // in the file before the download reads it.
                                           std::ofstream(file, std::ios::binary)
                                               << std::string(100, 'x');
                                           return texts::NotATamriskFile(file);
                                       }},
                      SetupFailureCase{"OutOfMemory",
                                       [](WindowTest&, const std::string&) {
                                           mm::SetBackends({std::make_shared<OutOfMemoryPorts>()});
                                           return std::string(texts::kOutOfMemory);
                                       }},
                      SetupFailureCase{"ServiceGone",
                                       [](WindowTest& test, const std::string&) {
                                           // Both of the service's ports go, yet one box is
                                           // expected, and it names the input.
                                           test.Backend().SetAvailable(false);
                                           return std::string(texts::kCouldNotOpenInput);
                                       }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, IsAPlainTopLevelWindowOfFixedSizeThatOwnsTheOthers) {
    // A dialog type, or a transient parent, costs it its task-bar entry.
    EXPECT_EQ(main_->windowType(), Qt::Window);
    // Asserted because the next line goes through the handle, which is null until the native
    // window has been created.
    ASSERT_NE(main_->windowHandle(), nullptr);
    EXPECT_EQ(main_->windowHandle()->transientParent(), nullptr);
    EXPECT_FALSE(main_->windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(main_->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(main_->minimumSize(), QSize(354, 245));
    EXPECT_EQ(main_->maximumSize(), QSize(354, 245));
    EXPECT_EQ(ProgramMainWindow(), main_.get());

    QWindow* aboutOwner = nullptr;
    // Queued before the click, since click() does not return while the about box is open. The
    // timer fires inside that box's own event loop, notes its owner and closes it.
    QTimer::singleShot(0, [&] {
        aboutOwner = about_->windowHandle()->transientParent();
        about_->close();
    });
    Button("buttonAbout")->click();
    // aboutOwner starts as null and the main window's handle was asserted not to be, so this also
    // fails if the timer never ran.
    EXPECT_EQ(aboutOwner, main_->windowHandle());
}

// Each case types into one list and leaves the other at its start choice, so the resulting text
// tells which of the two names was not found.
struct TypedPortCase {
    const char* name;
    const char* list;      // the list the text is typed into
    bool typeEntryName;    // the text names that list's entry exactly
    const char* expected;  // the box the download ends with
};

class TypedPortTest : public WindowTest, public ::testing::WithParamInterface<TypedPortCase> {};

TEST_P(TypedPortTest, TheTextNamesTheChosenEntry) {
    ChooseFile(file_);
    auto* list = Find<QComboBox>(*main_, GetParam().list);
    const QString text =
        GetParam().typeEntryName ? list->itemText(0) : QStringLiteral("no such port");
    // As a user types: select what the field holds, then type over it.
    list->lineEdit()->setFocus();
    // Without selecting all first, the typed characters would be added to the name already in the
    // field. For an entry's own name the result would then be that name doubled.
    QTest::keyClick(list->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(list->lineEdit(), text);
    // Checked before the download, so that a failure in the typing is not taken for one in the
    // port lookup.
    EXPECT_EQ(list->currentText(), text);
    ModalScript script;

    Button("buttonDownload")->click();

    // The whole list of boxes is compared: a second message, or a success after an error, fails as
    // well.
    EXPECT_EQ(script.Texts(), std::vector<QString>{QString::fromLatin1(GetParam().expected)});
    // A name that matches an entry lets the download dialog show once; "no such port" ends in the
    // error box with no showing at all.
    EXPECT_EQ(download_->showings, GetParam().typeEntryName ? 1 : 0);
    EXPECT_FALSE(backend_->InputOpen());
    EXPECT_FALSE(backend_->OutputOpen());
    EXPECT_EQ(list->count(), 1);  // typed text is never added as an entry
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedPortTest,
    ::testing::Values(
        TypedPortCase{"InputNamingNoEntry", "ComboBox_InPort", false, texts::kCouldNotOpenInput},
        TypedPortCase{"OutputNamingNoEntry", "ComboBox_OutPort", false, texts::kCouldNotOpenOutput},
        TypedPortCase{"InputNamingItsEntry", "ComboBox_InPort", true, texts::kDownloadComplete},
        TypedPortCase{"OutputNamingItsEntry", "ComboBox_OutPort", true, texts::kDownloadComplete}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, EnterPressesOnlyTheButtonThatHasTheFocus) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    int aboutShown = 0;
    // Arms a one-time close of the about box and counts it. It has to be called before the key
    // press, because the press does not return until the box has closed.
    const auto closeAbout = [&] {
        QTimer::singleShot(0, [&] {
            ++aboutShown;
            about_->close();
        });
    };
    // In a port list Enter presses nothing (the file dialog would hang here).
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(aboutShown, 0);

    // The same key as before, now with the focus on a button: the difference in outcome comes from
    // the focus alone.
    Button("buttonAbout")->setFocus();
    closeAbout();
    QTest::keyClick(Button("buttonAbout"), Qt::Key_Return);
    EXPECT_EQ(aboutShown, 1);
}

TEST_F(MainWindowTest, EscInTheMainWindowQuits) {
    // Posted now but run once exec() below has started its loop; quitting before that would have
    // no running loop to end.
    QTimer::singleShot(0, [&] {
        QWidget* focus = QApplication::focusWidget();
        // Sent to the focused widget as a real key press would be, or to the window itself when
        // nothing has the focus.
        QTest::keyClick(focus != nullptr ? focus : main_.get(), Qt::Key_Escape);
    });
    bool timedOut = false;
    // Bounds the test: if Esc does not end the loop, this does after 3 seconds, with code 1 so
    // that it differs from the 0 of a normal quit.
    QTimer::singleShot(3000, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
}

TEST_F(MainWindowTest, AboutShowsTheBoxAndLeavesTheWindowAsItWas) {
    // Twice, because the same dialog object is shown again after it was closed and must work the
    // second time too.
    for (int i = 0; i < 2; ++i) {
        QTimer::singleShot(0, [&] {
            // Runs inside the box's modal loop, started by the click below. Return then closes the
            // box, which lets click() come back.
            EXPECT_EQ(QApplication::activeModalWidget(), about_);
            QTest::keyClick(about_, Qt::Key_Return);
        });
        Button("buttonAbout")->click();
        EXPECT_FALSE(about_->isVisible());
    }
    EXPECT_EQ(StatusText(), QString::fromLatin1(texts::kNoFileSelected));
    EXPECT_FALSE(Button("buttonDownload")->isEnabled());
}

}  // namespace
}  // namespace tamrisk::testing
