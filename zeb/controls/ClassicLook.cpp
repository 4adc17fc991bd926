/*
 * Finds uxtheme.dll by full system-directory path and turns the control's theme off through
 * SetWindowTheme with empty strings.
 */
#include "controls/ClassicLook.h"

void UseClassicLook(HWND control) {
  char path[MAX_PATH];
  const UINT n = ::GetSystemDirectoryA(path, MAX_PATH);
  // sizeof counts the terminator, so the check leaves room for the suffix and the final zero.
  if (n == 0 || n + sizeof "\\uxtheme.dll" > MAX_PATH) return;
  lstrcatA(path, "\\uxtheme.dll");
  const HMODULE theme = ::LoadLibraryA(path);
  if (!theme) return;
  using SetWindowThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  auto setTheme = reinterpret_cast<SetWindowThemeFn>(::GetProcAddress(theme, "SetWindowTheme"));
  if (setTheme) setTheme(control, L"", L"");
  ::FreeLibrary(theme);
}
