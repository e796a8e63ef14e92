#pragma once

#include <cstdint>

// What the program's command line asks for, read without side effects: the launch URI and the
// options. The option values point into the arguments (or at the parser's "on").
struct EntryArguments {
  static constexpr uint32_t LAUNCH_URI_MAX = 255;

  char launchUri[LAUNCH_URI_MAX + 1] = {};  // empty when there is none
  bool helpRequested = false;
  const char* bigDump = nullptr;
  const char* logDirectory = nullptr;
  const char* logFilter = nullptr;
  // The video options: the application's services read them from the command line themselves;
  // they stand here so that the usage lists every option.
  const char* noHwdec = nullptr;
  const char* rtpLog = nullptr;

  bool hasLaunchUri() const { return launchUri[0] != '\0'; }
  // Crash dumps with the full heap when "-bigdump" was given, else normal ones.
  uint32_t dumpMode() const { return bigDump ? 2 : 1; }
};

// The first argument that begins with the URI scheme's name is the launch URI; one longer than
// LAUNCH_URI_MAX bytes means none, and later arguments are not looked at. The options go through
// the platform's command-line parser.
EntryArguments readEntryArguments(int argc, char** argv);

// The usage text with the program's version and option table on standard output.
void printEntryUsage(int argc, char** argv);
