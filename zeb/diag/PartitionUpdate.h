// The diagnostic partition update apart from Windows: the partition tool's error texts, the
// test-mode emulation of its commands on C:\UP, and the update sequence itself (version file,
// deletions, copies, snapshots, progress), written against a small interface that the dialog
// implements with the real tool, message boxes and posted messages.
#pragma once

#include <cstddef>
#include <string>

// The text of an error code of the partition tool (700-747; "Unknown error" for the others).
const char* PartitionErrorText(unsigned long code);

// Partition command texts are formatted into this many characters.
constexpr std::size_t kPartitionCommandSize = 256;
constexpr std::size_t kUpdateCommandSize = 128;
// The folder on drive C: that stands in for the partition in test mode.
constexpr const char* kEmulatedPartition = "C:\\UP";

// What test mode does for one partition command.
struct EmulatedCommand {
  enum Kind {
    kShell,       // run `text` through the command interpreter
    kMakeFolder,  // make the folder `text`
    kExists,      // exit code 0 when `text` exists, else 1
    kAnswerZero,  // IFEXISTS without a place for the exit code: result 0
    kRefused,     // an argument with '"' or '%': result 1, exit code 1
    kOutside,     // a partition path with "..": `text` is the message; result 1, exit code 1
    kWrongCount,  // `text` is the message for ReportLastError
    kUnsupported, // `text` is the message for ReportLastError
  };
  Kind kind = kUnsupported;
  std::string text;
};

// Splits the command at blanks, tabs and newlines into a verb and at most two arguments and
// says what test mode does with it. Every path put on a command line is quoted.
EmulatedCommand EmulatePartitionCommand(const char* command, bool haveExitCode);

// What the update needs from its surroundings.
class UpdateHost {
 public:
  virtual ~UpdateHost() = default;
  // Runs one partition command ("IFEXISTS SYS:\DIAGS"). Returns 0 when the command ran, else a
  // system error code; *exitCode (when given) receives the tool's exit code.
  virtual unsigned long RunPartitionCommand(const char* command, unsigned long* exitCode) = 0;
  virtual void PostProgress(int percent) = 0;
  virtual void PostDone(long code) = 0;
  // A warning box with the caption.
  virtual void Warn(const char* text, const char* caption) = 0;
  // The FormatSystemError text of code for what, caption "Error", warning icon.
  virtual void ShowSystemError(unsigned long code, const char* what) = 0;
};

// State shared by the worker and its callbacks; one per run.
struct UpdateState {
  char diagFolder[16] = "\\";  // "\VORNUP\DIAGS\", "\DIAGS\" or "\"
  unsigned total = 0;
  unsigned done = 0;
  bool abort = false;
};

// Runs one command of the update (formatted into 128 characters; a longer one is refused with
// a message and fails the step, since a shortened name could name another file). A tool error
// fails the step only with reportToolErrors. Counts the step and posts the progress. Returns
// true when the step failed.
bool RunUpdateCommand(UpdateHost& host, UpdateState& state, bool reportToolErrors,
                      const char* format, ...) __attribute__((format(printf, 4, 5)));

// Finds the diagnostics folder on the partition and copies its version file to versionCopy.
// Returns false on failure with the last result and exit code.
bool FindDiagnosticsFolder(UpdateHost& host, UpdateState& state, const char* versionCopy,
                           unsigned long& result, unsigned long& exitCode);

// The worker's sequence: counts [UP_DELETE] and [UP_COPY] in config, deletes, makes \Diags when
// missing, copies, takes the snapshots when updebug, and posts progress and the end.
void RunPartitionUpdate(UpdateHost& host, UpdateState& state, const char* config, bool updebug);
