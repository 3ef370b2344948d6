/*
 * Checks a gauge that reports whether its shown percentage changed, and the filter string for the
 * firmware file dialog, compared byte for byte with its embedded zeros.
 */
#include <gtest/gtest.h>

#include "window_logic/firmware_file_choice.h"
#include "window_logic/gauge_model.h"

namespace tamrisk {
namespace {

TEST(GaugeModel, ThreeBlocksShowTheirPercentagesFillAndRedrawOnlyOnAChange) {
    GaugeModel gauge;
    EXPECT_FALSE(gauge.SetRange(0, 6));  // 0% before and after
    std::vector<std::string> shown;
    // SetProgress(0) reports no change because 0% is already shown, so that first text is let in
    // by the value == 0 test.
    for (int value = 0; value <= 6; ++value)
        if (gauge.SetProgress(value) || value == 0) shown.push_back(gauge.PercentText());
    EXPECT_EQ(shown, (std::vector<std::string>{"0%", "16%", "33%", "50%", "66%", "83%", "100%"}));
    EXPECT_FALSE(gauge.SetProgress(9));  // clamped to the 100% it shows
    EXPECT_EQ(gauge.FilledWidth(303), 303);
    gauge.SetProgress(2);
    // The width follows the whole percentage shown; 2/6 of 303 would give 101.
    EXPECT_EQ(gauge.FilledWidth(303), 99);  // 33% of 303, truncated
    EXPECT_EQ(gauge.FilledWidth(0), 0);
}

TEST(FirmwareFilters, TheSystemDialogGetsCaptionAndPatternPairsEndedByTwoZeros) {
    const std::string pairs = FirmwareFilterPairs();
    using namespace std::string_literals;
    // The s suffix keeps the embedded zeros; built from a plain literal, the string would end at
    // the first one.
    const std::string expected =
        "Video Firmware (*.vtf)\0*.vtf\0Processor Firmware (*.vtr)\0*.vtr\0"
        "User Firmware (*.vte)\0*.vte\0"
        "All Tamrisk files (*.vtf;*.vtr;*.vte)\0*.vtf;*.vtr;*.vte\0\0"s;
    EXPECT_EQ(pairs, expected);
}

}  // namespace
}  // namespace tamrisk
