/*
 * Builds the outputs section, as text and as JSON, from the memory test's outcome and the two
 * structures read from the output area. shown() reads a structure by address and signature and
 * derives its record count from its length. Both forms report the structures only once mode 1 has
 * returned. The text form also sends the output and memory-test checks to report_verdict().
 */
#include "OutputReport.h"

#include <cstdio>
#include <sstream>

#include "Verdict.h"
#include "checks/OutputChecks.h"

namespace sim {

namespace {

struct Shown {
  bool present = false;
  u32 length = 0, records = 0;
};

Shown shown(const Machine& m, u32 address, const char* signature, u32 header, u32 record) {
  const OutputStructure s = read_output_structure(m, address, signature);
  Shown out;
  out.present = s.present;
  out.length = s.length;
  // Records are counted only when the length lies between the header size and kRoom; otherwise a
  // present structure shows 0 records. A length of 40 with a 16-byte header and 8-byte records
  // gives 3.
  if (s.present && s.length >= header && s.length <= OutputLayout::kRoom) out.records = (s.length - header) / record;
  return out;
}

std::string line(const char* what, u32 address, const Shown& s) {
  std::ostringstream os;
  char at[16];
  std::snprintf(at, sizeof at, "0x%06X", address);
  os << "  " << what << " at " << at << ": ";
  if (!s.present)
    os << "not there";
  else
    os << s.length << " bytes, " << s.records << " record(s)";
  return os.str() + "\n";
}

}  // namespace

std::string format_outputs(const Machine& m, const boot::BootRecord& record) {
  std::ostringstream os;
  os << "  memory test: " << memory_test_outcome(m, record.mode1_returned) << "\n";
  if (record.mode1_returned) {
    os << line("OEM_EXTENDED_MEMORY_TEST_INFO", OutputLayout::kTestInfo,
               shown(m, OutputLayout::kTestInfo, "TSETMEMTXE$", OutputLayout::kTestHeader, OutputLayout::kTestRecord));
    os << line("OEM_DDR_MARGIN_INFO_UNION", OutputLayout::kMarginInfo,
               shown(m, OutputLayout::kMarginInfo, "NIGRAM3RDD$", OutputLayout::kMarginHeader, OutputLayout::kMarginRecord));
  }
  os << "  checks:\n";
  const bool scripted = record.scripted_memory;
  // The output checks are told to expect results only when mode 1 returned and memory was not
  // scripted.
  for (const OutputCheckResult& r : check_outputs(m, record.mode1_returned && !scripted))
    report_verdict().show(os, "outputs", r.name, r.problems, r.not_applicable);
  // The memory-test check runs whatever the memory setup was.
  const OutputCheckResult t = check_memory_test(m, record.mode1_returned);
  report_verdict().show(os, "outputs", t.name, t.problems, t.not_applicable);
  return os.str();
}

nlohmann::json outputs_json(const Machine& m, const boot::BootRecord& record) {
  nlohmann::json j;
  j["memory_test"] = memory_test_outcome(m, record.mode1_returned);
  const auto structure = [&](u32 address, const char* signature, u32 header, u32 rec) {
    const Shown s = shown(m, address, signature, header, rec);
    // null stands both for an absent structure and for a run where mode 1 did not return.
    return s.present && record.mode1_returned ? nlohmann::json{{"length", s.length}, {"records", s.records}}
                                              : nlohmann::json(nullptr);
  };
  j["test_structure"] = structure(OutputLayout::kTestInfo, "TSETMEMTXE$", OutputLayout::kTestHeader, OutputLayout::kTestRecord);
  j["margin_structure"] =
      structure(OutputLayout::kMarginInfo, "NIGRAM3RDD$", OutputLayout::kMarginHeader, OutputLayout::kMarginRecord);
  return j;
}

}  // namespace sim
