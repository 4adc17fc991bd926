# Native tests of the CD layers (included by zeb/CMakeLists.txt): command blocks, the
# pass-through routines and the burn sequence, run against the optical writer model.
zeb_native_test(zeb_cd_native
  SOURCES ${ZEB_ROOT}/cd/Cdb.cpp ${ZEB_ROOT}/cd/io.cpp ${ZEB_ROOT}/cd/BurnSequence.cpp
          ${ZEB_ROOT}/tests/mmc/MmcWriter.cpp
          ${ZEB_ROOT}/cd/tests/ModelHost.cpp
          ${ZEB_ROOT}/cd/tests/cdb_test.cpp ${ZEB_ROOT}/cd/tests/mmc_test.cpp
          ${ZEB_ROOT}/cd/tests/io_test.cpp ${ZEB_ROOT}/cd/tests/burn_test.cpp)
