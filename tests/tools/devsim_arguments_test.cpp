// The command line of the simulated device.
#include "tools/devsim/devsim_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamrisk::devsim {
namespace {

// Checks how the words of a command line become a DevsimArguments: options for the device and its
// faults, settings for the run, or an error text. Parse puts a program name in front, because the
// parser takes the whole argument list, so the tests write only what follows it. Each result
// carries an action, and the tests of settings check first that it is Run before they read the
// fields.
DevsimArguments Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tamrisk-devsim");
    return ParseDevsimArguments(args);
}

TEST(DevsimArguments, TakesEveryOption) {
    // Covers the ways of writing a value: circuit types in hexadecimal or decimal (34 is 0x22),
    // and an option with its value as the next word or, as with --corrupt-reply=2, after an equals
    // sign. Nearly every number differs from its default and its neighbours, so a value stored in
    // the wrong field shows.
    const DevsimArguments a = Parse({"--circuit-types",
                                     "0x11,34,0x33",
                                     "--reply-delay",
                                     "5",
                                     "--din",
                                     "--drop-reply",
                                     "3",
                                     "--drop-every",
                                     "7",
                                     "--corrupt-reply=2",
                                     "--short-before",
                                     "4",
                                     "--foreign-before",
                                     "5",
                                     "--duplicate-ack",
                                     "6",
                                     "--lose-frame",
                                     "8",
                                     "--silent-after",
                                     "0",
                                     "--silent-for",
                                     "4000",
                                     "--exit-after",
                                     "9",
                                     "--image",
                                     "img",
                                     "--frames",
                                     "log",
                                     "--once",
                                     "--idle-limit",
                                     "7",
                                     "--xrun-every",
                                     "9",
                                     "--xrun-periods",
                                     "30",
                                     "--traffic",
                                     "150",
                                     "--traffic-bad-ack",
                                     "--server",
                                     "srv",
                                     "--name",
                                     "Dev",
                                     "--alsa"});
    // Stops here if the line was refused and prints the reason, instead of a long list of wrong
    // fields.
    ASSERT_EQ(a.action, DevsimArguments::Action::Run) << a.error;
    EXPECT_EQ(a.device.circuitTypes, (std::array<std::uint8_t, 3>{0x11, 0x22, 0x33}));
    EXPECT_EQ(a.device.replyDelayMs, 5);
    EXPECT_TRUE(a.device.din);
    const FaultOptions& f = a.device.faults;
    EXPECT_EQ(f.dropReply, 3);
    EXPECT_EQ(f.dropEvery, 7);
    EXPECT_EQ(f.corruptReply, 2);
    EXPECT_EQ(f.shortBefore, 4);
    EXPECT_EQ(f.foreignBefore, 5);
    EXPECT_EQ(f.duplicateAck, 6);
    EXPECT_EQ(f.loseFrame, 8);
    // Zero is a real setting here, silence from the very first frame, and must not be taken for
    // the option being absent.
    EXPECT_EQ(f.silentAfterBlock, 0);
    EXPECT_EQ(f.silentForMs, 4000);
    EXPECT_EQ(f.exitAfterBlock, 9);
    EXPECT_EQ(a.imagePath, "img");
    EXPECT_EQ(a.idleLimitS, 7);
    EXPECT_EQ(a.xrunEvery, 9);
    EXPECT_EQ(a.xrunPeriods, 30);
    EXPECT_EQ(a.trafficPerCycle, 150);
    EXPECT_TRUE(a.trafficBadAck);
    EXPECT_EQ(a.framesPath, "log");
    EXPECT_TRUE(a.once);
    EXPECT_EQ(a.server, "srv");
    EXPECT_EQ(a.clientName, "Dev");
    EXPECT_TRUE(a.alsa);
}

TEST(DevsimArguments, DefaultsFaultsOff) {
    const DevsimArguments a = Parse({});
    ASSERT_EQ(a.action, DevsimArguments::Action::Run);
    // The two faults that go by block use -1 for off, because 0 already means before the first
    // block. Faults numbered by reply start at 1 and can use 0 for off, which is also why
    // --drop-reply 0 is refused below.
    EXPECT_EQ(a.device.faults.silentAfterBlock, -1);
    EXPECT_EQ(a.device.faults.exitAfterBlock, -1);
    EXPECT_EQ(a.device.faults.dropReply, 0);
    EXPECT_EQ(a.clientName, "Tamrisk Simulator");
    EXPECT_EQ(a.idleLimitS, 60);
    EXPECT_EQ(a.xrunEvery, 0);
    EXPECT_EQ(a.trafficPerCycle, 0);
    EXPECT_FALSE(a.trafficBadAck);
}

TEST(DevsimArguments, RefusesWhatItCannotUse) {
    // Each line pairs arguments with text the error must contain, so that the user learns which
    // option is at fault. 128 is refused as a circuit type because a SysEx data byte has only
    // seven bits, and 2x because the whole word must be a number. Two options are refused only for
    // lack of the one they depend on.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--circuit-types", "1,2"}, "--circuit-types"},
        {{"--circuit-types", "1,2,128"}, "--circuit-types"},
        {{"--circuit-types", "1,2,3,4"}, "--circuit-types"},
        {{"--circuit-types", "a,b,c"}, "--circuit-types"},
        {{"--drop-reply", "0"}, "--drop-reply"},
        {{"--reply-delay", "-1"}, "--reply-delay"},
        {{"--exit-after", "2x"}, "--exit-after"},
        {{"--xrun-every", "0"}, "--xrun-every"},
        {{"--idle-limit", "-1"}, "--idle-limit"},
        {{"--silent-for", "100"}, "--silent-for needs --silent-after"},
        {{"--traffic", "1001"}, "--traffic"},
        {{"--traffic-bad-ack"}, "--traffic-bad-ack needs --traffic"},
        {{"--bogus"}, "unknown option: --bogus"},
        {{"--image"}, "option needs a value: --image"},
        {{"extra"}, "unexpected argument: extra"},
    };
    for (const auto& [args, text] : cases) {
        const DevsimArguments a = Parse(args);
        EXPECT_EQ(a.action, DevsimArguments::Action::Error) << args[0];
        // Looks for a part of the message, so its wording may change as long as it still names the
        // option.
        EXPECT_NE(a.error.find(text), std::string::npos) << a.error;
    }
}

TEST(DevsimArguments, HelpAndVersion) {
    EXPECT_EQ(Parse({"--help"}).action, DevsimArguments::Action::Help);
    EXPECT_EQ(Parse({"--version"}).action, DevsimArguments::Action::Version);
    // Spot check that the usage text lists an option with its value; the argument is the program
    // name to show.
    EXPECT_NE(DevsimUsage("x").find("--silent-after K"), std::string::npos);
}

}  // namespace
}  // namespace tamrisk::devsim
