// The FAT library on its own: layouts, names, and changing volumes that
// other tools (mkfs.fat, mcopy) made, checked back with fsck.fat and mtools.
#include "TestUtil.h"
#include "fat/Fat.h"
#include "fat/Mbr.h"

#include <gtest/gtest.h>

#include <string>

using namespace testutil;
namespace fs = std::filesystem;

namespace {

// Text as raw bytes, for comparing file contents.
std::vector<uint8_t> bytesOf(const std::string& s)
{
    return {s.begin(), s.end()};
}

// One linear congruential step per byte, keeping bits 16 to 23 of the state, so equal seeds and
// sizes give equal data and a file's contents can be checked by regenerating them.
std::vector<uint8_t> pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> data(size);
    for (auto& b : data) {
        seed = seed * 1103515245 + 12345;
        b = uint8_t(seed >> 16);
    }
    return data;
}

// fsck.fat -n checks without writing and exits 0 only when it finds no errors.
void expectClean(const fs::path& image)
{
    auto fsck = run("fsck.fat -n " + quote(image.string()));
    EXPECT_EQ(fsck.code, 0) << fsck.output;
}

std::string mtype(const fs::path& image, const std::string& path)
{
    // The :: prefix names a path inside the image given by -i, and the file's contents come back
    // as the command's output.
    auto r = run("mtype -i " + quote(image.string()) + " ::" + quote(path));
    EXPECT_EQ(r.code, 0) << r.output;
    return r.output;
}

}  // namespace

TEST(FatLayout, PlansCustomaryLayouts)
{
    // A type of nullopt or a cluster size of 0 leaves the choice to planLayout, as the
    // expectations show; a wantFatSectors of 0 skips that check.
    struct Case {
        const char* what;
        uint32_t sectors;
        std::optional<fat::FatType> type;
        uint8_t clusterSize;
        uint16_t rootEntries;
        fat::Status status;
        fat::FatType wantType;
        uint8_t wantClusterSize;
        uint16_t wantFatSectors;
    };
    using fat::FatType;
    using fat::Status;
    // For the diskette, somewhat under 2880 one-sector clusters at 1.5 bytes each need more than 8
    // FAT sectors, since 8 hold 2730 entries, so 9 are expected. 131072 sectors at 64 per cluster
    // leave at most 2048 clusters, within FAT12. 20 sectors cannot hold the 32 sectors taken by
    // 512 root entries of 32 bytes. The sizes less 63 are a partition starting at sector 63, as in
    // FatMbr.
    const Case cases[] = {
        {"1.44 MB diskette", 2880, FatType::Fat12, 1, 224, Status::Ok, FatType::Fat12, 1, 9},
        {"4 MB disk: FAT16 with small clusters", 8000, std::nullopt, 0, 512, Status::Ok, FatType::Fat16, 1, 0},
        {"2 MB disk is FAT12", 4000, std::nullopt, 0, 512, Status::Ok, FatType::Fat12, 1, 0},
        {"16 MB disk", 32768 - 63, std::nullopt, 0, 512, Status::Ok, FatType::Fat16, 4, 0},
        {"largest FAT16 drive", 0x3F0000 - 63, std::nullopt, 0, 512, Status::Ok, FatType::Fat16, 64, 0},
        {"needs FAT32", 5000000, std::nullopt, 0, 512, Status::NeedsFat32, FatType::Fat16, 0, 0},
        {"FAT12 on 64 MB takes 32 KB clusters", 131072, FatType::Fat12, 0, 512, Status::Ok, FatType::Fat12, 64, 0},
        {"FAT12 asked on 512 MB", 1048576, FatType::Fat12, 0, 512, Status::TooLargeForType, FatType::Fat12, 0, 0},
        {"1 KB clusters on 256 MB", 524288, FatType::Fat16, 2, 512, Status::TooLargeForType, FatType::Fat16, 0, 0},
        {"FAT16 asked on 2 MB", 4096, FatType::Fat16, 0, 512, Status::TooSmall, FatType::Fat16, 0, 0},
        {"cluster size 3", 65536, std::nullopt, 3, 512, Status::BadClusterSize, FatType::Fat16, 0, 0},
        {"no room for metadata", 20, FatType::Fat12, 1, 512, Status::TooSmall, FatType::Fat12, 0, 0},
    };
    for (const auto& c : cases) {
        // Tags every failure in this iteration with the case's name.
        SCOPED_TRACE(c.what);
        fat::FormatOptions o;
        o.totalSectors = c.sectors;
        o.type = c.type;
        o.sectorsPerCluster = c.clusterSize;
        o.rootEntries = c.rootEntries;
        fat::Layout l;
        // A wrong status stops the test, since the layout checks after it would mean nothing.
        ASSERT_EQ(fat::planLayout(o, l), c.status);
        if (c.status != Status::Ok)
            continue;
        EXPECT_EQ(l.type, c.wantType);
        EXPECT_EQ(l.sectorsPerCluster, c.wantClusterSize);
        if (c.wantFatSectors)
            EXPECT_EQ(l.sectorsPerFat, c.wantFatSectors);
        // The cluster count decides the FAT type for every reader.
        if (l.type == FatType::Fat12)
            EXPECT_LE(l.clusterCount, fat::FAT12_MAX_CLUSTERS);
        else
            EXPECT_GT(l.clusterCount, fat::FAT12_MAX_CLUSTERS);
        EXPECT_LE(l.clusterCount, fat::FAT16_MAX_CLUSTERS);
        // The data area must end within the requested sectors; the 64-bit product keeps large
        // cluster counts from overflowing.
        EXPECT_LE(l.firstDataSector() + uint64_t(l.clusterCount) * l.sectorsPerCluster, c.sectors);
    }
}

TEST(FatNames, ShortNamesAndTimes)
{
    // out is the 11-byte directory form: name padded to 8 and extension to 3, in upper case,
    // without the dot; nullptr means only the status is checked.
    const struct {
        const char* in;
        fat::Status status;
        const char* out;
    } names[] = {
        {"readme.txt", fat::Status::Ok, "README  TXT"},
        {"UPDATE.BAT", fat::Status::Ok, "UPDATE  BAT"},
        {"BOOT", fat::Status::Ok, "BOOT       "},
        {"a-b_c~1.x", fat::Status::Ok, "A-B_C~1 X  "},
        {"toolongname.txt", fat::Status::NameTooLong, nullptr},
        {"page.html", fat::Status::NameTooLong, nullptr},
        {"a.b.c", fat::Status::NameTooLong, nullptr},
        {" lead", fat::Status::BadName, nullptr},
        {"a+b.txt", fat::Status::BadName, nullptr},
        {".hidden", fat::Status::BadName, nullptr},
        {"", fat::Status::BadName, nullptr},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.in);
        fat::ShortName s;
        ASSERT_EQ(fat::makeShortName(n.in, s), n.status);
        if (n.out)
            EXPECT_EQ(std::string(s.data(), 11), n.out);
    }
    // Dots become underscores and letters turn upper case; a longer label is cut to 11 characters.
    EXPECT_EQ(fat::volumeLabel("a01.02.03"), "A01_02_03");
    EXPECT_EQ(fat::volumeLabel("LONGER THAN 11"), "LONGER THAN");

    fat::DosTime t = fat::dosTimeFromUnix(951827696);  // 2000-02-29 12:34:56
    // The date packs years since 1980 (20 for 2000) from bit 9, the month in bits 5 to 8 and the
    // day below; the time keeps 2-second units, so 56 seconds is stored as 28.
    EXPECT_EQ(t.date, (20 << 9) | (2 << 5) | 29);
    EXPECT_EQ(t.time, (12 << 11) | (34 << 5) | 28);
    t = fat::dosTimeFromUnix(0);  // before 1980: the earliest DOS date
    // 1980-01-01: year 0, month 1, day 1.
    EXPECT_EQ(t.date, (0 << 9) | (1 << 5) | 1);
}

// The parameter is the FAT width handed to mkfs.fat -F.
class ForeignVolume : public ::testing::TestWithParam<int> {};

// A volume made and filled by mkfs.fat and mcopy (with long names) is read,
// changed in every way the library offers, and stays clean for fsck.fat.
TEST_P(ForeignVolume, ReadsAndChangesIt)
{
    int fatBits = GetParam();
    TempDir dir;
    fs::path image = dir / "vol.img";
    auto original = pattern(70000, 7);
    writeFile(dir / "src" / "DATA.BIN", original);
    writeFile(dir / "src" / "A Long File Name.txt", "long");
    writeFile(dir / "src" / "KEEP.TXT", "keep");
    // mkfs.fat -C takes the size in 1 KB blocks: 4 MB for FAT12, 32 MB for FAT16.
    const char* size = fatBits == 12 ? "4096" : "32768";
    // A single shell line makes the image, a folder SUB, two files in the root and one in SUB; &&
    // stops at the first failing tool.
    auto made = run("mkfs.fat -F " + std::to_string(fatBits) + " -C " + quote(image.string()) + " " + size +
                    " && mmd -i " + quote(image.string()) + " ::/SUB" + " && mcopy -i " + quote(image.string()) +
                    " " + quote((dir / "src" / "DATA.BIN").string()) + " " +
                    quote((dir / "src" / "A Long File Name.txt").string()) + " ::/" + " && mcopy -i " +
                    quote(image.string()) + " " + quote((dir / "src" / "KEEP.TXT").string()) + " ::/SUB/");
    ASSERT_EQ(made.code, 0) << made.output;

    {
        // The device lives in this scope so that it is closed before fsck.fat and mtools read the
        // file.
        fat::FileDevice device;
        ASSERT_TRUE(device.open(image));
        std::unique_ptr<fat::Volume> volume;
        ASSERT_EQ(fat::Volume::open(device, 0, volume), fat::Status::Ok);
        EXPECT_EQ(volume->layout().type, fatBits == 12 ? fat::FatType::Fat12 : fat::FatType::Fat16);

        std::vector<fat::Entry> entries;
        ASSERT_EQ(volume->list("/", entries), fat::Status::Ok);
        std::vector<std::string> names;
        for (auto& e : entries)
            names.push_back(e.text());
        // Entries are expected in the order mmd and mcopy created them, with the long name shown
        // as its short alias.
        EXPECT_EQ(names, (std::vector<std::string>{"SUB", "DATA.BIN", "ALONGF~1.TXT"}));

        std::vector<uint8_t> data;
        ASSERT_EQ(volume->readFile("DATA.BIN", data), fat::Status::Ok);
        EXPECT_EQ(data, original);
        // Lookup ignores case and accepts backslashes and a leading separator.
        ASSERT_EQ(volume->readFile("\\sub\\keep.txt", data), fat::Status::Ok);
        EXPECT_EQ(data, bytesOf("keep"));
        EXPECT_EQ(volume->readFile("SUB", data), fat::Status::IsADirectory);
        EXPECT_EQ(volume->readFile("NONE.TXT", data), fat::Status::NotFound);
        // A path that runs through a file gives NotADirectory, not NotFound.
        EXPECT_EQ(volume->readFile("DATA.BIN/X", data), fat::Status::NotADirectory);

        // Replace with a smaller file, add, remove a long-named file, grow a folder.
        ASSERT_EQ(volume->writeFile("DATA.BIN", bytesOf("short now"), fat::dosTimeFromUnix(1700000000)),
                  fat::Status::Ok);
        // Removing by the short alias must also drop the long-name entries, which the later mdir
        // check for "Long" confirms.
        ASSERT_EQ(volume->remove("ALONGF~1.TXT"), fat::Status::Ok);
        ASSERT_EQ(volume->makeDirectory("SUB/DEEP", {}), fat::Status::Ok);
        // A second makeDirectory on the same path is refused rather than duplicated.
        EXPECT_EQ(volume->makeDirectory("SUB/DEEP", {}), fat::Status::AlreadyExists);
        EXPECT_EQ(volume->remove("SUB"), fat::Status::DirectoryNotEmpty);
        for (int i = 0; i < 40; ++i)  // more entries than one cluster holds
            ASSERT_EQ(volume->writeFile("SUB/DEEP/F" + std::to_string(i) + ".TXT", bytesOf(std::to_string(i)), {}),
                      fat::Status::Ok);
        // Removing F7 leaves a gap in the grown folder, which fsck.fat must still accept.
        ASSERT_EQ(volume->remove("SUB/DEEP/F7.TXT"), fat::Status::Ok);
        // flush comes before close so that every change reaches the device.
        ASSERT_EQ(volume->flush(), fat::Status::Ok);
        ASSERT_TRUE(device.close());
    }
    expectClean(image);
    EXPECT_EQ(mtype(image, "/DATA.BIN"), "short now");
    EXPECT_EQ(mtype(image, "/SUB/KEEP.TXT"), "keep");
    EXPECT_EQ(mtype(image, "/SUB/DEEP/F39.TXT"), "39");
    // mdir -b prints bare paths, one per line.
    auto gone = run("mdir -b -i " + quote(image.string()) + " ::/");
    EXPECT_EQ(gone.output.find("Long"), std::string::npos) << gone.output;
    auto deep = run("mdir -b -i " + quote(image.string()) + " ::/SUB/DEEP");
    // 40 files written, less F7, leaves 39 lines.
    EXPECT_EQ(std::count(deep.output.begin(), deep.output.end(), '\n'), 39) << deep.output;
}

INSTANTIATE_TEST_SUITE_P(Fat12AndFat16, ForeignVolume, ::testing::Values(12, 16));

// Filling a volume ends in DiskFull or RootDirectoryFull with nothing
// half-added, and released space can be used again.
TEST(FatVolume, FullVolumeStaysConsistent)
{
    TempDir dir;
    // A 1.44 MB diskette held in memory and formatted by the library itself.
    fat::MemoryDevice device(2880 * 512);
    fat::FormatOptions o;
    o.totalSectors = 2880;
    o.type = fat::FatType::Fat12;
    o.sectorsPerCluster = 1;
    o.rootEntries = 224;
    o.label = "full";
    std::unique_ptr<fat::Volume> volume;
    ASSERT_EQ(fat::Volume::format(device, 0, o, volume), fat::Status::Ok);

    // 1000 one-sector clusters per file.
    auto big = pattern(1000 * 512, 3);
    ASSERT_EQ(volume->writeFile("A.BIN", big, {}), fat::Status::Ok);
    ASSERT_EQ(volume->writeFile("B.BIN", big, {}), fat::Status::Ok);
    uint32_t before = volume->freeClusters();
    // A and B take 2000 of fewer than 2880 clusters, so another 1000 cannot fit; the failed write
    // must leave the free count and the directory as they were.
    EXPECT_EQ(volume->writeFile("C.BIN", big, {}), fat::Status::DiskFull);
    EXPECT_EQ(volume->freeClusters(), before);
    fat::Entry e;
    EXPECT_EQ(volume->stat("C.BIN", e), fat::Status::NotFound);

    // Replacing a file may reuse its own clusters.
    ASSERT_EQ(volume->writeFile("B.BIN", pattern(1500 * 512, 4), {}), fat::Status::Ok);
    // The 1500-cluster B above could fit only by reusing its own 1000, since fewer than 880 were
    // free; removing A then makes room for C again.
    ASSERT_EQ(volume->remove("A.BIN"), fat::Status::Ok);
    ASSERT_EQ(volume->writeFile("C.BIN", big, {}), fat::Status::Ok);

    // 224 root entries, one taken by the label and two by files.
    fat::Status s = fat::Status::Ok;
    // Empty files take no clusters, so only root entries limit this loop; 300 bounds it if that
    // limit is never reached.
    int added = 0;
    while (s == fat::Status::Ok && added < 300)
        s = volume->writeFile("E" + std::to_string(added++) + ".TXT", std::vector<uint8_t>{}, {});
    EXPECT_EQ(s, fat::Status::RootDirectoryFull);
    // added also counts the failing call, so added - 1 files were made: 224 less the label, B and
    // C.
    EXPECT_EQ(added - 1, 224 - 3);
    ASSERT_EQ(volume->flush(), fat::Status::Ok);

    // device.bytes() is the whole image, saved so that fsck.fat can check it.
    writeFile(dir / "full.img", device.bytes());
    expectClean(dir / "full.img");
    std::vector<uint8_t> back;
    ASSERT_EQ(volume->readFile("B.BIN", back), fat::Status::Ok);
    EXPECT_EQ(back, pattern(1500 * 512, 4));
}

TEST(FatMbr, PartitionTableRoundTrip)
{
    // The expected head counts are the smallest ones whose 1024 cylinders of 63 sectors cover the
    // disk: 0x3F0000 is exactly 1024 × 64 × 63, one more sector needs 128 heads, and beyond 255
    // heads no geometry exists.
    EXPECT_EQ(fat::diskGeometry(65536)->heads, 16);
    EXPECT_EQ(fat::diskGeometry(0x3F0000)->heads, 64);
    EXPECT_EQ(fat::diskGeometry(0x3F0001)->heads, 128);
    EXPECT_FALSE(fat::diskGeometry(uint64_t(1024) * 255 * 63 + 1));

    std::array<uint8_t, 512> mbr{};
    std::array<fat::Partition, 4> table{};
    // An active FAT16 partition from sector 63 to the end of the 0x3F0000-sector disk.
    table[0] = {true, fat::PART_FAT16, 63, 0x3F0000 - 63};
    fat::writePartitionTable(mbr.data(), table, *fat::diskGeometry(0x3F0000));
    std::array<fat::Partition, 4> back{};
    ASSERT_TRUE(fat::readPartitionTable(mbr.data(), back));
    EXPECT_TRUE(back[0].active);
    EXPECT_EQ(back[0].type, fat::PART_FAT16);
    EXPECT_EQ(back[0].firstSector, 63u);
    EXPECT_EQ(back[0].sectorCount, 0x3F0000u - 63);
    // Unused entries read back with type 0.
    EXPECT_EQ(back[1].type, 0);
    // Start at cylinder 0, head 1, sector 1; end at cylinder 1023, head 63, sector 63.
    const uint8_t chs[] = {1, 1, 0, fat::PART_FAT16, 63, 63 | 3 << 6, 255};
    // The first entry starts at byte 446 with its active flag. From 447 come the start head,
    // sector and cylinder, the type, and the end head. Then comes the sector with the cylinder's
    // top two bits in bits 6 and 7, then the cylinder's low byte, so 1023 is 3 × 256 + 255.
    for (size_t i = 0; i < sizeof chs; ++i)
        EXPECT_EQ(mbr[446 + 1 + i], chs[i]) << i;
    // The boot signature closes the sector.
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);
}
