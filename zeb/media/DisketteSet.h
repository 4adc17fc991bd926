// The diskette set's size: one diskette per consecutive header [Disk1], [Disk2], ... of the
// package configuration. Free of Windows so that it can be tested natively.
#pragma once

// The number of diskettes in the set described by the configuration file: counting stops at the
// first missing header. The number is one character advanced per step, so [Disk9] is followed by
// [Disk:]. 0 when there is no [Disk1].
unsigned CountDiskettes(const char* configPath);
