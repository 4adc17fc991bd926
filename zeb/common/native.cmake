# Native tests of the Windows-free parts of zeb/common (included by zeb/CMakeLists.txt).
zeb_native_test(zeb_common_native
  SOURCES ${ZEB_ROOT}/common/Config.cpp ${ZEB_ROOT}/common/Format.cpp ${ZEB_ROOT}/common/Text.cpp
          ${ZEB_ROOT}/common/Switches.cpp
          ${ZEB_ROOT}/common/tests/ReportRecorder.cpp
          ${ZEB_ROOT}/common/tests/Config_test.cpp ${ZEB_ROOT}/common/tests/Format_test.cpp
          ${ZEB_ROOT}/common/tests/Switches_test.cpp)
