# Win32 unit tests of zeb/common (run under wine64).
zeb_wine_test(zeb_common_win32 SOURCES ${ZEB_ROOT}/common/tests/Win32_test.cpp)
