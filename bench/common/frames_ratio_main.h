#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/ratio_main.h"

namespace bench {

// Runs the registered benchmarks and prints the ratio of the "frames/s" counters of the _Ours and
// _Baseline cases (the median of their repetitions when there are several), and the load before
// and after the run. A program's main.
inline int runWithFramesRatio(int argc, char** argv, const char* label) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  struct RatioReporter : benchmark::ConsoleReporter {
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    double ours = 0, baseline = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& r : runs) {
        const auto it = r.counters.find("frames/s");
        if (it == r.counters.end()) continue;
        if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
        const std::string name = r.run_name.function_name;
        if (name.find("_Ours") != std::string::npos) ours = it->second;
        if (name.find("_Baseline") != std::string::npos) baseline = it->second;
      }
    }
  } reporter;
  printLoad("before");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.ours > 0 && reporter.baseline > 0) {
    std::printf("%s (frames/s): %.3f\n", label, reporter.ours / reporter.baseline);
  }
  printLoad("after");
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
