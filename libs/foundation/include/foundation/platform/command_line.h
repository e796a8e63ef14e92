#pragma once

namespace sys {

// The arguments as the C runtime hands them to main.
struct CommandLineArgs {
  CommandLineArgs(int argc, char** argv) : argc(argc), argv(argv) {}
  int argc;
  char** argv;
};

// One option of a caller's table. A found option's target points at the argument after it, or
// at "on" when it takes no value; an absent option leaves the target untouched.
struct CommandLineOption {
  const char* name;  // without the leading "-"
  const char* help;
  const char** target;
};

// Parses every argument after the program name against the table; unknown options are skipped,
// positional arguments fill the slots while they last. False when "-help" was given.
bool parseCommandLine(const CommandLineArgs& args, const CommandLineOption* options, int optionCount,
                      const char** positional, int positionalCapacity);

// Prints the usage: "<program> [<bracketText>|options] <positional names...>" and the table.
// positionalNames is a null-terminated list, or null.
void printCommandLineUsage(const CommandLineArgs& args, const CommandLineOption* options,
                           int optionCount, const char* bracketText, const char* const* positionalNames);

}  // namespace sys
