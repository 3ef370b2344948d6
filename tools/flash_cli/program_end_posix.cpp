/*
 * _exit runs no exit handlers or destructors and flushes no stdio buffers, so LeaveNow flushes
 * both streams first, while EndProgram just hands the code back.
 */
#include <unistd.h>

#include <cstdio>

#include "tools/flash_cli/program_end.h"

namespace tamrisk::cli {

void LeaveNow(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

int EndProgram(int code) {
    return code;
}

}  // namespace tamrisk::cli
