/*
 * Handles the two kinds of path and the wildcard match. split breaks text on either separator,
 * parsePartitionPath builds the component list of a partition path and refuses anything that could
 * lead off the partition, and isRefusedHostPath screens hard-disk paths for device names and
 * namespace prefixes. glob does the case-insensitive DOS match with '*' and '?', and
 * matchesPattern adds the rule that "X.*" also matches a name without an extension. hostLeaf and
 * hostFolder split a hard-disk path into its last part and the folder holding it.
 */
#include "Paths.h"

#include <cctype>

namespace sysgraft {

namespace {

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

char upper(char c)
{
    return char(std::toupper(static_cast<unsigned char>(c)));
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// Leading, doubled and trailing separators yield no empty parts: "\A\\B\" gives "A" and "B".
std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text[i])) {
            if (i > start)
                parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// On a mismatch the last '*' takes one more character and matching resumes after it. For "*.EXE"
// against "A.B.EXE", the star grows until it holds "A.B" and the rest matches.
bool glob(std::string_view p, std::string_view n)
{
    size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        // '?' consumes exactly one character, so "A?" does not match "A".
        if (pi < p.size() && (p[pi] == '?' || upper(p[pi]) == upper(n[ni]))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (starP != std::string_view::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match nothing.
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

}  // namespace

std::string PartitionPath::text() const
{
    std::string t;
    for (auto& part : parts)
        t += "\\" + part;
    // The root renders as a single backslash.
    return t.empty() ? "\\" : t;
}

PartitionPath PartitionPath::parent() const
{
    PartitionPath p;
    // The parent of the root is the root itself.
    if (!parts.empty())
        p.parts.assign(parts.begin(), parts.end() - 1);
    return p;
}

PartitionPath PartitionPath::child(const std::string& name) const
{
    PartitionPath p;
    p.parts = parts;
    p.parts.push_back(name);
    return p;
}

bool isDeviceName(std::string_view component)
{
    // The extension and trailing spaces are dropped first, so "nul.txt" and "CON " both count as
    // devices.
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    static const char* const fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* name : fixed)
        if (equalsNoCase(base, name))
            return true;
    // COM and LPT followed by any single digit are counted, including COM0 and LPT0.
    if (base.size() == 4 && (equalsNoCase(base.substr(0, 3), "COM") || equalsNoCase(base.substr(0, 3), "LPT")) &&
        base[3] >= '0' && base[3] <= '9')
        return true;
    return false;
}

bool parsePartitionPath(std::string_view text, PartitionPath& path)
{
    path = PartitionPath{};
    // The "SYS:" prefix is removed once, in any case; any other ':' left afterwards refuses the
    // path.
    if (text.size() >= 4 && equalsNoCase(text.substr(0, 4), "SYS:"))
        text.remove_prefix(4);
    if (text.find(':') != std::string_view::npos)
        return false;  // a drive letter or a stream name: not on the partition
    if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1]))
        return false;  // "\\server\share", "\\.\device"
    for (std::string_view part : split(text)) {
        // A component made only of dots is refused, which covers "." and "..".
        if (part.find_first_not_of('.') == std::string_view::npos)
            return false;  // ".", "..", "..."
        if (isDeviceName(part))
            return false;
        for (char c : part)
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
        path.parts.emplace_back(part);
    }
    // Set only when there is at least one component, so "\" and "SYS:\" are the root without the
    // flag; empty text also gives the root.
    path.trailingSeparator = !text.empty() && isSeparator(text.back()) && !path.parts.empty();
    return true;
}

bool isRefusedHostPath(std::string_view text)
{
    if (text.empty())
        return true;
    // Refuses the "\\.\" and "\\?\" prefixes with either separator in each position.
    if (text.size() >= 4 && isSeparator(text[0]) && isSeparator(text[1]) && (text[2] == '.' || text[2] == '?') &&
        isSeparator(text[3]))
        return true;
    for (std::string_view part : split(text)) {
        if (part.size() == 2 && part[1] == ':')
            continue;  // "C:"
        if (isDeviceName(part))
            return true;
    }
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            return true;
    return false;
}

std::filesystem::path hostPath(std::string_view text)
{
    std::string s(text);
#ifndef _WIN32
    // Off Windows only '/' separates, so backslashes are turned into slashes.
    for (char& c : s)
        if (c == '\\')
            c = '/';
#endif
    // The bytes are taken as UTF-8.
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

bool hasWildcards(std::string_view name)
{
    return name.find_first_of("*?") != std::string_view::npos;
}

bool matchesPattern(std::string_view pattern, std::string_view name)
{
    if (glob(pattern, name))
        return true;
    // The fallback applies only to names without a dot: "READ*.*" matches "README" through
    // glob("READ*", "README").
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return glob(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

std::string hostLeaf(std::string_view text)
{
    size_t at = text.find_last_of("\\/");
    std::string_view leaf = at == std::string_view::npos ? text : text.substr(at + 1);
    // A drive prefix without a separator is dropped: "C:name" gives "name", and "C:\DIR\F.TXT"
    // gives "F.TXT".
    if (at == std::string_view::npos && leaf.size() >= 2 && leaf[1] == ':')
        leaf.remove_prefix(2);  // "C:name"
    return std::string(leaf);
}

std::string hostFolder(std::string_view text)
{
    size_t at = text.find_last_of("\\/");
    if (at == std::string_view::npos)
        return text.size() >= 2 && text[1] == ':' ? std::string(text.substr(0, 2)) : ".";
    // A root separator is kept, so "\F" gives "\" and "C:\F" gives "C:\" instead of an empty
    // folder or the bare "C:".
    if (at == 0 || (at == 2 && text[1] == ':'))
        return std::string(text.substr(0, at + 1));  // "\" or "C:\"
    return std::string(text.substr(0, at));
}

}  // namespace sysgraft
