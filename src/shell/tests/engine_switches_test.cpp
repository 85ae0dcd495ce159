/*
 * Checks how engine flags are split into arguments, which arguments count as debugging switches,
 * and how those are taken out of a flag string. The three parts depend on each other:
 * without_debugging_flags() has to split as the engine does, or a switch could be hidden by
 * quoting. Its result is a flag string again, so the last test splits it once more before
 * comparing.
 */
#include "shell/core/engine_switches.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::shell {
namespace {

using Args = std::vector<std::string>;

// The match ignores case, quotes and the number of leading dashes, and looks inside the argument
// too: a switch after a tab counts although the argument starts with --disable-gpu.
TEST(EngineSwitches, DebuggingSwitchesInEverySpellingTheEngineTakes) {
    const struct {
        const char* arg;
        bool debugging;
    } cases[] = {
        {"--remote-debugging-port=9222", true},
        {"--remote-debugging-pipe", true},
        {"--remote-debugging-address=0.0.0.0", true},
        {"-remote-debugging-port=9222", true},  // one dash is a switch too
        {"--remote-debugging-port", true},      // its value in the next argument
        {"--Remote-Debugging-Port=9222", true},
        {"--remote\"-debugging\"-port=9222", true},  // the engine drops the quotes
        {"--disable-gpu\t--remote-debugging-port=9222", true},
        {"--disable-gpu", false},
        {"--webEngineArgs", false},
        {"--renderer-process-limit=1", false},
        {"9222", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_engine_debugging_switch(c.arg), c.debugging) << c.arg;
    }
}

// Quotes group and are dropped, even in the middle of an argument. An empty quoted argument counts
// when a space follows it, so "\"\" --a" gives two arguments, but at the very end it is lost and
// "--a \"\"" gives one.
TEST(EngineSwitches, FlagsSplitAsTheEngineReadsThem) {
    const struct {
        const char* flags;
        Args args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"--disable-gpu", {"--disable-gpu"}},
        {"  --a   --b  ", {"--a", "--b"}},
        {"--a \"--b=c d\" --e", {"--a", "--b=c d", "--e"}},
        {"--remote\"-debugging-port=1\"", {"--remote-debugging-port=1"}},
        {"--a\t--b", {"--a\t--b"}},  // only a space separates
        {"--a\n--b", {"--a\n--b"}},
        {"\"\" --a", {"", "--a"}},
        {"--a \"\"", {"--a"}},
        {"--a \"--b --c", {"--a", "--b --c"}},  // an open quote runs to the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_engine_flags(c.flags), c.args) << c.flags;
    }
}

TEST(EngineSwitches, DroppingDebuggingKeepsEveryOtherSwitchAsItWasRead) {
    const struct {
        const char* flags;
        Args kept;
        Args dropped;
    } cases[] = {
        {"--disable-gpu", {"--disable-gpu"}, {}},
        {"--disable-gpu --remote-debugging-port=9222",
         {"--disable-gpu"},
         {"--remote-debugging-port=9222"}},
        {"--remote-debugging-pipe --disable-gpu -remote-debugging-port=1",
         {"--disable-gpu"},
         {"--remote-debugging-pipe", "-remote-debugging-port=1"}},
        {"\"--remote-debugging-port=9222\"", {}, {"--remote-debugging-port=9222"}},
        {"--user-agent=\"a b\" --remote-debugging-port=1 \"\" --x",
         {"--user-agent=a b", "--x"},
         {"--remote-debugging-port=1"}},
        {"--disable-gpu\t--remote-debugging-port=1",
         {},
         {"--disable-gpu\t--remote-debugging-port=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const KeptFlags kept = without_debugging_flags(c.flags);
        // Compared after a second split, so a kept argument with a space must have been quoted
        // again: --user-agent=a b has to come back as one argument, not two. The empty argument in
        // that case is not kept. In the tab case --disable-gpu goes too, being part of the same
        // argument as the debugging switch.
        EXPECT_EQ(split_engine_flags(kept.flags), c.kept) << kept.flags;
        EXPECT_EQ(kept.dropped, c.dropped);
    }
}

}  // namespace
}  // namespace qv::shell
