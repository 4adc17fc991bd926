/*
 * Formats, opens and edits FAT12 and FAT16 volumes that start at a byte offset on a BlockDevice.
 * planLayout picks a FAT type and cluster size for the sector count. format writes the boot
 * sector, the FATs and the root directory, and open rebuilds the same Layout from an existing boot
 * sector. A Volume keeps the whole FAT decoded in fat_ and writes directory entries and file data
 * straight to the device, but FAT changes reach the disk only in flush, which writes fat_ to every
 * FAT copy. Paths split on either slash, each part must already be an 8.3 name, and long-name
 * entries are skipped or deleted but never created.
 */
#include "Fat.h"

#include <algorithm>
#include <cstring>

namespace fat {

namespace {

// Every multi-byte field in the boot sector, FAT and directory entries is read and written
// little-endian through these helpers.
void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}

uint16_t get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t get32(const uint8_t* p)
{
    return get16(p) | uint32_t(get16(p + 2)) << 16;
}

bool isPowerOfTwo(uint32_t v)
{
    // Zero is rejected. v & (v - 1) clears the lowest set bit, so it is zero only when one bit is
    // set; for example, 8 & 7 is 0 but 12 & 11 is 8.
    return v && !(v & (v - 1));
}

// Characters a short name may not hold besides control characters.
constexpr std::string_view FORBIDDEN = "\"*+,./:;<=>?[\\]|";

std::vector<std::string_view> splitPath(std::string_view path)
{
    // Empty parts are dropped, so "/A//B\" gives A and B. A path made only of separators gives no
    // parts, which list treats as the root and resolveParent refuses.
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            if (i > start)
                parts.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// A sector that hands the boot over to the next device (int 18h).
std::array<uint8_t, SECTOR_SIZE> handOverBootSector()
{
    // Bytes 11 to 61 are left for writeBiosParameterBlock, which clears exactly that range, so the
    // code placed at 62 sits just after it. The last two bytes are the signature that open checks.
    std::array<uint8_t, SECTOR_SIZE> s{};
    s[0] = 0xEB;
    s[1] = 0x3C;
    s[2] = 0x90;
    std::memcpy(s.data() + 3, "NOSYSTEM", 8);
    const uint8_t code[] = {0xCD, 0x18, 0xFA, 0xF4, 0xEB, 0xFD};  // int 18h; cli; hlt; jmp $-1
    std::memcpy(s.data() + 62, code, sizeof code);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

uint32_t fatSectorsFor(FatType type, uint32_t clusters)
{
    // Two reserved entries come before cluster 2, and FAT12 packs each entry into 12 bits. For
    // example, 4000 FAT12 clusters give 4002 entries and (12006 + 1) / 2 = 6003 bytes, which are
    // then rounded up to whole sectors.
    uint64_t entries = uint64_t(clusters) + 2;
    uint64_t bytes = type == FatType::Fat12 ? (entries * 3 + 1) / 2 : entries * 2;
    return uint32_t((bytes + SECTOR_SIZE - 1) / SECTOR_SIZE);
}

// Fills in the FAT size and cluster count for a given type and cluster size.
bool fitFat(Layout& l)
{
    // Iterates to a fixed point, because the FAT size sets how many sectors are left for clusters
    // and the cluster count sets the FAT size. Starting from one FAT sector, each round grows the
    // FAT to what the leftover clusters need; growing it can only shrink the cluster count. The
    // function gives up after 16 rounds, when the metadata fills the volume, or when the FAT would
    // not fit its 16-bit field.
    uint32_t fixed = l.reservedSectors + l.rootSectors();
    uint32_t spf = 1;
    for (int round = 0; round < 16; ++round) {
        uint64_t meta = fixed + uint64_t(l.fatCount) * spf;
        if (meta >= l.totalSectors)
            return false;
        uint32_t clusters = uint32_t((l.totalSectors - meta) / l.sectorsPerCluster);
        uint32_t need = fatSectorsFor(l.type, clusters);
        if (need <= spf) {
            if (spf > 0xFFFF)
                return false;
            l.sectorsPerFat = uint16_t(spf);
            l.clusterCount = clusters;
            return clusters > 0;
        }
        spf = need;
    }
    return false;
}

uint32_t maxClusters(FatType type)
{
    return type == FatType::Fat12 ? FAT12_MAX_CLUSTERS : FAT16_MAX_CLUSTERS;
}

Status planType(const FormatOptions& o, FatType type, Layout& l)
{
    // An explicit cluster size must put the count inside the type's range. A FAT16 count small
    // enough for FAT12 is reported as TooSmall, which lets planLayout fall back to FAT12. Without
    // an explicit size, FAT12 doubles the cluster size from 1 to 64 sectors until the count fits.
    l.type = type;
    if (o.sectorsPerCluster) {
        l.sectorsPerCluster = o.sectorsPerCluster;
        if (!fitFat(l))
            return Status::TooSmall;
        if (l.clusterCount > maxClusters(type))
            return Status::TooLargeForType;
        if (type == FatType::Fat16 && l.clusterCount <= FAT12_MAX_CLUSTERS)
            return Status::TooSmall;
        return Status::Ok;
    }
    if (type == FatType::Fat12) {
        for (uint32_t spc = 1; spc <= 64; spc *= 2) {
            l.sectorsPerCluster = uint8_t(spc);
            if (!fitFat(l))
                return Status::TooSmall;
            if (l.clusterCount <= FAT12_MAX_CLUSTERS)
                return Status::Ok;
        }
        return Status::TooLargeForType;
    }
    // FAT16: the customary cluster size for the volume size, smaller when
    // that would leave too few clusters for FAT16.
    static const struct { uint32_t upTo; uint8_t spc; } table[] = {
        {32680, 2}, {262144, 4}, {524288, 8}, {1048576, 16}, {2097152, 32}, {4194304, 64},
    };
    // Takes the first row whose limit covers the volume, and a volume beyond the last row needs
    // FAT32. The cluster size is then halved while the count stays within FAT12's range; for
    // example, if 4 sectors per cluster leaves too few clusters, 2 and then 1 are tried before
    // giving up with TooSmall.
    uint8_t spc = 0;
    for (auto& row : table) {
        if (l.totalSectors <= row.upTo) {
            spc = row.spc;
            break;
        }
    }
    if (!spc)
        return Status::NeedsFat32;
    for (; spc >= 1; spc /= 2) {
        l.sectorsPerCluster = spc;
        if (!fitFat(l))
            return Status::TooSmall;
        // Halving only raises the count, so once it passes FAT16's limit no smaller cluster size
        // can help.
        if (l.clusterCount > FAT16_MAX_CLUSTERS)
            return Status::NeedsFat32;
        if (l.clusterCount > FAT12_MAX_CLUSTERS)
            return Status::Ok;
    }
    return Status::TooSmall;
}

}  // namespace

const char* statusText(Status status)
{
    switch (status) {
    case Status::Ok: return "success";
    case Status::ReadError: return "read error";
    case Status::WriteError: return "write error";
    case Status::NotFatVolume: return "not a FAT12/FAT16 volume";
    case Status::NotFound: return "not found";
    case Status::AlreadyExists: return "already exists";
    case Status::NotADirectory: return "not a directory";
    case Status::IsADirectory: return "is a directory";
    case Status::DirectoryNotEmpty: return "directory not empty";
    case Status::RootDirectoryFull: return "root directory full";
    case Status::DiskFull: return "volume full";
    case Status::BadName: return "invalid name";
    case Status::NameTooLong: return "name too long for 8.3";
    case Status::SourceError: return "error reading the source";
    case Status::BadFatType: return "invalid FAT type";
    case Status::BadClusterSize: return "invalid cluster size";
    case Status::TooLargeForType: return "too large for the FAT type";
    case Status::NeedsFat32: return "too large for FAT16";
    case Status::TooSmall: return "too small";
    }
    return "unknown";
}

CivilTime civilTime(int64_t seconds)
{
    // Floors for negative inputs, so one second before the epoch becomes day -1 at 23:59:59.
    int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from a day count (proleptic Gregorian calendar).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    CivilTime t;
    t.day = int(doy - (153 * mp + 2) / 5 + 1);
    t.month = int(mp < 10 ? mp + 3 : mp - 9);
    t.year = int(yoe + era * 400 + (t.month <= 2));
    t.hour = int(rest / 3600);
    t.minute = int(rest / 60 % 60);
    t.second = int(rest % 60);
    return t;
}

DosTime dosTimeFromUnix(int64_t seconds)
{
    constexpr int64_t MIN = 315532800;    // 1980-01-01 00:00:00
    constexpr int64_t MAX = 4354819198;   // 2107-12-31 23:59:58
    CivilTime c = civilTime(std::clamp(seconds, MIN, MAX));
    DosTime t;
    // The date packs the years since 1980 into 7 bits, the month into 4 and the day into 5, and
    // the time stores seconds halved, so odd seconds round down. For example, the lower bound
    // gives date (0 << 9 | 1 << 5 | 1) = 33 and time 0.
    t.date = uint16_t((c.year - 1980) << 9 | c.month << 5 | c.day);
    t.time = uint16_t(c.hour << 11 | c.minute << 5 | c.second / 2);
    return t;
}

Status makeShortName(std::string_view name, ShortName& out)
{
    // Only names that already fit 8.3 are accepted and nothing is shortened. The last dot splits
    // base from extension, so "a.b.c" has base "a.b" and is refused as NameTooLong. A leading dot
    // leaves an empty base and a trailing dot an empty extension, and both are BadName. Letters
    // are uppercased and both parts are padded with spaces to 11 bytes.
    out.fill(' ');
    if (name.empty() || name[0] == ' ' || name == "." || name == "..")
        return Status::BadName;
    size_t dot = name.rfind('.');
    std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || (dot != std::string_view::npos && ext.empty()))
        return Status::BadName;
    for (char c : name.substr(0, base.size()))
        if (c == '.')
            return Status::NameTooLong;  // more than one dot
    auto valid = [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u != 0x7F && FORBIDDEN.find(c) == std::string_view::npos;
    };
    for (char c : base)
        if (!valid(c))
            return Status::BadName;
    for (char c : ext)
        if (!valid(c))
            return Status::BadName;
    if (base.size() > 8 || ext.size() > 3)
        return Status::NameTooLong;
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    for (size_t i = 0; i < base.size(); ++i)
        out[i] = upper(base[i]);
    for (size_t i = 0; i < ext.size(); ++i)
        out[8 + i] = upper(ext[i]);
    // A first byte of 0xE5 would mark the entry deleted, so it is stored as 0x05 and shortNameText
    // maps it back.
    if (static_cast<unsigned char>(out[0]) == 0xE5)
        out[0] = 0x05;
    return Status::Ok;
}

std::string shortNameText(const ShortName& name)
{
    std::string base(name.data(), 8), ext(name.data() + 8, 3);
    if (!base.empty() && base[0] == 0x05)
        base[0] = char(0xE5);
    // For an all-space part find_last_not_of returns npos and npos + 1 wraps to 0, so the whole
    // part is erased. An 11-byte name of README followed by spaces therefore reads "README" with
    // no dot.
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}

std::string volumeLabel(std::string_view text)
{
    // Keeps at most 11 characters, uppercases letters and turns any character a short name may not
    // hold into '_', so "my.disk" becomes "MY_DISK". Trailing spaces are then dropped, so an
    // all-space label becomes empty, and format then writes no label entry.
    std::string label;
    for (char c : text.substr(0, 11)) {
        auto u = static_cast<unsigned char>(c);
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
        else if (u < 0x20 || u == 0x7F || FORBIDDEN.find(c) != std::string_view::npos)
            c = '_';
        label += c;
    }
    label.erase(label.find_last_not_of(' ') + 1);
    return label;
}

Status planLayout(const FormatOptions& o, Layout& l)
{
    // Normalises the options: at least one reserved sector and one FAT, and a root entry count
    // rounded up to a multiple of 16, so 100 becomes 112, while 0 is refused. Without a requested
    // type FAT16 is tried first, and FAT12 only when FAT16 reports TooSmall; other results such as
    // NeedsFat32 are returned unchanged.
    l = Layout{};
    l.totalSectors = o.totalSectors;
    l.hiddenSectors = o.hiddenSectors;
    l.reservedSectors = std::max<uint16_t>(o.reservedSectors, 1);
    l.fatCount = std::max<uint8_t>(o.fatCount, 1);
    l.rootEntries = uint16_t((o.rootEntries + 15) / 16 * 16);
    l.media = o.media;
    l.driveNumber = o.driveNumber;
    l.geometry = o.geometry;
    if (l.rootEntries == 0)
        return Status::TooSmall;
    if (o.sectorsPerCluster && (!isPowerOfTwo(o.sectorsPerCluster) || o.sectorsPerCluster > 128))
        return Status::BadClusterSize;
    if (o.type)
        return planType(o, *o.type, l);
    Status s = planType(o, FatType::Fat16, l);
    if (s == Status::TooSmall)
        s = planType(o, FatType::Fat12, l);
    return s;
}

void writeBiosParameterBlock(uint8_t* s, const Layout& l, std::string_view label, uint32_t serial)
{
    // Fills bytes 11 to 61 and keeps the jump, OEM name and boot code around them. The 16-bit
    // total at 19 is used below 65536 sectors and the 32-bit total at 32 otherwise, with the other
    // field left 0; open reads the two the same way. An empty label is written as "NO NAME".
    std::memset(s + 11, 0, 51);
    put16(s + 11, SECTOR_SIZE);
    s[13] = l.sectorsPerCluster;
    put16(s + 14, l.reservedSectors);
    s[16] = l.fatCount;
    put16(s + 17, l.rootEntries);
    put16(s + 19, l.totalSectors < 0x10000 ? uint16_t(l.totalSectors) : 0);
    s[21] = l.media;
    put16(s + 22, l.sectorsPerFat);
    put16(s + 24, l.geometry.sectorsPerTrack);
    put16(s + 26, l.geometry.heads);
    put32(s + 28, l.hiddenSectors);
    put32(s + 32, l.totalSectors < 0x10000 ? 0 : l.totalSectors);
    s[36] = l.driveNumber;
    s[38] = 0x29;  // extended boot signature: serial, label and type follow
    put32(s + 39, serial);
    std::memset(s + 43, ' ', 11);
    std::string_view name = label.empty() ? std::string_view("NO NAME") : label;
    std::memcpy(s + 43, name.data(), std::min<size_t>(name.size(), 11));
    std::memcpy(s + 54, l.type == FatType::Fat12 ? "FAT12   " : "FAT16   ", 8);
}

Entry decodeEntry(const uint8_t* raw)
{
    // Reads only the name, attributes, modification stamp, first cluster and size; creation and
    // access fields are ignored.
    Entry e;
    std::memcpy(e.name.data(), raw, 11);
    e.attributes = raw[11];
    e.modified.time = get16(raw + 22);
    e.modified.date = get16(raw + 24);
    e.firstCluster = get16(raw + 26);
    e.size = get32(raw + 28);
    return e;
}

void encodeEntry(const Entry& e, uint8_t* raw)
{
    // Creation and access stamps are copied from the modification stamp; every other byte,
    // including the high cluster word, stays zero.
    std::memset(raw, 0, 32);
    std::memcpy(raw, e.name.data(), 11);
    raw[11] = e.attributes;
    put16(raw + 14, e.modified.time);  // created
    put16(raw + 16, e.modified.date);
    put16(raw + 18, e.modified.date);  // last access
    put16(raw + 22, e.modified.time);
    put16(raw + 24, e.modified.date);
    put16(raw + 26, uint16_t(e.firstCluster));
    put32(raw + 28, e.size);
}

Volume::Volume(BlockDevice& device, uint64_t offset, const Layout& layout)
    : device_(device), offset_(offset), layout_(layout)
{
}

Status Volume::format(BlockDevice& device, uint64_t offset, const FormatOptions& o,
                      std::unique_ptr<Volume>& volume)
{
    // Builds every sector before the data area in one buffer and writes it with a single device
    // write: the boot sector, the FAT copies and a zeroed root directory. The data area is not
    // touched. The volume is then loaded from the FAT just written, so fat_ matches the disk with
    // every cluster free.
    Layout l;
    if (Status s = planLayout(o, l); s != Status::Ok)
        return s;
    std::string label = volumeLabel(o.label);

    auto boot = o.bootSector ? *o.bootSector : handOverBootSector();
    writeBiosParameterBlock(boot.data(), l, label, o.serial);

    // Reserved sectors, FATs and the root directory start out cleared.
    std::vector<uint8_t> meta(size_t(l.firstDataSector()) * SECTOR_SIZE, 0);
    std::memcpy(meta.data(), boot.data(), SECTOR_SIZE);
    for (uint32_t f = 0; f < l.fatCount; ++f) {
        uint8_t* fat = meta.data() + size_t(l.reservedSectors + f * l.sectorsPerFat) * SECTOR_SIZE;
        // Entry 0 carries the media byte and the rest of entries 0 and 1 are ones; all cluster
        // entries stay 0, which means free.
        if (l.type == FatType::Fat12) {
            fat[0] = l.media;
            fat[1] = 0xFF;
            fat[2] = 0xFF;
        } else {
            put16(fat, uint16_t(0xFF00 | l.media));
            put16(fat + 2, 0xFFFF);
        }
    }
    // The label also becomes a root entry with the volume-ID attribute, which findEntry and list
    // skip.
    if (!label.empty()) {
        Entry e;
        e.name.fill(' ');
        std::memcpy(e.name.data(), label.data(), label.size());
        e.attributes = ATTR_VOLUME_ID;
        encodeEntry(e, meta.data() + size_t(l.rootSector()) * SECTOR_SIZE);
    }
    if (!device.write(offset, meta.data(), meta.size()))
        return Status::WriteError;

    volume.reset(new Volume(device, offset, l));
    return volume->loadFat();
}

Status Volume::open(BlockDevice& device, uint64_t offset, std::unique_ptr<Volume>& volume)
{
    uint8_t s[SECTOR_SIZE];
    if (!device.read(offset, s, sizeof s))
        return Status::ReadError;
    Layout l;
    // Accepts the sector only when its fields describe a consistent volume with the signature in
    // place. The type comes from the cluster count, not from the type string: counts up to
    // FAT12_MAX_CLUSTERS are FAT12 and counts above it FAT16, and the FAT must then be large
    // enough for that count.
    uint16_t bytesPerSector = get16(s + 11);
    l.sectorsPerCluster = s[13];
    l.reservedSectors = get16(s + 14);
    l.fatCount = s[16];
    l.rootEntries = get16(s + 17);
    l.totalSectors = get16(s + 19) ? get16(s + 19) : get32(s + 32);
    l.media = s[21];
    l.sectorsPerFat = get16(s + 22);
    l.geometry.sectorsPerTrack = get16(s + 24);
    l.geometry.heads = get16(s + 26);
    l.hiddenSectors = get32(s + 28);
    l.driveNumber = s[36];
    if (bytesPerSector != SECTOR_SIZE || !isPowerOfTwo(l.sectorsPerCluster) || !l.reservedSectors ||
        !l.fatCount || !l.sectorsPerFat || !l.rootEntries || s[510] != 0x55 || s[511] != 0xAA ||
        l.firstDataSector() >= l.totalSectors)
        return Status::NotFatVolume;
    l.clusterCount = (l.totalSectors - l.firstDataSector()) / l.sectorsPerCluster;
    if (l.clusterCount > FAT16_MAX_CLUSTERS)
        return Status::NotFatVolume;
    l.type = l.clusterCount <= FAT12_MAX_CLUSTERS ? FatType::Fat12 : FatType::Fat16;
    if (fatSectorsFor(l.type, l.clusterCount) > l.sectorsPerFat)
        return Status::NotFatVolume;
    volume.reset(new Volume(device, offset, l));
    return volume->loadFat();
}

Status Volume::loadFat()
{
    // Only clusterCount + 2 entries are decoded, even when the FAT sectors hold room for more.
    std::vector<uint8_t> raw(size_t(layout_.sectorsPerFat) * SECTOR_SIZE);
    if (!device_.read(sectorOffset(layout_.reservedSectors), raw.data(), raw.size()))
        return Status::ReadError;
    uint32_t entries = layout_.clusterCount + 2;
    fat_.assign(entries, 0);
    for (uint32_t i = 0; i < entries; ++i) {
        if (layout_.type == FatType::Fat16) {
            fat_[i] = get16(raw.data() + i * 2);
        } else {
            // A FAT12 entry i starts at byte i * 3 / 2. Even entries take the low 12 bits of the
            // word there and odd entries the high 12 bits; for example, entry 3 reads the word at
            // byte 4 shifted right by 4.
            uint16_t pair = get16(raw.data() + i * 3 / 2);
            fat_[i] = i & 1 ? pair >> 4 : pair & 0xFFF;
        }
    }
    fatDirty_ = false;
    return Status::Ok;
}

Status Volume::flush()
{
    if (!fatDirty_)
        return Status::Ok;
    // Re-encodes fat_ into a zeroed buffer and writes it to every FAT copy; nothing is written
    // while fatDirty_ is clear.
    std::vector<uint8_t> raw(size_t(layout_.sectorsPerFat) * SECTOR_SIZE, 0);
    for (uint32_t i = 0; i < fat_.size(); ++i) {
        if (layout_.type == FatType::Fat16) {
            put16(raw.data() + i * 2, fat_[i]);
        } else {
            // Neighbouring FAT12 entries share a middle byte, so each half keeps the nibble its
            // neighbour wrote. For example, entry 2 = 0x123 and entry 3 = 0x456 give bytes 23 61
            // 45 from byte 3, and loadFat decodes them back to the same values.
            uint8_t* p = raw.data() + i * 3 / 2;
            if (i & 1) {
                p[0] = uint8_t((p[0] & 0x0F) | (fat_[i] << 4));
                p[1] = uint8_t(fat_[i] >> 4);
            } else {
                p[0] = uint8_t(fat_[i]);
                p[1] = uint8_t((p[1] & 0xF0) | ((fat_[i] >> 8) & 0x0F));
            }
        }
    }
    for (uint32_t f = 0; f < layout_.fatCount; ++f) {
        uint32_t sector = layout_.reservedSectors + f * layout_.sectorsPerFat;
        if (!device_.write(sectorOffset(sector), raw.data(), raw.size()))
            return Status::WriteError;
    }
    fatDirty_ = false;
    return Status::Ok;
}

uint64_t Volume::clusterOffset(uint32_t cluster) const
{
    // Data clusters are numbered from 2, so cluster 2 starts at the first data sector.
    return sectorOffset(layout_.firstDataSector()) + uint64_t(cluster - 2) * layout_.clusterBytes();
}

bool Volume::isEndOfChain(uint32_t value) const
{
    return value >= (layout_.type == FatType::Fat12 ? 0xFF8u : 0xFFF8u);
}

uint32_t Volume::freeClusters() const
{
    // Starts at cluster 2, so the two reserved entries are never counted as free.
    return uint32_t(std::count(fat_.begin() + 2, fat_.end(), 0));
}

Status Volume::chain(uint32_t first, std::vector<uint32_t>& clusters) const
{
    // A link to 0, to 1 or past the FAT, or a chain longer than the cluster count (a loop), is
    // reported as NotFatVolume. In that case the clusters collected so far stay in the vector,
    // which release relies on.
    clusters.clear();
    uint32_t c = first;
    while (!isEndOfChain(c)) {
        if (c < 2 || c >= fat_.size() || clusters.size() >= layout_.clusterCount)
            return Status::NotFatVolume;
        clusters.push_back(c);
        c = fat_[c];
    }
    return Status::Ok;
}

Status Volume::allocate(uint32_t count, std::vector<uint32_t>& clusters)
{
    clusters.clear();
    if (count == 0)
        return Status::Ok;
    // The free-space check comes first, so the scan below always finds count clusters and ends.
    if (freeClusters() < count)
        return Status::DiskFull;
    uint32_t total = uint32_t(fat_.size());
    // Scans from nextFree_ and wraps from the last cluster to 2. Each free cluster found is linked
    // from the previous one and marked end of chain; for example, with 5 and 7 free and 6 in use,
    // two clusters give 5 -> 7 -> end. nextFree_ is left just after the last cluster taken, so the
    // next allocation continues from there.
    uint32_t c = nextFree_ >= 2 && nextFree_ < total ? nextFree_ : 2;
    while (clusters.size() < count) {
        if (fat_[c] == 0) {
            if (!clusters.empty())
                fat_[clusters.back()] = uint16_t(c);
            fat_[c] = uint16_t(endOfChain());
            clusters.push_back(c);
        }
        c = c + 1 < total ? c + 1 : 2;
    }
    nextFree_ = c;
    fatDirty_ = true;
    return Status::Ok;
}

void Volume::release(uint32_t first)
{
    std::vector<uint32_t> clusters;
    chain(first, clusters);  // a broken chain is released as far as it goes
    // Only fat_ changes here; the clusters' contents stay on the device.
    for (uint32_t c : clusters)
        fat_[c] = 0;
    if (!clusters.empty())
        fatDirty_ = true;
}

Status Volume::zeroCluster(uint32_t cluster)
{
    std::vector<uint8_t> zeros(layout_.clusterBytes(), 0);
    return device_.write(clusterOffset(cluster), zeros.data(), zeros.size()) ? Status::Ok
                                                                             : Status::WriteError;
}

Status Volume::loadDirectory(uint32_t cluster, Directory& d)
{
    // Cluster 0 stands for the fixed root, read from its own sectors. Any other cluster is read by
    // following its chain into one contiguous buffer, with d.clusters recording which cluster
    // backs each part so storeEntry can write single entries back.
    d.cluster = cluster;
    d.clusters.clear();
    if (cluster == 0) {
        d.bytes.assign(size_t(layout_.rootSectors()) * SECTOR_SIZE, 0);
        d.bytes.resize(size_t(layout_.rootEntries) * 32);
        return device_.read(sectorOffset(layout_.rootSector()), d.bytes.data(), d.bytes.size())
                   ? Status::Ok
                   : Status::ReadError;
    }
    if (Status s = chain(cluster, d.clusters); s != Status::Ok)
        return s;
    size_t cb = layout_.clusterBytes();
    d.bytes.assign(d.clusters.size() * cb, 0);
    for (size_t i = 0; i < d.clusters.size(); ++i)
        if (!device_.read(clusterOffset(d.clusters[i]), d.bytes.data() + i * cb, cb))
            return Status::ReadError;
    return Status::Ok;
}

Status Volume::storeEntry(const Directory& d, size_t index)
{
    // Writes one 32-byte entry back to its place. For example, entry 20 with 512-byte clusters
    // lies at byte 128 of the directory's second cluster.
    uint64_t at;
    if (d.cluster == 0) {
        at = sectorOffset(layout_.rootSector()) + index * 32;
    } else {
        size_t cb = layout_.clusterBytes();
        at = clusterOffset(d.clusters[index * 32 / cb]) + index * 32 % cb;
    }
    return device_.write(at, d.bytes.data() + index * 32, 32) ? Status::Ok : Status::WriteError;
}

std::optional<size_t> Volume::findEntry(const Directory& d, const ShortName& name) const
{
    // Stops at the first entry whose first byte is 0, which ends a directory, and skips deleted,
    // long-name and label entries. The 11 stored bytes are compared exactly, and makeShortName has
    // already uppercased the name.
    for (size_t i = 0; i < d.entryCount(); ++i) {
        const uint8_t* raw = d.bytes.data() + i * 32;
        if (raw[0] == 0x00)
            break;
        if (raw[0] == 0xE5 || raw[11] == ATTR_LONG_NAME || (raw[11] & ATTR_VOLUME_ID))
            continue;
        if (std::memcmp(raw, name.data(), 11) == 0)
            return i;
    }
    return std::nullopt;
}

Status Volume::freeSlot(Directory& d, size_t& index)
{
    // Reuses the first free or deleted entry. When there is none, a subdirectory grows by one
    // cluster linked after its last one, and the new slot is that cluster's first entry. The fixed
    // root cannot grow.
    for (size_t i = 0; i < d.entryCount(); ++i) {
        uint8_t first = d.bytes[i * 32];
        if (first == 0x00 || first == 0xE5) {
            index = i;
            return Status::Ok;
        }
    }
    if (d.cluster == 0)
        return Status::RootDirectoryFull;
    std::vector<uint32_t> added;
    if (Status s = allocate(1, added); s != Status::Ok)
        return s;
    // The new cluster is zeroed on the device so all its entries read as end-of-directory markers;
    // on failure it goes back to the free pool.
    if (Status s = zeroCluster(added[0]); s != Status::Ok) {
        release(added[0]);
        return s;
    }
    fat_[d.clusters.back()] = uint16_t(added[0]);
    index = d.entryCount();
    d.clusters.push_back(added[0]);
    d.bytes.resize(d.bytes.size() + layout_.clusterBytes(), 0);
    return Status::Ok;
}

Status Volume::resolveParent(std::string_view path, Directory& parent, ShortName& leaf)
{
    // Walks from the root through every part but the last, each of which must name an existing
    // directory, and leaves the last directory loaded in parent. The last part is only turned into
    // a short name, not looked up.
    auto parts = splitPath(path);
    if (parts.empty())
        return Status::BadName;
    if (Status s = loadDirectory(0, parent); s != Status::Ok)
        return s;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        ShortName name;
        if (Status s = makeShortName(parts[i], name); s != Status::Ok)
            return s;
        auto at = findEntry(parent, name);
        if (!at)
            return Status::NotFound;
        Entry e = decodeEntry(parent.bytes.data() + *at * 32);
        if (!e.isDirectory())
            return Status::NotADirectory;
        if (Status s = loadDirectory(e.firstCluster, parent); s != Status::Ok)
            return s;
    }
    return makeShortName(parts.back(), leaf);
}

Status Volume::list(std::string_view path, std::vector<Entry>& entries)
{
    // An empty path, or one made only of separators, lists the root. Entries starting with '.' are
    // left out, so a subdirectory's "." and ".." are not listed; deleted, long-name and label
    // entries are also left out.
    entries.clear();
    Directory d;
    if (splitPath(path).empty()) {
        if (Status s = loadDirectory(0, d); s != Status::Ok)
            return s;
    } else {
        Entry e;
        if (Status s = stat(path, e); s != Status::Ok)
            return s;
        if (!e.isDirectory())
            return Status::NotADirectory;
        if (Status s = loadDirectory(e.firstCluster, d); s != Status::Ok)
            return s;
    }
    for (size_t i = 0; i < d.entryCount(); ++i) {
        const uint8_t* raw = d.bytes.data() + i * 32;
        if (raw[0] == 0x00)
            break;
        if (raw[0] == 0xE5 || raw[0] == '.' || raw[11] == ATTR_LONG_NAME || (raw[11] & ATTR_VOLUME_ID))
            continue;
        entries.push_back(decodeEntry(raw));
    }
    return Status::Ok;
}

Status Volume::stat(std::string_view path, Entry& entry)
{
    // The root itself cannot be looked up, because an empty path is refused with BadName.
    Directory parent;
    ShortName leaf;
    if (Status s = resolveParent(path, parent, leaf); s != Status::Ok)
        return s;
    auto at = findEntry(parent, leaf);
    if (!at)
        return Status::NotFound;
    entry = decodeEntry(parent.bytes.data() + *at * 32);
    return Status::Ok;
}

Status Volume::readFile(std::string_view path, std::vector<uint8_t>& data)
{
    Entry e;
    if (Status s = stat(path, e); s != Status::Ok)
        return s;
    // A first cluster of 0 means an empty chain, so the size must then be 0. Any size larger than
    // the chain holds is NotFatVolume.
    if (e.isDirectory())
        return Status::IsADirectory;
    std::vector<uint32_t> clusters;
    if (e.firstCluster && chain(e.firstCluster, clusters) != Status::Ok)
        return Status::NotFatVolume;
    uint64_t cb = layout_.clusterBytes();
    if (clusters.size() * cb < e.size)
        return Status::NotFatVolume;
    data.assign(e.size, 0);
    // Reading stops at the size, and the last cluster is read only partly; for example, 1000 bytes
    // in 512-byte clusters read 512 and then 488.
    for (size_t i = 0; i < clusters.size() && i * cb < e.size; ++i) {
        size_t n = size_t(std::min<uint64_t>(cb, e.size - i * cb));
        if (!device_.read(clusterOffset(clusters[i]), data.data() + i * cb, n))
            return Status::ReadError;
    }
    return Status::Ok;
}

Status Volume::writeData(const std::vector<uint32_t>& clusters, uint32_t size, const Source& source)
{
    // Groups consecutive cluster numbers into runs of up to 1 MiB and writes each run with one
    // device write. The source is asked only for file bytes and never for more than size in total.
    // For example, 1500 bytes in clusters 10, 11 and 12 of 512 bytes make one run of 1536 bytes,
    // with 1500 taken from the source.
    const size_t cb = layout_.clusterBytes();
    const size_t maxRun = std::max<size_t>(1, (1u << 20) / cb);  // write up to 1 MiB at once
    std::vector<uint8_t> buffer;
    uint64_t done = 0;
    size_t i = 0;
    while (i < clusters.size()) {
        size_t run = 1;
        while (i + run < clusters.size() && run < maxRun && clusters[i + run] == clusters[i] + run)
            ++run;
        size_t bytes = run * cb;
        size_t payload = size_t(std::min<uint64_t>(bytes, size - done));
        buffer.assign(bytes, 0);  // the slack after the end of the file reads as zeros
        if (!source(buffer.data(), payload))
            return Status::SourceError;
        if (!device_.write(clusterOffset(clusters[i]), buffer.data(), bytes))
            return Status::WriteError;
        done += payload;
        i += run;
    }
    return Status::Ok;
}

Status Volume::writeFile(std::string_view path, uint32_t size, const Source& source, DosTime modified,
                         uint8_t attributes)
{
    // Replaces an existing file in place and keeps its directory slot, or else takes a free slot.
    // The entry is written only after the data is on the device. If writing the data fails, the
    // new clusters are released before returning.
    Directory parent;
    ShortName leaf;
    if (Status s = resolveParent(path, parent, leaf); s != Status::Ok)
        return s;
    auto existing = findEntry(parent, leaf);
    size_t slot = 0;
    if (existing) {
        if (decodeEntry(parent.bytes.data() + *existing * 32).isDirectory())
            return Status::IsADirectory;
        slot = *existing;
    } else if (Status s = freeSlot(parent, slot); s != Status::Ok) {
        return s;
    }

    uint64_t cb = layout_.clusterBytes();
    // Rounded up to whole clusters, so a size of 0 takes no cluster and the entry gets first
    // cluster 0.
    uint32_t count = uint32_t((uint64_t(size) + cb - 1) / cb);
    std::vector<uint32_t> clusters;
    uint32_t old = existing ? decodeEntry(parent.bytes.data() + slot * 32).firstCluster : 0;
    // The replaced file's clusters count as free for the new content.
    std::vector<uint32_t> oldClusters;
    if (old)
        chain(old, oldClusters);
    // For example, replacing a 3-cluster file with 5 clusters needs only 2 free clusters besides
    // the old ones.
    if (freeClusters() + oldClusters.size() < count)
        return Status::DiskFull;
    if (old)
        release(old);
    if (Status s = allocate(count, clusters); s != Status::Ok)
        return s;
    if (Status s = writeData(clusters, size, source); s != Status::Ok) {
        if (!clusters.empty())
            release(clusters[0]);
        if (existing) {  // the old content is gone: drop its entry too
            parent.bytes[slot * 32] = 0xE5;
            storeEntry(parent, slot);
        }
        return s;
    }
    Entry e;
    e.name = leaf;
    // The directory and volume-ID bits are stripped, so this call always writes a plain file
    // entry.
    e.attributes = attributes & ~(ATTR_DIRECTORY | ATTR_VOLUME_ID);
    e.modified = modified;
    e.firstCluster = clusters.empty() ? 0 : clusters[0];
    e.size = size;
    encodeEntry(e, parent.bytes.data() + slot * 32);
    return storeEntry(parent, slot);
}

Status Volume::writeFile(std::string_view path, const std::vector<uint8_t>& data, DosTime modified,
                         uint8_t attributes)
{
    // Feeds the vector to the streaming overload in order. writeData asks for consecutive pieces
    // that add up to the size, so at never passes the end.
    size_t at = 0;
    auto source = [&](uint8_t* buffer, size_t n) {
        std::memcpy(buffer, data.data() + at, n);
        at += n;
        return true;
    };
    return writeFile(path, uint32_t(data.size()), source, modified, attributes);
}

Status Volume::makeDirectory(std::string_view path, DosTime modified)
{
    Directory parent;
    ShortName leaf;
    if (Status s = resolveParent(path, parent, leaf); s != Status::Ok)
        return s;
    if (findEntry(parent, leaf))
        return Status::AlreadyExists;
    size_t slot;
    if (Status s = freeSlot(parent, slot); s != Status::Ok)
        return s;
    // The new directory gets one cluster holding a "." entry for itself and a ".." entry for the
    // parent's cluster, which is 0 when the parent is the root. The rest of the cluster is zeros,
    // so the directory ends after those two. The parent's entry is stored last, after the body is
    // on the device.
    std::vector<uint32_t> clusters;
    if (Status s = allocate(1, clusters); s != Status::Ok)
        return s;
    std::vector<uint8_t> body(layout_.clusterBytes(), 0);
    Entry dot;
    dot.name.fill(' ');
    dot.name[0] = '.';
    dot.attributes = ATTR_DIRECTORY;
    dot.modified = modified;
    dot.firstCluster = clusters[0];
    encodeEntry(dot, body.data());
    dot.name[1] = '.';
    dot.firstCluster = parent.cluster;
    encodeEntry(dot, body.data() + 32);
    if (!device_.write(clusterOffset(clusters[0]), body.data(), body.size())) {
        release(clusters[0]);
        return Status::WriteError;
    }
    Entry e;
    e.name = leaf;
    e.attributes = ATTR_DIRECTORY;
    e.modified = modified;
    e.firstCluster = clusters[0];
    encodeEntry(e, parent.bytes.data() + slot * 32);
    return storeEntry(parent, slot);
}

Status Volume::remove(std::string_view path)
{
    Directory parent;
    ShortName leaf;
    if (Status s = resolveParent(path, parent, leaf); s != Status::Ok)
        return s;
    auto at = findEntry(parent, leaf);
    if (!at)
        return Status::NotFound;
    Entry e = decodeEntry(parent.bytes.data() + *at * 32);
    // A directory is removed only when every entry before its end marker is deleted or starts with
    // '.', which leaves just "." and "..".
    if (e.isDirectory()) {
        std::vector<Entry> inside;
        Directory d;
        if (Status s = loadDirectory(e.firstCluster, d); s != Status::Ok)
            return s;
        for (size_t i = 0; i < d.entryCount(); ++i) {
            const uint8_t* raw = d.bytes.data() + i * 32;
            if (raw[0] == 0x00)
                break;
            if (raw[0] != 0xE5 && raw[0] != '.')
                return Status::DirectoryNotEmpty;
        }
    }
    if (e.firstCluster)
        release(e.firstCluster);
    // The long-name entries that precede the short entry go with it.
    size_t first = *at;
    // The walk back stops at the first entry that is not a live long-name entry; for example, with
    // long names at 3 and 4 and the short entry at 5, entries 3 to 5 are marked deleted, each
    // stored to the device in turn.
    while (first > 0 && parent.bytes[(first - 1) * 32 + 11] == ATTR_LONG_NAME &&
           parent.bytes[(first - 1) * 32] != 0xE5)
        --first;
    for (size_t i = first; i <= *at; ++i) {
        parent.bytes[i * 32] = 0xE5;
        if (Status s = storeEntry(parent, i); s != Status::Ok)
            return s;
    }
    return Status::Ok;
}

}  // namespace fat
