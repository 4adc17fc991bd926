/*
 * Turns the machine's port-write log into a timeline of stages and prints it, and can also list
 * every checkpoint write raw. build_timeline groups writes by pass and processor. It opens a stage
 * at each 4-byte write to port 0xE8 whose value differs from the previous code, and attaches every
 * other write, as runs of equal values, to the code nearest in time. fold_alternations then merges
 * stretches where two codes alternate at least twice. format_timeline prints passes, processors
 * and stages in order, listing at most kCodesShown runs per stage.
 */
#include "Timeline.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "Report.h"

namespace sim {

namespace {

constexpr u16 kProgressPort = 0xE8;
constexpr size_t kCodesShown = 16;  // other writes listed on a stage's line

std::string hex(u64 v, int digits = 0) {
  char buf[32];
  // The width is masked to 0..15 so the output fits the buffer, and a width of 0 means no padding:
  // hex(0xE8, 2) gives "0xE8".
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits & 15, static_cast<unsigned long long>(v));
  return buf;
}

// Only 4-byte writes to the progress port count as codes; smaller writes to that port are treated
// like any other port's.
bool is_tag(const PortEvent& e) { return e.port == kProgressPort && e.size == 4; }

// The pass a write at `time` belongs to: one more than the resets before it.
int pass_at(const std::vector<ResetRecord>& resets, Nanos time) {
  // Takes the highest pass among resets strictly before `time`, plus one. For example, with resets
  // ending passes 1 and 2 at 5 s and 9 s, a write at 7 s is in pass 2, and so is a write at
  // exactly 9 s.
  int pass = 1;
  for (const ResetRecord& r : resets)
    if (r.time < time) pass = std::max(pass, r.pass + 1);
  return pass;
}

void add_run(std::vector<TimelineRun>& runs, const PortEvent& e) {
  // Extends the last run only when port, size and value all match, updating its count and last
  // time; any difference starts a new run of one.
  if (!runs.empty() && runs.back().port == e.port && runs.back().size == e.size && runs.back().value == e.value) {
    runs.back().count++;
    runs.back().last = e.time;
    return;
  }
  runs.push_back({e.port, e.size, e.value, 1, e.time, e.time});
}

std::string repeat_text(const TimelineRun& r) {
  // A single write gets no suffix. Otherwise the suffix gives the count and the span from the
  // first write to the last, as in " x3 over 2.000000 s".
  if (r.count == 1) return "";
  return " x" + std::to_string(r.count) + " over " + format_time(r.last - r.first);
}

}  // namespace

// Shows the value as eight hex digits, followed by its four bytes from most to least significant
// as characters. Bytes outside the printable ASCII range show as '.'.
std::string progress_code_text(u32 value) {
  std::string s = hex(value, 8) + " \"";
  for (int i = 3; i >= 0; --i) {
    const char c = static_cast<char>(value >> (8 * i));
    s += (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return s + "\"";
}

std::vector<TimelineStage> build_timeline(const std::vector<PortEvent>& events, const std::vector<ResetRecord>& resets,
                                          const std::vector<CpuEnd>& ends) {
  // Per pass and processor, the writes in their order.
  std::map<std::pair<int, int>, std::vector<const PortEvent*>> by;
  // The map orders keys by pass, then processor, and format_timeline relies on that order to print
  // each header once. Within one key, writes keep their log order.
  for (const PortEvent& e : events) by[{pass_at(resets, e.time), e.cpu}].push_back(&e);
  std::vector<TimelineStage> out;
  for (const auto& [key, writes] : by) {
    const auto [pass, cpu] = key;
    // Stages: a code and its repeats; stage_of[i] for every code write i.
    std::vector<TimelineStage> stages;
    std::vector<int> stage_of(writes.size(), -1);
    for (size_t i = 0; i < writes.size(); ++i) {
      const PortEvent& e = *writes[i];
      if (!is_tag(e)) continue;
      // A code equal to this processor's previous code in the pass extends that stage, even if
      // other writes came between them.
      if (!stages.empty() && stages.back().tag.value == e.value) {
        stages.back().tag.count++;
        stages.back().tag.last = e.time;
      } else {
        TimelineStage s;
        s.pass = pass;
        s.cpu = cpu;
        s.tagged = true;
        s.tag = {e.port, e.size, e.value, 1, e.time, e.time};
        s.start = e.time;
        stages.push_back(s);
      }
      stage_of[i] = int(stages.size()) - 1;
    }
    // Every other write (a run of one value written again and again counts
    // as one) goes with the progress code nearest to it in time: one writer
    // reports the code before its POST byte, another after. Before the
    // first code: with it when nearer than the processor's previous write,
    // else with the writes before any code.
    TimelineStage before;
    before.pass = pass;
    before.cpu = cpu;
    std::vector<std::vector<TimelineRun>> runs(stages.size());
    int previous = -1;  // index of the last code write
    for (size_t i = 0; i < writes.size();) {
      const PortEvent& e = *writes[i];
      if (stage_of[i] >= 0) {
        previous = int(i++);
        continue;
      }
      // Consecutive non-code writes with the same port, size and value form one run and are placed
      // together.
      size_t k = i + 1;  // the run is [i, k)
      while (k < writes.size() && stage_of[k] < 0 && writes[k]->port == e.port && writes[k]->size == e.size &&
             writes[k]->value == e.value)
        ++k;
      // n is the index of the next code write after the run, or the end of the list.
      size_t n = k;
      while (n < writes.size() && stage_of[n] < 0) ++n;
      // By default the run goes with the preceding code's stage, or to `before` when no code has
      // come yet.
      int stage = previous >= 0 ? stage_of[previous] : -1;
      // The run moves forward only when a later code opens a different stage and is nearer in
      // time. Nearer means the gap from the run's last write to that code is smaller than the gap
      // back from the run's first write. The backward gap is measured to the preceding code, else
      // the preceding write, else 1 µs. For example, with code A at 10 µs, a byte at 12 µs and
      // code B at 13 µs, 1 < 2, so the byte joins B.
      if (n < writes.size() && stage_of[n] != stage) {
        const Nanos to_next = writes[n]->time - writes[k - 1]->time;
        const Nanos reference = previous >= 0 ? e.time - writes[previous]->time
                                : i > 0       ? e.time - writes[i - 1]->time
                                              : kMicrosecond;
        if (to_next < reference) stage = stage_of[n];
      }
      for (; i < k; ++i) {
        if (stage < 0) {
          // `before` starts at its first attached write.
          if (before.codes.empty()) before.start = writes[i]->time;
          add_run(before.codes, *writes[i]);
        } else {
          add_run(runs[size_t(stage)], *writes[i]);
        }
      }
    }
    // Where the processor's part of this pass ends: the reset that ends the
    // pass, else (the last pass) the processor's own end.
    Nanos pass_end = 0;
    bool reset = false;
    // The pass ends at the earliest reset recorded as ending it; without one, it ends at this
    // processor's time in the status list.
    for (const ResetRecord& r : resets)
      if (r.pass == pass && (!reset || r.time < pass_end)) pass_end = r.time, reset = true;
    if (!reset)
      for (const CpuEnd& c : ends)
        if (c.cpu == cpu) pass_end = c.time;
    const Nanos last_write = writes.back()->time;
    if (!before.codes.empty()) {
      // `before` ends where the first stage starts. With no stages, it ends at the later of the
      // pass end and the last write, so a pass end left at 0 still gives a non-negative span.
      before.end = stages.empty() ? std::max(pass_end, last_write) : stages.front().start;
      out.push_back(std::move(before));
    }
    for (size_t i = 0; i < stages.size(); ++i) {
      TimelineStage& s = stages[i];
      s.codes = std::move(runs[i]);
      // Each stage ends where the next one starts. The last stage ends at the later of the pass
      // end and the last write.
      s.end = i + 1 < stages.size() ? stages[i + 1].start : std::max(pass_end, last_write);
      out.push_back(std::move(s));
    }
  }
  return out;
}

std::vector<TimelineStage> build_timeline(const Machine& m) {
  std::vector<CpuEnd> ends;
  // Each processor's status time serves as the end of its last pass.
  for (const CpuStatus& s : m.cpu_status()) ends.push_back({s.cpu, s.time});
  return build_timeline(m.port_log(), m.resets(), ends);
}

// Merges runs of consecutive tagged stages of one pass and processor that alternate between two
// different codes, A and B. Fewer than two A, B pairs are copied unchanged.
std::vector<TimelineStage> fold_alternations(const std::vector<TimelineStage>& stages) {
  std::vector<TimelineStage> out;
  auto same = [&](size_t i, size_t j) {
    return stages[j].tagged && stages[j].pass == stages[i].pass && stages[j].cpu == stages[i].cpu &&
           stages[j].tag.value == stages[i].tag.value;
  };
  for (size_t i = 0; i < stages.size();) {
    size_t turns = 0;
    if (stages[i].tagged && i + 1 < stages.size() && stages[i + 1].tagged && stages[i + 1].pass == stages[i].pass &&
        stages[i + 1].cpu == stages[i].cpu && stages[i + 1].tag.value != stages[i].tag.value)
      while (i + 2 * turns + 1 < stages.size() && same(i, i + 2 * turns) && same(i + 1, i + 2 * turns + 1)) ++turns;
    if (turns < 2) {
      out.push_back(stages[i++]);
      continue;
    }
    // The folded stage keeps the first stage's start, pass and processor. Both code counts restart
    // at 0 and then sum over the pairs, and their last times come from the final pair.
    TimelineStage f = stages[i];
    f.turns = u32(turns);
    f.second = stages[i + 1].tag;
    f.second.count = 0;
    f.tag.count = 0;
    f.codes.clear();
    for (size_t k = i; k < i + 2 * turns; ++k) {
      TimelineRun& code = (k - i) % 2 ? f.second : f.tag;
      code.count += stages[k].tag.count;
      code.last = stages[k].tag.last;
      // Other writes are joined in order, and a run merges into the previous one when port, size
      // and value match across stage borders.
      for (const TimelineRun& r : stages[k].codes) {
        if (!f.codes.empty() && f.codes.back().port == r.port && f.codes.back().size == r.size &&
            f.codes.back().value == r.value) {
          f.codes.back().count += r.count;
          f.codes.back().last = r.last;
        } else {
          f.codes.push_back(r);
        }
      }
    }
    // The folded stage ends where the last B stage ended.
    f.end = stages[i + 2 * turns - 1].end;
    out.push_back(std::move(f));
    i += 2 * turns;
  }
  return out;
}

std::string format_timeline(const Machine& m) {
  const std::vector<TimelineStage> stages = fold_alternations(build_timeline(m));
  if (stages.empty()) return "  none\n";
  std::ostringstream os;
  os << "  start, duration, progress code (port 0xE8) and the other ports' writes in the stage; "
        "xN: written N times in a row\n";
  // pass starts at 0, so the first stage always prints a pass header. cpu is reset at each new
  // pass, so each processor's header is repeated under every pass.
  int pass = 0, cpu = -1;
  for (const TimelineStage& s : stages) {
    if (s.pass != pass) {
      pass = s.pass;
      cpu = -1;
      os << "  pass " << pass;
      // Every reset recorded for the pass is listed on the pass's header line.
      for (const ResetRecord& r : m.resets())
        if (r.pass == pass)
          os << ", ended at " << format_time(r.time) << " by cpu" << r.cpu << "'s "
             << (r.kind == ResetKind::PowerOn ? "power cycle" : "warm reset") << " (" << hex(r.value, 2) << ")";
      os << "\n";
    }
    if (s.cpu != cpu) {
      cpu = s.cpu;
      os << "    cpu" << cpu << " (socket " << m.socket_of(cpu) << ")\n";
    }
    os << "      " << format_time(s.start) << "  " << format_time(s.end - s.start) << "  ";
    // Folded stages show both codes and the span from the first A to the last B.
    if (s.turns)
      os << progress_code_text(s.tag.value) << " and " << progress_code_text(s.second.value) << " in turn x"
         << s.turns << " over " << format_time(s.second.last - s.tag.first);
    else if (s.tagged)
      os << progress_code_text(s.tag.value) << repeat_text(s.tag);
    else
      os << "(before a progress code)";
    u16 port = 0;
    // A change of port opens a "port 0xNN:" group, and further writes to the same port follow
    // after commas. Values print with two hex digits per byte of write size.
    for (size_t i = 0; i < s.codes.size() && i < kCodesShown; ++i) {
      const TimelineRun& r = s.codes[i];
      os << (r.port != port ? (port ? "; port " : "  port ") + hex(r.port, 2) + ":" : std::string(",")) << " "
         << hex(r.value, r.size * 2) << repeat_text(r);
      port = r.port;
    }
    // Runs beyond kCodesShown are only counted, not listed.
    if (s.codes.size() > kCodesShown) os << " ... and " << s.codes.size() - kCodesShown << " more";
    os << "\n";
  }
  return os.str();
}

// Lists every logged write in log order, with no grouping or run folding. Progress codes also show
// their characters.
std::string format_checkpoints(const Machine& m) {
  std::ostringstream os;
  if (m.port_log().empty()) os << "  none\n";
  for (const PortEvent& e : m.port_log()) {
    os << "  " << format_time(e.time) << " cpu" << e.cpu << " port " << hex(e.port, 2) << " = ";
    if (is_tag(e))
      os << progress_code_text(e.value);
    else
      os << hex(e.value, e.size * 2);
    os << "\n";
  }
  return os.str();
}

}  // namespace sim
