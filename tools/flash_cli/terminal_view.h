// How a download shows on the terminal: one updating line when standard
// output is a terminal, plain lines when it is a file or a pipe.
#pragma once

#include <QElapsedTimer>
#include <string>

#include "tools/flash_cli/progress_line.h"

namespace tamrisk::cli {

class TerminalView {
public:
    explicit TerminalView(bool updatingLine);

    bool UpdatingLine() const { return updating_; }
    void Status(const std::string& text);
    // The progress value changed; `currentBlock` is 0 before the blocks.
    void Progress(std::int32_t value, std::int32_t maximum, std::int32_t currentBlock,
                  std::int32_t blockCount);
    // A whole line of its own, to standard output or standard error.
    void Line(const std::string& text, bool error = false);
    // Text without a line end (a prompt), on standard output.
    void Prompt(const std::string& text);
    // The prompt is over: `answered` when a line was typed (its echo ended
    // the line), else the line is ended here.
    void EndPrompt(bool answered);

private:
    void Draw(bool force);
    void EndUpdatingLine();

    bool updating_;
    bool lineOpen_ = false;
    bool promptOpen_ = false;  // a prompt waits for its answer on this line
    ProgressSnapshot snapshot_;
    std::string lastPlain_;
    QElapsedTimer sinceBlocks_;
    QElapsedTimer sinceDrawn_;
};

}  // namespace tamrisk::cli
