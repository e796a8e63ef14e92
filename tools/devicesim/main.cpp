// devicesim: a simulated installation of the device family on loopback.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

#include "command_line.h"
#include "devicesim/simulator.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

double secondsSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  devicesim::CommandLine line;
  std::string error;
  switch (devicesim::parseCommandLine(argc, argv, line, error)) {
    case devicesim::CommandLineResult::Help:
      std::fputs(devicesim::COMMAND_LINE_USAGE, stdout);
      return 0;
    case devicesim::CommandLineResult::Bad:
      std::fprintf(stderr, "devicesim: %s\n", error.c_str());
      return 2;
    case devicesim::CommandLineResult::Run:
      break;
  }
  devicesim::Simulator simulator(line.options);
  if (!simulator.start(&error)) {
    std::fprintf(stderr, "devicesim: %s\n", error.c_str());
    return 1;
  }
  timespec started;
  clock_gettime(CLOCK_MONOTONIC, &started);
  for (size_t i = 0; i < simulator.deviceCount(); ++i) {
    devicesim::DeviceInfo d = simulator.device(i);
    std::printf("%s at %s: protocol %u, plain %u, TLS %u, MAC %02X-%02X-%02X-%02X-%02X-%02X\n",
                d.name.c_str(), d.address.c_str(), d.protocolPort, d.httpPort, d.httpsPort,
                d.mac[0], d.mac[1], d.mac[2], d.mac[3], d.mac[4], d.mac[5]);
  }
  std::printf("scans on UDP port %u\n", simulator.scanPort());
  std::fflush(stdout);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // The password changes, soonest first; a signal ends the sleep until the next one.
  std::vector<devicesim::PasswordChange> changes = line.passwordChanges;
  std::stable_sort(changes.begin(), changes.end(),
                   [](const auto& a, const auto& b) { return a.afterSeconds < b.afterSeconds; });
  size_t next = 0;
  while (!stopRequested) {
    if (next == changes.size()) {
      pause();
      continue;
    }
    const double wait = changes[next].afterSeconds - secondsSince(started);
    if (wait > 0) {
      timespec t{static_cast<time_t>(wait), static_cast<long>((wait - static_cast<time_t>(wait)) * 1e9)};
      nanosleep(&t, nullptr);
      continue;
    }
    const devicesim::PasswordChange& c = changes[next++];
    simulator.setPassword(c.device - 1, c.user, c.password);
    std::printf("%s has a new password on device %u\n", c.user.c_str(), c.device);
    std::fflush(stdout);
  }
  simulator.stop();
  return 0;
}
