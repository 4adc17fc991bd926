# Win32 tests of the CD layers, and the fake devices of the Wine test build.
# Included twice: by the cross build (which compiles) and by the host build (which runs).
if(CMAKE_CROSSCOMPILING)
  # Fake devices and the writer model, for any Win32 test that needs devices.
  if(NOT TARGET zebfakedev)
    add_library(zebfakedev STATIC ${ZEB_ROOT}/tests/fakedev/FakeDevices.cpp
                                  ${ZEB_ROOT}/tests/mmc/MmcWriter.cpp)
    target_link_libraries(zebfakedev PUBLIC zebcore)
    target_compile_options(zebfakedev PRIVATE ${ZEB_WARNINGS})
  endif()
  # The test build's program takes its devices from the scenario named by ZEB_FAKE_DEVICES.
  if(TARGET zeb)
    target_sources(zeb PRIVATE ${ZEB_ROOT}/tests/fakedev/InstallFromEnvironment.cpp)
    target_link_libraries(zeb PRIVATE zebfakedev)
  endif()
  zeb_wine_test(zeb_cd_wine SOURCES ${ZEB_ROOT}/cd/tests/wine_test.cpp LIBS zebfakedev)
else()
  zeb_wine_test(zeb_cd_wine)
endif()
