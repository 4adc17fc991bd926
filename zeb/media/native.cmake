# Native tests of the Windows-free parts of the media area and of the image tool's command lines
# (included by zeb/CMakeLists.txt).
zeb_native_test(zeb_media_native
  SOURCES ${ZEB_ROOT}/media/CopyEngine.cpp ${ZEB_ROOT}/media/tests/CopyEngine_test.cpp
          ${ZEB_ROOT}/common/ToolCommand.cpp ${ZEB_ROOT}/common/Config.cpp
          ${ZEB_ROOT}/common/Format.cpp ${ZEB_ROOT}/common/Text.cpp
          ${ZEB_ROOT}/common/Switches.cpp ${ZEB_ROOT}/common/tests/ReportRecorder.cpp
          ${ZEB_ROOT}/common/tests/ToolCommand_test.cpp)

# Default image file names and the USB drive list's decisions.
zeb_native_test(zeb_media_dialogs_native
  SOURCES ${ZEB_ROOT}/media/ImageName.cpp ${ZEB_ROOT}/media/UsbDrive.cpp
          ${ZEB_ROOT}/media/tests/ImageName_test.cpp)
