# Win32 tests of the partition update with the real partition tool on a disk image, and of the
# diskette set on fake diskette drives with the real image tool. Included twice: by the cross
# build (which compiles) and by the host build (which runs).
if(CMAKE_CROSSCOMPILING)
  zeb_wine_test(zeb_diag_win32 SOURCES ${ZEB_ROOT}/diag/tests/UPDlg_test.cpp
                LIBS siblings_fat RESOURCES ${ZEB_ROOT}/res/zeb.rc)
  zeb_wine_test(zeb_diskette_win32 SOURCES ${ZEB_ROOT}/media/tests/DisketteDlg_test.cpp
                LIBS zebfakedev siblings_fat RESOURCES ${ZEB_ROOT}/res/zeb.rc)
  foreach(t zeb_diag_win32 zeb_diskette_win32)
    target_include_directories(${t} PRIVATE ${ZEB_ROOT}/res ${CMAKE_BINARY_DIR}/generated)
  endforeach()
  target_compile_definitions(zeb_diag_win32 PRIVATE SYSGRAFT_EXE="Z:$<TARGET_FILE:sysgraft>")
  add_dependencies(zeb_diag_win32 sysgraft)
  target_compile_definitions(zeb_diskette_win32 PRIVATE VOLBAKE_EXE="Z:$<TARGET_FILE:volbake>")
  add_dependencies(zeb_diskette_win32 volbake)
else()
  zeb_wine_test(zeb_diag_win32)
  zeb_wine_test(zeb_diskette_win32)
endif()
