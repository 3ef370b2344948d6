/*
 * Builds the filter list for the file-open dialog and stores the chosen file; Confirm goes through
 * Select, so both routes set the path and its shown name together.
 */
#include "window_logic/firmware_file_choice.h"

namespace tamrisk {

std::string FirmwareFilterPairs() {
    std::string pairs;
    for (const FirmwareFilter& filter : kFirmwareFilters) {
        pairs += filter.caption;
        // Appended as a char, so the zero is stored inside the string.
        pairs += '\0';
        pairs += filter.patterns;
        pairs += '\0';
    }
    pairs += '\0';
    return pairs;
}

void FirmwareFileChoice::Confirm(const std::string& fileBytes, const std::string& shownName,
                                 int filter) {
    Select(fileBytes, shownName);
    if (filter >= 0 && filter < static_cast<int>(kFirmwareFilters.size())) filter_ = filter;
}

void FirmwareFileChoice::Select(const std::string& fileBytes, const std::string& shownName) {
    fileBytes_ = fileBytes;
    shownName_ = shownName;
}

}  // namespace tamrisk
