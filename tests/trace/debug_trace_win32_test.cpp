// The default sink on Windows (the debug output) and GetLastError's texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "trace/debug_trace.h"

namespace tamrisk {
namespace {

// What reaches the debug output while it lives: the system raises each
// string as an exception that a debugger takes, and a vectored handler sees
// it first.
class DebugOutputCapture {
public:
    // The 1 puts the handler at the front of the chain. The strings outlive each capture, so those
    // of an earlier one are cleared here.
    DebugOutputCapture() : handler_(::AddVectoredExceptionHandler(1, &DebugOutputCapture::Handle)) {
        std::lock_guard lock(Mutex());
        Strings().clear();
    }
    ~DebugOutputCapture() { ::RemoveVectoredExceptionHandler(handler_); }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    // Returns a copy made under the lock, as the handler may add strings from another thread.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(Mutex());
        return Strings();
    }

private:
    // Static because the system passes no object along with the exception; that is why the strings
    // and their lock are static too.
    static LONG CALLBACK Handle(EXCEPTION_POINTERS* info) {
        const EXCEPTION_RECORD* record = info->ExceptionRecord;
        // For this code the first parameter is the length and the second the address of the text.
        if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
            const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
            std::lock_guard lock(Mutex());
            Strings().emplace_back(text);
        }
        // The exception is only watched, so the search goes on to whoever really handles it.
        return EXCEPTION_CONTINUE_SEARCH;
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Strings() {
        static std::vector<std::string> strings;
        return strings;
    }

    void* handler_;
};

// Each line arrives as one string with its line end added, the 5000 characters included.
TEST(DebugTrace, DefaultSinkWritesLinesToTheDebugOutput) {
    const std::string longLine(5000, 'x');
    DebugOutputCapture capture;
    const TraceSink previous = SetTraceSink(TraceSink());
    DebugTrace("CreateFile: File not found.");
    DebugTrace(longLine);
    SetTraceSink(previous);
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{"CreateFile: File not found.\n", longLine + "\n"}));
}

TEST(DebugTrace, DefaultSinkLeavesTheLastErrorAlone) {
    const TraceSink previous = SetTraceSink(TraceSink());
    ::SetLastError(ERROR_SHARING_VIOLATION);
    DebugTrace("a line");
    // Read before the old sink is put back, so that only the trace call lies in between.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    SetTraceSink(previous);
}

// Sets the code right before asking, so no other call can change it.
std::string TextOf(DWORD code) {
    ::SetLastError(code);
    return LastErrorText();
}

TEST(LastErrorText, GivesTheSystemTextOfTheLastErrorWithoutLineEnd) {
    for (DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED},
                       DWORD{ERROR_SHARING_VIOLATION}}) {
        const std::string text = TextOf(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(text.back(), ' ') << text;
        // Asking for the text leaves the code as it was.
        EXPECT_EQ(::GetLastError(), code);
    }
    EXPECT_NE(TextOf(ERROR_FILE_NOT_FOUND), TextOf(ERROR_ACCESS_DENIED));
}

TEST(LastErrorText, UnknownCodeStillGivesText) {
    // Bit 29 marks codes reserved for applications, so the system has no text for this one and the
    // number appears in decimal.
    EXPECT_EQ(TextOf(0x2000ABCD), "Error 536914893");
}

}  // namespace
}  // namespace tamrisk
