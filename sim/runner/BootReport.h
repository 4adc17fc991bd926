// What a boot through the host-firmware stand-in leaves for a person: the
// passes and the resets between them, the final routes of every router and
// IOH, the address decoder map, and the warnings the kept block holds.
// Routes and decoders are read from the model's registers.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Report.h"
#include "boot/HostFirmware.h"
#include "model/Machine.h"

namespace sim {

// Sections of the boot report, as named on the command line.
std::vector<std::string> boot_section_names();  // passes, routes, ..., coherence
// Those and the run's own selectable sections: timeline, checkpoints.
std::vector<std::string> report_section_names();
// "all" (every section but checkpoints) or a comma-separated list of
// names; throws std::invalid_argument naming the unknown entry.
std::set<std::string> parse_boot_sections(const std::string& list);

// Facts the summary takes from the sections' own readings.
// The passes the boot went through (0: no pass reached the module).
int boot_pass_count(const Machine& m, const boot::BootRecord& record);
// Warning words in the block kept after mode 0; -1 when mode 0 never returned.
int quickpath_warning_count(const boot::BootRecord& record);
// Entries of every branch's warning log in the discovery list; -1 when
// mode 1 did not return.
int memory_warning_count(const Machine& m, const boot::BootRecord& record);
// Each branch with status 0 ("S0.Br1") and its DDR frequency as the DIMM
// section names it.
std::vector<std::pair<std::string, std::string>> branch_frequencies(const Machine& m, const boot::BootRecord& record);

std::string format_passes(const Machine& m, const boot::BootRecord& record);
// After the run: copies the block saved at 0x0010BCB8 into the record (an
// access of the elected processor; nothing when mode 1 never returned).
void read_saved_block(Machine& m, boot::BootRecord& record);
std::string format_routes(const Machine& m);
std::string format_decoders(const Machine& m);
// Warning words of the block (2965 bytes), decoded.
std::string format_warnings(const boot::BootRecord& record);

// Each socket's DIMMs as the firmware found them (the discovery list at
// 0x1025D1, read by its offsets): per branch, row and SMI channel the size,
// ranks, width, speed grade and part number, whether it is used, and if
// not its failure type and the warnings about it; each branch's DDR
// frequency; then the DIMM truth checks of the run.
std::string format_dimms(const Machine& m, const boot::BootRecord& record);

std::vector<ReportSection> boot_report_sections(const Machine& m, const boot::BootRecord& record,
                                                const std::set<std::string>& sections);
std::string format_boot_report(const Machine& m, const boot::BootRecord& record, const std::set<std::string>& sections);

}  // namespace sim
