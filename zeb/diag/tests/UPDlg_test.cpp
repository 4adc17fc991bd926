// The partition update on Windows with the real partition tool (UP\sysgraft.exe) working on a
// disk image with a diagnostic partition, the test-mode emulation on C:\UP, and the dialog's
// refusal to let Windows log off.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/Config.h"
#include "common/Switches.h"
#include "diag/PartitionUpdate.h"
#include "diag/UPDlg.h"
#include "fat/BlockDevice.h"
#include "fat/Fat.h"
#include "fat/Mbr.h"
#include "res/resource.h"

namespace {

// The partition starts at sector 63 and holds 16384 sectors. The image ends exactly where the
// partition ends, which the size check after the tool runs depends on.
constexpr uint32_t kPartStart = 63;
constexpr uint32_t kPartSectors = 16384;

// The file is read in binary, so \r\n pairs are kept. A missing file gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary mode writes the callers' \r\n unchanged. The file is truncated first and closed at the
// end of the statement.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A disk image whose partition table holds one FAT16 partition of `type` with \DIAGS\VORNDIAG.INI
// (version A01) and \DIAGS\OLD.EXE.
void MakeDisk(const std::string& path, uint8_t type, bool vornup = false) {
  // ASSERT_* in this void helper returns only from MakeDisk. The calling test goes on and fails
  // later on its own checks.
  fat::FileDevice device;
  ASSERT_TRUE(device.create(path));
  // The image is (63 + 16384) * 512 bytes, with no space past the partition.
  ASSERT_TRUE(device.resize(uint64_t(kPartStart + kPartSectors) * fat::SECTOR_SIZE));
  uint8_t mbr[fat::SECTOR_SIZE] = {};
  std::array<fat::Partition, 4> table{};
  // Only the first entry of the table is filled in, with the type, start and length. The other
  // three entries stay zeroed.
  table[0] = {true, type, kPartStart, kPartSectors};
  fat::writePartitionTable(mbr, table, *fat::diskGeometry(kPartStart + kPartSectors));
  ASSERT_TRUE(device.write(0, mbr, sizeof mbr));
  fat::FormatOptions o;
  o.totalSectors = kPartSectors;
  // The hidden-sector count equals the partition start, so the volume's boot sector records the
  // sectors in front of it.
  o.hiddenSectors = kPartStart;
  o.media = 0xF8;
  std::unique_ptr<fat::Volume> v;
  // The volume begins at byte 63 * 512 = 32256 of the image.
  ASSERT_EQ(fat::Volume::format(device, uint64_t(kPartStart) * 512, o, v), fat::Status::Ok);
  const fat::DosTime t = fat::dosTimeFromUnix(1700000000);
  // With vornup, VORNUP is made first and DIAGS is then made inside it.
  const std::string diags = vornup ? "VORNUP/DIAGS" : "DIAGS";
  if (vornup) {
    ASSERT_EQ(v->makeDirectory("VORNUP", t), fat::Status::Ok);
  }
  ASSERT_EQ(v->makeDirectory(diags, t), fat::Status::Ok);
  // The installed version is A01, which the dialog test expects next to the package's A02.
  ASSERT_EQ(v->writeFile(diags + "/VORNDIAG.INI", Bytes("[DiagVersion]\r\nA01\r\n"), t), fat::Status::Ok);
  ASSERT_EQ(v->writeFile(diags + "/OLD.EXE", Bytes("old"), t), fat::Status::Ok);
  // Flushing and closing put the FAT and directory data into the image before the tool or
  // PartitionFile opens it.
  ASSERT_EQ(v->flush(), fat::Status::Ok);
  ASSERT_TRUE(device.close());
}

// The partition's files as the FAT library reads them ("" when missing).
std::string PartitionFile(const std::string& disk, const std::string& path) {
  // "<no disk>" and "<no volume>" never equal a file's text or the empty string returned for a
  // missing file, so a broken image cannot pass a check for a deleted file.
  fat::FileDevice device;
  if (!device.open(disk)) return "<no disk>";
  std::unique_ptr<fat::Volume> v;
  if (fat::Volume::open(device, uint64_t(kPartStart) * 512, v) != fat::Status::Ok) return "<no volume>";
  std::vector<uint8_t> data;
  if (v->readFile(path, data) != fat::Status::Ok) return "";
  return std::string(data.begin(), data.end());
}

// The update's surroundings with the real tool; boxes and messages recorded.
class RecordingHost : public UpdateHost {
 public:
  std::vector<std::string> events;
  // Forwards to the real global RunPartitionCommand, so these tests go through the tool, or
  // through the emulation when test mode is on.
  unsigned long RunPartitionCommand(const char* command, unsigned long* exitCode) override {
    return ::RunPartitionCommand(command, exitCode);
  }
  void PostProgress(int percent) override { events.push_back("progress " + std::to_string(percent)); }
  void PostDone(long code) override { events.push_back("done " + std::to_string(code)); }
  void Warn(const char* text, const char* caption) override {
    events.push_back(std::string("warn ") + caption + "|" + text);
  }
  void ShowSystemError(unsigned long code, const char* what) override {
    events.push_back(std::string("error ") + what + " " + std::to_string(code));
  }
};

// A package folder with UP\sysgraft.exe, its sysgraft.ini naming ..\disk.img, and the disk;
// the current directory while the test runs.
class PartitionToolTest : public ::testing::Test {
 protected:
  // Each test builds a fresh package folder named by process id and a counter. It holds the tool
  // in UP with an ini naming the image, a package VornDiag.ini with A02, one new file and a
  // zeb.cfg. The test then makes the disk and moves into that folder.
  void SetUp() override {
    // The static counter keeps folder names apart when several tests run in one process.
    static std::atomic<int> counter{0};
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    dir_ = std::string(temp) + "zeb-diag-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(counter++);
    ASSERT_TRUE(::CreateDirectoryA(dir_.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA((dir_ + "\\UP").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA((dir_ + "\\DIAGS").c_str(), nullptr));
    ASSERT_TRUE(::CopyFileA(SYSGRAFT_EXE, (dir_ + "\\UP\\sysgraft.exe").c_str(), FALSE));
    // The image path is relative to UP, where the tool and its ini live, so it names disk.img in
    // the package folder.
    WriteText(dir_ + "\\UP\\sysgraft.ini", "[sysgraft]\r\nDisk = ..\\disk.img\r\n");
    WriteText(dir_ + "\\DIAGS\\VornDiag.ini", "[DiagVersion]\r\nA02\r\n");
    WriteText(dir_ + "\\DIAGS\\NEWDIAG.EXE", "new diagnostics");
    // The config deletes OLD.EXE in the diagnostics folder and NOPE.TXT at the root, then copies
    // DIAGS\*.* to \DIAGS.
    WriteText(dir_ + "\\zeb.cfg",
              "[UP_DELETE]\r\nT,OLD.EXE\r\nR,NOPE.TXT\r\n[UP_COPY]\r\nDIAGS\\*.* \\DIAGS\r\n");
    disk_ = dir_ + "\\disk.img";
    MakeDisk(disk_, 0xDE);
    ::GetCurrentDirectoryA(MAX_PATH, previous_);
    // Relative names used by the code under test, such as UP\sysgraft.exe, zeb.cfg and
    // UP\oldver.ini, resolve against the package folder from here on.
    ASSERT_TRUE(::SetCurrentDirectoryA(dir_.c_str()));
    // The switches are cleared before and after each test, so test or debug mode set by one test
    // never reaches the next.
    switches::verbose = switches::uptest = switches::updebug = switches::debug = false;
  }
  void TearDown() override {
    switches::verbose = switches::uptest = switches::updebug = switches::debug = false;
    ::SetCurrentDirectoryA(previous_);
    // rd /s /q removes the folder with all its contents. The process is waited for, so the folder
    // is gone when TearDown returns if cmd could be started.
    std::string command = "cmd /C rd /s /q \"" + dir_ + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                         nullptr, &si, &pi)) {
      ::WaitForSingleObject(pi.hProcess, INFINITE);
      ::CloseHandle(pi.hProcess);
      ::CloseHandle(pi.hThread);
    }
  }

  std::string dir_, disk_;
  char previous_[MAX_PATH] = "";
};

// Each command must run (result 0), and the exit code is the tool's answer. 12345 is preset so the
// check shows the code was written.
TEST_F(PartitionToolTest, CommandsReachTheToolAndItsExitCodes) {
  struct Case {
    const char* command;
    unsigned long exitCode;
  } cases[] = {
      {"IFEXISTS SYS:\\DIAGS", 0},          {"IFEXISTS SYS:\\VORNUP\\DIAGS", 1},
      {"DEL \\NOPE.TXT", 726},              {"MD \\DIAGS", 716},
      {"DEL ..\\disk.img", 718},            {"COPYSYS2HD \\DIAGS\\OLD.EXE \\\\.\\PhysicalDrive0", 747},
      {"COPYHD2SYS NOFILE.TXT", 746},       {"FORMAT C:", 742},
  };
  for (const Case& c : cases) {
    unsigned long exitCode = 12345;
    EXPECT_EQ(RunPartitionCommand(c.command, &exitCode), 0u) << c.command;
    EXPECT_EQ(exitCode, c.exitCode) << c.command;
  }
  // The image still has its full size after every command, including the attempt to delete it.
  EXPECT_EQ(ReadText(dir_ + "\\disk.img").size(), (kPartStart + kPartSectors) * 512u);
  // The tool is told not to log outside debug mode.
  EXPECT_EQ(::GetFileAttributesA("sysgraft.log"), INVALID_FILE_ATTRIBUTES);

  // No tool: the system's error, and the exit code place cleared.
  ASSERT_TRUE(::MoveFileA("UP\\sysgraft.exe", "UP\\other.exe"));
  // 99 is preset to show that the exit code is cleared even when the tool cannot be started.
  unsigned long exitCode = 99;
  EXPECT_NE(RunPartitionCommand("IFEXISTS SYS:\\DIAGS", &exitCode), 0u);
  EXPECT_EQ(exitCode, 0u);
}

// A tool that does not end is stopped at the time limit; the command fails with the system's
// time-out error, and the tool is gone.
TEST_F(PartitionToolTest, AToolThatHangsIsStoppedAtTheTimeLimit) {
  // The stand-in waits as many milliseconds as its second argument says.
  ASSERT_TRUE(::CopyFileA(TOOL_STUB_EXE, "UP\sysgraft.exe", FALSE));
  // The stub built as TOOL_STUB_EXE is asked to wait 60000 ms under a 300 ms limit. The old limit
  // is kept so it can be restored.
  const DWORD previous = SetPartitionToolTimeLimit(300);
  unsigned long exitCode = 99;
  EXPECT_EQ(RunPartitionCommand("60000", &exitCode), static_cast<unsigned long>(ERROR_TIMEOUT));
  // The exit code is cleared even though the tool was stopped.
  EXPECT_EQ(exitCode, 0u);
  // One that ends in time is not cut off.
  SetPartitionToolTimeLimit(30000);
  // A 50 ms wait under a 30000 ms limit ends in time and returns 0.
  EXPECT_EQ(RunPartitionCommand("50", &exitCode), 0u);
  // The limit stays set after this call returns, so it is put back for later tests.
  SetPartitionToolTimeLimit(previous);
  // The stopped tool no longer holds its file.
  EXPECT_TRUE(::DeleteFileA("UP\sysgraft.exe"));
}

TEST_F(PartitionToolTest, UpdateThroughTheTool) {
  RecordingHost host;
  UpdateState state;
  unsigned long result = 0, exitCode = 0;
  ASSERT_TRUE(FindDiagnosticsFolder(host, state, "UP\\oldver.ini", result, exitCode));
  EXPECT_STREQ(state.diagFolder, "\\DIAGS\\");
  char version[kDiagVersionSize];
  ReadDiagVersion(version, "UP\\oldver.ini");
  EXPECT_STREQ(version, "A01");

  RunPartitionUpdate(host, state, "zeb.cfg", false);
  EXPECT_EQ(host.events.back(), "done 0");
  EXPECT_EQ(PartitionFile(disk_, "DIAGS/VORNDIAG.INI"), "[DiagVersion]\r\nA02\r\n");
  EXPECT_EQ(PartitionFile(disk_, "DIAGS/NEWDIAG.EXE"), "new diagnostics");
  // An empty string means readFile failed, that is, the file is no longer there.
  EXPECT_EQ(PartitionFile(disk_, "DIAGS/OLD.EXE"), "");
}

// The remade disk has only \VORNUP\DIAGS. The t line deletes there, while \DIAGS is missing and
// must be made before the copy lands in it.
TEST_F(PartitionToolTest, VornupFolderAndFailures) {
  MakeDisk(disk_, 0xDE, true);
  RecordingHost host;
  UpdateState state;
  unsigned long result = 0, exitCode = 0;
  ASSERT_TRUE(FindDiagnosticsFolder(host, state, "UP\\oldver.ini", result, exitCode));
  EXPECT_STREQ(state.diagFolder, "\\VORNUP\\DIAGS\\");
  RunPartitionUpdate(host, state, "zeb.cfg", false);
  EXPECT_EQ(PartitionFile(disk_, "VORNUP/DIAGS/OLD.EXE"), "");  // 'T' lines go to that folder
  EXPECT_EQ(PartitionFile(disk_, "DIAGS/NEWDIAG.EXE"), "new diagnostics");  // \Diags was made
  EXPECT_EQ(host.events.back(), "done 0");

  // No diagnostic partition at all.
  MakeDisk(disk_, 0x06);
  // With a partition of type 0x06 the tool runs (result 0) but exits with 700, which
  // PartitionErrorTexts pairs with Unable to locate partition.
  EXPECT_FALSE(FindDiagnosticsFolder(host, state, "UP\\oldver.ini", result, exitCode));
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(exitCode, 700u);
}

// A copy larger than the partition: the tool's 730 reaches the user with its text, the update
// ends with failure, and nothing of the file is left on the partition.
TEST_F(PartitionToolTest, CopyThatDoesNotFitShowsTheToolsText) {
  // The file is 16384 * 512 + 4096 = 8392704 bytes, 4096 more than the whole partition, so it
  // cannot fit.
  WriteText(dir_ + "\\DIAGS\\BIG.BIN", std::string(kPartSectors * 512u + 4096u, 'x'));
  // The delete section is empty, and the only copy line is for the big file.
  WriteText(dir_ + "\\zeb.cfg", "[UP_DELETE]\r\n[UP_COPY]\r\nDIAGS\\BIG.BIN \\DIAGS\r\n");
  RecordingHost host;
  UpdateState state;
  unsigned long result = 0, exitCode = 0;
  ASSERT_TRUE(FindDiagnosticsFolder(host, state, "UP\\oldver.ini", result, exitCode));
  RunPartitionUpdate(host, state, "zeb.cfg", false);
  ASSERT_GE(host.events.size(), 2u);
  EXPECT_EQ(host.events[host.events.size() - 2],
            "warn Update Error|Error 730 accessing the diagnostic partition:\nNo more space on the "
            "diagnostic partition.");
  EXPECT_EQ(host.events.back(), "done -1");
  // No part of the file is left behind. OLD.EXE is untouched because nothing was to be deleted.
  EXPECT_EQ(PartitionFile(disk_, "DIAGS/BIG.BIN"), "");
  EXPECT_EQ(PartitionFile(disk_, "DIAGS/OLD.EXE"), "old");
}

// In debug mode the tool's command line, run from .\UP with /TDE before the command and -VERBOSE
// after it, and the exit code with its text are written to marl.log in the package folder.
TEST_F(PartitionToolTest, DebugModeCollectsTheToolsLog) {
  switches::debug = true;
  unsigned long exitCode = 0;
  EXPECT_EQ(RunPartitionCommand("DEL \\NOPE.TXT", &exitCode), 0u);
  EXPECT_EQ(exitCode, 726u);
  const std::string log = ReadText("marl.log");
  EXPECT_NE(log.find(".\\UP\\sysgraft.exe /TDE DEL \\NOPE.TXT -VERBOSE"), std::string::npos) << log;
  EXPECT_NE(log.find("exit code 726 (File not found)"), std::string::npos) << log;
}

// In test mode commands go to the emulation on kEmulatedPartition. If that folder is missing, the
// first command returns 1 with a cleared exit code, and the test then creates the folder.
TEST_F(PartitionToolTest, TestModeWithoutAndWithTheFolder) {
  switches::uptest = true;
  unsigned long exitCode = 5;
  if (::GetFileAttributesA(kEmulatedPartition) == INVALID_FILE_ATTRIBUTES) {
    EXPECT_EQ(RunPartitionCommand("IFEXISTS SYS:\\DIAGS", &exitCode), 1u);
    EXPECT_EQ(exitCode, 0u);
    ASSERT_TRUE(::CreateDirectoryA(kEmulatedPartition, nullptr));
  }
  // MD, IFEXISTS and both copies then work on the folder. The package files land under
  // C:\UP\DIAGS, and the copied-back VornDiag.ini holds A02.
  EXPECT_EQ(RunPartitionCommand("MD \\DIAGS", &exitCode), 0u);
  EXPECT_EQ(RunPartitionCommand("IFEXISTS SYS:\\DIAGS", &exitCode), 0u);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(RunPartitionCommand("COPYHD2SYS DIAGS\\*.* \\DIAGS", &exitCode), 0u);
  EXPECT_EQ(ReadText("C:\\UP\\DIAGS\\NEWDIAG.EXE"), "new diagnostics");
  EXPECT_EQ(RunPartitionCommand("COPYSYS2HD \\DIAGS\\VornDiag.ini UP\\oldver.ini", &exitCode), 0u);
  EXPECT_EQ(ReadText("UP\\oldver.ini"), "[DiagVersion]\r\nA02\r\n");
  // '%' and '"' never reach the command interpreter.
  EXPECT_EQ(RunPartitionCommand("DEL %COMSPEC%", &exitCode), 1u);
  // A refused command returns 1 and sets the exit code to 1 as well.
  EXPECT_EQ(exitCode, 1u);
  // The wildcard delete empties C:\UP\DIAGS, and only then can RemoveDirectoryA remove that folder
  // and its parent, because it removes empty folders only.
  EXPECT_EQ(RunPartitionCommand("DEL \\DIAGS\\*.*", &exitCode), 0u);
  EXPECT_EQ(::GetFileAttributesA("C:\\UP\\DIAGS\\NEWDIAG.EXE"), INVALID_FILE_ATTRIBUTES);
  ::RemoveDirectoryA("C:\\UP\\DIAGS");
  ::RemoveDirectoryA(kEmulatedPartition);
}

// The dialog answers WM_QUERYENDSESSION with 0 and shows both versions.
TEST_F(PartitionToolTest, DialogShowsVersionsAndRefusesLogOff) {
  // The answer starts at -1, so a 0 shows the watcher really reached the dialog.
  std::atomic<LRESULT> answer{-1};
  std::string text;
  std::atomic<bool> stop{false};
  // The watcher gets pointers to these locals through one tuple. The main thread waits up to 10 s
  // for the watcher after the dialog closes.
  std::tuple<std::atomic<LRESULT>*, std::string*, std::atomic<bool>*> context(&answer, &text, &stop);
  HANDLE watcher = ::CreateThread(
      nullptr, 0,
      [](LPVOID raw) -> DWORD {
        auto* ctx = static_cast<std::tuple<std::atomic<LRESULT>*, std::string*, std::atomic<bool>*>*>(raw);
        // Polls every 50 ms for up to 600 tries, about 30 s, or until stop is set after DoModal
        // returns.
        for (int i = 0; i < 600 && !std::get<2>(*ctx)->load(); ++i) {
          HWND dialog = ::FindWindowA(nullptr, "Update Diagnostic Partition");
          // The watcher waits 200 ms after the dialog becomes visible before reading its text,
          // then asks and closes it.
          if (dialog != nullptr && ::IsWindowVisible(dialog)) {
            ::Sleep(200);
            char buffer[256] = "";
            ::GetDlgItemTextA(dialog, IDC_UP_TEXT, buffer, sizeof buffer);
            *std::get<1>(*ctx) = buffer;
            // SendMessageA from this thread blocks until the dialog's thread has handled
            // WM_QUERYENDSESSION, so the stored value is the dialog's real answer.
            std::get<0>(*ctx)->store(::SendMessageA(dialog, WM_QUERYENDSESSION, 0, 0));
            ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            return 0;
          }
          ::Sleep(50);
        }
        // 1 means no visible dialog was found within the polling time.
        return 1;
      },
      &context, 0, nullptr);
  CUPDlg dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // Lets the watcher stop polling if it has not found the dialog yet.
  stop = true;
  ::WaitForSingleObject(watcher, 10000);
  ::CloseHandle(watcher);
  EXPECT_EQ(answer.load(), 0);
  // The text names the package's A02 as the new version and the disk's A01 as the installed one.
  EXPECT_EQ(text,
            "This option will update the diagnostic partition on this computer to version A02 from "
            "version A01.");
  // No UP\oldver.ini is left in the package folder after the dialog closes.
  EXPECT_EQ(::GetFileAttributesA("UP\\oldver.ini"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
