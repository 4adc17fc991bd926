# Win32 tests of the copy worker, the progress window, the device routines (on fake devices) and
# the image tool runner. Included twice: by the cross build (which compiles) and by the host
# build (which runs).
if(CMAKE_CROSSCOMPILING)
  # The windows need the program's resources (dialogs, icons, animation).
  zeb_wine_test(zeb_media_win32 SOURCES ${ZEB_ROOT}/media/tests/RawCopy_test.cpp
                LIBS zebfakedev RESOURCES ${ZEB_ROOT}/res/zeb.rc)
  zeb_wine_test(zeb_imagetool_win32 SOURCES ${ZEB_ROOT}/common/tests/ImageTool_test.cpp
                RESOURCES ${ZEB_ROOT}/res/zeb.rc)
  # The USB installer in-process on fake sticks, with the image tool of the package folder.
  zeb_wine_test(zeb_usb_win32 SOURCES ${ZEB_ROOT}/media/tests/USBDlg_test.cpp
                LIBS zebfakedev RESOURCES ${ZEB_ROOT}/res/zeb.rc)
  foreach(t zeb_media_win32 zeb_imagetool_win32 zeb_usb_win32)
    target_include_directories(${t} PRIVATE ${ZEB_ROOT}/res ${CMAKE_BINARY_DIR}/generated)
  endforeach()
  # The stand-in image tool the runner's tests copy into a folder as volbake.exe.
  add_executable(zeb_tool_stub ${ZEB_ROOT}/common/tests/ToolStub.cpp)
  set_target_properties(zeb_tool_stub PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine-tests)
  add_dependencies(zeb_imagetool_win32 zeb_tool_stub)
else()
  zeb_wine_test(zeb_media_win32)
  zeb_wine_test(zeb_imagetool_win32)
  zeb_wine_test(zeb_usb_win32)
  # The image file, CD and USB options from the main dialog to media that boot.
  add_test(NAME zeb_gui_media
    COMMAND ${ZEB_ROOT}/media/tests/gui-media.sh ${ZEB_WINEENV} ${ZEB_WINE_STATE} ${ZEB_WINE_BIN}
            ${ZEB_PACKAGE_WIN64} ${CMAKE_CURRENT_BINARY_DIR}/media-gui
            ${CMAKE_CURRENT_BINARY_DIR}/screenshots/media
            ${CMAKE_SOURCE_DIR}/siblings/volbake/tests/boot_check.sh)
  set_tests_properties(zeb_gui_media PROPERTIES
    FIXTURES_REQUIRED "zeb_wine;zeb_gui_packages"
    RESOURCE_LOCK zeb_display
    LABELS "zeb;zeb-wine;zeb-gui"
    TIMEOUT 400)
  # The diskette set from the main dialog onto a drive holding three diskettes; the first boots.
  add_test(NAME zeb_gui_diskettes
    COMMAND ${ZEB_ROOT}/media/tests/gui-diskettes.sh ${ZEB_WINEENV} ${ZEB_WINE_STATE} ${ZEB_WINE_BIN}
            ${ZEB_PACKAGE_WIN64} ${CMAKE_CURRENT_BINARY_DIR}/diskettes-gui
            ${CMAKE_CURRENT_BINARY_DIR}/screenshots/diskettes
            ${CMAKE_SOURCE_DIR}/siblings/volbake/tests/boot_check.sh)
  set_tests_properties(zeb_gui_diskettes PROPERTIES
    FIXTURES_REQUIRED "zeb_wine;zeb_gui_packages"
    RESOURCE_LOCK zeb_display
    LABELS "zeb;zeb-wine;zeb-gui"
    TIMEOUT 300)
endif()
