// A new user's own site made by the network scan, then set right on the configuration pages: the
// cameras the site left out found by the scan again, a camera whose password changed given the
// new one with SSL on its device page and placed on its map, its group renamed; the site left and
// entered again. The built program, its clicks and keys through the X server, and the simulated
// cameras in the test.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <chrono>
#include <cstdint>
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
#include "x_input.h"
#include "x_server_image.h"

namespace fs = std::filesystem;

namespace {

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
const Spot kLetsGo{467, 392, 0x0077B6};             // the welcome page's button
const Spot kAddSiteOk{530, 465, 0x0077B6};          // the add-site dialog's OK
const Spot kSiteForm{712, 350, 0x39C0FF};           // the new site form's scroll indicator
const Spot kSiteHeader{160, 45, 0x0077B6};          // the sidebar's header on a site of the user's
const Spot kConfigDescription{500, 140, 0x0068A0};  // the configuration pane's description
const Spot kDevicesPage{395, 245, 0x4D4D4D};        // the devices page's "Add camera" glyph
const Spot kGroupPage{395, 375, 0x4D4D4D};          // the group page's "Add camera" glyph
const Spot kScanTab{300, 181, 0xEEF2F3};            // the selection page's chosen "Scan network"
const Spot kFourthScanRow{600, 475, 0xEEF2F3};      // the scan list's fourth row
const Spot kSecureTick{467, 512, 0xAFB7BA};         // "Secure connection" checked
const Spot kCertificateDone{668, 505, 0x045D8C};    // the certificate approval's Done
const Spot kLogOn{533, 416, 0x0077B6};              // the authentication dialog's "Log on"
const Spot kVerifiedMark{509, 290, 0x009640};       // the verification's green mark
const Spot kSave{545, 560, 0x0077B6};               // the device page's "Save"
const Spot kUseSslTick{471, 369, 0xAFB7BA};         // the device page's "Use SSL" checked
const Spot kGroupBadge{144, 334, 0x426A8A};         // the second row of the tree is a group
// The device page scrolled to its end, its location section over the offline map.
const Spot kRightsRequired{526, 399, 0xFF4B4B};     // the "Authenticate..." button's top border
const Spot kRightsRequiredEnd{526, 424, 0xFF4B4B};  // and its bottom border
const Spot kPinButton{336, 303, 0x4D4D4D};          // the pin button, enabled
const Spot kLatitudeFocused{465, 196, 0x39C0FF};    // the latitude field focused, whole in view
const Spot kWorkspace{600, 300, 0x45484D};          // the session's empty wall, no pane beside it
const Spot kAddSite{830, 78, 0x0077B6};             // the start screen's "Add site"
const Spot kNameSelected{475, 180, 0x39C0FF};       // the group page's name, selected
constexpr uint32_t kChosenRow = 0x39C0FF;           // a chosen scan row
constexpr uint32_t kLogOnRequired = 0xFF4343;       // a verification row's red lock square
const char kNewPassword[] = "fresh";
constexpr uint32_t kPositionWrite = 0x0bdf0c31;
constexpr uint32_t kOrientationWrite = 0x0be50c31;

uint64_t bigEndian(const std::vector<uint8_t>& bytes, size_t at, size_t size) {
  uint64_t v = 0;
  for (size_t i = 0; i < size && at + i < bytes.size(); ++i) v = v << 8 | bytes[at + i];
  return v;
}

class NewUserConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!apptest::sharedDisplay()) GTEST_SKIP() << "no Xvfb";
    root_ = fs::temp_directory_path() / ("vireska-new-user-config-" + std::to_string(::getpid()));
    // A user who accepted the documents; the rest is new.
    const fs::path settingsPath = root_ / "data/Tavik/Vireska/user.settings";
    fs::create_directories(settingsPath.parent_path());
    UserSettings settings(settingsPath.c_str());
    settings.generalSettings().legalRevision = 1000000;
    ASSERT_TRUE(settings.save());

    devicesim::SimulatorOptions options;
    options.cameras = 4;
    // An address range of its own: the scan reaches other suites' sites too, whose cameras the
    // search by this prefix leaves out.
    options.addressPrefix = kPrefix;
    // H.264 only: libx265 leaves buffers that the leak check would report.
    options.profiles = {{devicesim::Codec::H264, 320, 180, 25}};
    // Geographic positions, which the location section edits (the first camera has one).
    options.placedSite = true;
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

  bool waitUntil(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      image_ = apptest::xWindowImage(window_, &width_, &height_);
      if (!image_.empty() && done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (seconds >= 60) keep("vireska-new-user-config-failed.png");
    return false;
  }
  bool shows(const Spot& spot) const { return near(pixel(spot.x, spot.y), spot.rgb); }
  bool waitFor(const Spot& spot) {
    return waitUntil([&] { return shows(spot); });
  }
  // Clicks until the window shows what the click leads to: a screen may take input only once it
  // has come in.
  bool clickUntil(int x, int y, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      if (!apptest::xClick(window_, x, y)) return false;
      if (waitUntil(done, 10)) return true;
    }
    keep("vireska-new-user-config-failed.png");
    return false;
  }
  bool clickUntil(int x, int y, const Spot& next) {
    return clickUntil(x, y, [&] { return shows(next); });
  }
  uint32_t pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFF;
    return image_[static_cast<size_t>(y) * width_ + x];
  }
  // Pixels of the box whose colour the test says.
  int count(int x0, int y0, int x1, int y1, const std::function<bool(int r, int g, int b)>& test) const {
    int n = 0;
    for (int y = y0; y < y1 && y < height_; ++y)
      for (int x = x0; x < x1 && x < width_; ++x) {
        const uint32_t p = pixel(x, y);
        n += test((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      }
    return n;
  }
  // The test pattern's saturated yellow, as a camera's picture in a tree row shows it.
  int yellow(int y0, int y1) const {
    return count(33, y0, 250, y1, [](int r, int g, int b) { return r > 200 && g > 200 && b < 80; });
  }
  // The red of a tree row's "Authentication failed".
  int red(int y0, int y1) const {
    return count(40, y0, 240, y1, [](int r, int g, int b) { return r > 200 && g < 100 && b < 100; });
  }
  // The scan list filtered to this site's cameras; false unless it lists four.
  bool searchOwnCameras() {
    // The page slides in: a click before it rests leaves the focus in the sidebar's search.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!apptest::xClick(window_, 380, 226) || !apptest::xType(kPrefix)) return false;
    return waitFor(kFourthScanRow);
  }
  bool chooseRow(int y) {
    return clickUntil(450, y, [&] { return near(pixel(600, y), kChosenRow); });
  }
  // A tap on the verification row that asks for a log-on, and the log-on with user and password.
  bool logOn(int rowY, const char* user, const char* password) {
    if (!clickUntil(450, rowY, kLogOn)) return false;
    // The log-on comes in animated: on a loaded machine a click before it rests misses the field.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    if (!apptest::xClick(window_, 570, 282) || !apptest::xType(user)) return false;
    if (!apptest::xClick(window_, 570, 334) || !apptest::xType(password)) return false;
    return clickUntil(kLogOn.x, kLogOn.y, [&] { return !shows(kLogOn) && !near(pixel(305, rowY - 10), kLogOnRequired); });
  }
  // The pixels of a box, to tell later whether it shows the same again.
  std::vector<uint32_t> crop(int x0, int y0, int x1, int y1) const {
    std::vector<uint32_t> out;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) out.push_back(pixel(x, y));
    return out;
  }
  // The white tick of a connected camera beside the name in the tree row around y.
  bool connectedTick(int y) const {
    return count(214, y - 11, 235, y + 10, [](int r, int g, int b) { return r > 240 && g > 240 && b > 240; }) > 30;
  }
  // The device page's form scrolled to its end, where the location section's map asks for the
  // 'service' log-on. Notches turned while the page slides in may scroll it only part of the way.
  bool showLocation() {
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (!apptest::xScroll(window_, 500, 400, 10)) return false;
      if (waitUntil([&] { return shows(kRightsRequired) && shows(kRightsRequiredEnd); }, 5)) {
        // At rest: the wheel's scroll may still be easing out.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        grab();
        return true;
      }
    }
    keep("vireska-new-user-config-failed.png");
    return false;
  }
  void grab() { image_ = apptest::xWindowImage(window_, &width_, &height_); }
  // A location field emptied with its clear button, the text typed and Enter.
  bool typeInto(int fieldY, const char* text) {
    return apptest::xClick(window_, 713, fieldY) && apptest::xType(text) && apptest::xKey("Return");
  }
  // The tree scrolled to its top (notches < 0) or its end.
  void scrollTree(int notches) {
    ASSERT_TRUE(apptest::xScroll(window_, 130, 300, notches));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  void keep(const char* name) const {
    std::vector<uint8_t> rgba;
    for (uint32_t p : image_) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
    lodepng_encode32_file((fs::temp_directory_path() / name).c_str(), rgba.data(), static_cast<unsigned>(width_),
                          static_cast<unsigned>(height_));
  }

  static constexpr const char* kPrefix = "127.0.53.";
  fs::path root_;
  std::unique_ptr<devicesim::Simulator> sim_;
  std::unique_ptr<apptest::ProgramRun> run_;
  unsigned long window_ = 0;
  std::vector<uint32_t> image_;
  int width_ = 0;
  int height_ = 0;
};

// The site holds two of the four cameras in a group of its own, over plain connections; then the
// first camera's password changes on the camera. The scan finds the third, which goes first into
// the site; the first, refused, is given its new password and SSL on its page and verified, then
// placed on its map after the 'service' log-on; the group is renamed "Lobby". Left and entered
// again, the site keeps the cameras, the group's name and the camera's place.
TEST_F(NewUserConfigTest, TheLeftOutCameraIsAddedAndTheRefusedOneVerifiedPlacedAndKeptWithItsRenamedGroup) {
  run_ = std::make_unique<apptest::ProgramRun>(root_);
  ASSERT_TRUE(run_->started());
  window_ = run_->waitForWindow(std::nullopt, &image_, &width_, &height_);
  ASSERT_NE(window_, 0u) << "no window titled Vireska";
  ASSERT_TRUE(waitFor(kLetsGo)) << "no welcome page";
  ASSERT_TRUE(clickUntil(kLetsGo.x, kLetsGo.y, kAddSiteOk)) << "no add-site dialog";
  ASSERT_TRUE(clickUntil(624, 175, kSiteForm)) << "no site form";
  ASSERT_TRUE(apptest::xClick(window_, 480, 291));
  ASSERT_TRUE(apptest::xType("home"));
  ASSERT_TRUE(apptest::xClick(window_, 316, 361));  // no personal password
  ASSERT_TRUE(clickUntil(kAddSiteOk.x, kAddSiteOk.y, kSiteHeader)) << "no session";

  // "Edit", "Add subgroup", and from the new group's page "Add camera": the first two cameras,
  // without SSL, logged on as "user".
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(clickUntil(200, 82, kConfigDescription)) << "no configuration pane";
  ASSERT_TRUE(clickUntil(622, 260, kGroupPage)) << "no group page";
  ASSERT_TRUE(clickUntil(395, 390, kScanTab)) << "no device selection";
  ASSERT_TRUE(searchOwnCameras()) << "the scan listed no four cameras";
  ASSERT_TRUE(clickUntil(471, 509, [&] { return !shows(kSecureTick); })) << "secure connection stays on";
  ASSERT_TRUE(chooseRow(285));
  ASSERT_TRUE(chooseRow(355));
  ASSERT_TRUE(clickUntil(583, 569, [&] {
    return near(pixel(305, 185), kLogOnRequired) && near(pixel(305, 260), kLogOnRequired);
  })) << "no two log-ons asked for";
  ASSERT_TRUE(logOn(195, "user", "user"));
  ASSERT_TRUE(logOn(270, "user", "user"));
  ASSERT_TRUE(waitFor(kVerifiedMark)) << "the two cameras were not verified";

  // The first camera takes a new password: its row, the last of the tree, is refused.
  sim_->setPassword(0, "user", kNewPassword);
  scrollTree(15);
  EXPECT_TRUE(waitUntil([&] { return red(280, 306) > 40; })) << "no \"Authentication failed\" on the first camera";

  // The "Cameras" category's "Add camera": the scan lists the two cameras the site lacks as well.
  scrollTree(-15);
  ASSERT_TRUE(clickUntil(83, 119, kDevicesPage)) << "no devices page";
  ASSERT_TRUE(clickUntil(395, 260, kScanTab)) << "no device selection";
  ASSERT_TRUE(searchOwnCameras()) << "the scan listed no four cameras";
  keep("vireska-new-user-config-scan.png");
  ASSERT_TRUE(shows(kSecureTick)) << "a new selection page connects securely";
  ASSERT_TRUE(chooseRow(425));
  ASSERT_TRUE(clickUntil(583, 569, kCertificateDone)) << "no certificate approval";
  ASSERT_TRUE(clickUntil(kCertificateDone.x, kCertificateDone.y, [&] { return near(pixel(305, 185), kLogOnRequired); }))
      << "no log-on asked for";
  ASSERT_TRUE(logOn(195, "user", "user"));
  ASSERT_TRUE(waitFor(kVerifiedMark)) << "the third camera was not verified";
  keep("vireska-new-user-config-verified.png");
  // First in the site: its picture in the tree's first row, the group after it.
  scrollTree(-15);
  EXPECT_TRUE(waitUntil([&] { return yellow(179, 300) > 300 && shows(kGroupBadge); }))
      << "the third camera does not stand first";

  // The refused camera's page: the new password and "Use SSL", "Save", the certificate of its
  // TLS port, "Verified", and its picture in the tree: the camera made again keeps the approval.
  scrollTree(15);
  ASSERT_TRUE(clickUntil(100, 225, kSave)) << "no device page";
  ASSERT_TRUE(apptest::xClick(window_, 713, 476));  // the password's clear button
  ASSERT_TRUE(apptest::xClick(window_, 580, 476));
  ASSERT_TRUE(apptest::xType(kNewPassword));
  ASSERT_TRUE(clickUntil(475, 366, kUseSslTick)) << "no SSL";
  keep("vireska-new-user-config-device.png");
  ASSERT_TRUE(clickUntil(kSave.x, kSave.y, kCertificateDone)) << "no certificate approval";
  ASSERT_TRUE(clickUntil(kCertificateDone.x, kCertificateDone.y, kVerifiedMark)) << "the camera was not verified";
  scrollTree(15);
  EXPECT_TRUE(waitUntil([&] { return red(280, 306) == 0 && yellow(245, 360) > 300; }))
      << "the camera shows no picture with its new password";

  // Its page again: the location section's map stays locked until the 'service' log-on, whose
  // dialog names the user; then the place and heading typed, "Save", "Verified".
  ASSERT_TRUE(clickUntil(100, 225, kSave)) << "no device page";
  ASSERT_TRUE(showLocation()) << "no location section locked for \"user\"";
  const std::vector<uint32_t> placeBefore = crop(467, 162, 700, 262);
  ASSERT_TRUE(clickUntil(kRightsRequired.x, kRightsRequired.y + 12, kLogOn)) << "no 'service' log-on";
  ASSERT_TRUE(apptest::xClick(window_, 570, 334) && apptest::xType("service"));
  ASSERT_TRUE(clickUntil(kLogOn.x, kLogOn.y, [&] { return !shows(kLogOn); }));
  ASSERT_TRUE(waitFor(kPinButton)) << "the 'service' log-on enabled no controls";
  // Focused, the latitude field comes whole into view below the description.
  ASSERT_TRUE(clickUntil(580, 172, kLatitudeFocused)) << "the latitude field took no focus";
  ASSERT_TRUE(typeInto(196, "48.1"));
  ASSERT_TRUE(typeInto(236, "11.5"));
  ASSERT_TRUE(typeInto(276, "90"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  grab();
  keep("vireska-new-user-config-map.png");
  const uint64_t positionWrites = sim_->commandCount(0, kPositionWrite);
  ASSERT_TRUE(clickUntil(kSave.x, kSave.y, kVerifiedMark)) << "the placed camera was not verified";
  // The camera took the place and heading from the 'service' log-on, and shows its picture.
  ASSERT_GT(sim_->commandCount(0, kPositionWrite), positionWrites) << "no position written";
  std::vector<uint8_t> position, orientation;
  for (const devicesim::ReceivedCommand& c : sim_->receivedCommands(0)) {
    if (c.command == kPositionWrite) position = c.payload;
    if (c.command == kOrientationWrite) orientation = c.payload;
  }
  ASSERT_GE(position.size(), 20u);
  EXPECT_EQ(bigEndian(position, 2, 2), 2u) << "not a geographic position";
  const double halfTurn = 9223372036854775808.0;
  EXPECT_NEAR(static_cast<double>(static_cast<int64_t>(bigEndian(position, 4, 8))) / halfTurn * 180.0, 11.5, 1e-6);
  EXPECT_NEAR(static_cast<double>(static_cast<int64_t>(bigEndian(position, 12, 8))) / halfTurn * 180.0, 48.1, 1e-6);
  ASSERT_GE(orientation.size(), 8u);
  EXPECT_NEAR(static_cast<double>(bigEndian(orientation, 4, 4)) / 4294967296.0 * 360.0, 90.0, 1e-3);
  scrollTree(15);
  EXPECT_TRUE(waitUntil([&] { return red(280, 306) == 0 && yellow(245, 360) > 300; }))
      << "the placed camera shows no picture";
  // Read back from the camera, the page shows the place (the fields locked again for "user").
  ASSERT_TRUE(clickUntil(100, 225, kSave)) << "no device page";
  ASSERT_TRUE(showLocation()) << "no location section";
  const std::vector<uint32_t> placeShown = crop(467, 162, 700, 262);
  EXPECT_NE(placeShown, placeBefore) << "the page shows the camera's old place";

  // The group's page from its row: "Lobby" typed over the selected name, Enter.
  scrollTree(-15);
  ASSERT_TRUE(clickUntil(80, 334, kNameSelected)) << "no group page";
  const std::vector<uint32_t> oldName = crop(5, 322, 200, 347);
  ASSERT_TRUE(apptest::xType("Lobby") && apptest::xKey("Return"));
  ASSERT_TRUE(waitUntil([&] { return crop(5, 322, 200, 347) != oldName && !shows(kNameSelected); }))
      << "the group row kept its name";

  // "Done": the tree's rows with their connected ticks, the refused camera's too.
  ASSERT_TRUE(clickUntil(210, 82, kWorkspace)) << "the configuration pane stayed";
  ASSERT_TRUE(waitUntil([&] { return connectedTick(159) && connectedTick(374); })) << "not connected";
  const std::vector<uint32_t> groupRow = crop(5, 322, 200, 347);
  scrollTree(15);
  ASSERT_TRUE(waitUntil([&] { return connectedTick(225) && yellow(245, 360) > 300; }))
      << "the refused camera's row is not connected";

  // The site left for the start screen and entered again from its tile.
  ASSERT_TRUE(clickUntil(30, 30, kAddSite)) << "the site was not left";
  ASSERT_TRUE(clickUntil(512, 300, kSiteHeader)) << "the site was not entered again";
  EXPECT_TRUE(waitUntil([&] {
    return yellow(179, 300) > 300 && crop(5, 322, 200, 347) == groupRow && connectedTick(159) && connectedTick(374);
  })) << "the third camera, the group \"Lobby\" and the second camera are not as they were";
  scrollTree(15);
  EXPECT_TRUE(waitUntil([&] { return connectedTick(225) && yellow(245, 360) > 300; }))
      << "the refused camera is not in the site, connected";
  keep("vireska-new-user-config-again.png");
  // Its page shows the place the camera keeps.
  ASSERT_TRUE(clickUntil(200, 82, kConfigDescription)) << "no configuration pane";
  ASSERT_TRUE(clickUntil(100, 225, kSave)) << "no device page";
  ASSERT_TRUE(showLocation()) << "no location section";
  EXPECT_TRUE(waitUntil([&] { return crop(467, 162, 700, 262) == placeShown; })) << "the camera's place was lost";
}

}  // namespace
