# GUI tests: the real program under Wine from prepared package folders, driven from outside by
# tests/driver/zebdrive.cpp. Screenshots: <build>/zeb/screenshots/<case>/.
set(ZEB_DRIVE ${ZEB_WINE_BIN}/zebdrive.exe)
set(ZEB_SHOTS_DIR ${CMAKE_CURRENT_BINARY_DIR}/screenshots)
string(REPLACE "/" "\\" ZEB_SHOTS_WIN "Z:${ZEB_SHOTS_DIR}")
file(MAKE_DIRECTORY ${ZEB_SHOTS_DIR})

add_test(NAME zeb_gui_packages
  COMMAND ${ZEB_ROOT}/tests/gui-packages.sh ${ZEB_WINE_STATE} ${ZEB_PACKAGE_WIN64})
set_tests_properties(zeb_gui_packages PROPERTIES
  FIXTURES_SETUP zeb_gui_packages FIXTURES_REQUIRED zeb_wine LABELS "zeb;zeb-wine")

add_test(NAME zeb_gui_screenshots COMMAND ${ZEB_ROOT}/tests/shots-to-png.sh ${ZEB_SHOTS_DIR})
set_tests_properties(zeb_gui_screenshots PROPERTIES
  FIXTURES_CLEANUP zeb_gui_packages LABELS "zeb;zeb-wine")

# zeb_gui_test(name steps...): one driver script; all GUI tests share the display, one at a time.
function(zeb_gui_test name)
  add_test(NAME zeb_gui_${name}
    COMMAND ${ZEB_WINEENV} run ${ZEB_WINE_STATE} ${ZEB_DRIVE} ${ARGN})
  set_tests_properties(zeb_gui_${name} PROPERTIES
    FIXTURES_REQUIRED "zeb_wine;zeb_gui_packages"
    RESOURCE_LOCK zeb_display
    ENVIRONMENT "ZEB_SHOTS=${ZEB_SHOTS_WIN}\\${name}"
    LABELS "zeb;zeb-wine;zeb-gui"
    TIMEOUT 120)
endfunction()

set(title "Sample Server Firmware Update A05")
set(version_text "Version ${ZEB_VERSION}")

# The sample package: caption from Package, version from Version.txt, blue underlined readme
# link with the hand cursor over it, readme viewer, About box, system menu; the program was
# started from another folder, so it found its files by entering its own. Enter on the focused
# exit button ends it.
zeb_gui_test(main
  run "P:\\zeb.exe" -
  window ${title}
  text 1008 "BIOS Version A05"
  text 1007 "Click here to view the readme"
  focus 1045
  enabled 1000 1
  colour 1007 0000FF 100
  shot main
  hover 1002 cursor remember
  hover 1007 cursor other
  hover 1045 cursor same
  mouse 1007
  window "View Readme"
  textstart 1038 "Sample Server Firmware Update A05"
  shot readme
  click 1
  gone "View Readme"
  window ${title}
  sys 0x10
  window " "
  text 1008 ${version_text}
  text 1039 ${title}
  shot about
  click 1
  gone " "
  window ${title}
  sysmenu
  shot system-menu
  char v
  window "View Readme"
  click 1
  gone "View Readme"
  window ${title}
  focus 1045
  key return
  exit 0)

# A package folder without zeb.cfg, Version.txt and readme.txt: the resource caption,
# "BIOS Version Unknown", a grey link without underline that does nothing, no readme entry in
# the system menu, and the product line of the About box from the version block. Enter on an
# option button goes to that option (which has nothing to open yet), not to closing.
zeb_gui_test(bare_package
  run "Q:\\zeb.exe" -
  window "Zebrin"
  text 1008 "BIOS Version Unknown"
  near 1007 808080 20 30
  colour 1007 0000FF 0
  shot main
  hover 1002 cursor remember
  hover 1007 cursor same
  mouse 1007
  sleep 300
  count "View Readme" 0
  sys 0x10
  window " "
  text 1008 ${version_text}
  text 1039 "Firmware Update Media Maker"
  shot about
  click 1
  gone " "
  window "Zebrin"
  focus 1045
  key tab
  focus 1000
  # Enter opens the USB option; with no USB flash drive attached it says so and closes.
  key return
  window "Warning"
  click 1
  gone "Warning"
  count "Install to USB Flash Drive" 0
  window "Zebrin"
  sysmenu
  shot system-menu
  char v
  sleep 300
  count "View Readme" 0
  mouse 1045
  exit 0)

# An empty readme.txt: the viewer shows its error text.
zeb_gui_test(empty_readme
  run "R:\\zeb.exe" "-verbose"
  window ${title}
  mouse 1007
  window "View Readme"
  text 1038 "The readme file length is 0."
  shot readme
  click 1
  gone "View Readme"
  window ${title}
  key return
  exit 0)

# A second start brings the first instance's window forward and ends without a window.
zeb_gui_test(second_start
  run "P:\\zeb.exe" -
  window ${title}
  decoy
  foreground "zebdrive decoy"
  run "P:\\zeb.exe" "/VERBOSE"
  ended 0
  count ${title} 1
  foreground ${title}
  shot second-start
  window ${title}
  click 1045
  exit 0)

# The verbose switch (any case, with '/') shows why the files of a bare package were not read,
# with the system's text for the error, before the main dialog comes up.
zeb_gui_test(verbose_bare_package
  run "Q:\\zeb.exe" "/Verbose"
  window "File Open Failed"
  textstart 65535 "Opening Version.txt failed with error 2: "
  shot version-file
  click 1
  sleep 300
  window "File Open Failed"
  textstart 65535 "Opening zeb.cfg failed with error 2: "
  click 1
  window "Zebrin"
  text 1008 "BIOS Version Unknown"
  click 1045
  exit 0)

# A firmware version longer than 19 characters is cut to 19.
zeb_gui_test(long_version
  run "S:\\zeb.exe" -
  window ${title}
  text 1008 "BIOS Version 0123456789ABCDEFGHI"
  key return
  exit 0)
