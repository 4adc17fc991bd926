// sysgraft: reads and writes files on the diagnostic utility partition of a disk.
// See README.md for the command line and the setting that names the disk.

#include "Tool.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

namespace {

std::string utf8(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? size_t(n) : 1, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
    s.resize(std::strlen(s.c_str()));
    return s;
}

}  // namespace

int wmain(int argc, wchar_t** wargv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(utf8(wargv[i]));
    wchar_t module[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, module, DWORD(std::size(module)));
    sysgraft::ToolContext context;
    if (n > 0 && n < std::size(module))
        context.toolFolder = std::filesystem::path(module).parent_path();
    std::string disk, logAll;
    if (const wchar_t* v = _wgetenv(L"SYSGRAFT_DISK")) {
        disk = utf8(v);
        context.diskVariable = disk.c_str();
    }
    if (const wchar_t* v = _wgetenv(L"LOGALL")) {
        logAll = utf8(v);
        context.logAllVariable = logAll.c_str();
    }
    return sysgraft::runTool(args, context);
}
#else
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    sysgraft::ToolContext context;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    context.toolFolder = ec ? std::filesystem::path(".") : self.parent_path();
    context.diskVariable = std::getenv("SYSGRAFT_DISK");
    context.logAllVariable = std::getenv("LOGALL");
    // Exit statuses here keep only 8 bits; the log's last line holds the whole code.
    return sysgraft::runTool(args, context);
}
#endif
