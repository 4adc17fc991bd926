/*
 * Runs one sysgraft command line. It takes the /TDE and -VERBOSE switches out of the arguments,
 * logs the full line and checks the command that remains. It then opens the partition named by the
 * disk setting, runs the command on its volume and closes the partition again. Each return goes
 * through finish, so the log's last line is the exit code and its text. Log holds the log file
 * and, only with -VERBOSE, the console. Command output reaches it through the callback given to
 * runCommand.
 */
#include "Tool.h"

#include "Commands.h"
#include "Disk.h"
#include "ErrorCodes.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <new>

namespace sysgraft {

namespace {

const char USAGE[] =
    "usage: sysgraft /TDE COMMAND [ARGUMENT [ARGUMENT]] [-VERBOSE]\n"
    "  COPYHD2SYS source [destination]   copy from the hard disk to the partition\n"
    "  COPYSYS2HD source [destination]   copy from the partition to the hard disk\n"
    "  IFEXISTS SYS:path                 exit code 0 when present, 1 when absent\n"
    "  DEL path                          delete a file or an empty folder\n"
    "  MD path                           make a folder\n"
    "The disk image that holds the partition: SYSGRAFT_DISK, or Disk= in sysgraft.ini.\n";

// Matches a switch written with '/' or '-', in any case, against `name`, which must be upper case.
// "-verbose" matches "VERBOSE"; "/TDEX" does not.
bool isSwitch(const std::string& arg, const char* name)
{
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-'))
        return false;
    std::string word = arg.substr(1);
    if (word.size() != std::strlen(name))
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(word[i])) != name[i])
            return false;
    return true;
}

// An unset variable gives no match, so a LOGALL that is not set keeps the log on. "nul" in any
// case counts.
bool isNul(const char* value)
{
    if (!value)
        return false;
    std::string v(value);
    for (char& c : v)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return v == "NUL";
}

class Log {
public:
    // The console is kept only with -VERBOSE. The log file is truncated at each run; if it cannot
    // be opened, line writes to the console alone.
    Log(const ToolContext& context, bool verbose) : console_(verbose ? context.console : nullptr)
    {
        if (!isNul(context.logAllVariable))
            file_.open(context.logFolder / "sysgraft.log", std::ios::trunc);
    }
    void line(const std::string& text)
    {
        // The file gets CRLF line ends, the console plain LF.
        if (file_)
            file_ << text << "\r\n";
        if (console_)
            std::fprintf(console_, "%s\n", text.c_str());
    }

private:
    std::ofstream file_;
    std::FILE* console_;
};

// The final line carries the whole exit code, because a process exit status may keep only its low
// bits.
int finish(Log& log, int code)
{
    log.line("sysgraft: exit code " + std::to_string(code) + " (" + exitCodeText(code) + ")");
    return code;
}

}  // namespace

int runTool(const std::vector<std::string>& args, const ToolContext& context)
{
    bool tde = false, verbose = false;
    std::vector<std::string> command;
    // Switches are recognised anywhere on the line and dropped, so the command and its arguments
    // keep their order without them.
    for (const std::string& arg : args) {
        if (isSwitch(arg, "TDE"))
            tde = true;
        else if (isSwitch(arg, "VERBOSE"))
            verbose = true;
        else
            command.push_back(arg);
    }
    Log log(context, verbose);
    std::string line = "sysgraft";
    // The logged line echoes every argument, switches included.
    for (const std::string& arg : args)
        line += " " + arg;
    log.line(line);

    std::string reason;
    // Without /TDE the command is not checked at all, and the reason is replaced.
    int rc = tde ? checkCommand(command, reason) : ERR_COMMAND_LINE;
    if (!tde)
        reason = "the switch /TDE is missing";
    if (rc != OK) {
        log.line("sysgraft: " + reason);
        // Command-line errors always reach the console with the usage text, with or without
        // -VERBOSE.
        std::fprintf(context.console, "sysgraft: %s\n%s", reason.c_str(), USAGE);
        return finish(log, rc);
    }

    try {
        DiskSetting setting = readDiskSetting(context.toolFolder, context.diskVariable);
        Partition partition;
        std::string detail;
        if (int open = partition.open(setting, detail); open != OK) {
            log.line("sysgraft: " + detail);
            // With -VERBOSE the log line has already gone to the console, so the detail is printed
            // only once.
            if (!verbose)
                std::fprintf(context.console, "sysgraft: %s\n", detail.c_str());
            return finish(log, open);
        }
        rc = runCommand(partition.volume(), command, [&](const std::string& text) { log.line(text); });
        // A failing close turns only a successful run into ERR_WRITE; an earlier command error
        // keeps its code.
        if (!partition.close() && rc == OK) {
            log.line("sysgraft: cannot write the disk image");
            rc = ERR_WRITE;
        }
    } catch (const std::bad_alloc&) {
        log.line("sysgraft: out of memory");
        rc = ERR_READ;
    } catch (const std::exception& e) {
        log.line(std::string("sysgraft: ") + e.what());
        rc = ERR_LOCAL_WRITE;
    }
    return finish(log, rc);
}

}  // namespace sysgraft
