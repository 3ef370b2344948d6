// The firmware file of the main window: the four filters of the file-open
// dialog, and the last confirmed file and filter it opens with again (a
// cancel changes neither).
#pragma once

#include <array>
#include <string>

namespace tamrisk {

struct FirmwareFilter {
    const char* caption;   // what the user reads
    const char* patterns;  // separated by ';'
};

inline constexpr std::array<FirmwareFilter, 4> kFirmwareFilters = {{
    {"Video Firmware (*.vtf)", "*.vtf"},
    {"Processor Firmware (*.vtr)", "*.vtr"},
    {"User Firmware (*.vte)", "*.vte"},
    {"All Tamrisk files (*.vtf;*.vtr;*.vte)", "*.vtf;*.vtr;*.vte"},
}};

// 0-based: "All Tamrisk files" until the user confirms with another.
inline constexpr int kFirstFirmwareFilter = 3;

// The filters as the system's file-open dialog takes them: caption and
// patterns of each, every one ended by a zero, and a zero after the last.
std::string FirmwareFilterPairs();

class FirmwareFileChoice {
public:
    bool Chosen() const { return !fileBytes_.empty(); }
    // The bytes of the full path, for the engine.
    const std::string& FileBytes() const { return fileBytes_; }
    // The same path as the window shows it (the view's encoding).
    const std::string& ShownName() const { return shownName_; }
    int Filter() const { return filter_; }

    // The user confirmed `fileBytes` in the dialog with filter `filter`; a
    // filter that is not one of the four leaves the one before.
    void Confirm(const std::string& fileBytes, const std::string& shownName, int filter);
    // A file taken as if confirmed, from outside the dialog: the filter stays.
    void Select(const std::string& fileBytes, const std::string& shownName);

private:
    std::string fileBytes_;
    std::string shownName_;
    int filter_ = kFirstFirmwareFilter;
};

}  // namespace tamrisk
