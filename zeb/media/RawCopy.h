// The copy worker that puts an image file onto a device byte for byte, and what its owners do
// with its messages.
//
// The owner opens the device (reads and writes start at offset 0), calls StartRawCopy and waits
// for the messages: CopyProgress before each 32 KB block (the first one is the moment to show the
// progress window), then CopyDone once, after which it deletes the record, reports the result
// (ReportCopyFailure) and closes the device. It keeps the device handle and the path alive until
// CopyDone.
#pragma once

#include <windows.h>

#include "media/CopyEngine.h"

// wParam: percent done before the next block, 0..99; lParam 0.
constexpr UINT CopyProgress = WM_USER + 0x101;
// wParam: 0 on success, the last system error code at the failure, or -1 when the image is too
// large or empty; lParam: 0 on success, otherwise a constant text naming the failed step. When
// the device read back differs from the image: wParam kCopyCodeMismatch (-2), lParam the first
// differing sector.
constexpr UINT CopyDone = WM_USER + 0x100;
// Everything is written; the device is now read back and compared with the image ("Verifying...")
// and CopyProgress starts again from 0. wParam, lParam 0.
constexpr UINT CopyVerifying = WM_USER + 0x103;
// What the progress window says while the device is read back.
inline constexpr const char kVerifyingCaption[] = "Verifying...";

struct CopyThreadParams {
  HWND owner;             // receives the messages
  HANDLE device;          // open for reading and writing, written from its current position
  const char* imagePath;  // the image file to copy
  // The device's size in bytes; 0 means no check. 64 bits: removable drives of 4 GB and more
  // are common, and their size in bytes does not fit in 32.
  ULONGLONG capacity;
};

// The worker: copies the image to the device, then reads the device back and compares it with
// the image. Returns 1 when both completed, 0 otherwise; the owner goes by the messages.
DWORD WINAPI RawCopyThread(LPVOID params);

// Allocates the record and starts RawCopyThread on a new thread. On failure reports it ("Copy
// parameter memory allocation" or "Start copy", caption "Error") and returns null; otherwise the
// owner deletes the record when CopyDone arrives.
CopyThreadParams* StartRawCopy(HWND owner, HANDLE device, const char* imagePath,
                               ULONGLONG capacity);

// The owner's box for a CopyDone that failed (caption "Error", warning icon): the text as it
// stands for code -1, the first differing sector for kCopyCodeMismatch, otherwise "<text> failed
// with error <code>: <system text>". CopyFailureText puts the same text into shown
// (kSystemErrorTextSize characters).
void CopyFailureText(WPARAM code, LPARAM text, char* shown);
void ReportCopyFailure(HWND owner, WPARAM code, LPARAM text);
