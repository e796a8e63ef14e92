#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The machine's load averages as /proc/loadavg gives them, for the figures' context.
inline void printLoad(const char* when) {
  char line[128] = "unknown";
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (!std::fgets(line, sizeof line, file)) std::strcpy(line, "unknown\n");
    std::fclose(file);
  }
  std::printf("load %s: %s", when, line);
}

// Prints, after the usual table, the rate (items or bytes per second) of each _Ours case over
// its _Baseline case with the same arguments (the medians when repetitions are asked for), and
// the load before and after the run. A program's main.
inline int runWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  struct RatioReporter : benchmark::ConsoleReporter {
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}
    std::map<std::string, double> ours, baseline;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& run : runs) {
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
        auto rate = run.counters.find("items_per_second");
        if (rate == run.counters.end()) rate = run.counters.find("bytes_per_second");
        if (rate == run.counters.end()) continue;
        std::string name = run.run_name.str();
        for (const char* side : {"_Ours", "_Baseline"}) {
          size_t at = name.find(side);
          if (at == std::string::npos) continue;
          std::string key = name.substr(0, at) + name.substr(at + std::strlen(side));
          (side[1] == 'O' ? ours : baseline)[key] = rate->second.value;
        }
      }
    }
  } reporter;
  printLoad("before");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [key, rate] : reporter.ours) {
    auto other = reporter.baseline.find(key);
    if (other == reporter.baseline.end() || other->second <= 0) continue;
    std::printf("%s: ours/baseline = %.2f\n", key.c_str(), rate / other->second);
  }
  printLoad("after");
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
