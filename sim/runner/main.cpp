// Runs firmware on the server model and prints what a person would watch:
// the serial log, the VGA screen, the checkpoint timeline and the
// violation log.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BootReport.h"
#include "MemoryMapReport.h"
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

void trace_hook(void* context, sillet::u32 level, const char* text) {
  auto* backend = static_cast<sim::FiberBackend*>(context);
  backend->machine().add_trace_line(backend->current_cpu(), level, text);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Runs firmware on the simulated four-socket server."};
  std::string platform_path = sim::default_platform_path();
  std::string backend_name = "fiber";
  std::string routine_name = "boot";  // the host firmware's boot of the board
  std::string trace_path;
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
  auto* seed_option = app.add_option("-s,--seed", seed,
                                     "Interleaving seed (0: fixed round robin); overrides the description");
  app.add_flag("--trace-lines", trace_lines, "Show the memory stage's trace lines, register accesses included (host build only)");
  app.add_flag("--debug-mask-probe", debug_mask_probe,
               "Test probe: the elected processor reads debug level bit 24 (fatal stop detail line)");
  app.add_option("--trace", trace_path, "Write the access trace to this file");
  app.add_option("--show", show,
                 "After a boot: sections to show (passes, routes, decoders, warnings, dimms, memory-map, links, coherence; "
                 "comma-separated, or all)")
      ->capture_default_str();
  app.add_option("--probe", probe_texts,
                 "After the run: which DRAM cell and DIMM this physical address reaches (hex with 0x, or decimal; "
                 "repeatable)");
  app.add_option("--image", image_path, "Flash image for the emulator (default: the one this tree builds)");
  app.add_option("--msr-list", msr_list_path, "The image's rdmsr/wrmsr address list (with --image)");
  app.add_option("--symbols", symbols_path, "The image's symbol list (with --image; --routine boot needs it)");
  CLI11_PARSE(app, argc, argv);

  sim::Platform platform;
  try {
    platform = sim::load_platform(platform_path);
  } catch (const sim::PlatformError& e) {
    std::fprintf(stderr, "sim-run: %s\n", e.what());
    return 2;
  }
  if (*seed_option) platform.seed = seed;
  std::set<std::string> sections;
  try {
    sections = sim::parse_boot_sections(show);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "sim-run: --show: %s\n", e.what());
    return 2;
  }

  std::vector<sim::u64> probes;
  for (const std::string& text : probe_texts) {
    try {
      probes.push_back(sim::parse_probe_address(text));
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "sim-run: --probe: %s\n", e.what());
      return 2;
    }
  }

  sim::Machine machine(std::move(platform));
  machine.keep_trace(!trace_path.empty());
  if (debug_mask_probe) sim::boot::InstallDebugMaskProbe(machine);

  std::vector<std::string> faults;
  std::shared_ptr<sim::boot::BootRecord> boot_record;  // the boot routine's
  if (backend_name == "emu") {
    // The real image from the reset vector on every socket: the host
    // firmware's boot around it (boot), or the start-up path's own call of
    // the entry (startup). The image has no trace lines.
#ifdef SIM_WITH_EMU
    if (routine_name != "boot" && routine_name != "startup") {
      std::fprintf(stderr, "sim-run: the emulator runs the routines boot and startup only\n");
      return 2;
    }
    if (image_path.empty()) {
      image_path = sim::emu::built_image_path();
      msr_list_path = sim::emu::built_msr_list_path();
      symbols_path = sim::emu::built_symbols_path();
    }
    if (image_path.empty()) {
      std::fprintf(stderr, "sim-run: this build has no flash image; give --image and --msr-list\n");
      return 2;
    }
    try {
      const auto image = symbols_path.empty()
                             ? sim::emu::FlashImage::load(image_path, msr_list_path)
                             : sim::emu::FlashImage::load(image_path, msr_list_path, symbols_path);
      sim::BootOptions options;
      options.image = &image;
      options.scenario =
          routine_name == "boot" ? sim::BootScenario::HostFirmware : sim::BootScenario::StartupOnly;
      auto record = std::make_shared<sim::boot::BootRecord>();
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
    const sim::StartedRoutine started = sim::start_routine(routine_name, machine);
    backend.run(started.routine);
    sillet::SetTraceHook(nullptr, nullptr);
    boot_record = started.boot;
  }

  sim::ReportOptions options;
  options.backend = backend_name;
  options.trace_lines = trace_lines;
  std::cout << sim::format_report(machine, options);
  // The trace is the run's own: written before the report reads the board.
  if (!trace_path.empty()) {
    std::ofstream out(trace_path, std::ios::binary);
    out << machine.trace();
    if (!out) {
      std::fprintf(stderr, "sim-run: cannot write %s\n", trace_path.c_str());
      return 2;
    }
  }
  const bool clean =
      machine.outcome() == sim::RunOutcome::Finished && machine.violations().empty() && faults.empty();
  if (boot_record) {
    sim::read_saved_block(machine, *boot_record);
    std::cout << sim::format_boot_report(machine, *boot_record, sections);
  }
  if (!probes.empty()) {
    std::cout << "\n== probes\n";
    for (sim::u64 address : probes) std::cout << sim::format_probe(machine, address);
  }
  if (!faults.empty()) {
    std::cout << "\n== emulation faults (" << faults.size() << ")\n";
    for (const auto& f : faults) std::cout << "  " << f << "\n";
  }
  sim::Verdict& verdict = sim::report_verdict();
  verdict.require("the run finished", machine.outcome() == sim::RunOutcome::Finished,
                  sim::outcome_name(machine.outcome()));
  verdict.require("no violations", machine.violations().empty(),
                  std::to_string(machine.violations().size()) + " violation(s), listed under == violations");
  verdict.require("no emulation faults", faults.empty(), std::to_string(faults.size()) + " fault(s)");
  std::cout << verdict.format();
  return clean && !verdict.failed() ? 0 : 1;
}
