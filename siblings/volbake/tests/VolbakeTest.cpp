// The image tool run as the media program runs it, on a copy of the sample
// package: every medium is checked with dosfstools, mtools, isoinfo and
// xorriso and booted in qemu; every failure gives its exit code and leaves
// the caller's image file as it was.
#include "TestUtil.h"
#include "fat/Fat.h"
#include "fat/Mbr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace testutil;
namespace fs = std::filesystem;

namespace {

const fs::path PACKAGE_SOURCE = PACKAGE_SOURCE_DIR;
const std::string BOOT_LINE = "Sample firmware update media booted";

class SamplePackage : public ::testing::Test {
protected:
    // Each test gets a fresh copy of the package in its own temporary folder, so builds and config
    // edits never touch the source tree or other tests.
    void SetUp() override
    {
        // Only top-level regular files are copied here, and the build script is skipped; folders
        // come from the two recursive copies below.
        for (const auto& entry : fs::directory_iterator(PACKAGE_SOURCE))
            if (entry.is_regular_file() && entry.path().filename() != "CMakeLists.txt")
                fs::copy_file(entry.path(), pkg() / entry.path().filename());
        // Copying a folder recursively into an existing folder merges its contents, so the payload
        // tree (MEDIA, EXTRA and so on) lands at the package root.
        fs::copy(PACKAGE_SOURCE / "payload", pkg(), fs::copy_options::recursive);
        fs::copy(PACKAGE_BOOT_DIR, pkg() / "BOOT", fs::copy_options::recursive);
    }

    const fs::path& pkg() const { return dir_.path(); }

    CommandResult volbake(const std::string& args) const
    {
        // The tool runs from the package folder, so relative names on the command line and in
        // zeb.cfg resolve against the copy.
        return run("cd " + quote(pkg().string()) + " && " + quote(VOLBAKE_EXE) + " " + args);
    }

    void build(const std::string& args) const
    {
        auto r = volbake(args);
        // The captured output is printed with the arguments, so a failed build shows the tool's
        // own message.
        ASSERT_EQ(r.code, 0) << args << "\n" << r.output;
    }

    void appendConfig(const std::string& text) const
    {
        // Appends after a newline, so a new section never joins the last line of the existing
        // config.
        std::string cfg(reinterpret_cast<const char*>(readFile(pkg() / "zeb.cfg").data()),
                        readFile(pkg() / "zeb.cfg").size());
        writeFile(pkg() / "zeb.cfg", cfg + "\n" + text);
    }

    // fsck.fat finds nothing wrong with the volume at `sector` of the image.
    void expectCleanFat(const fs::path& image, uint32_t sector) const
    {
        fs::path volume = image;
        // Sector 0 means the image itself is the volume; otherwise the volume is cut out first,
        // because fsck.fat checks a whole file.
        if (sector) {
            volume = pkg() / "volume.part";
            // Copies from byte sector*512 to the end. For the hard-disk layout, skip=63 starts at
            // byte 32256.
            auto dd = run("dd if=" + quote(image.string()) + " of=" + quote(volume.string()) +
                          " bs=512 skip=" + std::to_string(sector) + " conv=sparse status=none");
            ASSERT_EQ(dd.code, 0) << dd.output;
        }
        // With -n, fsck.fat only reports and changes nothing, so the checked volume stays as
        // built.
        auto fsck = run("fsck.fat -n " + quote(volume.string()));
        EXPECT_EQ(fsck.code, 0) << fsck.output;
        // Deletes the cut-out copy, so it does not stay in the package folder.
        if (sector)
            fs::remove(volume);
    }

    // mtype reads the same bytes as the package file for each path.
    void expectFatFiles(const fs::path& image, uint32_t sector, const std::vector<std::string>& files) const
    {
        // mtools reads a volume at a byte offset given after @@. The 64-bit product avoids
        // overflow, and sector 63 gives @@32256.
        std::string target = image.string() + (sector ? "@@" + std::to_string(uint64_t(sector) * 512) : "");
        for (const auto& file : files) {
            auto r = run("mtype -i " + quote(target) + " " + quote("::/" + file));
            ASSERT_EQ(r.code, 0) << file << ": " << r.output;
            // The expected bytes come from the package's MEDIA folder, which is the Root of the
            // sections built here.
            auto want = readFile(pkg() / "MEDIA" / file);
            // The output is compared whole, so any extra error text from mtype also fails the
            // check.
            EXPECT_EQ(r.output, std::string(want.begin(), want.end())) << file;
        }
    }

    void expectBoots(const std::string& kind, const fs::path& image) const
    {
        // The kind word (floppy, hdd or cd) is passed unquoted, and only the checker's exit code
        // decides the result.
        auto r = run(quote(BOOT_CHECK) + " " + kind + " " + quote(image.string()));
        EXPECT_EQ(r.code, 0) << r.output;
    }

    TempDir dir_;
};

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    // The search restarts one character past each hit, so overlapping hits count: count("aaa",
    // "aa") is 2.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::vector<std::string> payloadFiles()
{
    return {"UPDATE.BAT", "FWINFO.TXT"};
}

std::string mdir(const std::string& target, const std::string& path = "::/")
{
    auto r = run("mdir -i " + quote(target) + " " + quote(path));
    // The check is recorded but the listing is still returned, so the caller's search can add its
    // own message.
    EXPECT_EQ(r.code, 0) << r.output;
    return r.output;
}

}  // namespace

TEST_F(SamplePackage, DisketteImageBootsAndHoldsThePayload)
{
    build("zeb.cfg DISKETTE -v\"A01.02.03\" -i\"disk.img\"");
    fs::path image = pkg() / "disk.img";
    // 1474560 bytes is 2880 sectors of 512, a 1.44 MB diskette.
    ASSERT_EQ(fs::file_size(image), 1474560u);
    expectCleanFat(image, 0);
    expectFatFiles(image, 0, payloadFiles());
    // Dots are not allowed in a FAT volume label.
    EXPECT_NE(mdir(image.string()).find("is A01_02_03"), std::string::npos);

    // The package's boot code around the parameter block the tool wrote.
    auto img = readFile(image), boot = readFile(pkg() / "BOOT" / "FATBOOT.BIN");
    // The package's boot sector and the image must match in bytes 0-10 (jump and OEM name) and
    // from byte 62 on. Bytes 11-61 hold the FAT parameter block, which the tool fills in for this
    // volume.
    EXPECT_TRUE(std::equal(boot.begin(), boot.begin() + 11, img.begin()));
    EXPECT_TRUE(std::equal(boot.begin() + 62, boot.end(), img.begin() + 62));
    expectBoots("floppy", image);
}

TEST_F(SamplePackage, HardDiskImageBootsThroughItsMbr)
{
    build("zeb.cfg HDD -v\"A01.02.03\" -i\"hdd.img\"");
    fs::path image = pkg() / "hdd.img";
    auto img = readFile(image), mbr = readFile(pkg() / "BOOT" / "MBR.BIN");
    ASSERT_GE(img.size(), 512u);
    ASSERT_EQ(img.size() % 512, 0u);
    // Only the first 440 bytes are the package's MBR code; the disk signature and partition table
    // after them are the tool's.
    EXPECT_TRUE(std::equal(mbr.begin(), mbr.begin() + 440, img.begin()));
    std::array<fat::Partition, 4> table;
    ASSERT_TRUE(fat::readPartitionTable(img.data(), table));
    EXPECT_TRUE(table[0].active);
    // The partition starts at sector 63 and runs to the last sector of the image, so the image
    // holds nothing past it.
    EXPECT_EQ(table[0].firstSector, 63u);
    EXPECT_EQ(table[0].firstSector + table[0].sectorCount, img.size() / 512);
    EXPECT_TRUE(table[0].type == fat::PART_FAT16_SMALL || table[0].type == fat::PART_FAT16) << int(table[0].type);
    expectCleanFat(image, 63);
    expectFatFiles(image, 63, payloadFiles());
    expectBoots("hdd", image);
}

TEST_F(SamplePackage, FlashImageIsExactlyTheDriveSize)
{
    // 65536 sectors is 32 MiB; 0x3F0000 is 4128768 sectors, 2113929216 bytes. Both must stay
    // FAT16.
    for (uint32_t sectors : {65536u, 0x3F0000u}) {
        SCOPED_TRACE(sectors);
        build("zeb.cfg FLASH -v\"A01_02_03\" -t" + std::to_string(sectors) + " -i\"flash.img\"");
        fs::path image = pkg() / "flash.img";
        ASSERT_EQ(fs::file_size(image), uint64_t(sectors) * 512);

        fat::FileDevice device;
        ASSERT_TRUE(device.open(image));
        uint8_t mbr[512];
        // The partition table is read through the library's own device and parser, not through
        // outside tools.
        ASSERT_TRUE(device.read(0, mbr, sizeof mbr));
        std::array<fat::Partition, 4> table;
        ASSERT_TRUE(fat::readPartitionTable(mbr, table));
        EXPECT_EQ(table[0].firstSector + table[0].sectorCount, sectors);
        std::unique_ptr<fat::Volume> volume;
        // The volume is opened at byte 32256 (63*512). Its size must be the drive minus the 63
        // sectors before the partition.
        ASSERT_EQ(fat::Volume::open(device, 63 * 512, volume), fat::Status::Ok);
        EXPECT_EQ(volume->layout().type, fat::FatType::Fat16);
        EXPECT_EQ(volume->layout().totalSectors, sectors - 63);
        device.close();

        // fsck.fat would need a dd copy of the whole volume, nearly 2 GB for the larger drive, so
        // only the small drive gets that check.
        if (sectors == 65536)  // the 2 GB one is read with mtools only
            expectCleanFat(image, 63);
        expectFatFiles(image, 63, payloadFiles());
        expectBoots("hdd", image);
    }
}

TEST_F(SamplePackage, CdImageBootsTheDisketteImage)
{
    build("zeb.cfg CD -v\"A01_02_03\" -N\"A01_02_03\" -i\"cd.iso\"");
    fs::path image = pkg() / "cd.iso";
    // ISO 9660 sectors are 2048 bytes, so the image must hold whole sectors.
    EXPECT_EQ(fs::file_size(image) % 2048, 0u);
    std::string iso = quote(image.string());

    auto info = run("isoinfo -d -i " + iso);
    ASSERT_EQ(info.code, 0) << info.output;
    EXPECT_NE(info.output.find("Volume id: A01_02_03\n"), std::string::npos) << info.output;
    // ISO names carry the ;1 version suffix. The readme comes from the package root, not from
    // MEDIA.
    for (const auto& [onCd, source] : {std::pair<std::string, fs::path>{"/UPDATE.BAT;1", "MEDIA/UPDATE.BAT"},
                                       {"/FWINFO.TXT;1", "MEDIA/FWINFO.TXT"},
                                       {"/README.TXT;1", "readme.txt"}}) {
        auto r = run("isoinfo -i " + iso + " -x " + quote(onCd));
        auto want = readFile(pkg() / source);
        EXPECT_EQ(r.output, std::string(want.begin(), want.end())) << onCd;
    }
    auto torito = run("xorriso -indev " + iso + " -report_el_torito plain");
    // The El Torito boot entry must use 1.44 MB diskette emulation and point at /BOOT.IMG.
    EXPECT_NE(torito.output.find("fd1.4"), std::string::npos) << torito.output;
    EXPECT_NE(torito.output.find("/BOOT.IMG"), std::string::npos) << torito.output;

    // The emulated diskette is the package's diskette.
    auto extract = run("isoinfo -i " + iso + " -x '/BOOT.IMG;1' > " + quote((pkg() / "boot.img").string()));
    ASSERT_EQ(extract.code, 0);
    ASSERT_EQ(fs::file_size(pkg() / "boot.img"), 1474560u);
    expectCleanFat(pkg() / "boot.img", 0);
    expectFatFiles(pkg() / "boot.img", 0, payloadFiles());
    expectBoots("cd", image);
}

TEST_F(SamplePackage, CdWithNoEmulationBootProgram)
{
    // Appends a section that boots a CD program with no emulation, and takes its boot file from
    // the package's BOOT folder.
    appendConfig("[CDNOEMUL]\nMedia = CD\nRoot = MEDIA\nBootMedia = NOEMUL\nBootImage = BOOT\\CDBOOT.BIN\n");
    // An empty label takes nothing from the next option.
    build("zeb.cfg CDNOEMUL -v\"\" -N\"SAMPLE\" -i\"cd.iso\"");
    fs::path image = pkg() / "cd.iso";
    auto info = run("isoinfo -d -i " + quote(image.string()));
    EXPECT_NE(info.output.find("Volume id: SAMPLE\n"), std::string::npos) << info.output;
    auto torito = run("xorriso -indev " + quote(image.string()) + " -report_el_torito plain");
    // The boot entry is matched as a literal line of xorriso's plain report, with the emulation
    // column reading none.
    EXPECT_NE(torito.output.find("none  0x0000  0x00      4"), std::string::npos) << torito.output;
    expectBoots("cd", image);
}

TEST_F(SamplePackage, DisketteSet)
{
    build("zeb.cfg \"Disk1\" -v\"A01.02.03\" -i\"d1.img\"");
    build("zeb.cfg \"Disk2\" -v\"A01.02.03\" -i\"d2.img\"");
    // Both diskettes of the set must be full-size and clean FAT volumes.
    for (auto name : {"d1.img", "d2.img"}) {
        ASSERT_EQ(fs::file_size(pkg() / name), 1474560u);
        expectCleanFat(pkg() / name, 0);
    }
    expectFatFiles(pkg() / "d1.img", 0, payloadFiles());
    // The second diskette holds the EXTRA folder's NOTES.TXT instead of the payload.
    auto notes = run("mtype -i " + quote((pkg() / "d2.img").string()) + " ::/NOTES.TXT");
    auto want = readFile(pkg() / "EXTRA" / "NOTES.TXT");
    EXPECT_EQ(notes.output, std::string(want.begin(), want.end()));
}

// Hundreds of files in nested folders: FAT folders beyond one cluster and CD
// folders beyond one sector; the caller's temporary file is replaced.
TEST_F(SamplePackage, LargePayloadAndExistingImageFile)
{
    // File i has i*37%5000 bytes of one letter. File 0 is empty, and file 299 has 1063 bytes of
    // 'n'.
    for (int i = 0; i < 300; ++i) {
        std::string text(size_t(i * 37 % 5000), char('a' + i % 26));
        writeFile(pkg() / "MEDIA" / "DATA" / ("F" + std::to_string(i) + ".DAT"), text);
    }
    writeFile(pkg() / "MEDIA" / "DATA" / "SUB" / "DEEPEST.TXT", "deep");
    // An image file already exists under the name given to -i, so the build has to replace it.
    writeFile(pkg() / "~ZN1A2B.tmp", "left by the caller");
    build("zeb.cfg HDD -vA01 -i~ZN1A2B.tmp");
    fs::path image = pkg() / "~ZN1A2B.tmp";
    expectCleanFat(image, 63);
    // 32256 is 63*512, the partition's byte offset. The bare listing puts one name per line, so
    // each .DAT line counts once.
    auto listing = run("mdir -b -i " + quote(image.string() + "@@32256") + " ::/DATA");
    EXPECT_EQ(count(listing.output, ".DAT\n"), 300) << listing.output;
    auto deep = run("mtype -i " + quote(image.string() + "@@32256") + " ::/DATA/SUB/DEEPEST.TXT");
    EXPECT_EQ(deep.output, "deep");

    // The CD build writes over the same file the hard-disk build just made.
    build("zeb.cfg CD -vA01 -NA01 -i~ZN1A2B.tmp");
    auto find = run("xorriso -indev " + quote(image.string()) + " -find /DATA -type f");
    // 301 is the 300 DAT files plus SUB/DEEPEST.TXT, since -find walks subfolders.
    EXPECT_EQ(count(find.output, "\n'/DATA/"), 301) << find.output;
    auto f299 = run("isoinfo -i " + quote(image.string()) + " -x '/DATA/F299.DAT;1'");
    EXPECT_EQ(f299.output, std::string(size_t(299 * 37 % 5000), char('a' + 299 % 26)));
    // No entry whose path contains vbk~ may be left in the package folder after the builds.
    for (const auto& e : fs::directory_iterator(pkg()))
        EXPECT_EQ(e.path().string().find("vbk~"), std::string::npos) << e.path();
}

TEST_F(SamplePackage, ExitCodes)
{
    // Fixtures for the failure cases.
    writeFile(pkg() / "BAD" / "SHORT.BIN", std::string(100, 'x'));
    writeFile(pkg() / "BAD" / "NOSIG.BIN", std::string(512, '\0'));
    // 1000 bytes is not a whole number of 2048-byte CD sectors.
    writeFile(pkg() / "BAD" / "BOOT1000.BIN", std::string(1000, '\xF4'));
    writeFile(pkg() / "BAD" / "README.BIG", std::string(70000, 'r'));
    fs::create_directories(pkg() / "EMPTY");
    writeFile(pkg() / "LONGNAME" / "averyverylongname.txt", "x");
    writeFile(pkg() / "SPACE" / " lead.txt", "x");
    // The name starts and ends with bytes above 0x7F, so it is not plain ASCII.
    writeFile(pkg() / "ACCENT" / "\xC3\xA9T\xC3\xA9.TXT", "x");
    // a.txt and A.TXT differ only in case, so both map to the same 8.3 short name.
    writeFile(pkg() / "CASE" / "a.txt", "x");
    writeFile(pkg() / "CASE" / "A.TXT", "x");
    // Twenty files cannot fit the 16 root entries that T_MANY asks for.
    for (int i = 0; i < 20; ++i)
        writeFile(pkg() / "MANY" / ("F" + std::to_string(i)), "x");
    // 2 << 20 is 2 MiB, more than a 1474560-byte diskette holds.
    writeFile(pkg() / "BIG" / "BIG.BIN", std::string(2 << 20, 'b'));
    appendConfig(
        "[T_NOMEDIA]\nRoot = MEDIA\n"
        "[T_NOROOT]\nMedia = DISKETTE\n"
        "[T_EMPTY]\nMedia = DISKETTE\nRoot = EMPTY\n"
        "[T_UP]\nMedia = DISKETTE\nRoot = ..\\\n"
        "[T_ABS]\nMedia = DISKETTE\nRoot = /etc\n"
        "[T_BSMISSING]\nMedia = DISKETTE\nRoot = MEDIA\nBootSector = BOOT\\NONE.BIN\n"
        "[T_BSOUT]\nMedia = DISKETTE\nRoot = MEDIA\nBootSector = BOOT/../../x/FATBOOT.BIN\n"
        "[T_BSSHORT]\nMedia = DISKETTE\nRoot = MEDIA\nBootSector = BAD\\SHORT.BIN\n"
        "[T_BSSIG]\nMedia = DISKETTE\nRoot = MEDIA\nBootSector = BAD\\NOSIG.BIN\n"
        "[T_MBRMISSING]\nMedia = HDD\nRoot = MEDIA\nMbr = BOOT\\NONE.BIN\n"
        "[T_MBRABS]\nMedia = HDD\nRoot = MEDIA\nMbr = /dev/zero\n"
        "[T_MBRSHORT]\nMedia = HDD\nRoot = MEDIA\nMbr = BAD\\SHORT.BIN\n"
        "[T_MBRSIG]\nMedia = HDD\nRoot = MEDIA\nMbr = BAD\\NOSIG.BIN\n"
        "[T_MBRFD]\nMedia = DISKETTE\nRoot = MEDIA\nMbr = BOOT\\MBR.BIN\n"
        "[T_LONG]\nMedia = HDD\nRoot = LONGNAME\n"
        "[T_SPACE]\nMedia = HDD\nRoot = SPACE\n"
        "[T_CASE]\nMedia = HDD\nRoot = CASE\n"
        "[T_ACCENT]\nMedia = HDD\nRoot = ACCENT\n"
        "[T_MANY]\nMedia = HDD\nRoot = MANY\nRootEntries = 16\n"
        "[T_BIG]\nMedia = DISKETTE\nRoot = BIG\n"
        "[T_FAT32]\nMedia = FLASH\nRoot = MEDIA\nFatType = FAT32\n"
        "[T_CLUSTER]\nMedia = FLASH\nRoot = MEDIA\nClusterSize = 3\n"
        "[T_FAT12]\nMedia = FLASH\nRoot = MEDIA\nFatType = FAT12\n"
        "[T_FAT16]\nMedia = FLASH\nRoot = MEDIA\nFatType = FAT16\n"
        "[T_LBA]\nMedia = HDD\nRoot = MEDIA\nLba = yes\n"
        "[T_FIRST]\nMedia = DISKETTE\nRoot = MEDIA\nFirst = UPDATE.BAT, NOFILE.TXT\n"
        "[T_FIRST83]\nMedia = DISKETTE\nRoot = MEDIA\nFirst = TOOLONGNAME.TXT\n"
        "[T_BOOTMEDIA]\nMedia = CD\nRoot = MEDIA\nBootMedia = CDROM\n"
        "[T_BOOTSIZE]\nMedia = CD\nRoot = MEDIA\nBootMedia = NOEMUL\nBootImage = BAD\\BOOT1000.BIN\n"
        "[T_BOOTMISSING]\nMedia = CD\nRoot = MEDIA\nBootMedia = NOEMUL\nBootImage = BOOT\\NONE.BIN\n"
        "[T_BOOTFLOPPY]\nMedia = CD\nRoot = MEDIA\nBootMedia = FLOPPY\nBootImage = BOOT\\CDBOOT.BIN\n"
        "[T_BOOTSECTION]\nMedia = CD\nRoot = MEDIA\nBootSection = NOSUCH\n"
        "[T_RMEMPTY]\nMedia = CD\nRoot = MEDIA\nReadme =\n"
        "[T_RMMISSING]\nMedia = CD\nRoot = MEDIA\nReadme = NONE.TXT\n"
        "[T_RMBIG]\nMedia = CD\nRoot = MEDIA\nReadme = BAD\\README.BIG\n"
        "[T_RMOUT]\nMedia = CD\nRoot = MEDIA\nReadme = ..\\readme.txt\n");

    const struct {
        const char* what;
        const char* args;
        int code;
    } cases[] = {
        {"no arguments: help", "", 59},
        {"help asked for", "-h", 59},
        {"no image file", "zeb.cfg DISKETTE -vX", 42},
        {"unknown option", "zeb.cfg DISKETTE -q1 -iout.img", 42},
        {"sector count not a number", "zeb.cfg FLASH -tabc -iout.img", 42},
        {"FLASH without sector count", "zeb.cfg FLASH -iout.img", 42},
        {"empty image name", "zeb.cfg DISKETTE -vX -i\"\"", 42},
        {"no configuration file", "none.cfg DISKETTE -iout.img", 42},
        {"no such section", "zeb.cfg NOSUCH -iout.img", 58},
        {"section of no known medium", "zeb.cfg T_NOMEDIA -iout.img", 58},
        {"no Root key", "zeb.cfg T_NOROOT -iout.img", 15},
        {"empty Root folder", "zeb.cfg T_EMPTY -iout.img", 15},
        {"Root above the package", "zeb.cfg T_UP -iout.img", 15},
        {"absolute Root", "zeb.cfg T_ABS -iout.img", 15},
        {"boot sector missing", "zeb.cfg T_BSMISSING -iout.img", 9},
        {"boot sector outside the package", "zeb.cfg T_BSOUT -iout.img", 9},
        {"boot sector not 512 bytes", "zeb.cfg T_BSSHORT -iout.img", 11},
        {"boot sector without signature", "zeb.cfg T_BSSIG -iout.img", 12},
        {"MBR missing", "zeb.cfg T_MBRMISSING -iout.img", 4},
        {"MBR by absolute path", "zeb.cfg T_MBRABS -iout.img", 4},
        {"MBR not 512 bytes", "zeb.cfg T_MBRSHORT -iout.img", 6},
        {"MBR without signature", "zeb.cfg T_MBRSIG -iout.img", 7},
        {"MBR on a diskette", "zeb.cfg T_MBRFD -iout.img", 75},
        {"name longer than 8.3", "zeb.cfg T_LONG -iout.img", 51},
        {"name beginning with a space", "zeb.cfg T_SPACE -iout.img", 35},
        {"two names, one short name", "zeb.cfg T_CASE -iout.img", 35},
        {"name with a non-ASCII letter", "zeb.cfg T_ACCENT -iout.img", 35},
        {"root directory too small", "zeb.cfg T_MANY -iout.img", 16},
        {"files larger than a diskette", "zeb.cfg T_BIG -iout.img", 20},
        {"drive too small", "zeb.cfg FLASH -t50 -iout.img", 20},
        {"drive needs FAT32", "zeb.cfg FLASH -t5000000 -iout.img", 43},
        {"FAT type FAT32", "zeb.cfg T_FAT32 -t65536 -iout.img", 76},
        {"cluster size 3", "zeb.cfg T_CLUSTER -t65536 -iout.img", 77},
        {"FAT12 on 128 MB", "zeb.cfg T_FAT12 -t262144 -iout.img", 21},
        {"FAT16 on 2 MB", "zeb.cfg T_FAT16 -t4000 -iout.img", 78},
        {"Lba without TotalSectors", "zeb.cfg T_LBA -iout.img", 79},
        {"ordered file missing", "zeb.cfg T_FIRST -iout.img", 33},
        {"ordered name not 8.3", "zeb.cfg T_FIRST83 -iout.img", 32},
        {"unknown boot media", "zeb.cfg T_BOOTMEDIA -iout.img", 74},
        {"boot program not whole CD sectors", "zeb.cfg T_BOOTSIZE -iout.img", 73},
        {"boot image missing", "zeb.cfg T_BOOTMISSING -iout.img", 72},
        {"diskette boot image of the wrong size", "zeb.cfg T_BOOTFLOPPY -iout.img", 74},
        {"boot diskette section missing", "zeb.cfg T_BOOTSECTION -iout.img", 58},
        {"readme name empty", "zeb.cfg T_RMEMPTY -iout.img", 68},
        {"readme missing", "zeb.cfg T_RMMISSING -iout.img", 69},
        {"readme too long", "zeb.cfg T_RMBIG -iout.img", 70},
        {"readme outside the package", "zeb.cfg T_RMOUT -iout.img", 69},
        {"image folder missing", "zeb.cfg DISKETTE -inofolder/out.img", 2},
    };
    // Each case starts with a known out.img, so every failure can be shown to leave the caller's
    // file as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(pkg() / "out.img", "created by the caller");
        auto r = volbake(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.output;
        // Only the help cases (code 59) may print nothing.
        if (c.code != 59)
            EXPECT_FALSE(r.output.empty()) << "a failure says what went wrong";
        auto out = readFile(pkg() / "out.img");
        EXPECT_TRUE(std::string(out.begin(), out.end()) == "created by the caller") << "the caller's file changed";
        // Any entry with vbk~ in its path left behind after a failed run fails the case.
        for (const auto& e : fs::directory_iterator(pkg()))
            EXPECT_EQ(e.path().string().find("vbk~"), std::string::npos) << e.path();
    }
}

TEST_F(SamplePackage, SamePackageGivesTheSameImages)
{
    for (const char* medium : {"DISKETTE", "HDD", "CD"}) {
        SCOPED_TRACE(medium);
        std::string args = std::string(medium) + " -vA05 -NA05 -i";
        // Both runs get the same SOURCE_DATE_EPOCH, so any difference between the two images comes
        // from the build itself and not from the clock.
        auto first = run("cd " + quote(pkg().string()) + " && SOURCE_DATE_EPOCH=1700000000 " + quote(VOLBAKE_EXE) +
                         " zeb.cfg " + args + "one.img");
        auto second = run("cd " + quote(pkg().string()) + " && SOURCE_DATE_EPOCH=1700000000 " + quote(VOLBAKE_EXE) +
                          " zeb.cfg " + args + "two.img");
        ASSERT_EQ(first.code, 0) << first.output;
        ASSERT_EQ(second.code, 0) << second.output;
        // Each medium's two images are compared byte for byte.
        EXPECT_TRUE(readFile(pkg() / "one.img") == readFile(pkg() / "two.img"));
    }
}
