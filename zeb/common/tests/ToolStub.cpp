// A stand-in for the image tool in the runner's tests, copied into a folder as volbake.exe.
// "volbake.exe <exit code> [milliseconds]" waits that long and exits with the code; any other
// first argument exits with 0. Either way it leaves its command line in stub-command.txt.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (FILE* f = std::fopen("stub-command.txt", "wb")) {
    std::fputs(::GetCommandLineA(), f);
    std::fclose(f);
  }
  int code = 0;
  if (argc > 1) {
    char* end = nullptr;
    const long value = std::strtol(argv[1], &end, 10);
    if (end != argv[1] && *end == '\0') code = static_cast<int>(value);
  }
  if (argc > 2) ::Sleep(static_cast<DWORD>(std::atoi(argv[2])));
  return code;
}
