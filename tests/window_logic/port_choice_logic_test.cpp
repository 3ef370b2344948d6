/*
 * Checks which entry of a port list counts as chosen, and how that choice carries over when the
 * list is refilled. The table cases each give Refill one call on a new object, so they cover the
 * decision alone. The last test sends a chain of refills through one object, because a lost choice
 * is remembered from call to call until its port returns or UserChose is called.
 */
#include "window_logic/port_choice_logic.h"

#include <gtest/gtest.h>

#include "tests/support/case_name.h"

namespace tamrisk {
namespace {

using Names = std::vector<std::string>;

TEST(PortChoiceLogic, TheChosenPositionIsTheEntryTheFieldNamesExactly) {
    const Names names{"Synth", "Synth", "Other"};
    // With two entries of the same name the given position decides: 1 stays 1 and doesn't fall
    // back to the first match at 0.
    EXPECT_EQ(PortChoiceLogic::ChosenPosition("Synth", 1, names), 1);
    EXPECT_EQ(PortChoiceLogic::ChosenPosition("Other", 0, names), 2);  // typed over entry 0
    // Names match by exact case, and -1 stands for no entry.
    EXPECT_EQ(PortChoiceLogic::ChosenPosition("synth", 0, names), -1);
    EXPECT_EQ(PortChoiceLogic::ChosenPosition("", -1, names), -1);
    // Position 7 lies outside the list, so the first entry with that name is taken.
    EXPECT_EQ(PortChoiceLogic::ChosenPosition("Synth", 7, names), 0);
}

struct RefillCase {
    const char* what;
    std::string text;
    std::int32_t chosen;
    Names before, after;
    // An index into the new list, which may lie beyond its end, as 0 does for an empty list.
    std::int32_t defaultPosition;
    PortChoiceLogic::Choice expected;
};

void PrintTo(const RefillCase& c, std::ostream* out) {
    *out << c.what;
}

class PortChoiceRefillTest : public ::testing::TestWithParam<RefillCase> {};

TEST_P(PortChoiceRefillTest, FollowsTheService) {
    const RefillCase& c = GetParam();
    PortChoiceLogic logic;
    const PortChoiceLogic::Choice choice =
        logic.Refill(c.text, c.chosen, c.before, c.after, c.defaultPosition);
    EXPECT_EQ(choice.position, c.expected.position) << c.what;
    EXPECT_EQ(choice.keepText, c.expected.keepText) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortChoiceRefillTest,
    ::testing::Values(
        RefillCase{
            "kept by name where it moved", "B", 1, {"A", "B"}, {"C", "A", "B"}, 0, {2, false}},
        RefillCase{"gone: the default", "B", 1, {"A", "B"}, {"A", "C"}, 1, {1, false}},
        RefillCase{"gone, default beyond the list", "B", 1, {"B"}, {}, 0, {-1, false}},
        RefillCase{"typed text comes to name an entry", "C", -1, {"A"}, {"A", "C"}, 0, {1, false}},
        RefillCase{"typed text that names none stays", "X", -1, {"A"}, {"A", "C"}, 0, {-1, true}},
        RefillCase{"no choice and no text: the default", "", -1, {}, {"A", "B"}, 1, {1, false}}),
    [](const auto& info) { return tamrisk::testing::CaseName(info.param.what); });

TEST(PortChoiceLogic, ALostChoiceReturnsWhenItsPortIsBackUnlessTheUserChoseAnew) {
    PortChoiceLogic logic;
    // "Dev" goes; the default "A" stands in, then "Dev" comes back.
    EXPECT_EQ(logic.Refill("Dev", 1, {"A", "Dev"}, {"A"}, 0).position, 0);
    // Another change while it is away: the stand-in is not what returns.
    EXPECT_EQ(logic.Refill("A", 0, {"A"}, {"B"}, 0).position, 0);
    EXPECT_EQ(logic.Refill("B", 0, {"B"}, {"B", "Dev"}, 0).position, 1);
    // Back once: an ordinary choice from now on.
    EXPECT_EQ(logic.Refill("Dev", 1, {"B", "Dev"}, {"Dev", "B"}, 1).position, 0);

    EXPECT_EQ(logic.Refill("Dev", 0, {"Dev", "B"}, {"B"}, 0).position, 0);
    logic.UserChose();
    // The default is 1, which is "Dev" here, so a result of 0 can only come from keeping "B" by
    // name.
    EXPECT_EQ(logic.Refill("B", 0, {"B"}, {"B", "Dev"}, 1).position, 0);
}

}  // namespace
}  // namespace tamrisk
