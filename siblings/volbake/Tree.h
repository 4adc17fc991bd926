// The files that go onto a medium: a folder of the package read into a tree,
// with the package-relative path checks every configured path goes through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace volbake {

// Resolves a path named in the configuration against the package folder.
// False for an absolute path or one that climbs out with "..". Both '/'
// and '\' separate components.
bool packagePath(const std::filesystem::path& package, std::string_view value, std::filesystem::path& out);

struct TreeNode {
    std::string name;                // the name in the source folder
    std::filesystem::path source;
    bool directory = false;
    uint64_t size = 0;
    int64_t modified = 0;            // seconds since 1970, UTC
    std::vector<TreeNode> children;  // sorted by name
};

// Reads a folder into a tree. Returns 0 or an exit code: no folder or an
// empty one, a listing failure.
int scanTree(const std::filesystem::path& folder, TreeNode& root);

// Moves the named entries of the tree's top level to its front, in the
// order given. Returns 0 or the exit code of a missing entry.
int orderFirst(TreeNode& root, const std::vector<std::string>& names);

// A path as UTF-8 text, for names and messages.
std::string utf8(const std::filesystem::path& path);

// Modification time of a file as seconds since 1970 (UTC).
bool modifiedTime(const std::filesystem::path& path, int64_t& seconds);

}  // namespace volbake
