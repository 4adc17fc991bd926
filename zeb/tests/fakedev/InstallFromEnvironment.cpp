// Linked into the test build's program only: before anything else runs, the
// devices come from the scenario in ZEB_FAKE_DEVICES when it is set.
#include "tests/fakedev/FakeDevices.h"

namespace {
[[maybe_unused]] const bool installed = InstallFakeDevicesFromEnvironment();
}  // namespace
