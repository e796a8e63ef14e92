/*
 * Checks the text and exit of two fatal-error functions by running them in child processes and
 * matching their standard error. boxText builds the full message expected around a given details
 * part, and escapeRegex makes it usable as a literal pattern. The cases cover a missing message
 * and version, the length limit of the details, the macro's source name and the exit code of the
 * graphics error.
 */
#include "foundation/platform/fatal_assert.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/platform/fatal_graphics_error.h"

namespace {

// Puts a backslash before each character that has a meaning in a regular expression, so "a.b"
// becomes "a\.b" and matches just itself.
std::string escapeRegex(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// The closing question follows the details directly, without a separator, so details that are cut
// short run straight into it.
std::string boxText(const std::string& details) {
  return "We are sorry, but the application halted due to an internal error.\n"
         "Please contact support and provide the following information for further assistance:\n\n" +
         details + "Copy information to clipboard & write dumpfile?";
}

TEST(FatalAssertDeathTest, BoxTextGoesToStandardErrorAndTheProcessEnds) {
  struct Case {
    const char* version;  // null: never set
    const char* message;
    std::string details;
  };
  // Without a message its line stays empty, and without a version the placeholder xx.xx.xx is
  // shown.
  const Case cases[] = {
      {nullptr, nullptr, "Condition \"x < 3\" failed!\n\n\nFile: \tplatform/queue.cpp:17\nVersion: \t xx.xx.xx\n\n"},
      {"2.2.0.36", "Out of task memory",
       "Condition \"x < 3\" failed!\nOut of task memory\n\nFile: \tplatform/queue.cpp:17\nVersion: \t 2.2.0.36\n\n"},
  };
  // Each case dies in its own child, so the version set for one does not carry over to another.
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          if (c.version) sys::setFatalAssertInfo(c.version, nullptr);
          sys::fatalAssert("platform/queue.cpp", 17, "x < 3", c.message);
        },
        "^" + escapeRegex(boxText(c.details)) + "\n$");
  }
}

TEST(FatalAssertDeathTest, DetailsAreCutAt255Characters) {
  std::string longMessage(400, 'm');
  std::string details = "Condition \"c\" failed!\n" + longMessage;
  // The condition line takes 22 characters including its line break, which leaves 233 of the 400
  // letters. The file and version lines are cut off altogether.
  details.resize(255);
  EXPECT_DEATH(sys::fatalAssert("f.cpp", 1, "c", longMessage.c_str()), escapeRegex(boxText(details)));
}

TEST(FatalAssertDeathTest, MacroNamesTheSourceBelowTheLibraryFolder) {
  EXPECT_DEATH(FATAL_ASSERT_AT("task", 2 + 2 == 5, "Out of task memory"), "Condition \"2 \\+ 2 == 5\" failed!\nOut of task memory\n\nFile: \ttask:");
}

TEST(FatalGraphicsErrorDeathTest, ShowsTheMessageAndExitsWithMinusOne) {
  // An exit code of -1 is reported as its low eight bits, 255.
  EXPECT_EXIT(sys::fatalGraphicsError("No device (%d)", 7), ::testing::ExitedWithCode(255),
              "^No device \\(7\\)\nMake sure the graphics drivers and libraries of your system are installed\\.\n\n"
              "Do you want to open the help page\\?\n$");
}

}  // namespace
