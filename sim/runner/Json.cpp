/*
 * Builds sim-run's JSON report from a finished run. json_report gathers the machine's outcome,
 * processor states and board, the run summary, the boot record when one is given, the already
 * formatted report sections and the verdict into one nlohmann::json object. Each helper in the
 * anonymous namespace turns one model structure into a JSON array or object. Passes, mode 1 and
 * outputs become null when there is no boot record, and the timeline is filled only when it was
 * asked for. Section bodies are split into lines so that each line is one JSON string.
 */
#include "Json.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>

#include "BootReport.h"
#include "OutputReport.h"
#include "PlatformReport.h"

namespace sim {

namespace {

using nlohmann::json;

// Zero-padded to sixteen upper-case hex digits, so 0xFF gives "0x00000000000000FF"; the 24-byte
// buffer holds those 18 characters and the terminator.
std::string hex16(u64 v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016llX", static_cast<unsigned long long>(v));
  return buf;
}

// Stable lower-case keys for scripts, with outcome_name supplying the human text next to them; a
// value outside the listed enumerators gives "unknown".
const char* outcome_key(RunOutcome o) {
  switch (o) {
    case RunOutcome::Running: return "running";
    case RunOutcome::Finished: return "finished";
    case RunOutcome::Hang: return "hang";
    case RunOutcome::TimeLimit: return "time-limit";
  }
  return "unknown";
}

// An empty optional becomes JSON null instead of being left out, so the key is present either way.
template <typename T>
json optional_value(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// getline drops the newline, so a body ending in "\n" gives no empty last entry, and an empty body
// gives an empty array.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// One entry for every pass from 1 to boot_pass_count, including passes with no PassRecord, which
// get reached_mode0 false and none of the record's fields.
json passes_json(const Machine& m, const boot::BootRecord& record) {
  json out = json::array();
  const int last = boot_pass_count(m, record);
  for (int pass = 1; pass <= last; ++pass) {
    json p;
    p["pass"] = pass;
    // If several records carry the same pass number, the last one in the list is used.
    const boot::PassRecord* rec = nullptr;
    for (const boot::PassRecord& r : record.passes)
      if (r.pass == pass) rec = &r;
    p["reached_mode0"] = rec != nullptr;
    if (rec) {
      p["path"] = rec->path;
      p["sbsp_socket"] = m.socket_of(rec->sbsp_cpu);
      p["socket_info"] = rec->socket_info;
      p["mode0_returned"] = rec->mode0_returned;
    }
    // Stays null when no reset carries this pass number; if several do, the last one is kept.
    json reset = nullptr;
    for (const ResetRecord& r : m.resets())
      if (r.pass == pass)
        reset = {{"value", r.value},
                 {"kind", r.kind == ResetKind::PowerOn ? "power-cycle" : "warm"},
                 {"cpu", r.cpu},
                 {"time_ns", r.time}};
    p["ended_by_reset"] = reset;
    out.push_back(p);
  }
  return out;
}

json timeline_json(const Machine& m) {
  json out = json::array();
  auto run = [](const TimelineRun& r) {
    return json{{"port", r.port}, {"value", r.value}, {"count", r.count}, {"first_ns", r.first}, {"last_ns", r.last}};
  };
  for (const TimelineStage& s : build_timeline(m)) {
    json j;
    j["pass"] = s.pass;
    j["cpu"] = s.cpu;
    j["socket"] = m.socket_of(s.cpu);
    j["start_ns"] = s.start;
    j["end_ns"] = s.end;
    j["code"] = s.tagged ? run(s.tag) : json(nullptr);
    if (s.tagged) {
      std::string text;
      // The tag's four bytes, most significant first, become characters, with anything outside
      // printable ASCII shown as '.'; 0x41420001 gives "AB..".
      for (int i = 3; i >= 0; --i) {
        const char c = static_cast<char>(s.tag.value >> (8 * i));
        text += (c >= 0x20 && c < 0x7F) ? c : '.';
      }
      j["code"]["text"] = text;
    }
    j["writes"] = json::array();
    for (const TimelineRun& r : s.codes) j["writes"].push_back(run(r));
    out.push_back(j);
  }
  return out;
}

json processors_json(const Machine& m) {
  json out = json::array();
  for (const CpuStatus& s : m.cpu_status()) {
    // Halted and finished take precedence over the polling flag, so "polling" is only reported for
    // a processor that is still running.
    const char* state = s.state == CpuState::Halted     ? "halted"
                        : s.state == CpuState::Finished ? "returned"
                        : s.polling                     ? "polling"
                                                        : "running";
    json polled = json::array();
    for (const PollTarget& p : s.polled) {
      // Any space other than Io, Mem or Config is written as "msr".
      const char* space = p.space == Space::Io ? "io" : p.space == Space::Mem ? "mem" : p.space == Space::Config ? "cfg" : "msr";
      polled.push_back({{"space", space}, {"address", p.address}, {"size", p.size}, {"value", p.value}});
    }
    out.push_back({{"cpu", s.cpu}, {"socket", s.socket}, {"state", state}, {"time_ns", s.time}, {"polls", polled}});
  }
  return out;
}

json summary_json(const RunSummary& s) {
  // Passes is null rather than a count when the summary says the run did not boot.
  return {{"passes", s.booted ? json(s.passes) : json(nullptr)},
          {"resets", s.resets},
          {"installed_bytes", optional_value(s.installed_bytes)},
          {"usable_gb", optional_value(s.usable_gb)},
          {"memory", s.memory},
          {"ras", s.ras},
          {"voltage", s.voltage},
          {"frequency", s.frequency},
          {"quickpath_warnings", optional_value(s.quickpath_warnings)},
          {"memory_warnings", optional_value(s.memory_warnings)},
          {"verdict", s.verdict_failed ? "failed" : "passed"},
          {"virtual_ns", s.virtual_time},
          {"wall_run_s", s.run_seconds},
          {"wall_total_s", s.total_seconds}};
}

json verdict_json(const Verdict& v) {
  const Verdict::Counts n = v.counts();
  json checks = json::array();
  for (const Verdict::Check& c : v.checks()) {
    // Any state other than Passed or Failed is written as "n/a", and only such checks carry a
    // reason.
    const char* status = c.state == Verdict::State::Passed   ? "pass"
                         : c.state == Verdict::State::Failed ? "fail"
                                                             : "n/a";
    checks.push_back({{"section", c.section},
                      {"name", c.name},
                      {"status", status},
                      {"differences", c.differences},
                      {"first", c.first},
                      {"reason", c.state == Verdict::State::NotApplicable ? json(c.reason) : json(nullptr)}});
  }
  return {{"result", v.failed() ? "failed" : "passed"},
          {"passed", n.passed},
          {"failed", n.failed},
          {"not_applicable", n.not_applicable},
          {"checks", checks}};
}

}  // namespace

// Machine, summary, sections and verdict are dereferenced without a check and must be set; only
// record may be null.
std::string json_report(const JsonReportInput& in) {
  const Machine& m = *in.machine;
  const Platform& p = m.platform();
  json j;
  j["version"] = kJsonReportVersion;
  j["platform"] = {{"name", p.name}, {"source", p.source}};
  j["backend"] = in.summary->backend;
  j["seed"] = p.seed;
  j["outcome"] = {{"state", outcome_key(m.outcome())},
                  {"text", outcome_name(m.outcome())},
                  {"virtual_ns", m.now()},
                  {"trace_digest", hex16(m.trace_digest())}};
  j["processors"] = processors_json(m);
  j["summary"] = summary_json(*in.summary);
  j["board"] = platform_json(m);
  if (in.record) {
    j["passes"] = passes_json(m, *in.record);
    j["mode1"] = in.record->mode1_returned ? json{{"returned", true}, {"result", in.record->mode1_result}}
                                           : json{{"returned", false}, {"result", nullptr}};
  } else {
    j["passes"] = nullptr;
    j["mode1"] = nullptr;
  }
  json sections = json::array();
  for (const ReportSection& s : *in.sections)
    sections.push_back({{"name", s.key}, {"title", s.title}, {"lines", lines_of(s.body)}});
  j["sections"] = sections;
  j["outputs"] = in.record ? outputs_json(m, *in.record) : json(nullptr);
  j["timeline"] = in.timeline ? timeline_json(m) : json(nullptr);
  j["verdict"] = verdict_json(*in.verdict);
  j["exit_code"] = in.exit_code;
  // Indented by two spaces, with non-ASCII text kept as is; invalid UTF-8 in any string is
  // replaced instead of making dump throw.
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace sim
