// The program's entry point: runs the application object.
#include "app/MarlApp.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  CMarlApp app(instance, commandLine);
  return app.Run();
}
