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
  target_compile_definitions(zeb_diag_win32 PRIVATE SYSGRAFT_EXE="Z:$<TARGET_FILE:sysgraft>"
                                                    TOOL_STUB_EXE="Z:$<TARGET_FILE:zeb_tool_stub>")
  add_dependencies(zeb_diag_win32 sysgraft zeb_tool_stub)
  target_compile_definitions(zeb_diskette_win32 PRIVATE VOLBAKE_EXE="Z:$<TARGET_FILE:volbake>")
  add_dependencies(zeb_diskette_win32 volbake)
else()
  zeb_wine_test(zeb_diag_win32)
  zeb_wine_test(zeb_diskette_win32)
  # The partition update from the main dialog with the real tool on a disk image: no partition,
  # test mode without C:\UP, and snapshot mode end to end.
  add_test(NAME zeb_gui_update
    COMMAND ${ZEB_ROOT}/diag/tests/gui-update.sh ${ZEB_WINEENV} ${ZEB_WINE_STATE} ${ZEB_WINE_BIN}
            ${ZEB_PACKAGE_WIN64} ${CMAKE_CURRENT_BINARY_DIR}/update-gui
            ${CMAKE_CURRENT_BINARY_DIR}/screenshots/partition)
  set_tests_properties(zeb_gui_update PROPERTIES
    FIXTURES_REQUIRED "zeb_wine;zeb_gui_packages"
    RESOURCE_LOCK zeb_display
    LABELS "zeb;zeb-wine;zeb-gui"
    TIMEOUT 300)
endif()
