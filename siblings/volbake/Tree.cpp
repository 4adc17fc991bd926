/*
 * Reads a package folder into a TreeNode tree and checks configured paths. scanTree resets the
 * root and calls scanFolder, which lists one folder, fills each subfolder's subtree before
 * appending it, and then sorts the children. orderFirst can afterwards pull named top-level
 * entries forward. An error stops the scan with an exit code and leaves a partly filled tree.
 */
#include "Tree.h"

#include "Config.h"
#include "ExitCode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace fs = std::filesystem;

namespace volbake {

bool packagePath(const fs::path& package, std::string_view value, fs::path& out)
{
    std::string text(value);
    // Backslashes become slashes first, so both separators split components before the checks
    // below.
    std::replace(text.begin(), text.end(), '\\', '/');
    fs::path relative(text);
    if (text.empty() || relative.has_root_name() || relative.has_root_directory())
        return false;
    // Any .. component fails, as in boot\..\x; a . component is kept.
    for (const auto& part : relative)
        if (part == "..")
            return false;
    out = package / relative;
    return true;
}

bool modifiedTime(const fs::path& path, int64_t& seconds)
{
    std::error_code ec;
    auto stamp = fs::last_write_time(path, ec);
    if (ec)
        return false;
    // The epoch of file_clock is unspecified, so the stamp goes through system_clock, whose epoch
    // is 1970 UTC.
    auto system = std::chrono::file_clock::to_sys(stamp);
    seconds = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
    return true;
}

std::string utf8(const fs::path& path)
{
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

namespace {

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return s;
}

int scanFolder(const fs::path& folder, TreeNode& node, int depth)
{
    // The root is listed at depth 0, so 32 levels of subfolders are read and a 33rd fails. Because
    // is_directory follows links, this also ends a link that loops back to a parent.
    if (depth > 32) {
        std::fprintf(stderr, "volbake: folders nested too deep under %s\n", utf8(folder).c_str());
        return ERR_PATH_TOO_LONG;
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) {
        std::fprintf(stderr, "volbake: cannot list %s: %s\n", utf8(folder).c_str(), ec.message().c_str());
        return ERR_FIND_FILE;
    }
    for (; it != end; it.increment(ec)) {
        if (ec)
            break;
        TreeNode child;
        child.source = it->path();
        child.name = utf8(child.source.filename());
        child.directory = it->is_directory(ec);
        if (!ec && !child.directory) {
            if (!it->is_regular_file(ec))
                continue;  // sockets, devices and the like are no payload
            child.size = it->file_size(ec);
        }
        if (ec || !modifiedTime(child.source, child.modified)) {
            std::fprintf(stderr, "volbake: cannot read the attributes of %s\n", utf8(child.source).c_str());
            return ERR_FIND_FILE;
        }
        if (child.directory)
            if (int rc = scanFolder(child.source, child, depth + 1))
                return rc;
        node.children.push_back(std::move(child));
    }
    if (ec) {
        std::fprintf(stderr, "volbake: listing %s failed: %s\n", utf8(folder).c_str(), ec.message().c_str());
        return ERR_FIND_NEXT;
    }
    // ASCII case-insensitive order, so b.txt sorts before C.TXT.
    std::sort(node.children.begin(), node.children.end(),
              [](const TreeNode& a, const TreeNode& b) { return upper(a.name) < upper(b.name); });
    return OK;
}

}  // namespace

int scanTree(const fs::path& folder, TreeNode& root)
{
    root = TreeNode{};
    root.directory = true;
    root.source = folder;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "volbake: no folder %s\n", utf8(folder).c_str());
        return ERR_NO_ROOT_FILES;
    }
    // A failure here is ignored and leaves the root time at 0 from the reset above.
    modifiedTime(folder, root.modified);
    if (int rc = scanFolder(folder, root, 0))
        return rc;
    // Skipped special files do not count, so a folder holding only those is empty here too.
    if (root.children.empty()) {
        std::fprintf(stderr, "volbake: the folder %s is empty\n", utf8(folder).c_str());
        return ERR_NO_ROOT_FILES;
    }
    return OK;
}

int orderFirst(TreeNode& root, const std::vector<std::string>& names)
{
    // place ends the ordered prefix; searching only past it makes a name given twice fail as
    // missing.
    auto place = root.children.begin();
    for (const auto& name : names) {
        auto it = std::find_if(place, root.children.end(),
                               [&](const TreeNode& n) { return equalsNoCase(n.name, name); });
        if (it == root.children.end()) {
            std::fprintf(stderr, "volbake: %s is not in the root folder\n", name.c_str());
            return ERR_ORDERED_FILE_MISSING;
        }
        // rotate moves the match to place and shifts the skipped entries down by one, keeping
        // their sorted order: [A,B,C,D] with names C, A gives [C,A,B,D].
        std::rotate(place, it, it + 1);
        ++place;
    }
    return OK;
}

}  // namespace volbake
