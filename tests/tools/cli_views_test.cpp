// What the command-line flasher shows of a run: the plain text's pace and
// the JSON lines a script reads.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/flash_cli/json_view.h"
#include "tools/flash_cli/terminal_view.h"

namespace tamrisk::cli {
namespace {

// What a view wrote to a memory file.
class Captured {
public:
    // The stream allocates the buffer and stores its address and length in the two members, but
    // they are valid only after a flush or a close.
    Captured() { file_ = open_memstream(&data_, &size_); }
    ~Captured() {
        // Closing comes first because it may still write to the buffer and move it; the buffer
        // then belongs to the caller, who frees it.
        std::fclose(file_);
        std::free(data_);
    }
    std::FILE* File() const { return file_; }
    std::string Text() {
        // The flush brings the address and length up to date. The text is returned as a copy
        // because later writes may move the buffer.
        std::fflush(file_);
        return std::string(data_, size_);
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        const std::string text = Text();
        std::size_t from = 0;
        // Cuts at the line feeds and leaves them out: "a\nb\n" gives "a" and "b".
        for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
            lines.push_back(text.substr(from, end - from));
        }
        // After the last line feed, from stands at the end of the text; anything left over is a
        // line that was never finished, and the test fails.
        EXPECT_EQ(from, text.size()) << "a line without its end";
        return lines;
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// A plain-text view whose output goes to memory and whose clock is set by hand, so the pace can be
// tested without waiting. The clock function holds this object's address, so the object must not
// be copied or moved once built.
struct PlainView {
    explicit PlainView(bool verbose) {
        TerminalView::Options options;
        options.verbose = verbose;
        options.clock = [this] { return now; };
        options.out = out.File();
        options.err = err.File();
        view = std::make_unique<TerminalView>(options);
    }
    void Block(int n) { view->Status("Downloading Block " + std::to_string(n) + " of 5000"); }
    // The view's time in milliseconds; it moves only when a test sets it.
    std::int64_t now = 0;
    Captured out, err;
    // Declared last, so it is destroyed first, while the streams it was given are still open.
    std::unique_ptr<TerminalView> view;
};

TEST(PlainOutput, AStatusASecondAndAlwaysTheLast) {
    PlainView plain(false);
    plain.view->Status("Requesting Product Information");
    plain.view->Status("Requesting Product Information");  // a resend sets it again
    plain.now = 20;
    plain.view->Status("Initializing download");  // held: within the second
    // 5000 blocks over 5 s: one line a second, whichever block is out then.
    for (int block = 1; block <= 5000; ++block) {
        // Block n goes out at 20 + n milliseconds. The first status was shown at 0, so the next is
        // due at 1000, which is block 980, then 1980 at 2000, and so on. The held "Initializing
        // download" has been replaced by then and never appears. Block 5000 comes at 5020, within
        // the second, and is held until the message brings it out.
        plain.now = 20 + block;
        plain.Block(block);
    }
    plain.view->Message("Download Complete!", false);
    plain.view->Exit(0);
    EXPECT_EQ(plain.out.Lines(),
              (std::vector<std::string>{
                  "Requesting Product Information", "Downloading Block 980 of 5000",
                  "Downloading Block 1980 of 5000", "Downloading Block 2980 of 5000",
                  "Downloading Block 3980 of 5000", "Downloading Block 4980 of 5000",
                  "Downloading Block 5000 of 5000", "Download Complete!"}));
    EXPECT_EQ(plain.err.Text(), "");
}

TEST(PlainOutput, AHeldStatusComesBeforeWhatFollowsAndAtTheEnd) {
    PlainView plain(false);
    plain.view->Status("Requesting Product Information");
    plain.now = 10;
    plain.view->Status("Initializing download");
    // With no retry left the prompt is answered with Cancel. Question and answer go to standard
    // error, and the status held since 10 is written first, so the order of events is kept.
    plain.view->AutomaticAnswer("Timeout: Check cable and midi settings", 0, 0);
    plain.now = 20;
    plain.Block(1);
    // Block 1 came 10 milliseconds after the status before it and is still held; the exit writes
    // it, so the last status is not lost.
    plain.view->Exit(4);
    EXPECT_EQ(plain.out.Lines(),
              (std::vector<std::string>{"Requesting Product Information", "Initializing download",
                                        "Downloading Block 1 of 5000"}));
    EXPECT_EQ(plain.err.Lines(),
              (std::vector<std::string>{"Timeout: Check cable and midi settings", "Cancel"}));
}

TEST(PlainOutput, VerboseShowsEveryStatus) {
    PlainView plain(true);
    // The clock stands at 0 throughout, so without verbose the statuses after the first would be
    // held and replace one another.
    for (int block = 1; block <= 300; ++block) plain.Block(block);
    plain.view->Exit(0);
    const auto lines = plain.out.Lines();
    ASSERT_EQ(lines.size(), 300u);
    EXPECT_EQ(lines[299], "Downloading Block 300 of 5000");
}

TEST(PlainOutput, AHeldStatusShowsWhenItsSecondIsOver) {
    // A device that stops answering leaves the last text waiting; the event
    // loop shows it once the second is over without anything following.
    PlainView plain(false);
    plain.view->Status("Requesting Product Information");
    plain.Block(1);
    // Moving the clock writes nothing by itself, and no further call to the view follows: the
    // second line can come only from the event loop.
    plain.now = 1000;
    bool late = false;
    // Ends the wait after ten real seconds if the line never comes. It also wakes the loop below,
    // which sleeps until an event arrives.
    QTimer::singleShot(10000, [&] { late = true; });
    while (!late && plain.out.Lines().size() < 2) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_EQ(plain.out.Lines(), (std::vector<std::string>{"Requesting Product Information",
                                                           "Downloading Block 1 of 5000"}));
}

// The updating line as the terminal last shows it.
std::string LastDrawn(const std::string& text) {
    // A carriage return starts a redraw, so what follows the last one is the line now visible;
    // text without one is taken from its start.
    const std::size_t from = text.rfind('\r');
    std::string line = from == std::string::npos ? text : text.substr(from + 1);
    // The escape sequence erases the rest of the terminal's line, and what comes after it is not
    // part of the line.
    const std::size_t end = line.find("\033[K");
    return end == std::string::npos ? line : line.substr(0, end);
}

// The rate is the blocks' alone: a long wait for the ports before them and a
// device that went silent in between leave it as the blocks set it, and the
// silence itself is named while it lasts.
TEST(UpdatingLine, TheRateCountsTheBlocksAloneAndASilenceIsNamed) {
    Captured out, err;
    std::int64_t now = 600000;  // ten minutes of --wait before the download
    TerminalView::Options options;
    options.updatingLine = true;
    options.clock = [&] { return now; };
    options.out = out.File();
    options.err = err.File();
    TerminalView view(options);
    view.Status("Requesting Product Information");
    // The arguments are the value, the maximum, the current block and the block count; the maximum
    // is 100 blocks and 3 further steps.
    view.Progress(0, 103, 0, 100);
    now += 5000;  // the product information took its time too
    view.Progress(2, 103, 0, 100);
    view.Progress(3, 103, 1, 100);
    // Ten blocks acknowledged in 100 milliseconds set the rate at 6400 bytes a second. The last
    // turn leaves the value at 13 and block 11 as the current one, which is 12 percent, as 13 of
    // 103 is rounded down.
    for (int acknowledged = 1; acknowledged <= 10; ++acknowledged) {
        now += 10;  // 64 bytes in 10 ms
        view.Progress(3 + acknowledged, 103, acknowledged + 1, 100);
    }
    view.Silence(1);
    now += 3000;
    // The argument is the number of the resend, and the line names the latest one; 0 ends the
    // silence.
    view.Silence(2);
    EXPECT_EQ(LastDrawn(out.Text()),
              "[#..............] block 11 of 100   12%  waiting for the device (resend 2 of 6)");
    now += 2000;
    view.Silence(0);
    view.Progress(14, 103, 12, 100);  // the device answers block 11 at last
    // One more block at the usual pace. Had the five seconds of silence been counted, the rate
    // would have dropped to about 150 bytes a second; it stays at 6.4 kB/s, and the 88 blocks left
    // need 0.88 seconds, shown as 0:01.
    now += 10;
    view.Progress(15, 103, 13, 100);
    view.Exit(4);
    EXPECT_EQ(LastDrawn(out.Text()),
              "[###.....................] block 13 of 100   14%  6.4 kB/s  0:01 left");
}

// A line that is no JSON object fails the test but doesn't stop it: the caller gets an empty
// object, and its comparison fails too.
QJsonObject Parsed(const std::string& line) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(doc.isObject()) << line;
    return doc.object();
}

TEST(JsonOutput, OneObjectPerEventWithItsFields) {
    Captured out;
    JsonView view(out.File());
    // The quote and the backslash in the names must come back unchanged after parsing, so the view
    // has to escape them.
    view.PortsChosen({3, 4, "dev:midi_out \"A\"", "dev:midi_in\\"});
    // The name holds a line feed, which must be escaped too, as a raw one would split the event
    // over two lines.
    view.FileChecked({"fw-\n\xff.vtr", 200, 3, 0x20, 0x05});
    view.Status("Requesting Product Information");
    view.Status("Requesting Product Information");
    view.Progress(0, 6, 0, 3);
    view.Progress(0, 6, 0, 3);
    view.Progress(2, 6, 0, 3);
    view.AutomaticAnswer("Timeout: Check cable and midi settings", 1, 2);
    view.AutomaticAnswer("Timeout: Check cable and midi settings", 0, 2);
    view.Line("Warning: x", true);
    view.Message("Download Complete!", false);
    view.Counted({105, 2, 3, 1, 4, 5});
    view.Exit(0);

    const auto lines = out.Lines();
    // Thirteen calls give ten lines: the repeated status and the repeated progress are dropped,
    // and the counts wait for the exit event. The test must stop on another number, because the
    // events are read by index below.
    ASSERT_EQ(lines.size(), 10u) << out.Text();
    std::vector<QJsonObject> events;
    for (const auto& line : lines) events.push_back(Parsed(line));
    // Whole objects are compared, so a missing, renamed or additional field fails as well.
    EXPECT_EQ(events[0], (QJsonObject{{"event", "ports"},
                                      {"in", 3},
                                      {"in_name", "dev:midi_out \"A\""},
                                      {"out", 4},
                                      {"out_name", "dev:midi_in\\"}}));
    // A byte that is no UTF-8 becomes the replacement character.
    EXPECT_EQ(events[1], (QJsonObject{{"event", "file"},
                                      {"name", QString::fromUtf8("fw-\n\xEF\xBF\xBD.vtr")},
                                      {"size", 200},
                                      {"blocks", 3},
                                      {"init_command", 0x20},
                                      {"circuit_type", 5}}));
    EXPECT_EQ(events[2],
              (QJsonObject{{"event", "status"}, {"text", "Requesting Product Information"}}));
    EXPECT_EQ(
        events[3],
        (QJsonObject{
            {"event", "progress"}, {"value", 0}, {"maximum", 6}, {"block", 0}, {"blocks", 3}}));
    EXPECT_EQ(events[4]["value"].toInt(), 2);
    // The second argument of AutomaticAnswer is the number of the retry: 1 of 2 is answered with
    // retry, and 0 means none is left, so the next event says cancel.
    EXPECT_EQ(events[5], (QJsonObject{{"event", "prompt"},
                                      {"text", "Timeout: Check cable and midi settings"},
                                      {"answer", "retry"},
                                      {"retry", 1},
                                      {"retries", 2}}));
    EXPECT_EQ(events[6]["answer"].toString(), "cancel");
    EXPECT_EQ(events[7], (QJsonObject{{"event", "note"}, {"text", "Warning: x"}, {"error", true}}));
    EXPECT_EQ(
        events[8],
        (QJsonObject{{"event", "message"}, {"text", "Download Complete!"}, {"error", false}}));
    // The six counts all differ, so two fields that changed places would show.
    EXPECT_EQ(events[9], (QJsonObject{{"event", "exit"},
                                      {"code", 0},
                                      {"frames_sent", 105},
                                      {"resends", 2},
                                      {"replies_ignored", 3},
                                      {"checksum_errors", 1},
                                      {"replies_dropped", 4},
                                      {"handed_over_again", 5}}));
}

}  // namespace
}  // namespace tamrisk::cli
