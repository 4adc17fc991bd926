# Win32 tests of the copy worker, the progress window, the device routines (on fake devices) and
# the image tool runner. Included twice: by the cross build (which compiles) and by the host
# build (which runs).
if(CMAKE_CROSSCOMPILING)
  if(NOT TARGET zebfakedev)
    add_library(zebfakedev STATIC ${ZEB_ROOT}/tests/fakedev/FakeDevices.cpp
                                  ${ZEB_ROOT}/tests/mmc/MmcWriter.cpp)
    target_link_libraries(zebfakedev PUBLIC zebcore)
    target_compile_options(zebfakedev PRIVATE ${ZEB_WARNINGS})
  endif()
  # The windows need the program's resources (dialogs, icons, animation).
  zeb_wine_test(zeb_media_win32 SOURCES ${ZEB_ROOT}/media/tests/RawCopy_test.cpp
                LIBS zebfakedev RESOURCES ${ZEB_ROOT}/res/zeb.rc)
  zeb_wine_test(zeb_imagetool_win32 SOURCES ${ZEB_ROOT}/common/tests/ImageTool_test.cpp
                RESOURCES ${ZEB_ROOT}/res/zeb.rc)
  foreach(t zeb_media_win32 zeb_imagetool_win32)
    target_include_directories(${t} PRIVATE ${ZEB_ROOT}/res ${CMAKE_BINARY_DIR}/generated)
  endforeach()
  # The stand-in image tool the runner's tests copy into a folder as volbake.exe.
  add_executable(zeb_tool_stub ${ZEB_ROOT}/common/tests/ToolStub.cpp)
  set_target_properties(zeb_tool_stub PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine-tests)
  add_dependencies(zeb_imagetool_win32 zeb_tool_stub)
else()
  zeb_wine_test(zeb_media_win32)
  zeb_wine_test(zeb_imagetool_win32)
endif()
