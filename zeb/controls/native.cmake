# Native tests of the custom controls' arithmetic (included by zeb/CMakeLists.txt).
zeb_native_test(zeb_controls_native SOURCES ${ZEB_ROOT}/controls/tests/Layout_test.cpp)
