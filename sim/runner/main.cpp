// Runs firmware on the server model and prints what a person would watch:
// a summary, the serial log, the VGA screen, the checkpoint timeline, the
// violation log, the boot's sections and the verdict; --json writes the
// same report for scripts. A bad command line or description ends with
// exit code 2 before anything runs.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

#include "BootReport.h"
#include "Json.h"
#include "MemoryMapReport.h"
#include "Summary.h"
#include "Report.h"
#include "Verdict.h"
#include "Routines.h"
#include "boot/HostFirmware.h"
#include "fiber/FiberBackend.h"
#include "frame/host/TraceHook.h"
#include "model/Platform.h"
#ifdef SIM_WITH_EMU
#include "emu/RunBoot.h"
#endif

namespace {

// Passes a firmware trace line to the machine, tagged with the processor the fiber back-end is
// running. The context is the FiberBackend given to SetTraceHook, so this hook is only valid
// between the two SetTraceHook calls in main.
void trace_hook(void* context, sillet::u32 level, const char* text) {
  auto* backend = static_cast<sim::FiberBackend*>(context);
  backend->machine().add_trace_line(backend->current_cpu(), level, text);
}

}  // namespace

// Exit codes: 2 for any command line, description, image or output file problem, whether found
// before or after the run. 0 needs a clean run and no failed check. Everything else gives 1.
int main(int argc, char** argv) {
  CLI::App app{"Runs firmware on the simulated four-socket server."};
  std::string platform_path = sim::default_platform_path();
  std::string backend_name = "fiber";
  std::string routine_name = "boot";  // the host firmware's boot of the board
  std::string trace_path, json_path;
  std::string image_path, msr_list_path, symbols_path;
  sim::u64 seed = 0;
  bool trace_lines = false;
  bool debug_mask_probe = false;
  std::string show = "all";
  std::vector<std::string> probe_texts;
  app.add_option("-p,--platform", platform_path, "Platform description (JSON)")->capture_default_str();
  app.add_option("-b,--backend", backend_name, "Processor back-end")
      ->check(CLI::IsMember({"fiber", "emu"}))
      ->capture_default_str();
  app.add_option("-r,--routine", routine_name, "Firmware routine to run")
      ->check(CLI::IsMember(sim::routine_names()))
      ->capture_default_str();
  // The option object is kept so that a seed overrides the description only when it was actually
  // given, even if it is 0.
  auto* seed_option = app.add_option("-s,--seed", seed,
                                     "Interleaving seed (0: fixed round robin); overrides the description")
                         ->check(CLI::Validator(
                             [](std::string& text) {
                               // An empty message accepts the text. A leading '-' is refused
                               // before the text is converted to the unsigned seed.
                               return !text.empty() && text[0] == '-' ? std::string("a seed is not negative")
                                                                      : std::string();
                             },
                             "UINT"));
  app.add_flag("--trace-lines", trace_lines, "Show the memory stage's trace lines, register accesses included (host build only)");
  app.add_flag("--debug-mask-probe", debug_mask_probe,
               "Test probe: the elected processor reads debug level bit 24 (fatal stop detail line)");
  app.add_option("--trace", trace_path, "Write the access trace to this file");
  app.add_option("--json", json_path, "Also write the report as JSON to this file (schema in sim/README.md)");
  app.add_option("--show", show,
                 "Sections to show: timeline, checkpoints (every checkpoint write; not in all) and after a boot "
                 "passes, routes, decoders, warnings, dimms, memory-map, links, coherence, thermal; comma-separated, or all")
      ->capture_default_str();
  app.add_option("--probe", probe_texts,
                 "After the run: which DRAM cell and DIMM this physical address reaches (hex with 0x, or decimal; "
                 "repeatable)");
  app.add_option("--image", image_path, "Flash image for the emulator (default: the one this tree builds)");
  app.add_option("--msr-list", msr_list_path, "The image's rdmsr/wrmsr address list (with --image)");
  app.add_option("--symbols", symbols_path, "The image's symbol list (with --image; --routine boot needs it)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help
    // CLI::Success is thrown for --help. app.exit prints the help and returns its exit code.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "sim-run: %s (see --help)\n", e.what());
    return 2;
  }

  // Options that cannot take effect with the others given.
  auto refuse = [](const char* text) {
    std::fprintf(stderr, "sim-run: %s\n", text);
    return 2;
  };
  // These refusals run in order: emulator-only options without --backend emu, then the image's
  // lists without --image, then trace lines on the emulator.
  if (backend_name != "emu" && !(image_path.empty() && msr_list_path.empty() && symbols_path.empty()))
    return refuse("--image, --msr-list and --symbols go with --backend emu");
  if (image_path.empty() && !(msr_list_path.empty() && symbols_path.empty()))
    return refuse("--msr-list and --symbols describe the image given with --image");
  if (backend_name == "emu" && trace_lines)
    return refuse("--trace-lines: the image has no trace lines (the fiber back-end shows them)");
#ifndef SIM_WITH_EMU
  // In a build without the emulator, the request ends here, so the #else branch of the emulator
  // run below is not reached this way.
  if (backend_name == "emu") return refuse("the emulator back-end is not part of this build");
#endif
  if (backend_name == "emu" && routine_name != "boot" && routine_name != "startup") {
    std::fprintf(stderr, "sim-run: --routine %s: the emulator runs the routines boot and startup only\n",
                 routine_name.c_str());
    return 2;
  }

  std::error_code error;
  // The error_code form does not throw. A missing path is not a directory, so load_platform
  // reports it instead.
  if (std::filesystem::is_directory(platform_path, error)) {
    std::fprintf(stderr, "sim-run: %s: a directory, not a platform description\n", platform_path.c_str());
    return 2;
  }
  sim::Platform platform;
  try {
    platform = sim::load_platform(platform_path);
  } catch (const sim::PlatformError& e) {
    std::fprintf(stderr, "sim-run: %s\n", e.what());
    return 2;
  }
  // The command line seed replaces the description's seed for this run.
  if (*seed_option) platform.seed = seed;
  std::set<std::string> sections;
  try {
    sections = sim::parse_boot_sections(show);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "sim-run: --show: %s\n", e.what());
    return 2;
  }
  // With any routine but boot, naming a boot report section is refused. "all" is let through and
  // simply shows what the routine produces.
  if (routine_name != "boot" && show != "all")
    for (const std::string& name : sim::boot_section_names())
      if (sections.count(name)) {
        std::fprintf(stderr, "sim-run: --show %s: a section of the boot report (--routine boot)\n", name.c_str());
        return 2;
      }

  std::vector<sim::u64> probes;
  for (const std::string& text : probe_texts) {
    try {
      // Every probe address is parsed before the run, so a bad one ends with code 2 before any
      // boot time is spent.
      probes.push_back(sim::parse_probe_address(text));
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "sim-run: --probe: %s\n", e.what());
      return 2;
    }
  }

  // The output files are opened before the run: a path that cannot be
  // written ends here, not after a long boot.
  if (!trace_path.empty() && trace_path == json_path) {
    std::fprintf(stderr, "sim-run: --trace and --json name the same file %s\n", trace_path.c_str());
    return 2;
  }
  // Both streams are opened with trunc, so an existing file is emptied even if the run later
  // fails.
  std::ofstream trace_out, json_out;
  // Each tuple holds the option name, the path and the stream. Pointers are used so that the
  // copies made by the structured binding still reach main's strings and streams.
  for (auto [option, path, out] : {std::tuple{"--trace", &trace_path, &trace_out}, std::tuple{"--json", &json_path, &json_out}}) {
    if (path->empty()) continue;
    out->open(*path, std::ios::binary | std::ios::trunc);
    if (!*out) {
      std::fprintf(stderr, "sim-run: %s: cannot write %s\n", option, path->c_str());
      return 2;
    }
  }

  // The platform is moved into the machine and is not used after this point.
  sim::Machine machine(std::move(platform));
  // The access trace is only collected when --trace names a file.
  machine.keep_trace(!trace_path.empty());
  if (debug_mask_probe) sim::boot::InstallDebugMaskProbe(machine);

  // The clock starts before either back-end. wall_seconds covers the run, while total_seconds also
  // covers building the report.
  const auto wall_start = std::chrono::steady_clock::now();
  std::vector<std::string> faults;
  // Stays null unless the host firmware boot ran: on the emulator only the HostFirmware scenario
  // stores it, and on the fibers start_routine supplies it.
  std::shared_ptr<sim::boot::BootRecord> boot_record;  // the boot routine's
  if (backend_name == "emu") {
    // The real image from the reset vector on every socket: the host
    // firmware's boot around it (boot), or the start-up path's own call of
    // the entry (startup). The image has no trace lines.
#ifdef SIM_WITH_EMU
    if (image_path.empty()) {
      // Without --image, the paths of the image this tree builds are used; --msr-list and
      // --symbols were already refused without --image.
      image_path = sim::emu::built_image_path();
      msr_list_path = sim::emu::built_msr_list_path();
      symbols_path = sim::emu::built_symbols_path();
    }
    // Still empty after the defaults means this build produced no image.
    if (image_path.empty()) {
      std::fprintf(stderr, "sim-run: this build has no flash image; give --image and --msr-list\n");
      return 2;
    }
    try {
      // The image is loaded with or without its symbol list. Any ImageError from loading or from
      // the boot ends with code 2.
      const auto image = symbols_path.empty()
                             ? sim::emu::FlashImage::load(image_path, msr_list_path)
                             : sim::emu::FlashImage::load(image_path, msr_list_path, symbols_path);
      sim::BootOptions options;
      // options.image points at a local in this try block, so RunBootOn must use it before the
      // block ends, as it does here.
      options.image = &image;
      options.scenario =
          routine_name == "boot" ? sim::BootScenario::HostFirmware : sim::BootScenario::StartupOnly;
      auto record = std::make_shared<sim::boot::BootRecord>();
      // Only the emulator fills faults. On the fiber path it stays empty, so the fault check
      // passes there.
      sim::RunBootOn(machine, sim::BootBackend::Emu, *record, options, &faults);
      if (options.scenario == sim::BootScenario::HostFirmware) boot_record = record;
    } catch (const sim::emu::ImageError& e) {
      std::fprintf(stderr, "sim-run: %s\n", e.what());
      return 2;
    }
#else
    std::fprintf(stderr, "sim-run: the emulator back-end is not part of this build\n");
    return 2;
#endif
  } else {
    sim::FiberBackend backend(machine);
    // The trace channel is always kept on the fibers: the DIMM section
    // shows the common timings the firmware chose from it. Its register
    // access lines (millions with full training) only when asked for.
    sillet::SetTraceHook(&trace_hook, &backend,
                         trace_lines ? sillet::TRACE_ALL_LEVELS : ~sillet::TRACE_REGISTER_ACCESS);
    // start_routine returns the routine to run and, for boot, the record it fills.
    const sim::StartedRoutine started = sim::start_routine(routine_name, machine);
    backend.run(started.routine);
    // The hook is removed before the backend goes out of scope, so trace_hook never sees a dead
    // context.
    sillet::SetTraceHook(nullptr, nullptr);
    boot_record = started.boot;
  }

  const double wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

  sim::ReportOptions options;
  options.backend = backend_name;
  options.trace_lines = trace_lines;
  // --show turns on the checkpoints and timeline sections only when they are named; "all" includes
  // the timeline but not the checkpoint list.
  options.checkpoints = sections.count("checkpoints") > 0;
  options.timeline = sections.count("timeline") > 0;
  const std::string head = sim::format_report_head(machine, options);
  std::vector<sim::ReportSection> shown = sim::run_sections(machine, options);
  // The trace is the run's own: written before the report reads the board.
  if (trace_out.is_open()) {
    trace_out << machine.trace();
    trace_out.close();
    // Failed writes show up in the stream state once it is closed, so the state is checked after
    // close().
    if (!trace_out) {
      std::fprintf(stderr, "sim-run: --trace: cannot write %s\n", trace_path.c_str());
      return 2;
    }
  }
  // clean requires the same three facts recorded by the require calls below.
  const bool clean =
      machine.outcome() == sim::RunOutcome::Finished && machine.violations().empty() && faults.empty();
  if (boot_record) {
    // The saved block is read from the machine before the boot sections that use the record are
    // built.
    sim::read_saved_block(machine, *boot_record);
    // Only the boot sections named in `sections` are returned; they are appended after the run
    // sections.
    for (sim::ReportSection& s : sim::boot_report_sections(machine, *boot_record, sections))
      shown.push_back(std::move(s));
  }
  if (!probes.empty()) {
    std::string text;
    for (sim::u64 address : probes) text += sim::format_probe(machine, address);
    shown.push_back({"probes", "probes", text});
  }
  if (!faults.empty()) {
    std::string text;
    for (const auto& f : faults) text += "  " + f + "\n";
    // The section title carries the fault count, and each fault is indented on its own line.
    shown.push_back({"emulation-faults", "emulation faults (" + std::to_string(faults.size()) + ")", text});
  }
  // The sections' show calls have already recorded their checks, so verdict.failed() also sees any
  // failed section check.
  sim::Verdict& verdict = sim::report_verdict();
  verdict.require("the run finished", machine.outcome() == sim::RunOutcome::Finished,
                  sim::outcome_name(machine.outcome()));
  verdict.require("no violations", machine.violations().empty(),
                  std::to_string(machine.violations().size()) + " violation(s), listed under == violations");
  verdict.require("no emulation faults", faults.empty(), std::to_string(faults.size()) + " fault(s)");
  // Exit 0 needs both a clean run and no failed check.
  const int exit_code = clean && !verdict.failed() ? 0 : 1;

  const double total_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  // The summary is built after the verdict is complete, so it reflects every check.
  const sim::RunSummary summary =
      sim::summarize(machine, boot_record.get(), verdict, backend_name, wall_seconds, total_seconds);
  // stdout carries the summary, the report head, the sections and then the verdict, in that order.
  std::cout << sim::format_summary(summary) << head << sim::format_sections(shown) << verdict.format();
  std::cout.flush();
  if (json_out.is_open()) {
    sim::JsonReportInput in;
    in.machine = &machine;
    in.record = boot_record.get();
    in.summary = &summary;
    in.sections = &shown;
    // The JSON gets the timeline only when the text report showed it.
    in.timeline = options.timeline;
    in.verdict = &verdict;
    in.exit_code = exit_code;
    json_out << sim::json_report(in);
    json_out.close();
    // A failed JSON write still ends with code 2, even though the text report has already been
    // printed.
    if (!json_out) {
      std::fprintf(stderr, "sim-run: --json: cannot write %s\n", json_path.c_str());
      return 2;
    }
  }
  return exit_code;
}
