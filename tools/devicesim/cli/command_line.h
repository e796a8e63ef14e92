#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devicesim/simulator.h"

namespace devicesim {

// A new password that the program gives an account on one device once it has run that long.
struct PasswordChange {
  uint32_t afterSeconds;
  uint32_t device;   // 1-based
  std::string user;
  std::string password;
};

// What the program's arguments ask for.
struct CommandLine {
  SimulatorOptions options;
  std::vector<PasswordChange> passwordChanges;   // in the order given
};

enum class CommandLineResult { Run, Help, Bad };

extern const char COMMAND_LINE_USAGE[];

// Reads the arguments after the program's name. Bad: error holds a one-line message.
CommandLineResult parseCommandLine(int argc, const char* const* argv, CommandLine& line, std::string& error);

}  // namespace devicesim
