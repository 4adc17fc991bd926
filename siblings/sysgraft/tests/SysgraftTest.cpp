// The partition tool on a disk image with a diagnostic partition: commands and exit codes,
// paths that would leave the partition, the log, the setting, and the volume afterwards as
// dosfstools and mtools see it.

#include "../Disk.h"
#include "../ErrorCodes.h"
#include "../Paths.h"
#include "../Tool.h"
#include "../../fat/Mbr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace sysgraft;

namespace {

// These are the sectors before the partition. mtools and dd below address the volume at PART_START
// * 512 = 32256 bytes into the image.
constexpr uint32_t PART_START = 63;
constexpr uint32_t PART_SECTORS = 16384;  // 8 MiB: FAT16

// code stays -1 when popen fails or the command does not exit normally.
struct ShellResult {
    int code = -1;
    std::string output;
};

ShellResult shell(const std::string& command)
{
    ShellResult r;
    // stderr is merged in, so failing tools explain themselves in the assertion messages.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.output.append(buffer, n);
    int status = pipe ? pclose(pipe) : -1;
    // WEXITSTATUS yields only the low 8 bits of the status.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string readText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<uint8_t> bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

class SysgraftTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        // The process id plus a counter give each test its own folder, so parallel test processes
        // and repeated tests never share a disk image.
        dir_ = fs::temp_directory_path() / ("sysgraft-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir_ / "host");
        disk_ = dir_ / "disk.img";
        makeDisk(DIAG_PARTITION_TYPE);
        diskText_ = disk_.string();
        context_.diskVariable = diskText_.c_str();
        // "NUL" keeps runTool from writing sysgraft.log unless a test clears it.
        context_.logAllVariable = "NUL";
        context_.logFolder = dir_;
        context_.toolFolder = dir_;
        // A temporary file takes the console's place, so a test can read back what runTool
        // printed.
        console_ = std::tmpfile();
        context_.console = console_;
    }
    void TearDown() override
    {
        std::fclose(console_);
        fs::remove_all(dir_);
    }

    // An MBR disk with one FAT16 partition of `type` holding \COMMAND.COM, \DIAGS\VORNDIAG.INI
    // and \DIAGS\OLD.EXE.
    void makeDisk(uint8_t type)
    {
        fat::FileDevice device;
        ASSERT_TRUE(device.create(disk_));
        // The size covers the sectors before the partition plus the partition itself.
        ASSERT_TRUE(device.resize(uint64_t(PART_START + PART_SECTORS) * fat::SECTOR_SIZE));
        uint8_t mbr[fat::SECTOR_SIZE] = {};
        std::array<fat::Partition, 4> table{};
        table[0] = {true, type, PART_START, PART_SECTORS};
        // The geometry is computed for the whole disk, 63 + 16384 sectors.
        writePartitionTable(mbr, table, *fat::diskGeometry(PART_START + PART_SECTORS));
        ASSERT_TRUE(device.write(0, mbr, sizeof mbr));
        fat::FormatOptions o;
        o.totalSectors = PART_SECTORS;
        o.hiddenSectors = PART_START;
        o.media = 0xF8;
        o.driveNumber = 0x80;
        o.label = "DIAGS";
        std::unique_ptr<fat::Volume> v;
        // The volume starts at the partition's first sector, and hiddenSectors records the same
        // 63.
        ASSERT_EQ(fat::Volume::format(device, uint64_t(PART_START) * fat::SECTOR_SIZE, o, v), fat::Status::Ok);
        fat::DosTime t = fat::dosTimeFromUnix(1700000000);
        ASSERT_EQ(v->writeFile("COMMAND.COM", bytes("shell"), t), fat::Status::Ok);
        ASSERT_EQ(v->makeDirectory("DIAGS", t), fat::Status::Ok);
        ASSERT_EQ(v->writeFile("DIAGS/VORNDIAG.INI", bytes("[DiagVersion]\r\nA01\r\n"), t), fat::Status::Ok);
        ASSERT_EQ(v->writeFile("DIAGS/OLD.EXE", bytes("old"), t), fat::Status::Ok);
        ASSERT_EQ(v->flush(), fat::Status::Ok);
        ASSERT_TRUE(device.close());
    }

    int tool(std::vector<std::string> args)
    {
        // Every call gets /TDE in front. A test that needs it left out calls runTool directly.
        args.insert(args.begin(), "/TDE");
        return runTool(args, context_);
    }
    std::string console()
    {
        // After the flush and rewind it returns everything printed since SetUp, not only the last
        // run's output.
        std::fflush(console_);
        std::rewind(console_);
        std::string s;
        char buffer[1024];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, console_)) > 0)
            s.append(buffer, n);
        return s;
    }
    std::string mtools(const std::string& command)
    {
        // MTOOLS_SKIP_CHECK and an empty MTOOLSRC keep the user's mtools setup out of the test.
        // "@@offset" points mtools at the partition inside the image.
        ShellResult r = shell("MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null " + command + " -i '" + disk_.string() + "@@" +
                      std::to_string(PART_START * 512) + "'");
        return r.output;
    }
    std::string mtype(const std::string& path)
    {
        return shell("MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null mtype -i '" + disk_.string() + "@@" +
                     std::to_string(PART_START * 512) + "' ::" + path).output;
    }
    // fsck.fat -n on a copy of the partition's sectors.
    void expectCleanVolume()
    {
        // fsck.fat gets only the partition's sectors, copied out with dd. With -n it reports
        // without changing them.
        fs::path part = dir_ / "part.img";
        ShellResult dd = shell("dd if='" + disk_.string() + "' of='" + part.string() + "' bs=512 skip=" +
                       std::to_string(PART_START) + " count=" + std::to_string(PART_SECTORS) + " status=none");
        ASSERT_EQ(dd.code, 0) << dd.output;
        ShellResult fsck = shell("fsck.fat -n '" + part.string() + "'");
        EXPECT_EQ(fsck.code, 0) << fsck.output;
        fs::remove(part);
    }

    fs::path dir_, disk_;
    std::string diskText_;
    ToolContext context_;
    std::FILE* console_ = nullptr;
};

TEST(SysgraftPaths, PartitionPathsStayOnThePartition)
{
    // Accepted paths are normalised: the "SYS:" prefix is dropped in any case, '/' becomes '\', a
    // leading '\' is added and a trailing one is removed except at the root. Refused are any "."
    // or ".." component, a drive letter, a UNC or device path, a reserved device name with or
    // without an extension, and a ':' stream suffix.
    struct Case {
        const char* text;
        bool accepted;
        const char* normal;
    } cases[] = {
        {"SYS:\\VORNUP\\DIAGS", true, "\\VORNUP\\DIAGS"},
        {"sys:/diags/", true, "\\diags"},
        {"\\DIAGS\\VornDiag.ini", true, "\\DIAGS\\VornDiag.ini"},
        {"DIAGS\\*.*", true, "\\DIAGS\\*.*"},
        {"\\", true, "\\"},
        {"..\\x", false, ""},
        {"\\DIAGS\\..\\..\\x", false, ""},
        {"\\DIAGS\\.", false, ""},
        {"C:\\Windows\\x", false, ""},
        {"SYS:C:\\x", false, ""},
        {"\\\\.\\PhysicalDrive0", false, ""},
        {"\\\\server\\share\\x", false, ""},
        {"\\DIAGS\\CON", false, ""},
        {"lpt1.txt", false, ""},
        {"\\A\\nul", false, ""},
        {"FILE.TXT:stream", false, ""},
    };
    for (auto& c : cases) {
        PartitionPath p;
        EXPECT_EQ(parsePartitionPath(c.text, p), c.accepted) << c.text;
        if (c.accepted)
            EXPECT_EQ(p.text(), c.normal) << c.text;
    }
}

TEST(SysgraftPaths, HostPathsAndWildcards)
{
    // Device paths, the name NUL, a path ending in CON and the empty string are refused as host
    // paths. Ordinary absolute and relative paths are not.
    EXPECT_TRUE(isRefusedHostPath("\\\\.\\PhysicalDrive0"));
    EXPECT_TRUE(isRefusedHostPath("\\\\?\\C:\\x"));
    EXPECT_TRUE(isRefusedHostPath("C:\\UP\\CON"));
    EXPECT_TRUE(isRefusedHostPath("NUL"));
    EXPECT_TRUE(isRefusedHostPath(""));
    EXPECT_FALSE(isRefusedHostPath("C:\\UPDEBUG\\BEFORE"));
    EXPECT_FALSE(isRefusedHostPath("UP\\oldver.ini"));

    // The rules are DOS wildcard rules. "*.*" and "*" match names with or without a dot, "OLD.*"
    // matches "OLD" with no extension, and '?' stands for exactly one character.
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "COMMAND.COM", true}, {"*.*", "DIAGS", true},   {"*.exe", "OLD.EXE", true},
        {"*.exe", "OLD.EX", false},   {"O?D.*", "OLD.EXE", true}, {"OLD.*", "OLD", true},
        {"*", "A.B", true},           {"A*.TXT", "B.TXT", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(matchesPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(SysgraftTest, CommandsGiveTheirExitCodes)
{
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"IFEXISTS", "SYS:\\DIAGS"}, 0},
        {{"IFEXISTS", "SYS:\\DIAGS\\VornDiag.ini"}, 0},
        {{"IFEXISTS", "SYS:\\VORNUP\\DIAGS"}, 1},
        {{"IFEXISTS", "SYS:\\COMMAND.COM\\X"}, 1},
        {{"IFEXISTS", "SYS:\\DIAGS\\*.EXE"}, 0},
        {{"IFEXISTS", "SYS:\\DIAGS\\*.BAT"}, 1},
        {{"MD", "\\DIAGS"}, 716},
        {{"MD", "\\COMMAND.COM"}, 717},
        {{"MD", "\\NO\\SUB"}, 718},
        {{"MD", "\\TOOLONGNAME"}, 712},
        {{"DEL", "\\NOPE.TXT"}, 726},
        {{"DEL", "\\NO\\NOPE.TXT"}, 718},
        {{"DEL", "\\DIAGS"}, 737},
        {{"DEL", "\\DIAGS\\*.BAT"}, 726},
        {{"COPYSYS2HD", "\\NOPE.TXT"}, 726},
        {{"COPYSYS2HD", "\\DIAGS\\*.*", "/nonexistent-folder/"}, 747},
        {{"COPYHD2SYS", "/nonexistent-file"}, 746},
        {{"FORMAT", "C:"}, 742},
        {{"DEL"}, 742},
        {{"IFEXISTS", "a", "b"}, 742},
        {{"COPYHD2SYS", "a", "b", "c"}, 742},
        {{}, 742},
    };
    for (auto& c : cases) {
        std::string line;
        for (auto& a : c.args)
            line += a + " ";
        EXPECT_EQ(tool(c.args), c.code) << line;
    }
    // runTool is called without the /TDE that tool() would add.
    EXPECT_EQ(runTool({"IFEXISTS", "SYS:\\DIAGS"}, context_), 742) << "without /TDE";
    // No failing command above may leave the volume damaged.
    expectCleanVolume();
}

TEST_F(SysgraftTest, ExitCodeTexts)
{
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {700, "Unable to locate partition"}, {703, "Diagnostic partition damaged"},
        {741, "Diagnostic partition damaged"}, {702, "Unable to open the hard drive"},
        {713, "File error"}, {715, "Disk error locating directory"}, {726, "File not found"},
        {730, "No more space on the diagnostic partition"}, {737, "Directory not empty"},
        {747, "Error writing local file"}, {725, "Unknown error"}, {742, "Unknown error"},
        {748, "Unknown error"}, {699, "Unknown error"},
    };
    for (auto& c : cases)
        EXPECT_STREQ(exitCodeText(c.code), c.text) << c.code;
}

// Nothing outside the partition is read, written or made, and the disk image stays as it was.
TEST_F(SysgraftTest, PathsLeavingThePartitionAreRefused)
{
    writeText(dir_ / "host" / "NEW.EXE", "new");
    // victim.txt is the file the ".." paths below aim at, and it must keep its text.
    writeText(dir_ / "victim.txt", "keep");
    // The whole image is kept so the test can show afterwards that no byte changed.
    std::string before = readText(disk_);
    std::string host = (dir_ / "host" / "NEW.EXE").string();
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"DEL", "..\\victim.txt"}, 718},
        {{"DEL", "\\DIAGS\\..\\..\\victim.txt"}, 718},
        {{"MD", "C:\\NEWDIR"}, 718},
        {{"MD", "\\\\.\\PhysicalDrive0"}, 718},
        {{"IFEXISTS", "SYS:..\\victim.txt"}, 718},
        {{"IFEXISTS", "SYS:C:\\x"}, 718},
        {{"COPYHD2SYS", host, "..\\NEW.EXE"}, 718},
        {{"COPYHD2SYS", host, "\\DIAGS\\CON"}, 718},
        {{"COPYHD2SYS", "CON", "\\X.TXT"}, 746},
        {{"COPYHD2SYS", "\\\\.\\PhysicalDrive0", "\\X.BIN"}, 746},
        {{"COPYSYS2HD", "..\\..\\etc\\passwd", (dir_ / "out").string()}, 718},
        {{"COPYSYS2HD", "\\COMMAND.COM", "\\\\.\\PhysicalDrive0"}, 747},
        {{"COPYSYS2HD", "\\COMMAND.COM", "NUL"}, 747},
    };
    for (auto& c : cases)
        EXPECT_EQ(tool(c.args), c.code) << c.args[0] << " " << c.args[1];
    // A host-style absolute path given where a partition path belongs names a path on the
    // partition: here one that does not exist there, and the host file is untouched.
    EXPECT_EQ(tool({"DEL", "/victim.txt"}), 726);
    EXPECT_EQ(readText(dir_ / "victim.txt"), "keep");
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    EXPECT_EQ(readText(disk_), before);
}

// The steps of a partition update, then the volume as other tools read it.
TEST_F(SysgraftTest, UpdateLeavesACleanVolume)
{
    fs::path pkg = dir_ / "host" / "DIAGS";
    writeText(pkg / "VornDiag.ini", "[DiagVersion]\r\nA02\r\n");
    // At 70000 bytes, diag.exe is larger than one FAT cluster, so its data spans a cluster chain.
    writeText(pkg / "diag.exe", std::string(70000, 'd'));
    writeText(pkg / "readme.txt", "notes");
    writeText(dir_ / "host" / "autoexec.bat", "@echo off\r\n");

    // The second DEL gets 726, which shows the first one removed the file.
    EXPECT_EQ(tool({"DEL", "\\DIAGS\\OLD.EXE"}), 0);
    EXPECT_EQ(tool({"DEL", "\\DIAGS\\OLD.EXE"}), 726);
    EXPECT_EQ(tool({"MD", "\\VORNUP"}), 0);
    EXPECT_EQ(tool({"MD", "SYS:\\VORNUP\\DIAGS"}), 0);
    // A wildcard source copies each matching host file into the partition folder.
    EXPECT_EQ(tool({"COPYHD2SYS", (pkg / "*.*").string(), "\\DIAGS"}), 0);
    // With no destination the file goes to the partition's root, where mdir finds AUTOEXEC.BAT
    // below.
    EXPECT_EQ(tool({"COPYHD2SYS", (dir_ / "host" / "autoexec.bat").string()}), 0);
    EXPECT_EQ(tool({"COPYHD2SYS", (pkg / "VornDiag.ini").string(), "\\VORNUP\\DIAGS\\VERSION.INI"}), 0);
    EXPECT_EQ(tool({"IFEXISTS", "SYS:\\VORNUP\\DIAGS\\VERSION.INI"}), 0);

    fs::create_directories(dir_ / "snap");
    EXPECT_EQ(tool({"COPYSYS2HD", "\\DIAGS\\*.*", (dir_ / "snap").string()}), 0);
    // Names come back in upper case, as they are stored on the volume.
    EXPECT_EQ(readText(dir_ / "snap" / "DIAG.EXE"), std::string(70000, 'd'));
    EXPECT_EQ(tool({"COPYSYS2HD", "\\DIAGS\\VornDiag.ini", (dir_ / "oldver.ini").string()}), 0);
    EXPECT_EQ(readText(dir_ / "oldver.ini"), "[DiagVersion]\r\nA02\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "snap" / "OLD.EXE"));

    expectCleanVolume();
    // mtools reads the volume without the fat library, so its listing checks the directory entries
    // as they were written.
    std::string root = mtools("mdir -b");
    EXPECT_NE(root.find("AUTOEXEC.BAT"), std::string::npos) << root;
    std::string diags = shell("MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null mdir -b -i '" + disk_.string() + "@@" +
                              std::to_string(PART_START * 512) + "' ::DIAGS").output;
    EXPECT_NE(diags.find("DIAG.EXE"), std::string::npos) << diags;
    EXPECT_NE(diags.find("README.TXT"), std::string::npos) << diags;
    EXPECT_EQ(diags.find("OLD.EXE"), std::string::npos) << diags;
    EXPECT_EQ(mtype("DIAGS/VORNDIAG.INI"), "[DiagVersion]\r\nA02\r\n");
    EXPECT_EQ(mtype("VORNUP/DIAGS/VERSION.INI"), "[DiagVersion]\r\nA02\r\n");

    // Emptied folders can go; the volume stays clean.
    EXPECT_EQ(tool({"DEL", "\\VORNUP\\DIAGS\\*.*"}), 0);
    EXPECT_EQ(tool({"DEL", "\\VORNUP\\DIAGS"}), 0);
    EXPECT_EQ(tool({"IFEXISTS", "SYS:\\VORNUP\\DIAGS"}), 1);
    expectCleanVolume();
}

TEST_F(SysgraftTest, FullPartitionLeavesNoPartialFile)
{
    // 9 MiB cannot fit the 8 MiB partition, so the copy ends with 730.
    writeText(dir_ / "host" / "BIG.BIN", std::string(9u << 20, 'x'));
    EXPECT_EQ(tool({"COPYHD2SYS", (dir_ / "host" / "BIG.BIN").string(), "\\DIAGS"}), 730);
    // The failed copy must leave no entry behind, and the volume must still check clean.
    EXPECT_EQ(tool({"IFEXISTS", "SYS:\\DIAGS\\BIG.BIN"}), 1);
    expectCleanVolume();
    // Several files into one file name, and a name that is no 8.3 name, are refused.
    writeText(dir_ / "host" / "a.txt", "a");
    writeText(dir_ / "host" / "longfilename.txt", "b");
    // A wildcard source cannot go to a single file name (718). longfilename.txt has no 8.3 form
    // (712).
    EXPECT_EQ(tool({"COPYHD2SYS", (dir_ / "host" / "*.txt").string(), "\\ONE.TXT"}), 718);
    EXPECT_EQ(tool({"COPYHD2SYS", (dir_ / "host" / "longfilename.txt").string()}), 712);
}

TEST_F(SysgraftTest, DiskProblemsHaveTheirCodes)
{
    std::string missing = (dir_ / "none.img").string();
    // An image file that does not exist gives 702.
    context_.diskVariable = missing.c_str();
    EXPECT_EQ(tool({"IFEXISTS", "SYS:\\DIAGS"}), 702);
    context_.diskVariable = diskText_.c_str();

    // makeDisk rewrites the image with a partition of another type, so no diagnostic partition is
    // found (700).
    makeDisk(0x06);  // a plain FAT16 partition, no diagnostic one
    EXPECT_EQ(tool({"IFEXISTS", "SYS:\\DIAGS"}), 700);

    makeDisk(DIAG_PARTITION_TYPE);
    {
        std::fstream f(disk_, std::ios::in | std::ios::out | std::ios::binary);
        // Offset 510 of the partition's first sector holds the boot sector signature. Zeroing it
        // gives 701.
        f.seekp(PART_START * 512 + 510);
        f.write("\0\0", 2);  // boot sector signature gone
    }
    EXPECT_EQ(tool({"IFEXISTS", "SYS:\\DIAGS"}), 701);

    // With neither SYSGRAFT_DISK nor a sysgraft.ini in the tool folder, no disk is named, and the
    // result is 702.
    ToolContext none = context_;
    none.diskVariable = nullptr;
    none.toolFolder = dir_ / "host";  // no sysgraft.ini there
    EXPECT_EQ(runTool({"/TDE", "IFEXISTS", "SYS:\\DIAGS"}, none), 702);
}

TEST_F(SysgraftTest, LogAndVerboseOutput)
{
    // Clearing logAllVariable turns the log on, and it is written into logFolder.
    context_.logAllVariable = nullptr;
    EXPECT_EQ(tool({"DEL", "\\NOPE.TXT"}), 726);
    std::string log = readText(dir_ / "sysgraft.log");
    EXPECT_NE(log.find("sysgraft /TDE DEL \\NOPE.TXT"), std::string::npos) << log;
    EXPECT_NE(log.find("exit code 726 (File not found)"), std::string::npos) << log;
    // Without -VERBOSE nothing reaches the console.
    EXPECT_EQ(console(), "");

    // Each run starts the log afresh; -VERBOSE also reports on the console.
    EXPECT_EQ(tool({"IFEXISTS", "SYS:\\DIAGS", "-VERBOSE"}), 0);
    log = readText(dir_ / "sysgraft.log");
    // The log holds only the latest run, because each run truncates it.
    EXPECT_EQ(log.find("NOPE"), std::string::npos) << log;
    EXPECT_NE(console().find("\\DIAGS exists"), std::string::npos);

    fs::remove(dir_ / "sysgraft.log");
    // Both spellings of NUL turn the log off.
    for (const char* nul : {"NUL", "nul"}) {
        context_.logAllVariable = nul;
        EXPECT_EQ(tool({"IFEXISTS", "SYS:\\DIAGS"}), 0);
        EXPECT_FALSE(fs::exists(dir_ / "sysgraft.log"));
    }
}

// The real program: the disk named in sysgraft.ini beside it, hard-disk paths relative to the
// current folder, the log in the current folder.
TEST_F(SysgraftTest, ProgramWithSettingsFile)
{
    fs::path tools = dir_ / "UP";
    fs::create_directories(tools);
    // SYSGRAFT_EXE names the built program. It is copied into a folder of its own, so the
    // sysgraft.ini written beside it is the one that counts.
    fs::copy_file(SYSGRAFT_EXE, tools / "sysgraft");
    writeText(tools / "sysgraft.ini", "; where the diagnostic partition is\n[sysgraft]\nDisk = ..\\disk.img\n");
    writeText(dir_ / "host" / "DIAGS" / "NEW.EXE", "fresh");
    // env -u removes both variables, so the disk comes from sysgraft.ini and the log is written.
    // The program runs from the host folder, so relative host paths resolve there.
    std::string run = "cd '" + (dir_ / "host").string() + "' && env -u SYSGRAFT_DISK -u LOGALL ../UP/sysgraft ";
    ShellResult r = shell(run + "/TDE COPYHD2SYS 'DIAGS\\NEW.EXE' '\\DIAGS'");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(mtype("DIAGS/NEW.EXE"), "fresh");
    r = shell(run + "/TDE COPYSYS2HD 'SYS:\\DIAGS\\VornDiag.ini' 'oldver.ini'");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(readText(dir_ / "host" / "oldver.ini"), "[DiagVersion]\r\nA01\r\n");
    r = shell(run + "/TDE DEL '\\DIAGS\\NOPE.EXE' -VERBOSE");
    // 726 & 0xFF is 214, the status the shell sees. The full code is read from the output and from
    // the log.
    EXPECT_EQ(r.code, 726 & 0xFF);  // only 8 bits of the status survive here
    EXPECT_NE(r.output.find("exit code 726"), std::string::npos) << r.output;
    // The log lands in the current folder, which here is the host folder.
    EXPECT_NE(readText(dir_ / "host" / "sysgraft.log").find("exit code 726"), std::string::npos);
    expectCleanVolume();
}

}  // namespace
