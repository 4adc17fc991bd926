# Native (Linux) tests of the CD layers: command blocks, the pass-through
# layer and the burn sequence, run against the writer model.
set(ZEB_CD_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(zeb_cd_core STATIC
  ${ZEB_CD_DIR}/Cdb.cpp
  ${ZEB_CD_DIR}/io.cpp
  ${ZEB_CD_DIR}/BurnSequence.cpp)
target_include_directories(zeb_cd_core PUBLIC ${ZEB_CD_DIR})

add_library(zeb_mmc_model STATIC ${ZEB_CD_DIR}/../tests/mmc/MmcWriter.cpp)
target_include_directories(zeb_mmc_model PUBLIC ${ZEB_CD_DIR}/../tests/mmc)

add_executable(zeb_cd_test
  ${ZEB_CD_DIR}/tests/ModelHost.cpp
  ${ZEB_CD_DIR}/tests/cdb_test.cpp
  ${ZEB_CD_DIR}/tests/mmc_test.cpp
  ${ZEB_CD_DIR}/tests/io_test.cpp
  ${ZEB_CD_DIR}/tests/burn_test.cpp)
target_link_libraries(zeb_cd_test PRIVATE zeb_cd_core zeb_mmc_model GTest::gtest_main)
gtest_discover_tests(zeb_cd_test
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES LABELS "native;cd")
