// Where trace lines go when no sink is installed: the system's own channel
// for a program's diagnostics.
#pragma once

#include <string_view>

namespace tamrisk::platform {

// Writes `text` and a line end as one piece, so lines of concurrent writers
// never mix. Leaves the thread's last-error value as it was.
void WriteTraceLine(std::string_view text);

}  // namespace tamrisk::platform
