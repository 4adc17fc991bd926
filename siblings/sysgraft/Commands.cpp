/*
 * Parses and runs the partition tool's commands against an opened FAT volume. checkCommand vets
 * the verb and argument count, and runCommand hands the command to a per-call Runner that holds
 * the volume and the reporter. Each Runner command parses its partition path, resolves it through
 * look, which turns volume statuses into exit codes, expands wildcards through matching, performs
 * the volume operation and then flushes the FATs. Every failure goes out as one report line
 * through fail, and its code is returned as the exit code. runCommand indexes command[1]
 * unchecked, so checkCommand must have returned 0 first.
 */
#include "Commands.h"

#include "ErrorCodes.h"
#include "Paths.h"

#include <chrono>
#include <ctime>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace sysgraft {

namespace {

// Case-insensitive only on `a`, so `b` must be written in upper case; "copyhd2sys" matches
// "COPYHD2SYS".
bool sameWord(const std::string& a, const char* b)
{
    // The length test comes first so the loop never reads past the end of `b`.
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

// The code for a failed volume operation on a file or folder.
int codeOf(fat::Status s)
{
    // NotADirectory means a file sits where a folder of the path was expected, hence 718;
    // IsADirectory gives 717. Any status not listed, such as NotFatVolume, becomes 703.
    switch (s) {
    case fat::Status::Ok: return OK;
    case fat::Status::ReadError: return ERR_READ;
    case fat::Status::WriteError: return ERR_WRITE;
    case fat::Status::NotFound: return ERR_FILE_NOT_FOUND;
    case fat::Status::AlreadyExists: return ERR_DIRECTORY_EXISTS;
    case fat::Status::NotADirectory: return ERR_PATH_NOT_FOUND;
    case fat::Status::IsADirectory: return ERR_FILE_EXISTS;
    case fat::Status::DirectoryNotEmpty: return ERR_DIRECTORY_NOT_EMPTY;
    case fat::Status::RootDirectoryFull: return ERR_ROOT_FULL;
    case fat::Status::DiskFull: return ERR_DISK_FULL;
    case fat::Status::BadName:
    case fat::Status::NameTooLong: return ERR_BAD_NAME;
    case fat::Status::SourceError: return ERR_LOCAL_NOT_FOUND;
    default: return ERR_BROKEN_CHAIN;
    }
}

// Holds only references, so the volume and the reporter must outlive it; runCommand builds one for
// each command.
class Runner {
public:
    Runner(fat::Volume& volume, const Reporter& report) : v_(volume), report_(report) {}

    int ifExists(const std::string& arg);
    int makeDirectory(const std::string& arg);
    int remove(const std::string& arg);
    int copyToPartition(const std::string& source, const std::string* destination);
    int copyToHardDisk(const std::string& source, const std::string* destination);

private:
    // Lets callers write `return fail(...)`: fail(726, "\A") reports "error 726 (File not found):
    // \A" and returns 726.
    int fail(int code, const std::string& what)
    {
        report_("error " + std::to_string(code) + " (" + exitCodeText(code) + "): " + what);
        return code;
    }
    // Returns 0, or 718 after reporting it, when the text could lead off the partition.
    int parse(const std::string& text, PartitionPath& path)
    {
        if (!parsePartitionPath(text, path))
            return fail(ERR_PATH_NOT_FOUND, "refused: " + text + " does not name a place on the partition");
        return OK;
    }
    // Looks the path up: 0 with the entry, 726 when only the last part is missing, 718 when a
    // folder on the way is missing or is a file, or the read error's code.
    int look(const PartitionPath& path, fat::Entry& entry);
    // The entries of a folder whose names match the pattern (files only unless `folders`).
    int matching(const PartitionPath& folder, const std::string& pattern, bool folders, std::vector<fat::Entry>& out);
    // Writes the FATs; a failure is reported and returned as 710.
    int flush()
    {
        fat::Status s = v_.flush();
        return s == fat::Status::Ok ? OK : fail(ERR_WRITE, "cannot write the FAT");
    }

    fat::Volume& v_;
    const Reporter& report_;
};

int Runner::look(const PartitionPath& path, fat::Entry& entry)
{
    // The root has no directory entry of its own, so a blank entry carrying only the directory
    // attribute is returned for it.
    if (path.isRoot()) {
        entry = fat::Entry{};
        entry.attributes = fat::ATTR_DIRECTORY;
        return OK;
    }
    fat::Status s = v_.stat(path.text(), entry);
    if (s == fat::Status::Ok)
        return OK;
    // For a name-type failure, the parent is looked up recursively to tell a missing last part
    // (726) from a broken path (718). For \A\B\C with folder \A present and \A\B missing,
    // look(\A\B) returns 726, which becomes 718 for \A\B\C.
    if (s == fat::Status::BadName || s == fat::Status::NameTooLong || s == fat::Status::NotFound ||
        s == fat::Status::NotADirectory) {
        if (path.parts.size() > 1) {
            fat::Entry up;
            if (int rc = look(path.parent(), up); rc != OK)
                return rc == ERR_FILE_NOT_FOUND ? ERR_PATH_NOT_FOUND : rc;
            if (!up.isDirectory())
                return ERR_PATH_NOT_FOUND;
        }
        return ERR_FILE_NOT_FOUND;
    }
    // A read error here happened while walking the directories, so it is reported as 714 rather
    // than 734.
    return s == fat::Status::ReadError ? ERR_LOCATE_DIRECTORY : codeOf(s);
}

int Runner::matching(const PartitionPath& folder, const std::string& pattern, bool folders,
                     std::vector<fat::Entry>& out)
{
    // Cleared first so a failed call never leaves entries from an earlier call.
    out.clear();
    fat::Entry dir;
    // The folder is resolved before listing so a missing folder yields 718 rather than 726; every
    // error here is already reported, so callers just return it.
    if (int rc = look(folder, dir); rc != OK)
        return fail(rc == ERR_FILE_NOT_FOUND ? ERR_PATH_NOT_FOUND : rc, "folder " + folder.text());
    if (!dir.isDirectory())
        return fail(ERR_PATH_NOT_FOUND, folder.text() + " is not a folder");
    std::vector<fat::Entry> entries;
    if (fat::Status s = v_.list(folder.text(), entries); s != fat::Status::Ok)
        return fail(s == fat::Status::ReadError ? ERR_LOCATE_DIRECTORY : codeOf(s), "listing " + folder.text());
    for (auto& e : entries)
        if ((folders || !e.isDirectory()) && matchesPattern(pattern, e.text()))
            out.push_back(e);
    return OK;
}

int Runner::ifExists(const std::string& arg)
{
    PartitionPath path;
    if (int rc = parse(arg, path))
        return rc;
    // With wildcards, any listing failure becomes ABSENT (1), though matching has already reported
    // the error.
    if (!path.isRoot() && hasWildcards(path.parts.back())) {
        std::vector<fat::Entry> found;
        if (matching(path.parent(), path.parts.back(), true, found) != OK)
            return ABSENT;
        report_(path.text() + (found.empty() ? " matches nothing" : " matches"));
        return found.empty() ? ABSENT : OK;
    }
    fat::Entry entry;
    int rc = look(path, entry);
    // Both a missing file and a missing path count as "not there" (1); only other errors, such as
    // read errors, are returned as failures.
    if (rc == ERR_FILE_NOT_FOUND || rc == ERR_PATH_NOT_FOUND) {
        report_(path.text() + " does not exist");
        return ABSENT;
    }
    if (rc != OK)
        return fail(rc, path.text());
    report_(path.text() + " exists");
    return OK;
}

int Runner::makeDirectory(const std::string& arg)
{
    PartitionPath path;
    if (int rc = parse(arg, path))
        return rc;
    if (path.isRoot())
        return fail(ERR_DIRECTORY_EXISTS, "the root folder");
    if (hasWildcards(path.parts.back()))
        return fail(ERR_BAD_NAME, path.text());
    fat::Entry entry;
    int rc = look(path, entry);
    // An existing name gives 716 for a folder and 717 for a file.
    if (rc == OK)
        return fail(entry.isDirectory() ? ERR_DIRECTORY_EXISTS : ERR_FILE_EXISTS, path.text());
    // Only 726 goes on: the parent must already be a folder, so a missing folder on the way gives
    // 718 and MD makes one level at a time.
    if (rc != ERR_FILE_NOT_FOUND)
        return fail(rc, path.text());
    if (fat::Status s = v_.makeDirectory(path.text(), fat::dosTimeFromUnix(std::time(nullptr))); s != fat::Status::Ok)
        return fail(codeOf(s), path.text());
    if (int rc2 = flush())
        return rc2;
    report_("made folder " + path.text());
    return OK;
}

int Runner::remove(const std::string& arg)
{
    PartitionPath path;
    if (int rc = parse(arg, path))
        return rc;
    if (path.isRoot())
        return fail(ERR_DELETE, "the root folder cannot be deleted");
    std::vector<PartitionPath> victims;
    // A wildcard expands to files only, so a wildcard deletion never removes a folder; a plain
    // path may name a folder, and the volume then refuses a non-empty one with 737.
    if (hasWildcards(path.parts.back())) {
        std::vector<fat::Entry> found;
        if (int rc = matching(path.parent(), path.parts.back(), false, found))
            return rc;
        if (found.empty())
            return fail(ERR_FILE_NOT_FOUND, path.text());
        for (auto& e : found)
            victims.push_back(path.parent().child(e.text()));
    } else {
        fat::Entry entry;
        if (int rc = look(path, entry))
            return fail(rc, path.text());
        victims.push_back(path);
    }
    // Deletion stops at the first failure; files already deleted stay deleted, and the flush below
    // still runs so those deletions reach the FATs.
    int result = OK;
    for (auto& victim : victims) {
        fat::Status s = v_.remove(victim.text());
        if (s == fat::Status::Ok) {
            report_("deleted " + victim.text());
            continue;
        }
        // A write error during deletion is reported as 729 rather than the 710 codeOf would give.
        int code = s == fat::Status::DirectoryNotEmpty ? ERR_DIRECTORY_NOT_EMPTY
                   : s == fat::Status::WriteError      ? ERR_DELETE
                                                       : codeOf(s);
        result = fail(code, victim.text());
        break;
    }
    // A failed flush replaces any earlier result.
    if (int rc = flush())
        return rc;
    return result;
}

fat::DosTime hostFileTime(const fs::path& file)
{
    std::error_code ec;
    auto when = fs::last_write_time(file, ec);
    // When the time stamp cannot be read, the current time is used.
    if (ec)
        return fat::dosTimeFromUnix(std::time(nullptr));
    // Carried over to the system clock through the current time of both clocks.
    auto sys = std::chrono::system_clock::now() + (when - fs::file_time_type::clock::now());
    return fat::dosTimeFromUnix(std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count());
}

bool readHostFile(const fs::path& file, std::vector<uint8_t>& data)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching end of file sets eofbit and failbit, which is expected; only badbit counts as a
    // read failure.
    return !in.bad();
}

int Runner::copyToPartition(const std::string& source, const std::string* destination)
{
    if (isRefusedHostPath(source))
        return fail(ERR_LOCAL_NOT_FOUND, "refused: " + source + " is not a file on the hard disk");
    // The hard-disk files to copy, each with its name on the partition.
    std::vector<std::pair<fs::path, std::string>> files;
    std::string leaf = hostLeaf(source);
    std::error_code ec;
    // A wildcard lists the host folder without descending into subfolders, keeps regular files
    // only, and takes each name's UTF-8 bytes as its partition name; an iteration error or no
    // match gives 746.
    if (hasWildcards(leaf)) {
        fs::path folder = hostPath(hostFolder(source));
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::u8string u8 = it->path().filename().u8string();
            std::string name(u8.begin(), u8.end());
            if (it->is_regular_file(ec) && matchesPattern(leaf, name))
                files.emplace_back(it->path(), name);
        }
        if (ec || files.empty())
            return fail(ERR_LOCAL_NOT_FOUND, source + " matches no file");
    } else {
        fs::path file = hostPath(source);
        if (!fs::is_regular_file(file, ec))
            return fail(ERR_LOCAL_NOT_FOUND, source);
        files.emplace_back(file, leaf);
    }

    // With no destination the target stays the root, which always resolves and is always copied
    // into.
    PartitionPath target;
    if (destination) {
        if (int rc = parse(*destination, target))
            return rc;
    }
    fat::Entry entry;
    int rc = look(target, entry);
    // The target is a folder when it is the root, ends in a separator or is an existing folder;
    // otherwise it is the new file's own name.
    bool intoFolder = target.isRoot() || target.trailingSeparator || (rc == OK && entry.isDirectory());
    if (intoFolder) {
        if (rc != OK)
            return fail(rc == ERR_FILE_NOT_FOUND ? ERR_PATH_NOT_FOUND : rc, target.text());
    } else {
        // A file target may be missing (726), but its parent must resolve, so look's 718 is
        // refused here.
        if (rc != OK && rc != ERR_FILE_NOT_FOUND)
            return fail(rc, target.text());
        if (files.size() > 1)
            return fail(ERR_PATH_NOT_FOUND, target.text() + " is not a folder for several files");
        if (hasWildcards(target.parts.back()))
            return fail(ERR_BAD_NAME, target.text());
    }

    for (auto& [file, name] : files) {
        PartitionPath to = intoFolder ? target.child(name) : target;
        fat::ShortName shortName;
        // Each name is checked as an 8.3 name before the host file is read.
        if (fat::makeShortName(to.parts.back(), shortName) != fat::Status::Ok)
            return fail(ERR_BAD_NAME, to.text() + " is no 8.3 name");
        std::vector<uint8_t> data;
        if (!readHostFile(file, data))
            return fail(ERR_LOCAL_NOT_FOUND, "cannot read " + file.string());
        // FAT keeps a file's size in 32 bits, so larger files are refused as 730.
        if (data.size() > UINT32_MAX)
            return fail(ERR_DISK_FULL, file.string() + " is too large");
        fat::Status s = v_.writeFile(to.text(), data, hostFileTime(file));
        if (s != fat::Status::Ok) {
            // The FATs are still flushed after a failed write; the flush's own result is ignored
            // and the write's code is returned.
            flush();
            return fail(codeOf(s), to.text());
        }
        // Flushing after each file means earlier copies stay on the volume when a later one fails.
        if (int f = flush())
            return f;
        report_("copied " + file.string() + " to " + to.text() + " (" + std::to_string(data.size()) + " bytes)");
    }
    return OK;
}

int Runner::copyToHardDisk(const std::string& source, const std::string* destination)
{
    PartitionPath from;
    if (int rc = parse(source, from))
        return rc;
    std::vector<PartitionPath> files;
    // Wildcards take files only; a folder named without wildcards yields the files directly in it,
    // not in its subfolders.
    if (!from.isRoot() && hasWildcards(from.parts.back())) {
        std::vector<fat::Entry> found;
        if (int rc = matching(from.parent(), from.parts.back(), false, found))
            return rc;
        for (auto& e : found)
            files.push_back(from.parent().child(e.text()));
        if (files.empty())
            return fail(ERR_FILE_NOT_FOUND, from.text() + " matches no file");
    } else {
        fat::Entry entry;
        if (int rc = look(from, entry))
            return fail(rc, from.text());
        if (entry.isDirectory()) {  // a folder: the files in it
            std::vector<fat::Entry> found;
            if (int rc = matching(from, "*", false, found))
                return rc;
            for (auto& e : found)
                files.push_back(from.child(e.text()));
            if (files.empty())
                return fail(ERR_FILE_NOT_FOUND, from.text() + " holds no file");
        } else {
            files.push_back(from);
        }
    }

    // With no destination the files go to the current folder.
    std::string to = destination ? *destination : std::string(".");
    // An empty destination is refused here, which keeps the `to.back()` calls below valid.
    if (isRefusedHostPath(to))
        return fail(ERR_LOCAL_WRITE, "refused: " + to + " is not a place on the hard disk");
    std::error_code ec;
    fs::path target = hostPath(to);
    // Several files always need a folder, so "COPYSYS2HD \X\*.EXE OUT.EXE" with two matches fails
    // with 747 unless OUT.EXE is an existing folder.
    bool intoFolder = fs::is_directory(target, ec) || to.back() == '\\' || to.back() == '/' || files.size() > 1;
    if (intoFolder && !fs::is_directory(target, ec))
        return fail(ERR_LOCAL_WRITE, "no folder " + to);

    for (auto& file : files) {
        std::vector<uint8_t> data;
        if (fat::Status s = v_.readFile(file.text(), data); s != fat::Status::Ok)
            return fail(s == fat::Status::NotFatVolume ? ERR_BROKEN_CHAIN : ERR_READ, file.text());
        fs::path out = intoFolder ? target / hostPath(file.parts.back()) : target;
        // An existing host file is overwritten.
        std::ofstream stream(out, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        stream.close();
        // The state is tested after close, so a failed open, write or close all give 747.
        if (!stream)
            return fail(ERR_LOCAL_WRITE, "cannot write " + out.string());
        report_("copied " + file.text() + " to " + out.string() + " (" + std::to_string(data.size()) + " bytes)");
    }
    return OK;
}

}  // namespace

int checkCommand(const std::vector<std::string>& command, std::string& reason)
{
    if (command.empty()) {
        reason = "no command";
        return ERR_COMMAND_LINE;
    }
    const std::string& verb = command[0];
    size_t args = command.size() - 1;
    // Verbs are matched without regard to case.
    bool copy = sameWord(verb, "COPYHD2SYS") || sameWord(verb, "COPYSYS2HD");
    bool single = sameWord(verb, "IFEXISTS") || sameWord(verb, "DEL") || sameWord(verb, "MD");
    if (!copy && !single) {
        reason = "unknown command " + verb;
        return ERR_COMMAND_LINE;
    }
    // The two copies take a source and an optional destination; the other three take exactly one
    // path.
    if ((copy && (args < 1 || args > 2)) || (single && args != 1)) {
        reason = "wrong number of arguments for " + verb;
        return ERR_COMMAND_LINE;
    }
    return OK;
}

int runCommand(fat::Volume& volume, const std::vector<std::string>& command, const Reporter& report)
{
    Runner runner(volume, report);
    const std::string& verb = command[0];
    // Null when the copy was given no destination.
    const std::string* second = command.size() > 2 ? &command[2] : nullptr;
    if (sameWord(verb, "COPYHD2SYS"))
        return runner.copyToPartition(command[1], second);
    if (sameWord(verb, "COPYSYS2HD"))
        return runner.copyToHardDisk(command[1], second);
    if (sameWord(verb, "IFEXISTS"))
        return runner.ifExists(command[1]);
    if (sameWord(verb, "DEL"))
        return runner.remove(command[1]);
    // Only MD remains after the four tests, since checkCommand admits just these five verbs.
    return runner.makeDirectory(command[1]);
}

}  // namespace sysgraft
