/*
 * Turns partition commands into outcomes in three ways: a table from the tool's error codes to
 * texts, a parser that maps one command to what test mode does on the folder standing in for the
 * partition, and the update sequence. The sequence runs through an UpdateHost, so the same code
 * drives the real tool, message boxes and posted progress. FindDiagnosticsFolder fills
 * UpdateState.diagFolder first; RunPartitionUpdate then counts both config sections into total,
 * and each successful RunUpdateCommand raises done and posts the percentage. A failed deletion or
 * copy sets state.abort, and the run ends with PostDone(0) or PostDone(-1).
 */
#include "diag/PartitionUpdate.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/Config.h"
#include "common/Report.h"
#include "common/Text.h"

// Codes outside the listed ones, including gaps such as 725 or 727, fall to "Unknown error".
const char* PartitionErrorText(unsigned long code) {
  switch (code) {
    case 700: return "Unable to locate partition";
    case 701: case 703: case 704: case 705: case 706: case 707: case 708: case 709:
    case 720: case 721: case 722: case 723: case 724: case 731: case 732:
    case 739: case 740: case 741:
      return "Diagnostic partition damaged";
    case 702: return "Unable to open the hard drive";
    case 710: case 711: case 712: case 713: return "File error";
    case 714: case 715: return "Disk error locating directory";
    case 716: return "Directory already exists";
    case 717: return "File already exists";
    case 718: return "Path not found";
    case 719: return "Unable to rename file";
    case 726: return "File not found";
    case 729: return "Unable to delete file";
    case 730: return "No more space on the diagnostic partition";
    case 734: return "Disk error reading file";
    case 735: return "Root directory full";
    case 736: return "Unable to remove directory name entry";
    case 737: return "Directory not empty";
    case 745: return "Unable to create local temp file";
    case 746: return "Unable to locate local file";
    case 747: return "Error writing local file";
    default: return "Unknown error";
  }
}

namespace {

// No escaping: EmulatePartitionCommand refuses any argument holding a quote before a path reaches
// this.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// C:\UP followed by a partition path; a path without its leading backslash ("*.*",
// "DIAGS\*.*") still lands inside C:\UP.
std::string OnEmulatedPartition(const std::string& path) {
  std::string full = kEmulatedPartition;
  // An empty path yields "C:\UP\"; "\X" and "/X" keep their own separator, giving "C:\UP\X" and
  // "C:\UP/X".
  if (path.empty() || (path[0] != '\\' && path[0] != '/')) full += '\\';
  return full + path;
}

}  // namespace

EmulatedCommand EmulatePartitionCommand(const char* command, bool haveExitCode) {
  char copy[kPartitionCommandSize];
  // strtok writes NULs into what it splits, so the command is copied into a local buffer first.
  FORMAT_BOUNDED(copy, sizeof copy, true, "%s", command);
  std::vector<std::string> words;
  // At most three words are kept and the rest dropped: "COPYHD2SYS a b c" runs as a two-argument
  // copy, while "DEL a b c" becomes DEL with two arguments and fails the count.
  for (char* word = std::strtok(copy, " \t\n"); word != nullptr && words.size() < 3;
       word = std::strtok(nullptr, " \t\n")) {
    words.emplace_back(word);
  }
  EmulatedCommand result;
  if (words.empty()) {
    result.text = "Emulating MD: Unsupported SYSGRAFT Command";
    return result;
  }
  const char* verb = words[0].c_str();
  const size_t args = words.size() - 1;
  struct Verb {
    const char* name;
    size_t args;  // 0: one or two
  } static const kVerbs[] = {
      {"COPYHD2SYS", 0}, {"COPYSYS2HD", 0}, {"IFEXISTS", 1}, {"DEL", 1}, {"MD", 1},
  };
  const Verb* known = nullptr;
  for (const Verb& v : kVerbs) {
    // Matched case-insensitively, so "del" and "DEL" are the same verb.
    if (EqualsNoCase(verb, v.name)) known = &v;
  }
  if (known == nullptr) {
    result.text = "Emulating MD: Unsupported SYSGRAFT Command";
    return result;
  }
  // Example: "COPYSYS2HD" alone has 0 arguments and "MD x y" has 2; both report the wrong count.
  if (known->args == 0 ? (args < 1 || args > 2) : args != known->args) {
    result.kind = EmulatedCommand::kWrongCount;
    result.text = std::string("Emulating ") + known->name + ": Incorrect number of parameters";
    return result;
  }
  for (size_t i = 1; i < words.size(); ++i) {
    // A quote could break the quoting added below and '%' could expand in the command interpreter,
    // so such an argument is refused with no message.
    if (words[i].find_first_of("\"%") != std::string::npos) {
      result.kind = EmulatedCommand::kRefused;
      return result;
    }
  }
  // words[1] exists here, since every verb has passed the count check with at least one argument.
  const std::string& a = words[1];
  const std::string b = args == 2 ? words[2] : std::string();
  // The paths that stand for the partition must stay inside the folder that stands in for it.
  std::string inside;
  if (EqualsNoCase(verb, "COPYHD2SYS")) {
    inside = b;
  } else if (EqualsNoCase(verb, "COPYSYS2HD")) {
    // A one-argument COPYSYS2HD names only the local target, so no partition path is checked.
    inside = args == 2 ? a : std::string();
  } else {
    inside = a;
  }
  // Any ".." anywhere in the string counts, so a name like "a..b" is refused too.
  if (inside.find("..") != std::string::npos) {
    result.kind = EmulatedCommand::kOutside;
    result.text = std::string("Emulating ") + known->name + ": the path " + inside +
                  " leads out of " + kEmulatedPartition + "; the command was not run.";
    return result;
  }
  if (EqualsNoCase(verb, "COPYHD2SYS")) {
    result.kind = EmulatedCommand::kShell;
    result.text = "COPY /Y " + Quoted(a) + " " +
                  Quoted(args == 1 ? std::string(kEmulatedPartition) : OnEmulatedPartition(b));
  } else if (EqualsNoCase(verb, "COPYSYS2HD")) {
    result.kind = EmulatedCommand::kShell;
    result.text = args == 1 ? "COPY /Y " + Quoted(kEmulatedPartition) + " " + Quoted(a)
                            : "COPY /Y " + Quoted(OnEmulatedPartition(a)) + " " + Quoted(b);
  } else if (EqualsNoCase(verb, "IFEXISTS")) {
    if (!haveExitCode) {
      // There is nowhere to put an exit code, so the command just reports success.
      result.kind = EmulatedCommand::kAnswerZero;
    } else {
      result.kind = EmulatedCommand::kExists;
      // A leading drive-like prefix is replaced: "SYS:\DIAGS" has ':' at index 3, so it becomes
      // "C:\UP" + "\DIAGS"; a path without one is checked as given.
      result.text = a.size() >= 4 && a[3] == ':' ? kEmulatedPartition + a.substr(4) : a;
    }
  } else if (EqualsNoCase(verb, "DEL")) {
    result.kind = EmulatedCommand::kShell;
    result.text = "DEL /Q " + Quoted(std::string(kEmulatedPartition) + "\\" + a);
  } else {
    result.kind = EmulatedCommand::kMakeFolder;
    // No separator is added: "MD \Diags" makes "C:\UP\Diags".
    result.text = kEmulatedPartition + a;
  }
  return result;
}

bool RunUpdateCommand(UpdateHost& host, UpdateState& state, bool reportToolErrors,
                      const char* format, ...) {
  char command[kUpdateCommandSize];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(command, sizeof command, format, args);
  va_end(args);
  // A command cut short could name another file ("DEL \DIAGS\LONGNAME.BAK" cut to
  // "DEL \DIAGS\LONG"): it is refused, never run shortened.
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof command) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "A partition command is longer than %u characters and was not run:\n%.100s...",
                  static_cast<unsigned>(sizeof command - 1), command);
    host.Warn(text, "Update Error");
    return true;
  }

  unsigned long exitCode = 0;
  const unsigned long result = host.RunPartitionCommand(command, &exitCode);
  // A command that could not run fails the step whatever reportToolErrors says, and is not
  // counted.
  if (result != 0) {
    host.ShowSystemError(result, "Update of the diagnostic partition");
    return true;
  }
  // Without reportToolErrors a non-zero exit code is ignored and the step still counts as done, so
  // a deletion the tool rejects does not stop the update.
  if (exitCode != 0 && reportToolErrors) {
    char text[256];
    std::snprintf(text, sizeof text, "Error %lu accessing the diagnostic partition:\n%s.", exitCode,
                  PartitionErrorText(exitCode));
    host.Warn(text, "Update Error");
    return true;
  }
  ++state.done;
  // Example: 3 of 12 steps done posts 25; a zero total posts nothing rather than dividing by zero.
  if (state.total != 0) host.PostProgress(static_cast<int>(state.done * 100 / state.total));
  return false;
}

bool FindDiagnosticsFolder(UpdateHost& host, UpdateState& state, const char* versionCopy,
                           unsigned long& result, unsigned long& exitCode) {
  // Exit code 0 means the folder exists and 1 that it does not; any other code fails the search.
  result = host.RunPartitionCommand("IFEXISTS SYS:\\VORNUP\\DIAGS", &exitCode);
  if (result != 0) return false;
  if (exitCode == 0) {
    CopyBounded(state.diagFolder, sizeof state.diagFolder, "\\VORNUP\\DIAGS\\");
  } else if (exitCode == 1) {
    result = host.RunPartitionCommand("IFEXISTS SYS:\\DIAGS", &exitCode);
    if (result != 0) return false;
    if (exitCode == 0) {
      CopyBounded(state.diagFolder, sizeof state.diagFolder, "\\DIAGS\\");
    } else if (exitCode == 1) {
      // Neither folder exists, so the version file is looked for in the root.
      CopyBounded(state.diagFolder, sizeof state.diagFolder, "\\");
    } else {
      return false;
    }
  } else {
    return false;
  }
  char command[kPartitionCommandSize];
  // Only this copy's result decides success; its exit code is handed back but not checked.
  FORMAT_BOUNDED(command, sizeof command, true, "COPYSYS2HD %sVornDiag.ini %s", state.diagFolder,
                 versionCopy);
  result = host.RunPartitionCommand(command, &exitCode);
  return result == 0;
}

namespace {

// Copies the partition's root and its DIAGS folder to C:\UPDEBUG\<stage>, folders the dialog makes
// when it starts; both results and exit codes are ignored.
void TakeSnapshot(UpdateHost& host, const char* stage) {
  char command[kPartitionCommandSize];
  FORMAT_BOUNDED(command, sizeof command, true, "COPYSYS2HD *.* C:\\UPDEBUG\\%s", stage);
  host.RunPartitionCommand(command, nullptr);
  FORMAT_BOUNDED(command, sizeof command, true, "COPYSYS2HD DIAGS\\*.* C:\\UPDEBUG\\%s\\DIAGS",
                 stage);
  host.RunPartitionCommand(command, nullptr);
}

// One line of [UP_DELETE]: "R,name" (from the root) or "T,name" (in the diagnostics folder).
bool DeleteLine(UpdateHost& host, UpdateState& state, const char* line) {
  const char* comma = std::strchr(line, ',');
  // Valid only with a one-letter type, a comma and a name: "R,FOO.TXT" passes; ",X", "RR,X" and
  // "R," are invalid.
  const bool valid = comma == line + 1 && comma[1] != '\0';
  const char type = valid ? line[0] : '\0';
  if (type == 'R' || type == 'r') {
    // Tool errors are not reported here, so only an over-long command or a command that could not
    // run aborts.
    if (RunUpdateCommand(host, state, false, "DEL %s", comma + 1)) state.abort = true;
  } else if (type == 'T' || type == 't') {
    if (RunUpdateCommand(host, state, false, "DEL %s%s", state.diagFolder, comma + 1)) {
      state.abort = true;
    }
  } else {
    host.Warn("Invalid line in the configuration file!", "Update Error");
    state.abort = true;
  }
  return state.abort;
}

}  // namespace

void RunPartitionUpdate(UpdateHost& host, UpdateState& state, const char* config, bool updebug) {
  host.PostProgress(0);

  // Counts every line of both sections before any step, so the percentages run over deletions and
  // copies together.
  auto count = [&state](const char*) {
    ++state.total;
    return false;
  };
  ConfigLookup(config, nullptr, "[UP_DELETE]", false, nullptr, 0, count);
  ConfigLookup(config, nullptr, "[UP_COPY]", false, nullptr, 0, count);

  ConfigLookup(config, nullptr, "[UP_DELETE]", false, nullptr, 0,
               [&](const char* line) { return DeleteLine(host, state, line); });

  if (updebug) TakeSnapshot(host, "DELETE");

  unsigned long exitCode = 0;
  // This check goes straight to the host, so it is not counted as a step and a failure ends the
  // run at once.
  const unsigned long result = host.RunPartitionCommand("IFEXISTS SYS:\\DIAGS", &exitCode);
  if (result != 0) {
    host.ShowSystemError(result, "Update of the diagnostic partition");
    host.PostDone(-1);
    return;
  }
  // Exit code 1 means \DIAGS is missing; making it is a step whose tool error is reported.
  if (exitCode == 1 && RunUpdateCommand(host, state, true, "MD \\Diags")) {
    host.Warn("Could not create the diagnostic directory!", "Update Error");
    host.PostDone(-1);
    return;
  }

  // Each line of [UP_COPY] is passed as it stands after COPYHD2SYS; tool errors count here, so any
  // failed copy aborts.
  const bool haveCopy = ConfigLookup(config, nullptr, "[UP_COPY]", false, nullptr, 0,
                                     [&](const char* line) {
                                       if (RunUpdateCommand(host, state, true, "COPYHD2SYS %s", line)) {
                                         state.abort = true;
                                       }
                                       return state.abort;
                                     });
  // A missing section ends the run with -1 even though the deletions have already been made.
  if (!haveCopy) {
    host.Warn("Error in ZEB.CFG, no UP_COPY section found.", "Update Error");
    host.PostDone(-1);
    return;
  }

  if (updebug) TakeSnapshot(host, "AFTER");

  // A failed deletion or copy posts -1 without the final 100 percent.
  if (state.abort) {
    host.PostDone(-1);
  } else {
    host.PostProgress(100);
    host.PostDone(0);
  }
}
