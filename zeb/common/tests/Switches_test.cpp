/*
 * Runs ParseSwitches over a table of command lines. Each case resets all four global switches,
 * parses its own copy of the text and compares every switch with the expected flags.
 */
#include "common/Switches.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SwitchCase {
  const char* commandLine;
  bool verbose, uptest, updebug, debug;
};

class SwitchesTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchesTest, SetsTheNamedSwitches) {
  const SwitchCase& c = GetParam();
  // The switches are globals, so a true value left by an earlier case would otherwise carry into
  // this one.
  switches::verbose = switches::uptest = switches::updebug = switches::debug = false;
  // ParseSwitches gets a writable buffer of its own rather than the literal.
  std::string line = c.commandLine;
  ParseSwitches(line.data());
  EXPECT_EQ(switches::verbose, c.verbose);
  EXPECT_EQ(switches::uptest, c.uptest);
  EXPECT_EQ(switches::updebug, c.updebug);
  EXPECT_EQ(switches::debug, c.debug);
}

// The cases cover a bare name, a '-' or '/' prefix, mixed case and whitespace separators. They
// also check that "verbosity" and "debugger" match no switch, because only whole tokens count.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SwitchesTest,
    testing::Values(SwitchCase{"", false, false, false, false},
                    SwitchCase{"verbose", true, false, false, false},
                    SwitchCase{"-verbose", true, false, false, false},
                    SwitchCase{"/VERBOSE", true, false, false, false},
                    SwitchCase{"  -Verbose\t/uptest\n", true, true, false, false},
                    // '-' separates tokens: up-debug is "up" and "debug".
                    SwitchCase{"up-debug", false, false, false, true},
                    SwitchCase{"updebug", false, false, true, false},
                    SwitchCase{"verbosity debugger x", false, false, false, false},
                    SwitchCase{"--debug//uptest", false, true, false, true}));

}  // namespace
