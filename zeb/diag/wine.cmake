# Win32 tests of the partition update with the real partition tool on a disk image. Included
# twice: by the cross build (which compiles) and by the host build (which runs).
if(CMAKE_CROSSCOMPILING)
  zeb_wine_test(zeb_diag_win32 SOURCES ${ZEB_ROOT}/diag/tests/UPDlg_test.cpp
                LIBS siblings_fat RESOURCES ${ZEB_ROOT}/res/zeb.rc)
  target_include_directories(zeb_diag_win32 PRIVATE ${ZEB_ROOT}/res ${CMAKE_BINARY_DIR}/generated)
  target_compile_definitions(zeb_diag_win32 PRIVATE SYSGRAFT_EXE="Z:$<TARGET_FILE:sysgraft>")
  add_dependencies(zeb_diag_win32 sysgraft)
else()
  zeb_wine_test(zeb_diag_win32)
endif()
