// Where the window's diagnostic trace goes. The trace is for whoever wants
// to watch it, not for the terminal the program was started from: by
// default it goes to the systemd journal at debug priority (read with
// `journalctl --user -f -t tamrisk-flash` or `journalctl -f -t tamrisk-flash`),
// and nowhere where there is no journal. A setting (the --trace option, else
// $TAMRISK_TRACE) names a file to append it to, or "-" for standard error.
#pragma once

#include <optional>
#include <string>

namespace tamrisk {

inline constexpr char kTraceVariable[] = "TAMRISK_TRACE";
inline constexpr char kTraceIdentifier[] = "tamrisk-flash";

// Installs the trace's sink for the rest of the program. `setting` is empty
// for the default. Returns the reason when the file cannot be opened.
std::optional<std::string> InstallWindowTrace(const std::string& setting);

}  // namespace tamrisk
