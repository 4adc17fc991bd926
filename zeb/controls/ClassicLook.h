// Progress bars keep their own bar colour only when drawn without the visual theme.
#pragma once

#include <windows.h>

// Turns the visual theme off for one control. The theme library is optional: without it the
// control is left as it is.
void UseClassicLook(HWND control);
