// The built program as a user starts it: under X, in the test's network namespace.
#include <gtest/gtest.h>
#include <lodepng.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/app_settings.h"
#include "app/settings/app_settings_key_values.h"
#include "app/user_settings.h"
#include "app_window_fixture.h"
#include "foundation/utils/uuid.h"
#include "program_run.h"
#include "x_server_image.h"

namespace fs = std::filesystem;

namespace {

using apptest::middleMostly;
using apptest::paletteRgb;
using apptest::ProgramRun;

// Starts the program with an empty data folder, so no stored acceptance exists, then judges it
// only from outside: the pixels, names and icon the X server reports. The ASSERTs on window and
// size come first because the pixel indices below rely on a full image.
TEST(ProgramTest, AFirstStartShowsTheLegalAcceptanceOverTheStartScreen) {
  if (!apptest::sharedDisplay()) GTEST_SKIP() << "no Xvfb";
  const fs::path root = fs::temp_directory_path() / ("vireska-program-" + std::to_string(::getpid()));
  ProgramRun run(root);
  ASSERT_TRUE(run.started());

  std::vector<uint32_t> image;
  int width = 0;
  int height = 0;
  // Waits for the dialog's colour, not just for the window, since an earlier frame may lack the
  // dialog.
  const unsigned long window = run.waitForWindow(paletteRgb(6), &image, &width, &height);
  ASSERT_NE(window, 0u) << "no window titled Vireska";
  ASSERT_EQ(width, 1024);
  ASSERT_EQ(height, 600);
  // The acceptance dialog is white in the middle; the start screen beside it is dark.
  const size_t middleRow = static_cast<size_t>(height / 2) * width;
  // Checked again because the wait also returns the window when it ran out of tries without seeing
  // the colour.
  EXPECT_TRUE(middleMostly(image, width, height, paletteRgb(6)));
  EXPECT_NE(image[middleRow + 20], paletteRgb(6)) << "the start screen beside the dialog";
  // Column 0 and column 20 of the same row must differ, which shows that something is drawn along
  // the left edge.
  EXPECT_NE(image[middleRow], image[middleRow + 20]) << "the border";
  unsigned long iconWidth = 0;
  unsigned long iconHeight = 0;
  // Named as X clients that convert WM_NAME through the locale, or read _NET_WM_NAME, expect.
  const apptest::WindowNames names = apptest::xWindowNames(window);
  EXPECT_EQ(names.fetched, "Vireska");
  EXPECT_EQ(names.wmNameType, "STRING");
  EXPECT_EQ(names.netWmName, "Vireska");
  EXPECT_EQ(names.netWmNameType, "UTF8_STRING");
  EXPECT_TRUE(apptest::xWindowIconSize(window, &iconWidth, &iconHeight)) << "the window has the program's icon";
  EXPECT_EQ(iconWidth, 128u);
  EXPECT_EQ(iconHeight, 128u);
  std::vector<uint8_t> rgba;
  // Each pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; 0x112233 becomes
  // the bytes 11 22 33 FF in hex, with alpha fixed at opaque.
  for (uint32_t p : image) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
  // Kept for a look: the temporary folder, not the build tree.
  lodepng_encode32_file((fs::temp_directory_path() / "vireska-program-first-frame.png").c_str(), rgba.data(),
                        static_cast<unsigned>(width), static_cast<unsigned>(height));
  fs::remove_all(root);
}

TEST(ProgramTest, TerminationSignalsEndWithExitCodeZeroWithoutAskingAndSaveTheSettings) {
  if (!apptest::sharedDisplay()) GTEST_SKIP() << "no Xvfb";
  struct Case {
    const char* name;
    int signal;
    bool rememberedClose;  // the user chose to close without the question
  } cases[] = {
      {"SIGTERM", SIGTERM, false},
      {"Ctrl+C", SIGINT, false},
      {"SIGTERM with a remembered close", SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The process id is the same for each case, so the cases share this path; the removal at the
    // end of the loop gives the next one an empty folder.
    const fs::path root = fs::temp_directory_path() / ("vireska-program-close-" + std::to_string(::getpid()));
    // A user who accepted the documents.
    const fs::path settingsPath = root / "data/Tavik/Vireska/user.settings";
    fs::create_directories(settingsPath.parent_path());
    {
      // The block ends this object before the program starts, so only the file carries the
      // settings over.
      UserSettings settings(settingsPath.c_str());
      settings.generalSettings().legalRevision = 1000000;
      if (c.rememberedClose) {
        sys::UUID closeKey;
        sys::uuidFromString(&closeKey, "7E60D4F0-D7BD-4B3E-B8E7-886C74E8F3B8");
        app::AppSettingsKey key;
        std::memcpy(key.bytes, closeKey.bytes, sizeof(key.bytes));
        settings.appSettings().set(key, 1);
      }
      ASSERT_TRUE(settings.save());
    }
    // Taken after the save above and before the start, so that a later time can only come from a
    // write during the run.
    const auto written = fs::last_write_time(settingsPath);
    ProgramRun run(root);
    ASSERT_TRUE(run.started());
    std::vector<uint32_t> image;
    int width = 0;
    int height = 0;
    // Without a colour, the first non-empty image is enough; the signal then reaches a program
    // that already has its window.
    ASSERT_NE(run.waitForWindow(std::nullopt, &image, &width, &height), 0u) << "no window titled Vireska";

    // A program that dies from the signal itself gives -1, and so does one still waiting for an
    // answer after 600 tries of 50 ms, about 30 seconds. Zero therefore needs a regular exit.
    EXPECT_EQ(run.terminate(c.signal), 0) << "the teardown ran without the close question";
    UserSettings saved(settingsPath.c_str());
    EXPECT_TRUE(saved.load());
    EXPECT_GT(fs::last_write_time(settingsPath), written) << "the settings are written at the end";
    fs::remove_all(root);
  }
}

}  // namespace
