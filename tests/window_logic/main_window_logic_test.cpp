/*
 * Drives the main window's logic without a window: a fake view records each call the logic makes
 * and plays the parts of the file dialog and the download. The fixture wires that view and a
 * replaceable port list into the logic and runs its creation step before each test. Tests then
 * press buttons, report port changes or hand over files, and compare the texts, flags and counts
 * the view has kept. A download is one synchronous call into the view, so a callback run inside it
 * can check how the logic behaves while busy.
 */
#include "window_logic/main_window_logic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>

#include "engine/setup_failure.h"

namespace tamrisk {
namespace {

namespace fs = std::filesystem;

// Records what the logic shows; the file dialog and the download do what
// the test sets.
class FakeView : public MainWindowView {
public:
    std::string status;
    // Empty until the logic sets it, so comparing with false also proves that the call was made
    // and not merely left out.
    std::optional<bool> downloadEnabled;
    std::vector<std::string> messages;
    int fills = 0, refills = 0;
    // The list the logic held before the refill, kept so a test can check that old and new were
    // not mixed up.
    MidiPortList refilledBefore;
    bool settleRunning = false;
    int settleStarts = 0;
    // Good for one opening of the dialog: ChooseFile takes it and leaves it empty, so the next
    // click counts as a cancel unless the test sets it again.
    std::optional<ConfirmedFile> nextChoice;
    std::vector<FirmwareFileChoice> dialogOpenedWith;
    struct Download {
        std::int32_t in, out;
        std::string file;
    };
    std::vector<Download> downloads;
    // Runs inside StartDownload, after the call is recorded and before control returns to the
    // logic. What it throws passes through the logic's click handler.
    std::function<void()> duringDownload;

    void SetStatusText(const std::string& text) override { status = text; }
    void SetDownloadEnabled(bool enabled) override { downloadEnabled = enabled; }
    void ShowPlainMessage(const std::string& text) override { messages.push_back(text); }
    void FillPortLists(const MidiPortList&) override { ++fills; }
    void RefillPortLists(const MidiPortList& before, const MidiPortList&) override {
        ++refills;
        refilledBefore = before;
    }
    // There is no timer behind this. The flag only marks a settle as pending, and a test calls
    // RebuildPortLists itself to act as its end.
    void StartPortsSettle() override {
        settleRunning = true;
        ++settleStarts;
    }
    // Tells whether a settle was pending and clears it in the same step, so a second stop in a row
    // gives false.
    bool StopPortsSettle() override { return std::exchange(settleRunning, false); }
    std::optional<ConfirmedFile> ChooseFile(const FirmwareFileChoice& current) override {
        dialogOpenedWith.push_back(current);
        return std::exchange(nextChoice, std::nullopt);
    }
    void StartDownload(std::int32_t in, std::int32_t out, const std::string& file) override {
        downloads.push_back({in, out, file});
        if (duringDownload) duringDownload();
    }
};

// Names and devices are parallel: entry i of one belongs to entry i of the other, so both must
// have the same length.
MidiPortList Ports(std::vector<std::string> in, std::vector<std::int32_t> inDevices,
                   std::vector<std::string> out, std::vector<std::int32_t> outDevices) {
    MidiPortList ports;
    ports.inputNames = std::move(in);
    ports.inputDevices = std::move(inDevices);
    ports.outputNames = std::move(out);
    ports.outputDevices = std::move(outDevices);
    return ports;
}

class MainWindowLogicTest : public ::testing::Test {
protected:
    FakeView view_;
    // Input positions 0 and 1 stand for devices 0 and 2, so a test notices when a position is
    // passed on as a device number.
    MidiPortList listed_ = Ports({"In A", "In B"}, {0, 2}, {"Out A"}, {1});
    int listings_ = 0;
    // Declared after the view, the list and the counter, because its port lister reads them
    // through this and members are built in order of declaration. The lister returns listed_ as it
    // is at the call, so a test changes the ports by assigning to it.
    MainWindowLogic logic_{view_, [this] {
                               ++listings_;
                               return listed_;
                           }};

    void SetUp() override { logic_.FormCreate(); }

    // Goes the way of a user's choice: the path is laid ready, then the click makes the logic open
    // the dialog that returns it. The /fw paths used with it are never created here, so these
    // tests rely on a confirmed file being taken without a look at the disk.
    void Confirm(const std::string& path, int filter) {
        view_.nextChoice = MainWindowView::ConfirmedFile{path, path, filter};
        logic_.buttonSelectClick();
    }
};

// A folder of this test's own, gone with it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("window-logic-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Creates the file with one byte in it; the stream is a temporary, so it is closed before the
    // path is returned.
    fs::path File(const std::string& name) const {
        const fs::path file = path_ / name;
        std::ofstream(file) << "x";
        return file;
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

TEST_F(MainWindowLogicTest, StartsWithNoFileAndDownloadDisabledAndBothListsFilled) {
    EXPECT_EQ(view_.status, "No File Selected");
    EXPECT_EQ(view_.downloadEnabled, false);
    EXPECT_EQ(view_.fills, 1);
    EXPECT_EQ(listings_, 1);
    EXPECT_FALSE(logic_.File().Chosen());
    EXPECT_EQ(logic_.File().Filter(), kFirstFirmwareFilter);
}

TEST_F(MainWindowLogicTest, TheDialogRemembersTheConfirmedFileAndFilterAndACancelChangesNothing) {
    logic_.buttonSelectClick();  // cancelled before any file
    EXPECT_EQ(view_.status, "No File Selected");
    EXPECT_EQ(view_.downloadEnabled, false);

    Confirm("/fw/first.vtf", 0);
    EXPECT_EQ(view_.status, "Selected File: /fw/first.vtf");
    EXPECT_EQ(view_.downloadEnabled, true);

    logic_.buttonSelectClick();  // cancelled after a file
    EXPECT_EQ(view_.status, "Selected File: /fw/first.vtf");
    EXPECT_EQ(logic_.File().FileBytes(), "/fw/first.vtf");
    EXPECT_EQ(logic_.File().Filter(), 0);

    Confirm("/fw/second.vtr", 7);  // a filter the dialog does not have
    EXPECT_EQ(view_.status, "Selected File: /fw/second.vtr");
    EXPECT_EQ(logic_.File().Filter(), 0);

    // Cancel, first file, cancel, second file: four openings. Entry 2 is the cancel after the
    // first file, so it must show that file and filter 0.
    ASSERT_EQ(view_.dialogOpenedWith.size(), 4u);
    EXPECT_EQ(view_.dialogOpenedWith[0].Filter(), kFirstFirmwareFilter);
    EXPECT_FALSE(view_.dialogOpenedWith[0].Chosen());
    EXPECT_EQ(view_.dialogOpenedWith[2].ShownName(), "/fw/first.vtf");
    EXPECT_EQ(view_.dialogOpenedWith[2].Filter(), 0);
}

TEST_F(MainWindowLogicTest, DownloadPassesTheDevicesBehindThePositionsAndTheFile) {
    Confirm("/fw/a.vtf", 3);
    logic_.buttonDownloadClick(1, 0);
    // Neither -1 nor 5 is a position in its list; both reach the view as device -1, and the
    // download is still started.
    logic_.buttonDownloadClick(-1, 5);  // no choice, and a position beyond the list
    ASSERT_EQ(view_.downloads.size(), 2u);
    EXPECT_EQ(view_.downloads[0].in, 2);  // an unreadable device left a gap
    EXPECT_EQ(view_.downloads[0].out, 1);
    EXPECT_EQ(view_.downloads[0].file, "/fw/a.vtf");
    EXPECT_EQ(view_.downloads[1].in, -1);
    EXPECT_EQ(view_.downloads[1].out, -1);
    EXPECT_EQ(view_.status, "Selected File: /fw/a.vtf");
    EXPECT_EQ(view_.downloadEnabled, true);
    EXPECT_TRUE(view_.messages.empty());
}

TEST_F(MainWindowLogicTest, ASetUpFailureShowsItsTextExactlyAndOutOfMemoryInTheUsersWords) {
    Confirm("/fw/a.vtf", 3);
    view_.duringDownload = [] { throw SetupFailure("Could not open /fw/a.vtf"); };
    logic_.buttonDownloadClick(0, 0);
    // The second click reaches the view only if the first failure ended the busy state, so two
    // messages also show that a throw does not leave the logic downloading.
    view_.duringDownload = [] { throw std::bad_alloc(); };
    logic_.buttonDownloadClick(0, 0);
    EXPECT_EQ(view_.messages,
              (std::vector<std::string>{"Could not open /fw/a.vtf", "Out of memory"}));
    EXPECT_FALSE(logic_.Downloading());
    EXPECT_EQ(view_.status, "Selected File: /fw/a.vtf");
}

TEST_F(MainWindowLogicTest, PortChangesDuringADownloadWaitForItsEnd) {
    Confirm("/fw/a.vtf", 3);
    view_.StartPortsSettle();  // a burst was settling when Download was pressed
    // Already 1 here from the call above, hence the comparison with a difference instead of a
    // fixed count.
    const int startsBefore = view_.settleStarts;
    view_.duringDownload = [this] {
        EXPECT_FALSE(view_.settleRunning);
        logic_.PortsChanged();
        logic_.RebuildPortLists();
        EXPECT_FALSE(view_.settleRunning);
        EXPECT_EQ(view_.refills, 0);
    };
    logic_.buttonDownloadClick(0, 0);
    // The interrupted settle, the port change and the rebuild request are all made good by a
    // single new start once the download has ended.
    EXPECT_TRUE(view_.settleRunning);
    EXPECT_EQ(view_.settleStarts, startsBefore + 1);

    // The ports change only now, so the refill must pass on the two inputs listed at creation as
    // the old state and keep the single new one.
    listed_ = Ports({"In B"}, {0}, {}, {});
    logic_.RebuildPortLists();
    EXPECT_EQ(view_.refills, 1);
    EXPECT_EQ(view_.refilledBefore.inputNames, (std::vector<std::string>{"In A", "In B"}));
    EXPECT_EQ(logic_.Ports().inputNames, (std::vector<std::string>{"In B"}));

    // A download with nothing pending leaves the lists alone afterwards.
    view_.settleRunning = false;
    // Left in place, the callback would report a port change again and a settle would rightly
    // follow. The running flag is cleared for the same reason: a settle stopped by the download is
    // started again after it.
    view_.duringDownload = nullptr;
    logic_.buttonDownloadClick(0, -1);
    EXPECT_FALSE(view_.settleRunning);
}

TEST_F(MainWindowLogicTest, AFileFromOutsideIsSelectedWholeOrRefusedWithThePlainBox) {
    const ScratchFolder folder;
    const fs::path file = folder.File("c.vte");
    // Names the same file with a "." step in the middle; the logic is expected to store it without
    // that step, equal to the plain path.
    const std::string roundabout = (folder.Path() / "." / "c.vte").string();

    logic_.OpenFromOutside((folder.Path() / "missing.vtf").string());
    logic_.OpenFromOutside(folder.Path().string());  // a folder is no firmware file
    ASSERT_EQ(view_.messages.size(), 2u);
    EXPECT_EQ(view_.messages[0], "Could not open " + (folder.Path() / "missing.vtf").string());
    EXPECT_EQ(view_.status, "No File Selected");
    EXPECT_EQ(view_.downloadEnabled, false);

    logic_.OpenFromOutside(roundabout);
    EXPECT_EQ(logic_.File().FileBytes(), file.string());
    EXPECT_EQ(view_.status, "Selected File: " + file.string());
    EXPECT_EQ(view_.downloadEnabled, true);
    // No dialog took part, so the filter stays at its starting value whatever the file's
    // extension.
    EXPECT_EQ(logic_.File().Filter(), kFirstFirmwareFilter);
}

TEST_F(MainWindowLogicTest, ADropIsTakenOnlyForAnExistingFileAndNeverDuringADownload) {
    const ScratchFolder folder;
    const std::string file = folder.File("d.vtf").string();
    EXPECT_FALSE(logic_.AcceptsDrop(""));
    EXPECT_FALSE(logic_.AcceptsDrop(folder.Path().string()));
    EXPECT_FALSE(logic_.AcceptsDrop((folder.Path() / "none.vtf").string()));
    EXPECT_TRUE(logic_.AcceptsDrop(file));

    Confirm("/fw/a.vtf", 3);
    view_.duringDownload = [&] {
        EXPECT_FALSE(logic_.AcceptsDrop(file));
        // Dropped without asking AcceptsDrop first, so the logic must itself ignore a drop while
        // busy; the earlier file stays and no message appears.
        logic_.Drop(file);
    };
    logic_.buttonDownloadClick(0, 0);
    EXPECT_EQ(logic_.File().FileBytes(), "/fw/a.vtf");

    logic_.Drop(file);
    EXPECT_EQ(logic_.File().FileBytes(), file);
    EXPECT_TRUE(view_.messages.empty());
}

}  // namespace
}  // namespace tamrisk
