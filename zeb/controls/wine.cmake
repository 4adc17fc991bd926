# Win32 unit tests of the custom controls (run under wine64 on the test display).
zeb_wine_test(zeb_controls_win32
  SOURCES ${ZEB_ROOT}/controls/tests/Controls_test.cpp
  RESOURCES ${ZEB_ROOT}/controls/tests/Controls_test.rc)
