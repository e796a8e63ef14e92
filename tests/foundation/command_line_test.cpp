/*
 * Checks a command-line parser that writes option values and positional arguments through pointers
 * supplied by the caller, and the printer of the matching usage text. A helper builds an argument
 * vector and an option table whose targets are the fields of one result record. Each table row is
 * then compared field by field, so a value that lands in the wrong place is noticed as well as a
 * missing one.
 */
#include "foundation/platform/command_line.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Fields left null mean that the option or argument was not given. The pointers own nothing.
struct Parsed {
  bool result;
  const char* bigdump = nullptr;
  const char* logDir = nullptr;
  const char* plxmmxLog = nullptr;
  const char* rtpLog = nullptr;
  const char* tmHost = nullptr;
  const char* positional[2] = {nullptr, nullptr};
};

// Puts a program name in front, as a real argument vector has, so the listed arguments start at
// index 1. The name is static and the callers pass literals, so the texts outlive the local
// vector.
Parsed parse(std::initializer_list<const char*> arguments) {
  std::vector<char*> argv;
  static char program[] = "vireska";
  argv.push_back(program);
  for (const char* a : arguments) argv.push_back(const_cast<char*>(a));
  Parsed p{};
  // Each entry pairs a name, without its dash, with the address of the field that receives the
  // value.
  const sys::CommandLineOption options[] = {
      {"bigdump", "Include full heap in crash dumps.", &p.bigdump},
      {"xcmp-log-dir", "Log directory for xcm+", &p.logDir},
      {"plxmmx-log", "PLXMM-X logging options (default: none)", &p.plxmmxLog},
      {"rtp-log", "Log rtp packets", &p.rtpLog},
      {"tm-host", "Profiler host", &p.tmHost},
  };
  p.result = sys::parseCommandLine(sys::CommandLineArgs(static_cast<int>(argv.size()), argv.data()),
                                   options, 5, p.positional, 2);
  return p;
}

// Building a std::string from null is undefined, and a visible word also keeps "not given" apart
// from an empty value.
std::string text(const char* value) { return value ? value : "(unset)"; }

TEST(CommandLine, ParseTable) {
  struct Case {
    std::initializer_list<const char*> arguments;
    bool result;
    std::string bigdump, logDir, plxmmxLog, rtpLog, tmHost, first, second;
  };
  const std::string u = "(unset)";
  // An option takes the next argument as its value unless that looks like an option; otherwise it
  // becomes "on". So "-5" is a value, while "-rtp-log" and a lone "-" are not. Only two positional
  // slots exist, so "fourth" is dropped. Names are case-sensitive: "-HELP" does not stop parsing,
  // and an unknown option leaves "value" to be positional. A real "-help" returns false at once,
  // keeping what was set before it and ignoring what follows.
  const Case cases[] = {
      {{"-bigdump", "-xcmp-log-dir", "/var/log/x"}, true, "on", "/var/log/x", u, u, u, u, u},
      {{"-tm-host"}, true, u, u, u, u, "on", u, u},
      {{"-plxmmx-log", "-5"}, true, u, u, "-5", u, u, u, u},
      {{"-plxmmx-log", "-rtp-log"}, true, u, u, "on", "on", u, u, u},
      {{"-plxmmx-log", "-"}, true, u, u, "on", u, u, u, u},
      {{"tavikvireska://host", "-bigdump", "-rtp-log", "x", "third", "fourth"}, true, "on", u, u,
       "x", u, "tavikvireska://host", "third"},
      {{"-HELP", "-unknown", "value"}, true, u, u, u, u, u, "value", u},
      {{"-bigdump", "-help", "-rtp-log"}, false, "on", u, u, u, u, u, u},
      {{}, true, u, u, u, u, u, u, u},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.arguments);
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(text(p.bigdump), c.bigdump);
    EXPECT_EQ(text(p.logDir), c.logDir);
    EXPECT_EQ(text(p.plxmmxLog), c.plxmmxLog);
    EXPECT_EQ(text(p.rtpLog), c.rtpLog);
    EXPECT_EQ(text(p.tmHost), c.tmHost);
    EXPECT_EQ(text(p.positional[0]), c.first);
    EXPECT_EQ(text(p.positional[1]), c.second);
  }
}

TEST(CommandLine, UsageText) {
  char program[] = "vireska";
  char* argv[] = {program};
  // The table needs an address for each option, but the printed text does not depend on it, so
  // both entries share one.
  const char* target = nullptr;
  const sys::CommandLineOption options[] = {
      {"bigdump", "Include full heap in crash dumps.", &target},
      {"xcmp-log-dir", "Log directory for xcm+", &target},
  };
  // No count is passed for these names; the null marks their end.
  const char* positional[] = {"uri", "more", nullptr};
  testing::internal::CaptureStdout();
  sys::printCommandLineUsage(sys::CommandLineArgs(1, argv), options, 2, "2.2.0.36", positional);
  // With no version, names or options, "[options]" stands in the first line and the help entry is
  // still listed.
  sys::printCommandLineUsage(sys::CommandLineArgs(1, argv), options, 0, nullptr, nullptr);
  // Both outputs are compared as one text, which also fixes the tabs, the padding of names and the
  // blank line closing each.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nvireska [2.2.0.36] uri more\n"
            "The following options can be set:\n"
            "\t-help            \t\t\tDisplay this help message\n"
            "\t-bigdump         \tInclude full heap in crash dumps.\n"
            "\t-xcmp-log-dir    \tLog directory for xcm+\n"
            "\n"
            "\nvireska [options]\n"
            "The following options can be set:\n"
            "\t-help            \t\t\tDisplay this help message\n"
            "\n");
}

}  // namespace
