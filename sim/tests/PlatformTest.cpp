/*
 * Tests the platform description loader. load_platform reads a file, and parse_platform takes JSON
 * text plus a file name to use in messages. Errors are thrown as PlatformError, whose message
 * starts with that file name and names the offending entry. The tests cover the shipped
 * four-socket default, numbers written as hex strings or integers, per-socket and top-level fault
 * flags, and a table of malformed inputs, each matched to a phrase its error must contain.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Checks.h"
#include "model/Platform.h"

namespace sim {
namespace {

TEST(Platform, DefaultPlatformDescribesFourSockets) {
  // The default has four sockets in order, each inheriting processor CPUID leaf 1, with socket 2
  // at APIC id 0x40.
  const Platform p = load_platform(default_platform_path());
  ASSERT_EQ(p.sockets.size(), 4u);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(p.sockets[s].socket, s);
    EXPECT_EQ(p.sockets[s].cpuid.at(1)[0], 0x206F2u);  // processor defaults reach every socket
  }
  EXPECT_EQ(p.sockets[2].apic_id, 0x40u);
}

TEST(Platform, NumbersAsHexStringsOrIntegers) {
  // Mixes "0x21" and 0x10 as strings with plain integers, and puts fault flags both per socket and
  // at the top level.
  const Platform p = parse_platform(R"({"sockets": [{"socket": 1, "apic_id": "0x21", "counter_start": 5,
      "uncore": {"0x4D8": "0x10"}, "faults": {"counter_stuck": true}}], "cmos": {"0x7B": 1},
      "faults": {"uart_stuck": true}})", "x.json");
  ASSERT_EQ(p.sockets.size(), 1u);
  EXPECT_EQ(p.sockets[0].apic_id, 0x21u);
  EXPECT_EQ(p.sockets[0].counter_start, 5u);
  EXPECT_EQ(p.sockets[0].uncore.at(0x4D8), 0x10u);
  EXPECT_TRUE(p.sockets[0].counter_stuck);
  EXPECT_EQ(p.cmos.at(0x7B), 1);
  EXPECT_TRUE(p.uart_stuck);
}

// Every bad description names the file and the offending entry.
TEST(Platform, BadDescriptionsGiveAClearError) {
  // Pairs each bad description with a phrase its error must contain. 1e999 overflows and is
  // rejected as JSON. Socket numbers run 0-3, counter_start must stay below 2^48, and the standard
  // CMOS bank stops at 0x7F.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {R"({"sockets": [{"socket": 0}],)", "not valid JSON"},
      {R"({"sockets": [{"socket": 1e999}]})", "not valid JSON"},
      {R"([1, 2])", "expected an object"},
      {R"({"sockets": [{"socket": 0}], "colour": 1})", "unknown key \"colour\""},
      {R"({"name": "x"})", "missing \"sockets\""},
      {R"({"sockets": []})", "sockets: expected a list of 1 to 4 sockets"},
      {R"({"sockets": [{"apic_id": 1}]})", "sockets[0]: missing \"socket\""},
      {R"({"sockets": [{"socket": 4}]})", "sockets[0].socket: value out of range"},
      {R"({"sockets": [{"socket": 0}, {"socket": 0, "apic_id": 9}]})", "sockets[1].socket: socket listed twice"},
      {R"({"sockets": [{"socket": 0, "apic_id": 3}, {"socket": 1, "apic_id": 3}]})", "APIC id used twice"},
      {R"({"sockets": [{"socket": "zero"}]})", "\"zero\" is not a number"},
      {R"({"sockets": [{"socket": -1}]})", "negative value"},
      {R"({"sockets": [{"socket": 0, "uncore": {"0x4D9": 1}}]})", "multiple of 4"},
      {R"({"sockets": [{"socket": 0, "cpuid": {"0x1": [1, 2, 3]}}]})", "sockets[0].cpuid.0x1: expected [eax"},
      {R"({"sockets": [{"socket": 0, "counter_start": "0x1000000000000"}]})", "counter_start: value out of range"},
      {R"({"sockets": [{"socket": 0, "faults": {"counter_stuck": 1}}]})", "expected true or false"},
      {R"({"sockets": [{"socket": 0}], "cmos": {"0x80": 1}})", "cmos.0x80: value out of range"},
      {R"({"sockets": [{"socket": 0}], "timing": {"access_ns": "fast"}})", "timing.access_ns"},
  };
  // A case that parses without throwing fails the test. A thrown message must both start with the
  // file name and contain the expected phrase.
  for (const Case& c : cases) {
    try {
      parse_platform(c.text, "bad.json");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const PlatformError& e) {
      const std::string message = e.what();
      // rfind at position 0 returns 0 only when the message begins with "bad.json: ".
      EXPECT_EQ(message.rfind("bad.json: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.expected), std::string::npos) << "for " << c.text << "\ngot: " << message;
    }
  }
}

TEST(Platform, MissingFileIsAnError) {
  // A file that cannot be opened throws PlatformError; no empty platform is returned.
  EXPECT_THROW(load_platform("/nonexistent/platform.json"), PlatformError);
}

}  // namespace
}  // namespace sim
