/*
 * Shell commands, file reading and writing, and self-deleting temporary folders for the image tool
 * tests. Commands run through popen and capture both output streams; words meant for the shell go
 * through quote first. Each TempDir gets a folder of its own, and its destructor deletes that
 * folder.
 */
#include "TestUtil.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testutil {

CommandResult run(const std::string& command)
{
    CommandResult result;
    // Adding 2>&1 sends the command's error text into the same pipe, so output holds both streams.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    int status = pclose(pipe);
    // A command ended by a signal has no exit status, so it reports -1.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quote(const std::string& word)
{
    std::string q = "'";
    for (char c : word)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& data)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

TempDir::TempDir()
{
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart, and the shared counter keeps folders
    // within one process apart.
    path_ = fs::temp_directory_path() /
            ("volbake-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // Clears any folder of the same name left by an earlier process that had this id.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

}  // namespace testutil
