# Native tests of the partition update's Windows-free part (included by zeb/CMakeLists.txt).
zeb_native_test(zeb_diag_native
  SOURCES ${ZEB_ROOT}/diag/PartitionUpdate.cpp ${ZEB_ROOT}/diag/tests/PartitionUpdate_test.cpp
          ${ZEB_ROOT}/common/Config.cpp ${ZEB_ROOT}/common/Format.cpp ${ZEB_ROOT}/common/Text.cpp
          ${ZEB_ROOT}/common/Switches.cpp ${ZEB_ROOT}/common/tests/ReportRecorder.cpp)
# The diskette set's count of [DiskN] sections (zeb/media/Diskette*).
zeb_native_test(zeb_diskette_native
  SOURCES ${ZEB_ROOT}/media/DisketteSet.cpp ${ZEB_ROOT}/media/tests/DisketteSet_test.cpp
          ${ZEB_ROOT}/common/Config.cpp ${ZEB_ROOT}/common/Format.cpp ${ZEB_ROOT}/common/Text.cpp
          ${ZEB_ROOT}/common/Switches.cpp ${ZEB_ROOT}/common/tests/ReportRecorder.cpp)
