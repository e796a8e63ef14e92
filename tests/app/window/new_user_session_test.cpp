// What a new user meets: the built program, its clicks and keys through the X server, against the
// simulated site that scripts/run starts (four cameras and a recorder), from the
// welcome page to a camera's live picture on the wall, and a site of the user's own whose camera
// the configuration pane adds by network scan.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/user_settings.h"
#include "app_window_fixture.h"
#include "devicesim/simulator.h"
#include "program_run.h"
#include "../text_contrast.h"
#include "x_input.h"
#include "x_server_image.h"

namespace fs = std::filesystem;

namespace {

struct TextRegion {
  const char* text;
  int x0, y0, x1, y1;
};

struct Spot {
  int x;
  int y;
  uint32_t rgb;
};

bool near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d < -12 || d > 12) return false;
  }
  return true;
}

// The screens on the way, each told by pixels of its own (the window is 1024 x 600).
const Spot kLetsGo{467, 392, 0x0077B6};          // the welcome page's button
const Spot kAddSiteOk{530, 465, 0x0077B6};       // the add-site dialog's OK
const Spot kCertificateDone{668, 505, 0x045D8C};  // the certificate approval's Done
const Spot kLogonRetry{505, 455, 0x0077B6};      // the logon dialog's Retry
const Spot kSessionHeader{230, 12, 0x0077B6};    // the sidebar's header beside "Current site"
const Spot kLayoutMenu{979, 250, 0xFFFFFF};       // the layout button's white menu
const Spot kSiteHeader{160, 45, 0x0077B6};       // the sidebar's header on a site of the user's
const Spot kSiteForm{712, 350, 0x39C0FF};         // the new site form's scroll indicator
const Spot kConfigDescription{500, 140, 0x0068A0};  // the configuration pane's description
const Spot kScanTab{300, 181, 0xEEF2F3};          // the selection page's chosen "Scan network"
const Spot kFourthScanRow{600, 475, 0xEEF2F3};    // the scan list's fourth row
const Spot kSecondScanRow{600, 355, 0xEEF2F3};    // the scan list's second row
const Spot kFirstRowSelected{600, 285, 0x39C0FF};  // the first row chosen
const Spot kLogOnRequired{305, 185, 0xFF4343};   // the verification row's red lock square
const Spot kLogOn{533, 416, 0x0077B6};            // the authentication dialog's "Log on"
const Spot kAccessDeniedOk{600, 365, 0x045D8C};   // the "Access denied" alert's OK

class NewUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!apptest::sharedDisplay()) GTEST_SKIP() << "no Xvfb";
    root_ = fs::temp_directory_path() / ("vireska-new-user-" + std::to_string(::getpid()));
    // A user who accepted the documents; the rest is new.
    const fs::path settingsPath = root_ / "data/Tavik/Vireska/user.settings";
    fs::create_directories(settingsPath.parent_path());
    UserSettings settings(settingsPath.c_str());
    settings.generalSettings().legalRevision = 1000000;
    ASSERT_TRUE(settings.save());

    devicesim::SimulatorOptions options;
    options.cameras = 4;
    options.recorder = recorder_;
    // An address range of its own, so that no other suite's simulated site meets its ports.
    options.addressPrefix = addressPrefix_;
    // H.264 only: libx265 leaves buffers that the leak check would report.
    options.profiles = {{devicesim::Codec::H264, 320, 180, 25}};
    sim_ = std::make_unique<devicesim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
  }
  void TearDown() override {
    run_.reset();
    sim_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Waits up to a minute for the window to show the spot; the last image stays in image_.
  bool waitFor(const Spot& spot) {
    return waitUntil([&] { return near(pixel(spot.x, spot.y), spot.rgb); });
  }
  // Clicks until the window shows what the click leads to: a screen may take input only once it
  // has come in.
  bool clickUntil(int x, int y, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      if (!apptest::xClick(window_, x, y)) return false;
      if (waitUntil(done, 10)) return true;
    }
    keep("vireska-new-user-failed.png");
    return false;
  }
  bool clickUntil(int x, int y, const Spot& next) {
    return clickUntil(x, y, [&] { return near(pixel(next.x, next.y), next.rgb); });
  }
  // The window's last image is kept for a look when the wait fails.
  bool waitUntil(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      image_ = apptest::xWindowImage(window_, &width_, &height_);
      if (!image_.empty() && done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (seconds >= 60) keep("vireska-new-user-failed.png");
    return false;
  }
  uint32_t pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFF;
    return image_[static_cast<size_t>(y) * width_ + x];
  }
  void click(int x, int y) { ASSERT_TRUE(apptest::xClick(window_, x, y)); }
  TextContrast contrast(const TextRegion& r) const {
    return textContrast([this](int x, int y) { return pixel(x, y); }, r.x0, r.y0, r.x1, r.y1);
  }
  // Every text of the table stands out from its background by 4.5:1 once the screen has settled
  // (a screen fading in blends its texts with what was there); a text that does not within 15 s is
  // reported with the window's last image.
  void expectReadable(const char* screen, std::initializer_list<TextRegion> regions) {
    waitUntil(
        [&] {
          for (const TextRegion& r : regions)
            if (contrast(r).ratio < 4.5) return false;
          return true;
        },
        15);
    for (const TextRegion& r : regions) {
      const TextContrast c = contrast(r);
      EXPECT_GE(c.ratio, 4.5) << screen << ": \"" << r.text << "\" " << std::hex << c.text << " on " << c.background;
    }
    if (HasFailure()) keep("vireska-new-user-unreadable.png");
  }
  // Saturated yellow, as the test pattern's second colour bar has it, in the wall's area or one of
  // its quarters (0 top left, 1 top right, 2 bottom left, 3 bottom right); the replay pane takes the
  // wall's right part in Playback.
  int wallYellow(int quarter = -1, int right = 1020) const {
    int left = 260, top = 110, bottom = 530;
    if (quarter >= 0) {
      const int midX = (left + right) / 2, midY = (top + bottom) / 2;
      (quarter & 1 ? left : right) = midX;
      (quarter & 2 ? top : bottom) = midY;
    }
    int count = 0;
    for (int y = top; y < bottom && y < height_; ++y)
      for (int x = left; x < right && x < width_; ++x) {
        const uint32_t p = pixel(x, y);
        count += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) < 80;
      }
    return count;
  }
  // The same yellow in the tree's first row, where a camera shows its picture.
  int treeYellow() const {
    int count = 0;
    for (int y = 179; y < 300 && y < height_; ++y)
      for (int x = 33; x < 250 && x < width_; ++x) {
        const uint32_t p = pixel(x, y);
        count += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) < 80;
      }
    return count;
  }
  void keep(const char* name) const {
    std::vector<uint8_t> rgba;
    for (uint32_t p : image_) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
    lodepng_encode32_file((fs::temp_directory_path() / name).c_str(), rgba.data(), static_cast<unsigned>(width_),
                          static_cast<unsigned>(height_));
  }

  bool recorder_ = true;
  const char* addressPrefix_ = "127.0.9.";
  fs::path root_;
  std::unique_ptr<devicesim::Simulator> sim_;
  std::unique_ptr<apptest::ProgramRun> run_;
  unsigned long window_ = 0;
  std::vector<uint32_t> image_;
  int width_ = 0;
  int height_ = 0;
};

TEST_F(NewUserTest, TheRecordersFourCamerasComeLiveOnTheWallAndPlayBackTogether) {
  run_ = std::make_unique<apptest::ProgramRun>(root_);
  ASSERT_TRUE(run_->started());
  window_ = run_->waitForWindow(std::nullopt, &image_, &width_, &height_);
  ASSERT_NE(window_, 0u) << "no window titled Vireska";

  ASSERT_TRUE(waitFor(kLetsGo)) << "no welcome page";
  ASSERT_TRUE(clickUntil(kLetsGo.x, kLetsGo.y, kAddSiteOk)) << "no add-site dialog";
  click(467, 291);  // the address field
  ASSERT_TRUE(apptest::xType("127.0.9.5"));
  const TextRegion address{"127.0.9.5", 308, 280, 620, 302};
  EXPECT_TRUE(waitUntil([&] { return contrast(address).ratio > 2.0; }, 10)) << "no address typed";
  expectReadable("add-site dialog", {
                                        {"Add new site", 400, 100, 660, 126},
                                        {"Add a site managed by a gateway", 295, 220, 505, 250},
                                        {"You don't use a gateway?", 540, 228, 710, 244},
                                        address,
                                        {"Secure connection", 305, 325, 455, 348},
                                        {"OK", 540, 460, 590, 490},
                                        {"Cancel", 640, 460, 700, 490},
                                    });

  // The recorder's certificate is new: approved with its tick, already set, and Done.
  ASSERT_TRUE(clickUntil(kAddSiteOk.x, kAddSiteOk.y, kCertificateDone)) << "no certificate approval";
  expectReadable("certificate approval", {
                                             {"Certificate approval", 440, 60, 620, 86},
                                             {"Review the connection certificates.", 268, 126, 715, 146},
                                             {"considered as trusted sites further on.", 268, 146, 715, 166},
                                             {"https://127.0.9.5:443", 268, 200, 440, 222},
                                             {"Done", 675, 502, 730, 530},
                                         });
  // Without credentials the logon asks for them.
  ASSERT_TRUE(clickUntil(kCertificateDone.x, kCertificateDone.y, [&] {
    return near(pixel(kLogonRetry.x, kLogonRetry.y), kLogonRetry.rgb) &&
           !near(pixel(kCertificateDone.x, kCertificateDone.y), kCertificateDone.rgb);
  })) << "no logon dialog";
  expectReadable("logon dialog", {
                                     {"Logon", 495, 110, 565, 136},
                                     {"The authentication failed.", 328, 170, 530, 192},
                                     {"User name (placeholder)", 344, 270, 440, 292},
                                     {"Password (placeholder)", 344, 320, 430, 342},
                                     {"Remember password", 478, 375, 645, 397},
                                     {"Retry", 510, 452, 570, 480},
                                     {"Cancel", 610, 452, 680, 480},
                                 });
  click(492, 281);  // user name
  ASSERT_TRUE(apptest::xType("service"));
  click(492, 331);  // password
  ASSERT_TRUE(apptest::xType("service"));
  ASSERT_TRUE(clickUntil(kLogonRetry.x, kLogonRetry.y, kSessionHeader)) << "no session";
  keep("vireska-new-user-session.png");
  EXPECT_EQ(wallYellow(), 0) << "no picture before a camera is chosen";

  // The session's texts once it has come in.
  expectReadable("session", {
                                {"Current site", 65, 10, 200, 30},
                                {"Recorder 5", 65, 28, 200, 50},
                                {"Edit", 180, 70, 245, 95},
                                {"Cameras", 45, 110, 130, 130},
                                {"Camera 3", 5, 148, 100, 170},
                                {"A", 5, 190, 25, 210},
                                {"Services", 5, 390, 80, 410},
                                {"Favorites", 45, 430, 130, 450},
                                {"No favorites defined.", 15, 464, 140, 480},
                                {"Map", 100, 500, 160, 520},
                                {"Search...", 45, 558, 200, 582},
                                {"the date", 420, 15, 515, 35},
                                {"the time", 560, 15, 635, 35},
                                {"Exports", 300, 555, 370, 585},
                                {"LIVE", 480, 555, 550, 585},
                                {"PLAYBACK", 590, 555, 690, 585},
                                {"FORENSICS", 710, 555, 810, 585},
                            });

  // A 2 x 2 wall from the layout button, then a tap on the first camera's row.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(clickUntil(985, 83, kLayoutMenu)) << "no layout menu";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(clickUntil(979, 91, [&] { return !near(pixel(kLayoutMenu.x, kLayoutMenu.y), kLayoutMenu.rgb); }));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(clickUntil(72, 159, [&] { return wallYellow() > 2000; })) << "no live picture on the wall";
  // The other three cameras' rows fill the wall's other cells.
  const int rows[3] = {279, 319, 359};
  for (int row : rows) click(17, row);
  EXPECT_TRUE(waitUntil([&] {
    for (int q = 0; q < 4; ++q)
      if (wallYellow(q) < 300) return false;
    return true;
  })) << "not four live pictures";
  keep("vireska-new-user-live.png");
  expectReadable("wall", {
                             {"Camera 3", 370, 122, 455, 142},
                             {"Camera 1", 745, 122, 830, 142},
                             {"Camera 4", 370, 332, 455, 352},
                             {"Camera 2", 745, 332, 830, 352},
                         });

  // Playback: the replay pane with the recordings on the common timeline, every pane the user may
  // play back playing. The recording bar on the replay pane's timeline is blue.
  ASSERT_TRUE(clickUntil(637, 569, [&] {
    const uint32_t p = pixel(918, 300);
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return b > r + 60 && g > r + 40;
  })) << "no replay pane";
  // The recorder lists its even cameras without the playback right for this user: their panes
  // stay live, and one "Access denied" says so; its OK closes it.
  ASSERT_TRUE(waitFor(kAccessDeniedOk)) << "no access-denied alert";
  ASSERT_TRUE(clickUntil(kAccessDeniedOk.x, kAccessDeniedOk.y,
                         [&] { return !near(pixel(kAccessDeniedOk.x, kAccessDeniedOk.y), kAccessDeniedOk.rgb); }))
      << "the access-denied alert stays";
  EXPECT_TRUE(waitUntil([&] {
    for (int q = 0; q < 4; ++q)
      if (wallYellow(q, 765) < 300) return false;
    return true;
  })) << "not four recorded pictures";
  keep("vireska-new-user-playback.png");
}

// Four cameras on a range of their own, without the recorder.
class NewUserOwnSiteTest : public NewUserTest {
 protected:
  NewUserOwnSiteTest() {
    recorder_ = false;
    addressPrefix_ = "127.0.10.";
  }
};

// A site of the user's own, its camera found by the network scan: the configuration pane from
// "Edit" over "Add camera", the scan's list, the certificate and the log-on, to the verified
// camera's picture in the tree.
TEST_F(NewUserOwnSiteTest, ACameraFoundByTheScanIsVerifiedAndStandsInTheSitesTree) {
  run_ = std::make_unique<apptest::ProgramRun>(root_);
  ASSERT_TRUE(run_->started());
  window_ = run_->waitForWindow(std::nullopt, &image_, &width_, &height_);
  ASSERT_NE(window_, 0u) << "no window titled Vireska";

  ASSERT_TRUE(waitFor(kLetsGo)) << "no welcome page";
  ASSERT_TRUE(clickUntil(kLetsGo.x, kLetsGo.y, kAddSiteOk)) << "no add-site dialog";
  // "You don't use a gateway?": the site's name and its personal password, whose form scrolls.
  ASSERT_TRUE(clickUntil(624, 175, kSiteForm)) << "no site form";
  click(480, 291);
  ASSERT_TRUE(apptest::xType("home"));
  click(316, 361);  // no personal password
  ASSERT_TRUE(clickUntil(kAddSiteOk.x, kAddSiteOk.y, kSiteHeader)) << "no session";

  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(clickUntil(200, 82, kConfigDescription)) << "no configuration pane";
  ASSERT_TRUE(clickUntil(395, 260, kScanTab)) << "no device selection";
  // The scan lists the four cameras (and those of another shard's simulated site, whose scan
  // responder shares the port), the list filling the panel down to the secure-connection strip.
  ASSERT_TRUE(waitFor(kFourthScanRow)) << "the scan listed no four cameras";
  keep("vireska-new-user-scan.png");
  // The search by address leaves the third camera alone in the list.
  click(380, 226);
  ASSERT_TRUE(apptest::xType("127.0.10.3"));
  ASSERT_TRUE(waitUntil([&] { return !near(pixel(kSecondScanRow.x, kSecondScanRow.y), kSecondScanRow.rgb); }))
      << "the search left more than one camera";
  ASSERT_TRUE(clickUntil(450, 285, kFirstRowSelected)) << "the third camera was not chosen";

  // "Add": the camera's new certificate approved; the row asks for a log-on, a tap opens it.
  ASSERT_TRUE(clickUntil(583, 569, kCertificateDone)) << "no certificate approval";
  ASSERT_TRUE(clickUntil(kCertificateDone.x, kCertificateDone.y, kLogOnRequired)) << "no log-on asked for";
  ASSERT_TRUE(clickUntil(450, 195, kLogOn)) << "no authentication dialog";
  click(570, 282);
  ASSERT_TRUE(apptest::xType("service"));
  click(570, 334);
  ASSERT_TRUE(apptest::xType("service"));
  EXPECT_TRUE(clickUntil(kLogOn.x, kLogOn.y, [&] { return treeYellow() > 300; }))
      << "no verified camera with its picture in the tree";
  keep("vireska-new-user-verified.png");
}

}  // namespace
