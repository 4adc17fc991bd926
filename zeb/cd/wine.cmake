# Win32 tests of the CD layers, the fake devices of the Wine test build and the "Burn CD" GUI
# test. Included twice: by the cross build (which compiles) and by the host build (which runs).
if(CMAKE_CROSSCOMPILING)
  # The test build's program takes its devices from the scenario named by ZEB_FAKE_DEVICES.
  if(TARGET zeb)
    target_sources(zeb PRIVATE ${ZEB_ROOT}/tests/fakedev/InstallFromEnvironment.cpp)
    target_link_libraries(zeb PRIVATE zebfakedev)
  endif()
  zeb_wine_test(zeb_cd_wine SOURCES ${ZEB_ROOT}/cd/tests/wine_test.cpp LIBS zebfakedev)
  zeb_wine_test(zeb_fakedev_wine SOURCES ${ZEB_ROOT}/tests/fakedev/FakeDevices_test.cpp LIBS zebfakedev)

  # The burn dialog on its own, for the GUI test.
  add_executable(zeb_burn_harness WIN32 ${ZEB_ROOT}/cd/tests/burn_harness.cpp ${ZEB_ROOT}/res/zeb.rc)
  target_include_directories(zeb_burn_harness PRIVATE ${ZEB_ROOT}/res ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(zeb_burn_harness PRIVATE ${ZEB_WARNINGS})
  target_link_libraries(zeb_burn_harness PRIVATE zebfakedev zebcore)
  set_target_properties(zeb_burn_harness PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine-tests)
else()
  zeb_wine_test(zeb_cd_wine)
  zeb_wine_test(zeb_fakedev_wine)
  add_test(NAME zeb_gui_burn_cd
    COMMAND ${ZEB_ROOT}/cd/tests/gui-burn.sh ${ZEB_WINEENV} ${ZEB_WINE_STATE} ${ZEB_WINE_BIN}
            ${ZEB_PACKAGE_WIN64} ${CMAKE_CURRENT_BINARY_DIR}/cd-gui
            ${CMAKE_CURRENT_BINARY_DIR}/screenshots/burn_cd)
  set_tests_properties(zeb_gui_burn_cd PROPERTIES
    FIXTURES_REQUIRED "zeb_wine;zeb_gui_packages"
    RESOURCE_LOCK zeb_display
    LABELS "zeb;zeb-wine;zeb-gui"
    TIMEOUT 240)
endif()
