/*
 * Matches program arguments against a table of named options and prints a usage text from the same
 * table. parseCommandLine stores pointers to the argv strings or to the constant ON, without
 * copying, and returns false for -help, on which a caller can print the usage.
 */
#include "foundation/platform/command_line.h"

#include <cstring>

#include "foundation/platform/print.h"

namespace sys {

namespace {

const char HELP_NAME[] = "help";
const char HELP_TEXT[] = "\t\tDisplay this help message";
const char ON[] = "on";

bool takesValue(const char* next) {
  if (next[0] != '-') return true;
  // A negative number is a value, not an option.
  return next[1] >= '0' && next[1] <= '9';
}

}  // namespace

bool parseCommandLine(const CommandLineArgs& args, const CommandLineOption* options, int optionCount,
                      const char** positional, int positionalCapacity) {
  if (args.argc < 2) return true;
  int positionalCount = 0;
  for (int i = 1; i < args.argc; ++i) {
    const char* arg = args.argv[i];
    // Options in front of -help have already been stored by then.
    if (std::strcmp(arg, "-help") == 0) return false;
    if (arg[0] != '-') {
      // Words beyond the capacity are dropped.
      if (positional && positionalCount < positionalCapacity) positional[positionalCount++] = arg;
      continue;
    }
    for (int k = 0; k < optionCount; ++k) {
      // A name that matches no entry is ignored, and a plain word after it counts as positional.
      // Targets of options that are not given keep their value.
      if (std::strcmp(arg + 1, options[k].name) != 0) continue;
      if (i + 1 < args.argc && takesValue(args.argv[i + 1])) {
        *options[k].target = args.argv[++i];
      } else {
        *options[k].target = ON;
      }
      break;
    }
  }
  return true;
}

void printCommandLineUsage(const CommandLineArgs& args, const CommandLineOption* options,
                           int optionCount, const char* bracketText, const char* const* positionalNames) {
  const char* program = args.argc > 0 && args.argv[0] ? args.argv[0] : "";
  sys::printf("\n");
  if (bracketText) {
    sys::printf("%s [%s]", program, bracketText);
  } else {
    sys::printf("%s [options]", program);
  }
  // The list of names ends with a null pointer; a null list prints nothing.
  for (const char* const* name = positionalNames; name && *name; ++name) sys::printf(" %s", *name);
  sys::printf("\n");
  sys::printf("The following options can be set:\n");
  sys::printf("\t-%-16s\t%s\n", HELP_NAME, HELP_TEXT);
  for (int k = 0; k < optionCount; ++k) sys::printf("\t-%-16s\t%s\n", options[k].name, options[k].help);
  sys::printf("\n");
}

}  // namespace sys
