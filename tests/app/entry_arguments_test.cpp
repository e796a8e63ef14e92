/*
 * Runs readEntryArguments over a table of command lines and compares what it returns with what
 * each case expects. A case's words go through CommandLine, which lays them out as main would
 * receive them, and the result is checked field by field. The cases cover the launch URI, the help
 * switch and the options that may take a following word as their value.
 */
#include "platform/linux/entry_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An empty launchUri means that none is expected, and a null pointer means that the option is
// absent. An option given without a value is expected as "on".
struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;  // after the program's name
  std::string launchUri;
  bool help;
  const char* bigDump;
  const char* logDirectory;
  const char* logFilter;
};

// argv as main gets it: the program's name, the words, a null; it owns what the results point at.
class CommandLine {
 public:
  // The program's name is inserted before any pointer is taken, since an insertion moves the
  // strings and would leave earlier pointers dangling.
  explicit CommandLine(const std::vector<std::string>& words) : words_(words) {
    words_.insert(words_.begin(), "vireska");
    for (std::string& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
  }
  // The count includes the program's name but not the closing null.
  EntryArguments read() { return readEntryArguments(static_cast<int>(words_.size()), argv_.data()); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

std::string orNull(const char* text) { return text ? text : "(null)"; }

TEST(EntryArguments, TheTableOfCommandLines) {
  // The scheme with its "://" is 15 bytes long, so 240 letters bring the whole to 255, the longest
  // URI that is taken.
  const std::string uri255 = "tavikvireska://" + std::string(255 - 15, 'a');
  const std::string uri256 = uri255 + "a";
  const ArgumentCase cases[] = {
      {"nothing", {}, "", false, nullptr, nullptr, nullptr},
      {"two scheme arguments: the first", {"tavikvireska://one", "tavikvireska://two"}, "tavikvireska://one", false,
       nullptr, nullptr, nullptr},
      {"a prefix without colon matches", {"tavikvireskaX"}, "tavikvireskaX", false, nullptr, nullptr, nullptr},
      {"upper case does not match", {"TavikVireska://a", "tavikVIRESKA://b"}, "", false, nullptr, nullptr, nullptr},
      {"the scheme inside an argument does not match", {"x-tavikvireska://a"}, "", false, nullptr, nullptr, nullptr},
      {"255 bytes are taken", {uri255}, uri255, false, nullptr, nullptr, nullptr},
      {"256 bytes mean none, a later one is not looked at", {uri256, "tavikvireska://later"}, "", false, nullptr,
       nullptr, nullptr},
      {"-help anywhere", {"-xcmp-log-filter", "info", "-help", "tavikvireska://a"}, "tavikvireska://a", true, nullptr,
       nullptr, "info"},
      {"a word that begins with -help is no help", {"-helpme"}, "", false, nullptr, nullptr, nullptr},
      {"a negative number is the filter's value", {"-xcmp-log-filter", "-1"}, "", false, nullptr, nullptr, "-1"},
      {"a minus and a letter is an option, not the folder", {"-xcmp-log-dir", "-bigdump"}, "", false, "on", "on",
       nullptr},
      {"bigdump consumes a word", {"-bigdump", "full", "tavikvireska://a"}, "tavikvireska://a", false, "full",
       nullptr, nullptr},
      {"the URI as bigdump's word is still the URI", {"-bigdump", "tavikvireska://a"}, "tavikvireska://a", false,
       "tavikvireska://a", nullptr, nullptr},
      {"folder and filter", {"-xcmp-log-dir", "/tmp/logs", "-xcmp-log-filter", "debug"}, "", false, nullptr,
       "/tmp/logs", "debug"},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The line has to live until the last check, because the option values are pointers into its
    // words.
    CommandLine line(c.arguments);
    const EntryArguments arguments = line.read();
    EXPECT_EQ(arguments.launchUri, c.launchUri);
    EXPECT_EQ(arguments.hasLaunchUri(), !c.launchUri.empty());
    EXPECT_EQ(arguments.helpRequested, c.help);
    EXPECT_EQ(orNull(arguments.bigDump), orNull(c.bigDump));
    EXPECT_EQ(orNull(arguments.logDirectory), orNull(c.logDirectory));
    EXPECT_EQ(orNull(arguments.logFilter), orNull(c.logFilter));
    // The mode depends on the option being there and not on its word: "on", "full" and even the
    // URI all give 2.
    EXPECT_EQ(arguments.dumpMode(), c.bigDump ? 2u : 1u);
  }
}

}  // namespace
