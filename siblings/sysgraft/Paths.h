// The two kinds of path the tool is given: paths on the diagnostic partition, which must stay
// inside it, and paths on the hard disk, which must name files rather than devices. Also the
// DOS wildcard match used by the copies and deletions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sysgraft {

// A path on the partition as its components from the root. The "SYS:" prefix and a leading
// separator are optional: every partition path starts at the partition's root.
struct PartitionPath {
    std::vector<std::string> parts;
    bool trailingSeparator = false;  // "\DIAGS\" names a folder

    bool isRoot() const { return parts.empty(); }
    std::string text() const;           // "\DIAGS\FILE.EXE"
    PartitionPath parent() const;
    PartitionPath child(const std::string& name) const;
};

// Splits a partition path. Refuses (false) what could lead off the partition or onto another
// device: "." and ".." components, a drive letter or any other ':' after the prefix, a
// "\\" network or device namespace prefix, and device names such as CON or LPT1.
bool parsePartitionPath(std::string_view text, PartitionPath& path);

// True for the names the system reserves for devices (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// CONIN$, CONOUT$), with or without an extension, in any case.
bool isDeviceName(std::string_view component);

// A hard-disk path is refused when it is empty, uses the "\\.\" or "\\?\" device namespaces or
// names a device in any of its components.
bool isRefusedHostPath(std::string_view text);
// The hard-disk path as a path of this system ('\' separators become '/' off Windows).
std::filesystem::path hostPath(std::string_view text);

bool hasWildcards(std::string_view name);
// DOS-style match without regard to case: '*' any run, '?' one character; "X.*" also matches
// "X" without an extension, so "*.*" matches every name.
bool matchesPattern(std::string_view pattern, std::string_view name);

// The last component of a hard-disk path, and everything before it ("." when nothing).
std::string hostLeaf(std::string_view text);
std::string hostFolder(std::string_view text);

}  // namespace sysgraft
