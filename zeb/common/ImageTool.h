// Running the image tool (volbake.exe, next to the program) on a worker thread behind the
// "Building the image..." window, and running command-interpreter commands.
//
// A dialog that builds an image hides itself or disables its buttons, builds the command line
// (ToolCommand.h) into a buffer of its own, and calls StartImageTool. The worker runs the tool,
// shows the message for a failing exit code, and posts ImageToolDone; the dialog then deletes
// the record (and keeps the buffer alive until then).
#pragma once

#include <windows.h>

#include "common/Dialog.h"
#include "common/ToolCommand.h"

// Posted to the owner when the tool has finished, after its error box (if any) was closed:
// wParam the exit code (-1: the tool did not start), lParam 0.
constexpr UINT ImageToolDone = WM_USER + 0x102;

struct ToolThreadParams {
  HWND owner;         // receives ImageToolDone
  char* commandLine;  // kToolCommandLineSize characters, owned by the dialog
};

// The worker: runs the tool and waits for it, reports a failing exit code, posts ImageToolDone.
// Returns the exit code.
int RunImageTool(ToolThreadParams* params);

// Allocates the record and starts RunImageTool on a new thread. On failure reports it
// ("Volbake parameter memory allocation" or "Start volbake", caption "Error") and returns null;
// otherwise the caller deletes the record when ImageToolDone arrives.
ToolThreadParams* StartImageTool(HWND owner, char* commandLine);

// The box for a value the tool cannot be given (ToolArgumentAllowed): "The image cannot be built:
// the <what> contains a double quote (")." (caption "Error", warning icon).
void ReportRefusedToolArgument(HWND owner, const char* what);

// The "Image Creation Error" box for an exit code of the tool; nothing for 0.
void ShowImageToolError(int code);

// Runs command through the system's cmd.exe and waits for it. Returns 0 when it ran, -1 when the
// interpreter did not start, or the system error code when the system folder is unknown.
// exitCodeOut (optional) receives the interpreter's exit code (0 until then).
long RunShellCommand(const char* command, DWORD* exitCodeOut = nullptr);

// The window shown while the tool runs ("Building the image..."). It belongs to the worker
// thread, which keeps it painted while it waits; nothing the user does closes it.
class cBuildImg : public CDialog {
 public:
  cBuildImg();

 protected:
  void OnOK() override {}
  void OnCancel() override {}
};
