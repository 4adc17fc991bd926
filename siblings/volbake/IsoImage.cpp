/*
 * Builds an ISO 9660 CD image, optionally bootable through an El Torito catalog, from a package
 * folder. loadIsoMedium fills an IsoMedium from a configuration section: the scanned Root tree, a
 * volume name, a creation time, an optional readme and a boot image that is read from a file or
 * built in memory as a FAT diskette through buildFatImage. buildIsoImage hands the medium to
 * IsoWriter, which flattens the tree into a vector of Nodes linked by index with the root at 0,
 * sorts siblings, assigns every sector in layOut, sizes the device, and then writes descriptors,
 * path tables, folders, the boot catalog and file data. Every write depends on extents and sizes
 * fixed by layOut, so layout must finish before the first write.
 */
#include "IsoImage.h"

#include "../fat/Fat.h"
#include "ExitCode.h"
#include "FatImage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace volbake {

namespace {

// Stores v little-endian and then big-endian in four bytes, the both-byte-order form; for example
// 2048 (0x0800) becomes 00 08 08 00.
void both16(uint8_t* p, uint16_t v)
{
    p[0] = p[3] = uint8_t(v);
    p[1] = p[2] = uint8_t(v >> 8);
}

void le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void be32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[3 - i] = uint8_t(v >> (8 * i));
}

// Eight bytes: the little-endian copy first, then the big-endian copy.
void both32(uint8_t* p, uint32_t v)
{
    le32(p, v);
    be32(p + 4, v);
}

// Pads the field with spaces and cuts s to the width, with no terminator; an empty s leaves all
// spaces.
void text(uint8_t* p, size_t width, std::string_view s)
{
    std::memset(p, ' ', width);
    std::memcpy(p, s.data(), std::min(width, s.size()));
}

// d-characters: upper-case letters, digits and '_'.
std::string dChars(std::string_view s)
{
    // Keeps one output byte per input byte, so "read-me" becomes "READ_ME", and a multi-byte UTF-8
    // character becomes several '_'.
    std::string out;
    for (char c : s) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
        out += (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    }
    return out;
}

void recordDate(uint8_t* p, int64_t seconds)
{
    // Times before the epoch are clamped to the epoch, and the year byte counts from 1900, clamped
    // to 0..255.
    fat::CivilTime t = fat::civilTime(std::max<int64_t>(seconds, 0));
    p[0] = uint8_t(std::clamp(t.year - 1900, 0, 255));
    p[1] = uint8_t(t.month);
    p[2] = uint8_t(t.day);
    p[3] = uint8_t(t.hour);
    p[4] = uint8_t(t.minute);
    p[5] = uint8_t(t.second);
    // The last byte is the offset from GMT in 15-minute steps; zero means the time is UTC.
    p[6] = 0;  // UTC
}

void volumeDate(uint8_t* p, int64_t seconds)
{
    fat::CivilTime t = fat::civilTime(std::max<int64_t>(seconds, 0));
    char buf[32];
    // Sixteen ASCII digits, the last two being hundredths, always "00"; clamping the year keeps
    // %04d at four digits so the copy below takes exactly the date.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d00", std::clamp(t.year, 0, 9999), t.month, t.day,
                  t.hour, t.minute, t.second);
    std::memcpy(p, buf, 16);
    // Byte 16 is the GMT offset, zero for UTC.
    p[16] = 0;
}

// One entry of the flattened tree; children and parent are indices into IsoWriter::nodes_, and the
// root's parent is 0, itself. For folders, layOut replaces size with the byte length of the
// folder's records.
struct Node {
    std::string id;        // "NAME.EXT;1" for files, "NAME" for folders
    std::string sortKey;
    bool directory = false;
    const TreeNode* source = nullptr;
    const std::vector<uint8_t>* data = nullptr;  // content held in memory
    uint64_t size = 0;
    int64_t modified = 0;
    std::vector<size_t> children;
    size_t parent = 0;
    uint32_t extent = 0;
    uint32_t number = 0;  // folders: position in the path table, from 1
};

size_t recordLength(size_t idLength)
{
    // 33 fixed bytes plus the identifier, plus one pad byte when the identifier length is even, so
    // every record length is even; "README.TXT;1" (12) gives 46, and the one-byte "." gives 34.
    return 33 + idLength + (idLength % 2 == 0 ? 1 : 0);
}

// Keeps references to the medium and the device, so both must outlive it; source and data pointers
// in nodes_ point into the medium. run appends to nodes_, so each writer is meant for one run.
class IsoWriter {
public:
    IsoWriter(const IsoMedium& m, fat::BlockDevice& device) : m_(m), device_(device) {}

    int run()
    {
        Node root;
        root.directory = true;
        root.modified = m_.root.modified;
        nodes_.push_back(root);
        // Tree entries are added first, so a readme or boot file whose CD name matches a root
        // entry is rejected as a duplicate by addChild.
        if (int rc = addTree(0, m_.root, "", 0))
            return rc;
        if (m_.readme)
            if (int rc = addInline(*m_.readme))
                return rc;
        if (m_.boot != BootMedia::None) {
            if (int rc = addInline(InlineFile{"BOOT.CAT", {}}))
                return rc;
            catalog_ = nodes_.size() - 1;
            // The catalog has no bytes of its own, but a one-sector size makes layOut reserve its
            // sector; writeCatalog fills it and writeFiles skips it.
            nodes_[catalog_].size = CD_SECTOR;
            if (int rc = addInline(m_.bootImage))
                return rc;
            bootNode_ = nodes_.size() - 1;
        }
        // Sorting must come before layOut, because the path table order, folder record offsets and
        // file extents all follow sibling order.
        sortChildren();
        layOut();
        // Shrinking to zero first drops any earlier length; the second resize sets exactly the
        // length layOut computed.
        if (!device_.resize(0) || !device_.resize(uint64_t(totalSectors_) * CD_SECTOR))
            return fail(ERR_ZERO_SPACE, "cannot set the size of the image");
        if (int rc = writeDescriptors())
            return rc;
        if (int rc = writePathTables())
            return rc;
        if (int rc = writeDirectories())
            return rc;
        if (int rc = writeCatalog())
            return rc;
        return writeFiles();
    }

private:
    // Different host names can meet in one CD name, for example "a-b.txt" and "a_b.txt" both
    // become "A_B.TXT;1"; such a pair is an error instead of two equal records.
    int addChild(size_t parent, Node node, const std::string& where)
    {
        auto& siblings = nodes_[parent].children;
        for (size_t other : siblings)
            if (nodes_[other].id == node.id)
                return fail(ERR_INVALID_NAME, where + " has the same CD name as another entry: " + node.id);
        node.parent = parent;
        nodes_.push_back(std::move(node));
        // nodes_ is indexed again because push_back may have reallocated it, which would leave the
        // siblings reference dangling.
        nodes_[parent].children.push_back(nodes_.size() - 1);
        return OK;
    }

    // Folders keep their whole converted name, at most 8 characters, with no dot or version. Files
    // are split at the last dot: "readme.txt" gives id "README.TXT;1" and sort key "README  TXT";
    // "Makefile" gives "MAKEFILE.;1". Padding the base to 8 with spaces makes a shorter base sort
    // before a longer one that starts the same way.
    static int fileId(std::string_view name, bool directory, Node& node, const std::string& where)
    {
        if (directory) {
            std::string id = dChars(name);
            if (id.size() > 8)
                return fail(ERR_FILENAME_TOO_LONG, "the folder name " + where + " does not fit 8 characters");
            node.id = id;
            node.sortKey = id;
            return OK;
        }
        size_t dot = name.rfind('.');
        std::string base = dChars(name.substr(0, dot));
        // With no dot, rfind returns npos, substr above takes the whole name and the extension
        // stays empty.
        std::string ext = dot == std::string_view::npos ? "" : dChars(name.substr(dot + 1));
        if (base.empty() && ext.empty())
            return fail(ERR_INVALID_NAME, "the name " + where + " is empty");
        if (base.size() > 8 || ext.size() > 3)
            return fail(ERR_FILENAME_TOO_LONG, "the name " + where + " does not fit 8.3");
        node.id = base + "." + ext + ";1";
        node.sortKey = base + std::string(8 - base.size(), ' ') + ext;
        return OK;
    }

    // depth is 0 for the root's own children, so a folder at depth 7 is refused and folders nest
    // at most seven levels below the root; files are not checked for depth. The name check runs
    // first, so a bad name is reported before the depth.
    int addTree(size_t parent, const TreeNode& tree, const std::string& where, int depth)
    {
        for (const auto& child : tree.children) {
            std::string path = where + "/" + child.name;
            Node node;
            if (int rc = fileId(child.name, child.directory, node, path))
                return rc;
            if (child.directory && depth >= 7)
                return fail(ERR_PATH_TOO_LONG, path + " lies deeper than a CD folder tree may go");
            node.directory = child.directory;
            node.source = &child;
            node.size = child.size;
            node.modified = child.modified;
            // Directory records hold sizes in 32 bits, so larger files cannot be described.
            if (!child.directory && child.size > UINT32_MAX)
                return fail(ERR_IMAGE_TOO_SMALL, path + " is too large for a CD file");
            if (int rc = addChild(parent, std::move(node), path))
                return rc;
            // The folder just added by addChild is the last node, and its index becomes the parent
            // for the recursion.
            if (child.directory)
                if (int rc = addTree(nodes_.size() - 1, child, path, depth + 1))
                    return rc;
        }
        return OK;
    }

    // Inline files always go in the root folder and take the medium's creation time; the node
    // points at file.data, which writeFiles reads later.
    int addInline(const InlineFile& file)
    {
        Node node;
        if (int rc = fileId(file.name, false, node, file.name))
            return rc;
        node.data = &file.data;
        node.size = file.data.size();
        node.modified = m_.created;
        return addChild(0, std::move(node), file.name);
    }

    void sortChildren()
    {
        // Only child index lists are reordered; node indices stay fixed, and keys compare byte by
        // byte.
        for (auto& node : nodes_)
            std::sort(node.children.begin(), node.children.end(),
                      [&](size_t a, size_t b) { return nodes_[a].sortKey < nodes_[b].sortKey; });
    }

    // Starts after the 34-byte "." and ".." records. A record may not cross a sector boundary: at
    // offset 2030, a 46-byte record would end at 2076, so it moves to 2048 and ends at 2094. The
    // total is rounded up to whole sectors. writeDirectories must pack records by the same rule.
    uint32_t directoryBytes(const Node& dir) const
    {
        size_t offset = 2 * 34;  // "." and ".."
        for (size_t c : dir.children) {
            size_t length = recordLength(nodes_[c].id.size());
            if (offset % CD_SECTOR + length > CD_SECTOR)
                offset = (offset / CD_SECTOR + 1) * CD_SECTOR;
            offset += length;
        }
        return uint32_t((offset + CD_SECTOR - 1) / CD_SECTOR * CD_SECTOR);
    }

    // Rounds up; zero bytes take zero sectors.
    static uint32_t sectorsOf(uint64_t bytes) { return uint32_t((bytes + CD_SECTOR - 1) / CD_SECTOR); }

    void layOut()
    {
        // Folders in path table order: by level, parent and name.
        folders_.push_back(0);
        // Breadth-first walk over sorted children, so folders come by level and then by parent and
        // name, the order the path table needs; numbers start at 1 for the root.
        for (size_t i = 0; i < folders_.size(); ++i) {
            for (size_t c : nodes_[folders_[i]].children)
                if (nodes_[c].directory)
                    folders_.push_back(c);
        }
        for (size_t i = 0; i < folders_.size(); ++i)
            nodes_[folders_[i]].number = uint32_t(i + 1);
        pathTableBytes_ = 0;
        for (size_t f : folders_) {
            // The root's identifier is one zero byte; each entry is 8 bytes plus the identifier,
            // padded to even.
            size_t idLength = f == 0 ? 1 : nodes_[f].id.size();
            pathTableBytes_ += uint32_t(8 + idLength + idLength % 2);
        }

        // Sectors 0-15 are the system area and stay unwritten. Without boot media and with a small
        // path table: descriptor 16, terminator 17, L table 18, M table 19, root folder 20, then
        // the other folders and the files.
        uint32_t next = 16;
        pvdSector_ = next++;
        if (m_.boot != BootMedia::None)
            bootRecordSector_ = next++;
        terminatorSector_ = next++;
        lPathTable_ = next;
        next += sectorsOf(pathTableBytes_);
        mPathTable_ = next;
        next += sectorsOf(pathTableBytes_);
        for (size_t f : folders_) {
            nodes_[f].extent = next;
            nodes_[f].size = directoryBytes(nodes_[f]);
            next += sectorsOf(nodes_[f].size);
        }
        // Files in the order of the folder tree; empty files point at sector 0.
        std::vector<size_t> stack{0};
        while (!stack.empty()) {
            size_t dir = stack.back();
            stack.pop_back();
            for (size_t c : nodes_[dir].children) {
                Node& n = nodes_[c];
                if (n.directory)
                    continue;
                // Empty files take no sectors and record extent 0.
                n.extent = n.size ? next : 0;
                next += sectorsOf(n.size);
            }
            // Folders are pushed in reverse so the first by sort key is popped first, giving a
            // preorder walk in name order.
            for (auto it = nodes_[dir].children.rbegin(); it != nodes_[dir].children.rend(); ++it)
                if (nodes_[*it].directory)
                    stack.push_back(*it);
        }
        totalSectors_ = next;
    }

    void directoryRecord(uint8_t* out, const Node& n, std::string_view id) const
    {
        // The record is built in a zeroed scratch buffer, so unset fields such as the extended
        // attribute length and the pad byte stay zero; only length bytes reach the output.
        uint8_t p[256] = {};
        size_t length = recordLength(id.size());
        p[0] = uint8_t(length);
        both32(p + 2, n.extent);
        both32(p + 10, uint32_t(n.size));
        recordDate(p + 18, n.modified);
        p[25] = n.directory ? 0x02 : 0x00;
        // Volume sequence number 1, the only volume of the set.
        both16(p + 28, 1);
        p[32] = uint8_t(id.size());
        std::memcpy(p + 33, id.data(), std::min<size_t>(id.size(), sizeof p - 33));
        std::memcpy(out, p, length);
    }

    bool writeSector(uint32_t sector, const uint8_t* data, size_t bytes = CD_SECTOR)
    {
        // bytes may span several consecutive sectors, as for path tables, folders and inline
        // files.
        return device_.write(uint64_t(sector) * CD_SECTOR, data, bytes);
    }

    int writeDescriptors()
    {
        // Descriptor type 1, primary; fields sit at their fixed offsets, with the root record at
        // 156 and the readme's CD name as the abstract file identifier at 739.
        std::vector<uint8_t> d(CD_SECTOR, 0);
        d[0] = 1;
        std::memcpy(d.data() + 1, "CD001", 5);
        d[6] = 1;
        text(d.data() + 8, 32, "");
        text(d.data() + 40, 32, m_.volumeName);
        both32(d.data() + 80, totalSectors_);
        both16(d.data() + 120, 1);
        both16(d.data() + 124, 1);
        both16(d.data() + 128, CD_SECTOR);
        both32(d.data() + 132, pathTableBytes_);
        le32(d.data() + 140, lPathTable_);
        be32(d.data() + 148, mPathTable_);
        directoryRecord(d.data() + 156, nodes_[0], std::string_view("\0", 1));
        text(d.data() + 190, 128, "");
        text(d.data() + 318, 128, "");
        text(d.data() + 446, 128, "");
        text(d.data() + 574, 128, "VOLBAKE");
        text(d.data() + 702, 37, "");
        text(d.data() + 739, 37, m_.readme ? nodes_[readmeNode()].id : "");
        text(d.data() + 776, 37, "");
        volumeDate(d.data() + 813, m_.created);
        volumeDate(d.data() + 830, m_.created);
        // Expiration and effective dates are left unset: sixteen '0' digits with a zero offset
        // byte, which stays zero from the fill.
        std::memset(d.data() + 847, '0', 16);
        std::memset(d.data() + 864, '0', 16);
        d[881] = 1;
        if (!writeSector(pvdSector_, d.data()))
            return fail(ERR_WRITE_PRIMARY_DESCRIPTOR, "cannot write the primary volume descriptor");

        if (m_.boot != BootMedia::None) {
            // Boot record: type byte 0 from the fill, the El Torito system identifier, and the
            // catalog's sector at 71.
            std::fill(d.begin(), d.end(), 0);
            std::memcpy(d.data() + 1, "CD001", 5);
            d[6] = 1;
            const char system[] = "EL TORITO SPECIFICATION";
            std::memcpy(d.data() + 7, system, sizeof system - 1);
            le32(d.data() + 71, nodes_[catalog_].extent);
            if (!writeSector(bootRecordSector_, d.data()))
                return fail(ERR_WRITE_BOOT_DESCRIPTOR, "cannot write the boot volume descriptor");
        }

        std::fill(d.begin(), d.end(), 0);
        // Type 255 ends the descriptor set.
        d[0] = 255;
        std::memcpy(d.data() + 1, "CD001", 5);
        d[6] = 1;
        if (!writeSector(terminatorSector_, d.data()))
            return fail(ERR_WRITE_TERMINATOR, "cannot write the set terminator descriptor");
        return OK;
    }

    size_t readmeNode() const
    {
        // The readme node is found by pointer to the readme's bytes; 0 is returned if none
        // matches, and the function is only called when a readme exists.
        for (size_t c : nodes_[0].children)
            if (nodes_[c].data == &m_.readme->data)
                return c;
        return 0;
    }

    int writePathTables()
    {
        // Two tables with the same entries: L stores extent and parent number little-endian, M
        // big-endian. Both are padded to whole sectors with zeros.
        std::vector<uint8_t> l(size_t(sectorsOf(pathTableBytes_)) * CD_SECTOR, 0), m(l.size(), 0);
        size_t at = 0;
        for (size_t f : folders_) {
            const Node& n = nodes_[f];
            std::string id = f == 0 ? std::string(1, '\0') : n.id;
            // The root names itself as parent, number 1; parent numbers are cut to 16 bits.
            uint16_t parent = uint16_t(f == 0 ? 1 : nodes_[n.parent].number);
            for (uint8_t* p : {l.data() + at, m.data() + at}) {
                p[0] = uint8_t(id.size());
                std::memcpy(p + 8, id.data(), id.size());
            }
            le32(l.data() + at + 2, n.extent);
            be32(m.data() + at + 2, n.extent);
            l[at + 6] = uint8_t(parent);
            l[at + 7] = uint8_t(parent >> 8);
            m[at + 6] = uint8_t(parent >> 8);
            m[at + 7] = uint8_t(parent);
            at += 8 + id.size() + id.size() % 2;
        }
        if (!writeSector(lPathTable_, l.data(), l.size()) || !writeSector(mPathTable_, m.data(), m.size()))
            return fail(ERR_WRITE_PATH_TABLE, "cannot write the path tables");
        return OK;
    }

    int writeDirectories()
    {
        for (size_t f : folders_) {
            const Node& dir = nodes_[f];
            std::vector<uint8_t> bytes(dir.size, 0);
            directoryRecord(bytes.data(), dir, std::string_view("\0", 1));
            // "." describes the folder and ".." its parent; for the root both describe the root.
            directoryRecord(bytes.data() + 34, nodes_[f == 0 ? 0 : dir.parent], std::string_view("\1", 1));
            size_t offset = 68;
            for (size_t c : dir.children) {
                size_t length = recordLength(nodes_[c].id.size());
                // Same boundary rule as directoryBytes, so every record lands inside dir.size.
                if (offset % CD_SECTOR + length > CD_SECTOR)
                    offset = (offset / CD_SECTOR + 1) * CD_SECTOR;
                directoryRecord(bytes.data() + offset, nodes_[c], nodes_[c].id);
                offset += length;
            }
            if (!writeSector(dir.extent, bytes.data(), bytes.size()))
                return fail(ERR_WRITE_ISO_DIRECTORY, "cannot write a CD folder");
        }
        return OK;
    }

    int writeCatalog()
    {
        if (m_.boot == BootMedia::None)
            return OK;
        std::vector<uint8_t> c(CD_SECTOR, 0);
        // Validation entry: platform byte 1 stays 0 for 80x86, and 55 AA are the key bytes.
        c[0] = 0x01;  // validation entry, 80x86 platform
        c[30] = 0x55;
        c[31] = 0xAA;
        uint16_t sum = 0;
        // The checksum word at 28 is still zero while summing, so its negation makes the sixteen
        // 16-bit words sum to zero: words 0x0001 and 0xAA55 give 0xAA56, check 0x55AA, total
        // 0x10000, that is 0.
        for (int i = 0; i < 32; i += 2)
            sum = uint16_t(sum + (c[i] | c[i + 1] << 8));
        uint16_t check = uint16_t(-sum);
        c[28] = uint8_t(check);
        c[29] = uint8_t(check >> 8);
        uint8_t* e = c.data() + 32;  // initial entry
        // Initial entry: 0x88 marks it bootable; load segment bytes stay 0.
        e[0] = 0x88;
        const Node& image = nodes_[bootNode_];
        uint32_t loadSectors;
        if (m_.boot == BootMedia::Floppy) {
            e[1] = 0x02;  // 1.44 MB diskette
            loadSectors = 1;
        } else {
            e[1] = 0x00;
            // Counts 512-byte virtual sectors: a 4096-byte image loads 8. loadBootImage limits
            // file images to 0xFFFF of them so the 16-bit field holds the count.
            loadSectors = uint32_t((image.size + 511) / 512);
        }
        e[6] = uint8_t(loadSectors);
        e[7] = uint8_t(loadSectors >> 8);
        le32(e + 8, image.extent);
        if (!writeSector(nodes_[catalog_].extent, c.data()))
            return fail(ERR_WRITE_BOOT_CATALOG, "cannot write the boot catalog");
        return OK;
    }

    int writeFiles()
    {
        std::vector<uint8_t> buffer;
        // Walks nodes_ in index order, not layout order; each node has its own extent, so the
        // order of writes does not matter.
        for (size_t i = 1; i < nodes_.size(); ++i) {
            const Node& n = nodes_[i];
            if (n.directory || i == catalog_ || n.size == 0)
                continue;
            if (n.data) {
                bool readme = m_.readme && n.data == &m_.readme->data;
                if (!writeSector(n.extent, n.data->data(), n.data->size()))
                    return fail(readme ? ERR_WRITE_README : ERR_WRITE_FILE, "cannot write " + n.id);
                continue;
            }
            std::ifstream in(n.source->source, std::ios::binary);
            if (!in)
                return fail(ERR_OPEN_INSERT_FILE, "cannot open " + utf8(n.source->source));
            // Tree files are copied in 1 MiB pieces; n.size is the size seen when the tree was
            // scanned.
            constexpr size_t CHUNK = 1 << 20;
            uint64_t done = 0;
            while (done < n.size) {
                size_t part = size_t(std::min<uint64_t>(CHUNK, n.size - done));
                buffer.resize(part);
                in.read(reinterpret_cast<char*>(buffer.data()), std::streamsize(part));
                // A short read at end of file means the file lost bytes since the scan; any other
                // short read is a read error.
                if (size_t(in.gcount()) != part) {
                    if (in.eof())
                        return fail(ERR_INSERT_SIZE_MISMATCH, utf8(n.source->source) + " shrank while it was copied");
                    return fail(ERR_READ_INSERT_FILE, "cannot read " + utf8(n.source->source));
                }
                if (!device_.write(uint64_t(n.extent) * CD_SECTOR + done, buffer.data(), part))
                    return fail(ERR_WRITE_FILE, "cannot write " + n.id + " to the image");
                done += part;
            }
            // Any byte left after n.size bytes means the file grew since the scan.
            if (in.peek() != std::ifstream::traits_type::eof())
                return fail(ERR_INSERT_SIZE_MISMATCH, utf8(n.source->source) + " grew while it was copied");
        }
        return OK;
    }

    const IsoMedium& m_;
    fat::BlockDevice& device_;
    std::vector<Node> nodes_;
    std::vector<size_t> folders_;
    size_t catalog_ = 0, bootNode_ = 0;
    uint32_t pathTableBytes_ = 0;
    uint32_t pvdSector_ = 0, bootRecordSector_ = 0, terminatorSector_ = 0;
    uint32_t lPathTable_ = 0, mPathTable_ = 0, totalSectors_ = 0;
};

// Returns -1 if the file cannot be opened, -2 if the stream went bad while reading, 0 otherwise;
// callers compare the length read with the size they expect.
int readWholeFile(const fs::path& path, std::vector<uint8_t>& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return -1;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.bad() ? -2 : 0;
}

// Only the first key named Readme, in any case, counts; no key means no readme, but an empty value
// is an error. The size is checked before reading, and the host file name is used, so it must fit
// 8.3 when fileId converts it.
int loadReadme(const Section& section, const fs::path& package, IsoMedium& m)
{
    bool present = false;
    std::string value;
    for (auto& [key, v] : section.keys)
        if (equalsNoCase(key, "Readme")) {
            present = true;
            value = v;
            break;
        }
    if (!present)
        return OK;
    if (value.empty())
        return fail(ERR_README_NAME_EMPTY, "the Readme key names no file");
    fs::path path;
    if (!packagePath(package, value, path))
        return fail(ERR_OPEN_README, "the readme path " + value + " leaves the package folder");
    std::error_code ec;
    if (!fs::exists(path, ec))
        return fail(ERR_OPEN_README, "cannot open the readme " + utf8(path));
    uint64_t size = fs::file_size(path, ec);
    if (ec)
        return fail(ERR_STAT_README, "cannot read the size of the readme " + utf8(path));
    if (size > MAX_README_BYTES)
        return fail(ERR_README_TOO_LONG, "the readme is longer than " + std::to_string(MAX_README_BYTES) + " bytes");
    InlineFile readme;
    readme.name = utf8(path.filename());
    int rc = readWholeFile(path, readme.data);
    if (rc == -1)
        return fail(ERR_OPEN_README, "cannot open the readme " + utf8(path));
    if (rc != 0 || readme.data.size() != size)
        return fail(ERR_READ_README, "cannot read the readme " + utf8(path));
    m.readme = std::move(readme);
    return OK;
}

int loadBootImage(const Section& section, const fs::path& package, const Request& request, IsoMedium& m)
{
    // Without BootMedia, the image boots as a diskette when BootSection or BootImage is given, and
    // does not boot otherwise.
    auto media = section.get("BootMedia");
    auto bootSection = section.get("BootSection");
    auto bootImage = section.get("BootImage");
    if (!media)
        m.boot = bootSection || bootImage ? BootMedia::Floppy : BootMedia::None;
    else if (equalsNoCase(*media, "FLOPPY"))
        m.boot = BootMedia::Floppy;
    else if (equalsNoCase(*media, "NOEMUL"))
        m.boot = BootMedia::NoEmulation;
    else if (equalsNoCase(*media, "NONE"))
        m.boot = BootMedia::None;
    else
        return fail(ERR_BOOT_MEDIA_TYPE, "BootMedia " + *media + " is not FLOPPY, NOEMUL or NONE");
    if (m.boot == BootMedia::None)
        return OK;

    // BootSection is used only for diskette boot; the named section is built into memory as a
    // whole FAT diskette and placed as BOOT.IMG.
    if (m.boot == BootMedia::Floppy && bootSection) {
        // A diskette built from another section of the configuration.
        Section diskette;
        if (readSection(request.config, *bootSection, diskette) != ConfigStatus::Ok)
            return fail(ERR_INVALID_DISK_TYPE, "no section [" + *bootSection + "] for the boot diskette");
        if (mediumKind(diskette) != MediumKind::Diskette)
            return fail(ERR_BOOT_MEDIA_TYPE, "the section [" + *bootSection + "] is no diskette");
        FatMedium floppy;
        if (int rc = loadFatMedium(diskette, package, MediumKind::Diskette, request, floppy))
            return rc;
        fat::MemoryDevice memory;
        if (int rc = buildFatImage(floppy, memory))
            return rc;
        m.bootImage = {"BOOT.IMG", std::move(memory.bytes())};
        return OK;
    }
    if (!bootImage)
        return fail(ERR_BOOT_MEDIA_TYPE, "the boot media needs BootSection or BootImage");
    fs::path path;
    if (!packagePath(package, *bootImage, path))
        return fail(ERR_STAT_BOOT_IMAGE, "the boot image path " + *bootImage + " leaves the package folder");
    std::error_code ec;
    uint64_t size = fs::file_size(path, ec);
    if (ec)
        return fail(ERR_STAT_BOOT_IMAGE, "cannot find the boot image " + utf8(path));
    // Diskette emulation needs exactly DISKETTE_BYTES. No emulation needs a non-empty image of
    // whole CD sectors, at most 0xFFFF 512-byte sectors, so 2048 bytes give a load count of 4.
    if (m.boot == BootMedia::Floppy && size != DISKETTE_BYTES)
        return fail(ERR_BOOT_MEDIA_TYPE, "the boot image " + utf8(path) + " is not a 1.44 MB diskette");
    if (m.boot == BootMedia::NoEmulation && (size == 0 || size % CD_SECTOR || size / 512 > 0xFFFF))
        return fail(ERR_BOOT_IMAGE_SIZE, "the boot image " + utf8(path) + " is not a whole number of CD sectors");
    m.bootImage.name = utf8(path.filename());
    if (readWholeFile(path, m.bootImage.data) != 0 || m.bootImage.data.size() != size)
        return fail(ERR_STAT_BOOT_IMAGE, "cannot read the boot image " + utf8(path));
    return OK;
}

}  // namespace

int loadIsoMedium(const Section& section, const fs::path& package, const Request& request, IsoMedium& m)
{
    // The medium is reset so no values from an earlier load remain.
    m = IsoMedium{};
    auto root = section.get("Root");
    fs::path folder;
    if (!root)
        return fail(ERR_NO_ROOT_FILES, "the section [" + section.name + "] names no Root folder");
    if (!packagePath(package, *root, folder))
        return fail(ERR_NO_ROOT_FILES, "the Root folder " + *root + " leaves the package folder");
    if (int rc = scanTree(folder, m.root))
        return rc;
    // The requested name is cut to 32 bytes, then converted; an empty result becomes "CDROM".
    m.volumeName = dChars(request.volumeName.substr(0, 32));
    if (m.volumeName.empty())
        m.volumeName = "CDROM";
    // The volume's dates: now, or SOURCE_DATE_EPOCH for reproducible images.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    m.created = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    uint64_t fixed = 0;
    // SOURCE_DATE_EPOCH, when it parses as a number, replaces the current time and is capped at
    // INT32_MAX seconds.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && parseNumber(epoch, fixed))
        m.created = int64_t(std::min<uint64_t>(fixed, INT32_MAX));
    if (int rc = loadReadme(section, package, m))
        return rc;
    return loadBootImage(section, package, request, m);
}

// Each call uses a new IsoWriter; m must stay alive and unchanged until it returns.
int buildIsoImage(const IsoMedium& m, fat::BlockDevice& device)
{
    return IsoWriter(m, device).run();
}

}  // namespace volbake
