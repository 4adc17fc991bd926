// The partition update sequence on a scripted partition tool, and the test-mode emulation.

#include "diag/PartitionUpdate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/tests/ReportRecorder.h"

namespace {

// A partition tool that answers from a table (exit code by command, 0 when not listed) and
// records everything the update does.
class ScriptedHost : public UpdateHost {
 public:
  // Exit code the tool reports for an exact command string. Commands not listed exit with 0, so a
  // test only lists the commands that should fail.
  std::map<std::string, unsigned long> exitCodes;
  // What the call itself returns for an exact command string. A nonzero entry means the tool could
  // not be run at all, which the update treats differently from a tool that ran and exited with an
  // error code.
  std::map<std::string, unsigned long> results;
  // Every command in the order the update issued it, so tests can compare the whole sequence or
  // count commands by prefix.
  std::vector<std::string> commands;
  std::vector<std::string> events;  // "progress N", "done N", "warn caption|text", "error what N"

  // The command is recorded before answering, so a command whose run fails still counts. The exit
  // code is written only when the caller gives a place for it. Both tables are read through count
  // first, so an unlisted command is never inserted into them.
  unsigned long RunPartitionCommand(const char* command, unsigned long* exitCode) override {
    commands.emplace_back(command);
    if (exitCode != nullptr) *exitCode = exitCodes.count(command) ? exitCodes[command] : 0;
    return results.count(command) ? results[command] : 0;
  }
  // Each callback is flattened into one string in the event format, so tests compare exact
  // sequences and message texts.
  void PostProgress(int percent) override { events.push_back("progress " + std::to_string(percent)); }
  void PostDone(long code) override { events.push_back("done " + std::to_string(code)); }
  void Warn(const char* text, const char* caption) override {
    events.push_back(std::string("warn ") + caption + "|" + text);
  }
  void ShowSystemError(unsigned long code, const char* what) override {
    events.push_back(std::string("error ") + what + " " + std::to_string(code));
  }
  // rfind(prefix, 0) can only match at position 0, so this counts commands that begin with prefix.
  // Count("DEL") therefore counts every delete, and Count("COPYHD2SYS") every copy onto the
  // partition.
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    for (auto& c : commands) n += c.rfind(prefix, 0) == 0;
    return n;
  }
};

// Each test gets its own configuration file in the temp folder, named by the run's random seed and
// the test name, so tests never read one another's file.
class PartitionUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = std::filesystem::temp_directory_path() /
              ("zeb-diag-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".cfg");
    ClearReports();
  }
  // std::filesystem::remove returns false rather than throwing when the test wrote no file.
  void TearDown() override { std::filesystem::remove(config_); }
  // The temporary stream is flushed and closed at the end of this statement, so the text is on
  // disk before Run reads it.
  void Config(const std::string& text) { std::ofstream(config_) << text; }
  // updebug turns on the extra snapshot copies to C:\UPDEBUG that the missing-folder test counts.
  void Run(bool updebug = false) { RunPartitionUpdate(host_, state_, config_.c_str(), updebug); }

  std::filesystem::path config_;
  ScriptedHost host_;
  UpdateState state_;
};

// The sample has a line before any section, a comment line starting with ';', an upper-case R
// line, a lower-case t line, two copy lines and a trailing section that must be ignored. As the
// normal-update test shows, R deletes the name as written, while t (either case) deletes it inside
// the diagnostics folder.
const char kSample[] =
    "Package = Sample\n"
    "[UP_DELETE]\n"
    "; old files\n"
    "R,AUTOEXEC.BAT\n"
    "t,OLD.EXE\n"
    "[UP_COPY]\n"
    "DIAGS\\*.* \\DIAGS\n"
    "UP\\AUTOEXEC.BAT\n"
    "[Other]\n"
    "x=y\n";

// Discovery asks first for \VORNUP\DIAGS and then for \DIAGS. Exit code 0 means the folder exists
// and 1 means it does not, and when neither exists the root "\" is used. Any other code, such as
// 700 or 702, makes discovery return false.
TEST_F(PartitionUpdateTest, FolderDiscoveryAndVersionCopy) {
  struct Case {
    unsigned long vornup, diags;
    bool ok;
    const char* folder;
  } cases[] = {
      {0, 1, true, "\\VORNUP\\DIAGS\\"},
      {1, 0, true, "\\DIAGS\\"},
      {1, 1, true, "\\"},
      {700, 0, false, "\\"},
      {1, 702, false, "\\"},
  };
  for (const Case& c : cases) {
    ScriptedHost host;
    UpdateState state;
    // Only these two exit codes are scripted, so every other command, the version copy included,
    // exits with 0.
    host.exitCodes["IFEXISTS SYS:\\VORNUP\\DIAGS"] = c.vornup;
    host.exitCodes["IFEXISTS SYS:\\DIAGS"] = c.diags;
    unsigned long result = 0, exitCode = 0;
    EXPECT_EQ(FindDiagnosticsFolder(host, state, "UP\\oldver.ini", result, exitCode), c.ok);
    if (!c.ok) continue;
    EXPECT_STREQ(state.diagFolder, c.folder);
    // The last command copies VornDiag.ini from the folder found to the given local path. The
    // folder always ends in a backslash, so for the root the source is \VornDiag.ini.
    EXPECT_EQ(host.commands.back(), std::string("COPYSYS2HD ") + c.folder + "VornDiag.ini UP\\oldver.ini");
  }
  // A tool that cannot be run fails the discovery at once.
  ScriptedHost host;
  UpdateState state;
  // A nonzero call result, unlike a nonzero exit code, ends discovery after the first command.
  // Here the result is 2, and it is handed back through result.
  host.results["IFEXISTS SYS:\\VORNUP\\DIAGS"] = 2;
  unsigned long result = 0, exitCode = 0;
  EXPECT_FALSE(FindDiagnosticsFolder(host, state, "UP\\oldver.ini", result, exitCode));
  EXPECT_EQ(result, 2u);
  EXPECT_EQ(host.commands.size(), 1u);
}

// Because diagFolder is set beforehand, the t line becomes DEL \VORNUP\DIAGS\OLD.EXE and no
// discovery command is issued.
TEST_F(PartitionUpdateTest, NormalUpdateInVornupFolder) {
  Config(kSample);
  std::strcpy(state_.diagFolder, "\\VORNUP\\DIAGS\\");
  host_.exitCodes["DEL AUTOEXEC.BAT"] = 726;  // not there: tolerated
  Run();
  // The IFEXISTS check of \DIAGS comes between the deletes and the copies. With exit 0 no MD
  // follows. Copy lines reach COPYHD2SYS unchanged, with or without a target.
  const std::vector<std::string> expected = {
      "DEL AUTOEXEC.BAT", "DEL \\VORNUP\\DIAGS\\OLD.EXE", "IFEXISTS SYS:\\DIAGS",
      "COPYHD2SYS DIAGS\\*.* \\DIAGS", "COPYHD2SYS UP\\AUTOEXEC.BAT"};
  EXPECT_EQ(host_.commands, expected);
  // total counts two deletes and two copies, 4 in all, so each finished command adds 100 / 4 = 25.
  // Progress starts at 0 before any command, and 100 appears twice before done 0.
  const std::vector<std::string> events = {"progress 0",  "progress 25", "progress 50", "progress 75",
                                           "progress 100", "progress 100", "done 0"};
  EXPECT_EQ(host_.events, events);
  EXPECT_EQ(state_.total, 4u);
}

// Exit code 1 for \DIAGS makes the update issue MD \Diags. With updebug, snapshots of the
// partition are also copied to C:\UPDEBUG\DELETE and C:\UPDEBUG\AFTER\DIAGS.
TEST_F(PartitionUpdateTest, MissingDiagsFolderIsMadeAndSnapshotsTaken) {
  Config(kSample);
  host_.exitCodes["IFEXISTS SYS:\\DIAGS"] = 1;
  Run(true);
  EXPECT_EQ(host_.Count("MD \\Diags"), 1u);
  EXPECT_EQ(host_.Count("COPYSYS2HD *.* C:\\UPDEBUG\\DELETE"), 1u);
  EXPECT_EQ(host_.Count("COPYSYS2HD DIAGS\\*.* C:\\UPDEBUG\\AFTER\\DIAGS"), 1u);
  EXPECT_EQ(host_.events.back(), "done 0");

  // Here MD exits with 735, so no copy onto the partition is issued. The user gets the tool's text
  // for 735, then the directory message, then done -1.
  ScriptedHost failing;
  UpdateState state;
  failing.exitCodes["IFEXISTS SYS:\\DIAGS"] = 1;
  failing.exitCodes["MD \\Diags"] = 735;
  RunPartitionUpdate(failing, state, config_.c_str(), false);
  EXPECT_EQ(failing.Count("COPYHD2SYS"), 0u);
  // Only the last three events are compared, so any progress posted before the failure is left
  // unchecked.
  const std::vector<std::string> tail(failing.events.end() - 3, failing.events.end());
  EXPECT_EQ(tail[0], "warn Update Error|Error 735 accessing the diagnostic partition:\nRoot directory full.");
  EXPECT_EQ(tail[1], "warn Update Error|Could not create the diagnostic directory!");
  EXPECT_EQ(tail[2], "done -1");
}

// The five lines fail in different ways: an unknown letter, two letters, a letter without a comma,
// a comma without a name, and a name without a letter. Each one stops the deletes before any runs,
// including the valid R,LATER.TXT that follows it.
TEST_F(PartitionUpdateTest, InvalidDeleteLineEndsAfterAtMostOneCopy) {
  for (const char* line : {"X,FILE", "RR,FILE", "R", "R,", "FILE"}) {
    // The file has nothing before [UP_DELETE] and three copy lines, A, B and C.
    Config(std::string("[UP_DELETE]\n") + line + "\nR,LATER.TXT\n[UP_COPY]\nA\nB\nC\n");
    ScriptedHost host;
    UpdateState state;
    RunPartitionUpdate(host, state, config_.c_str(), false);
    EXPECT_EQ(host.Count("DEL"), 0u) << line;
    // Of the three copy lines only one is issued, and the warning is among the events before done
    // -1.
    EXPECT_EQ(host.Count("COPYHD2SYS"), 1u) << line;
    EXPECT_NE(std::find(host.events.begin(), host.events.end(),
                        "warn Update Error|Invalid line in the configuration file!"),
              host.events.end())
        << line;
    EXPECT_EQ(host.events.back(), "done -1") << line;
  }
}

// The first copy exits with 730, so the second copy is never issued. The warning carries the code
// and the tool's text for it.
TEST_F(PartitionUpdateTest, CopyFailureShowsToolText) {
  Config(kSample);
  host_.exitCodes["COPYHD2SYS DIAGS\\*.* \\DIAGS"] = 730;
  Run();
  EXPECT_EQ(host_.Count("COPYHD2SYS"), 1u);
  const std::vector<std::string> tail(host_.events.end() - 2, host_.events.end());
  EXPECT_EQ(tail[0],
            "warn Update Error|Error 730 accessing the diagnostic partition:\nNo more space on the "
            "diagnostic partition.");
  EXPECT_EQ(tail[1], "done -1");
}

TEST_F(PartitionUpdateTest, ToolThatCannotRunAndMissingCopySection) {
  Config(kSample);
  host_.results["DEL AUTOEXEC.BAT"] = 2;  // the tool could not be started
  Run();
  EXPECT_EQ(host_.Count("DEL"), 1u);
  // events[0] is the initial progress 0, so the system-error report follows it directly, carrying
  // the call result 2. A DEL count of 1 shows the t line was not tried.
  EXPECT_EQ(host_.events[1], "error Update of the diagnostic partition 2");
  EXPECT_EQ(host_.events.back(), "done -1");

  // A file without an [UP_COPY] section: the warning is the event just before done -1.
  Config("[UP_DELETE]\nR,A.TXT\n");
  ScriptedHost host;
  UpdateState state;
  RunPartitionUpdate(host, state, config_.c_str(), false);
  EXPECT_EQ(host.events.back(), "done -1");
  EXPECT_EQ(host.events[host.events.size() - 2],
            "warn Update Error|Error in ZEB.CFG, no UP_COPY section found.");

  ScriptedHost broken;
  UpdateState state2;
  Config(kSample);
  // A call result of 5 on the \DIAGS check ends the update before any copy.
  broken.results["IFEXISTS SYS:\\DIAGS"] = 5;
  RunPartitionUpdate(broken, state2, config_.c_str(), false);
  EXPECT_EQ(broken.Count("COPYHD2SYS"), 0u);
  EXPECT_EQ(broken.events.back(), "done -1");
}

// A command that does not fit in 127 characters is refused, never run cut short (a cut name
// could be another file's); one that just fits runs.
TEST_F(PartitionUpdateTest, LongCommandsAreRefusedNotCut) {
  // An R line gives "DEL " plus the name. 4 + 123 = 127 characters fits; 124 makes 128 and is
  // refused, and so is 200.
  for (const std::size_t length : {123u, 124u, 200u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'N');
    Config("[UP_DELETE]\nR," + name + "\n[UP_COPY]\nA\n");
    ScriptedHost host;
    UpdateState state;
    RunPartitionUpdate(host, state, config_.c_str(), false);
    if (length == 123) {
      EXPECT_EQ(host.Count("DEL " + name), 1u);
      EXPECT_EQ(host.events.back(), "done 0");
    } else {
      EXPECT_EQ(host.Count("DEL"), 0u);
      EXPECT_EQ(host.Count("COPYHD2SYS"), 1u);  // the copy callback still runs once, as for any abort
      // The warning shows the first 100 characters of the refused command ("DEL " and 96 name
      // characters) followed by "...".
      const std::string warning =
          "warn Update Error|A partition command is longer than 127 characters and was not "
          "run:\nDEL " + name.substr(0, 96) + "...";
      EXPECT_NE(std::find(host.events.begin(), host.events.end(), warning), host.events.end());
      EXPECT_EQ(host.events.back(), "done -1");
    }
  }
}

// EmulatePartitionCommand turns one tool command into a kind and a text without running anything.
// kShell carries the command line, kExists and kMakeFolder a folder path, and the other kinds a
// message. Partition paths (SYS: for IFEXISTS) go under C:\UP, while hard-disk paths are quoted as
// given. Command words match in any case, and a '"' or '%' makes the command refused.
TEST(PartitionEmulation, CommandsOnTheTestFolder) {
  using K = EmulatedCommand;
  struct Case {
    const char* command;
    // Whether the caller gave a place for the exit code. Without one, IFEXISTS is answered with
    // zero instead of being checked.
    bool exitPlace;
    K::Kind kind;
    const char* text;
  } cases[] = {
      {"COPYHD2SYS DIAGS\\*.*", true, K::kShell, "COPY /Y \"DIAGS\\*.*\" \"C:\\UP\""},
      {"COPYHD2SYS DIAGS\\*.* \\DIAGS", true, K::kShell, "COPY /Y \"DIAGS\\*.*\" \"C:\\UP\\DIAGS\""},
      {"COPYSYS2HD \\DIAGS\\VornDiag.ini UP\\oldver.ini", true, K::kShell,
       "COPY /Y \"C:\\UP\\DIAGS\\VornDiag.ini\" \"UP\\oldver.ini\""},
      {"COPYSYS2HD *.* C:\\UPDEBUG\\BEFORE", false, K::kShell,
       "COPY /Y \"C:\\UP\\*.*\" \"C:\\UPDEBUG\\BEFORE\""},
      {"copysys2hd x", true, K::kShell, "COPY /Y \"C:\\UP\" \"x\""},
      {"IFEXISTS SYS:\\DIAGS", true, K::kExists, "C:\\UP\\DIAGS"},
      {"IFEXISTS C:\\OTHER", true, K::kExists, "C:\\OTHER"},
      {"IFEXISTS SYS:\\DIAGS", false, K::kAnswerZero, ""},
      {"DEL \\OLD.EXE", true, K::kShell, "DEL /Q \"C:\\UP\\\\OLD.EXE\""},
      {"MD \\Diags", true, K::kMakeFolder, "C:\\UP\\Diags"},
      {"DEL a&b", true, K::kShell, "DEL /Q \"C:\\UP\\a&b\""},
      {"DEL a\"&calc", true, K::kRefused, ""},
      {"COPYHD2SYS %PATH% x", true, K::kRefused, ""},
      {"COPYHD2SYS", true, K::kWrongCount, "Emulating COPYHD2SYS: Incorrect number of parameters"},
      {"COPYSYS2HD", true, K::kWrongCount, "Emulating COPYSYS2HD: Incorrect number of parameters"},
      {"COPYSYS2HD a b c", true, K::kShell, "COPY /Y \"C:\\UP\\a\" \"b\""},  // a third word is not read
      {"IFEXISTS a b", true, K::kWrongCount, "Emulating IFEXISTS: Incorrect number of parameters"},
      {"DEL", true, K::kWrongCount, "Emulating DEL: Incorrect number of parameters"},
      {"MD a b", true, K::kWrongCount, "Emulating MD: Incorrect number of parameters"},
      {"FORMAT C:", true, K::kUnsupported, "Emulating MD: Unsupported SYSGRAFT Command"},
      // Partition paths stay inside C:\UP; paths on the hard disk may go where they like.
      {"DEL ..\\..\\Windows\\x.dll", true, K::kOutside,
       "Emulating DEL: the path ..\\..\\Windows\\x.dll leads out of C:\\UP; the command was not run."},
      {"MD \\..\\x", true, K::kOutside,
       "Emulating MD: the path \\..\\x leads out of C:\\UP; the command was not run."},
      {"IFEXISTS SYS:\\DIAGS\\..\\..", true, K::kOutside,
       "Emulating IFEXISTS: the path SYS:\\DIAGS\\..\\.. leads out of C:\\UP; the command was not run."},
      {"COPYHD2SYS a.txt \\..\\a.txt", true, K::kOutside,
       "Emulating COPYHD2SYS: the path \\..\\a.txt leads out of C:\\UP; the command was not run."},
      {"COPYSYS2HD ..\\secret out", true, K::kOutside,
       "Emulating COPYSYS2HD: the path ..\\secret leads out of C:\\UP; the command was not run."},
      {"COPYHD2SYS ..\\pkg\\a.txt \\DIAGS", true, K::kShell,
       "COPY /Y \"..\\pkg\\a.txt\" \"C:\\UP\\DIAGS\""},
      {"COPYSYS2HD \\a.txt ..\\out.txt", true, K::kShell,
       "COPY /Y \"C:\\UP\\a.txt\" \"..\\out.txt\""},
      {"", true, K::kUnsupported, "Emulating MD: Unsupported SYSGRAFT Command"},
  };
  for (const Case& c : cases) {
    EmulatedCommand e = EmulatePartitionCommand(c.command, c.exitPlace);
    EXPECT_EQ(e.kind, c.kind) << c.command;
    // Refused and zero-answer results are checked by kind only, since their text is not compared.
    if (c.kind != K::kRefused && c.kind != K::kAnswerZero) {
      EXPECT_EQ(e.text, c.text) << c.command;
    }
  }
}

// Each tool exit code has a fixed text, and 701 and 724 share one. Codes without a text of their
// own give Unknown error, whether they lie between 700 and 799 like 725 and 744 or outside like 1
// and 800.
TEST(PartitionErrorTexts, CodesOfTheTool) {
  struct Case {
    unsigned long code;
    const char* text;
  } cases[] = {
      {700, "Unable to locate partition"}, {701, "Diagnostic partition damaged"},
      {724, "Diagnostic partition damaged"}, {702, "Unable to open the hard drive"},
      {716, "Directory already exists"}, {726, "File not found"}, {735, "Root directory full"},
      {745, "Unable to create local temp file"}, {725, "Unknown error"}, {744, "Unknown error"},
      {1, "Unknown error"}, {800, "Unknown error"},
  };
  for (const Case& c : cases) EXPECT_STREQ(PartitionErrorText(c.code), c.text) << c.code;
}

}  // namespace
