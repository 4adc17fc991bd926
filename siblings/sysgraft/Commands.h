// The five commands of the partition tool, run on an opened partition volume.
//
//   COPYHD2SYS source [destination]   hard disk -> partition (wildcards in the source's name)
//   COPYSYS2HD source [destination]   partition -> hard disk (wildcards in the source's name)
//   IFEXISTS path                     0 when the path is on the partition, 1 when not
//   DEL path                          deletes a file (wildcards allowed) or an empty folder
//   MD path                           makes a folder
#pragma once

#include "../fat/Fat.h"

#include <functional>
#include <string>
#include <vector>

namespace sysgraft {

// Receives one line of the tool's report (what was done, or why it failed).
using Reporter = std::function<void(const std::string& line)>;

// Checks a command's name and argument count: 0, or ERR_COMMAND_LINE with the reason.
int checkCommand(const std::vector<std::string>& command, std::string& reason);

// Runs a checked command; returns its exit code. Changes are flushed to the volume's FATs.
int runCommand(fat::Volume& volume, const std::vector<std::string>& command, const Reporter& report);

}  // namespace sysgraft
