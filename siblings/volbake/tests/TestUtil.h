// Helpers of the image tool tests: running commands, temporary folders, files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testutil {

struct CommandResult {
    int code = -1;       // exit code, -1 when it did not end normally
    std::string output;  // standard output and error together
};

// Runs a shell command line.
CommandResult run(const std::string& command);
// Quotes a word for the shell.
std::string quote(const std::string& word);

std::vector<uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& data);

// A fresh folder, removed with everything in it at the end of its scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace testutil
