// The partition tool's command line, log and exit code, apart from the process around them so
// that it can be run in-process.
//
//   sysgraft /TDE COMMAND [ARGUMENT [ARGUMENT]] [-VERBOSE]
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace sysgraft {

struct ToolContext {
    std::filesystem::path toolFolder;  // where sysgraft.ini is looked for
    const char* diskVariable = nullptr;   // value of SYSGRAFT_DISK, if set
    const char* logAllVariable = nullptr; // value of LOGALL, if set: "NUL" means no log
    std::filesystem::path logFolder = "."; // sysgraft.log is written here
    std::FILE* console = stdout;          // -VERBOSE report and error lines
};

// Runs one command line (arguments without the program name); returns the exit code.
int runTool(const std::vector<std::string>& args, const ToolContext& context);

}  // namespace sysgraft
