// A new user's road to sharing, in one run: the built program with an empty home, its clicks, drags
// and keys through the X server, and devicesim's installation started beside it as scripts/run
// does. A site of the user's own by network scan (one camera left out), its cameras on the wall
// and a favorite recalled, the left-out camera added later, then snapshots saved and video
// exported to a local folder and to the camera's FTP account. The screenshots stay in the
// temporary folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lodepng.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/user_settings.h"
#include "app_window_fixture.h"
#include "build_paths.h"
#include "program_run.h"
#include "x_input.h"
#include "x_server_image.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "127.0.54.";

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
bool yellow(uint32_t p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) < 80; }
bool dark(uint32_t p) { return ((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128; }
bool blue(uint32_t p) { return (p & 0xFF) > ((p >> 16) & 0xFF) + 100; }

// The screens on the way (the window is 1024 x 600).
const Spot kLetsGo{467, 392, 0x0077B6};
const Spot kAddSiteOk{530, 465, 0x0077B6};
const Spot kSiteForm{712, 350, 0x39C0FF};
const Spot kSiteHeader{160, 45, 0x0077B6};
const Spot kConfigDescription{500, 140, 0x0068A0};
const Spot kScanTab{300, 181, 0xEEF2F3};
const Spot kFourthScanRow{600, 475, 0xEEF2F3};
const Spot kSecondScanRow{600, 355, 0xEEF2F3};
const Spot kCertificateDone{668, 505, 0x045D8C};
const Spot kLogOnRequired{305, 185, 0xFF4343};
const Spot kLogOn{533, 416, 0x0077B6};
const Spot kVerified{509, 300, 0x009640};      // the verification page's green tick
const Spot kFavoritePopover{200, 130, 0xF9F9F9};  // "Edit favorite"
const Spot kWallBackground{640, 300, 0x45484D};
const Spot kWidePaneTitle{330, 140, 0xF2F2F2};  // the title bar of the wall's one pane
const Spot kTargetMenu{100, 418, 0xA2BAD2};      // the export target menu's marked row

// The popover above "Exports" with its actions and jobs: its top, the middle of action i and the
// top of job row i (the title, the actions, "Progress..." and the rows of 60).
int popoverTop(int actions, int jobs) {
  return 548 - (jobs ? (actions + 2) * 40 + 1 + jobs * 60 : (actions + 1) * 40 + 1);
}
int actionMiddle(int actions, int jobs, int action) { return popoverTop(actions, jobs) + 61 + 40 * action; }
int jobRowTop(int actions, int jobs, int row) { return popoverTop(actions, jobs) + 81 + 40 * actions + 60 * row; }

// devicesim as scripts/devicesim starts it, in the test's network namespace; ended with SIGTERM.
class DevicesimRun {
 public:
  DevicesimRun(const std::vector<std::string>& arguments, const fs::path& log) {
    std::vector<std::string> args{VIRESKA_BINARY_DIR "/tools/devicesim/devicesim"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~DevicesimRun() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
};

std::vector<fs::path> filesIn(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == extension) out.push_back(it->path());
  }
  return out;
}

// What ffprobe reads of a movie when it decodes every frame: its duration and the frames decoded.
bool probeMovie(const fs::path& movie, double* duration, long* frames) {
  const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=nb_read_frames:format=duration -of default=nw=1 '" +
                              movie.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  char line[256];
  *duration = 0;
  *frames = 0;
  while (std::fgets(line, sizeof(line), pipe)) {
    std::sscanf(line, "duration=%lf", duration);
    std::sscanf(line, "nb_read_frames=%ld", frames);
  }
  return ::pclose(pipe) == 0;
}

class NewUserSharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!apptest::sharedDisplay()) GTEST_SKIP() << "no Xvfb";
    root_ = fs::temp_directory_path() / ("vireska-sharing-road-" + std::to_string(::getpid()));
    home_ = root_ / "home";
    fs::create_directories(home_);
    // A user who accepted the documents; the rest is new.
    const fs::path settingsPath = root_ / "data/Tavik/Vireska/user.settings";
    fs::create_directories(settingsPath.parent_path());
    UserSettings settings(settingsPath.c_str());
    settings.generalSettings().legalRevision = 1000000;
    ASSERT_TRUE(settings.save());
    // The desktop's opener of the test: it notes what it is given and starts nothing.
    fs::create_directories(root_ / "bin");
    opened_ = root_ / "opened.txt";
    std::ofstream(root_ / "bin/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened_.string() << "'\n";
    fs::permissions(root_ / "bin/xdg-open", fs::perms::owner_all);

    // Four cameras on an address range of their own.
    sim_ = std::make_unique<DevicesimRun>(
        std::vector<std::string>{"--cameras", "4", "--address-prefix", kPrefix, "--profile", "h264:320x180@25"},
        root_ / "devicesim.log");
    ASSERT_TRUE(sim_->started());
    // Its last camera answers a web request once the installation runs (encoded, listening).
    ASSERT_TRUE(answering(std::string(kPrefix) + "4", 80)) << "devicesim did not come up";
  }
  static bool answering(const std::string& address, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    const timeval wait{1, 0};
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    for (int i = 0; i < 120; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
      char reply[16];
      const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0 &&
                            ::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL) > 0 &&
                            ::recv(fd, reply, sizeof(reply), 0) > 0;
      ::close(fd);
      if (answered) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }
  void TearDown() override {
    run_.reset();
    sim_.reset();
    std::error_code ignored;
    // devicesim's output stays beside the failure's screenshot.
    if (HasFailure()) {
      fs::copy_file(root_ / "devicesim.log", fs::temp_directory_path() / "vireska-sharing-devicesim.log",
                    fs::copy_options::overwrite_existing, ignored);
    }
    fs::remove_all(root_, ignored);
  }

  bool waitFor(const Spot& spot) { return waitUntil([&] { return at(spot); }); }
  bool at(const Spot& spot) const { return near(pixel(spot.x, spot.y), spot.rgb); }
  // Clicks until the window shows what the click leads to: a screen takes input once it is in.
  bool clickUntil(int x, int y, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      if (!apptest::xClick(window_, x, y)) return false;
      if (waitUntil(done, 10)) return true;
    }
    keep("vireska-sharing-failed.png");
    return false;
  }
  bool clickUntil(int x, int y, const Spot& next) {
    return clickUntil(x, y, [&] { return at(next); });
  }
  bool waitUntil(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      image_ = apptest::xWindowImage(window_, &width_, &height_);
      if (!image_.empty() && done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (seconds >= 60) keep("vireska-sharing-failed.png");
    return false;
  }
  uint32_t pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFF;
    return image_[static_cast<size_t>(y) * width_ + x] & 0xFFFFFF;
  }
  int count(int x0, int y0, int x1, int y1, bool (*test)(uint32_t)) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += test(pixel(x, y));
    return n;
  }
  void click(int x, int y) { ASSERT_TRUE(apptest::xClick(window_, x, y)); }
  void type(const std::string& text) { ASSERT_TRUE(apptest::xType(text)); }
  void keep(const char* name) const {
    std::vector<uint8_t> rgba;
    for (uint32_t p : image_) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
    lodepng_encode32_file((fs::temp_directory_path() / name).c_str(), rgba.data(), static_cast<unsigned>(width_),
                          static_cast<unsigned>(height_));
  }
  // The verification page's camera rows one after the other: each asks for a log-on.
  void logOnRows(std::initializer_list<int> rows) {
    for (int y : rows) {
      ASSERT_TRUE(waitUntil([&] { return near(pixel(305, y - 10), 0xFF4343); })) << "no log-on asked at " << y;
      ASSERT_TRUE(clickUntil(450, y, kLogOn)) << "no authentication dialog";
      click(570, 282);
      type("service");
      click(570, 334);
      type("service");
      ASSERT_TRUE(clickUntil(kLogOn.x, kLogOn.y, [&] { return !at(kLogOn) && !near(pixel(305, y - 10), 0xFF4343); }))
          << "the log-on at " << y << " did not take";
    }
  }
  // A job row's icon: the progress pie of a running job fills its top right quarter; the tick of a
  // finished one leaves the top left empty (the waiting clock has its ring there).
  int iconQuarter(int rowTop, bool right) const {
    return count(right ? 197 : 180, rowTop + 8, right ? 213 : 196, rowTop + 22, dark);
  }
  bool jobRunningPastAQuarter(int rowTop) const { return iconQuarter(rowTop, true) > 70; }
  bool jobDone(int rowTop) const { return iconQuarter(rowTop, false) == 0 && iconQuarter(rowTop, true) > 10; }

  fs::path root_;
  fs::path home_;
  fs::path opened_;
  std::unique_ptr<DevicesimRun> sim_;
  std::unique_ptr<apptest::ProgramRun> run_;
  unsigned long window_ = 0;
  std::vector<uint32_t> image_;
  int width_ = 0;
  int height_ = 0;
};

TEST_F(NewUserSharingTest, AScannedSiteItsFavoriteAnAddedCameraSnapshotsAndExportsLocalAndToFtp) {
  run_ = std::make_unique<apptest::ProgramRun>(
      root_, std::vector<std::string>{"HOME=" + home_.string(), "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                                      "PATH=" + (root_ / "bin").string() + ":/usr/bin:/bin"});
  ASSERT_TRUE(run_->started());
  window_ = run_->waitForWindow(std::nullopt, &image_, &width_, &height_);
  ASSERT_NE(window_, 0u) << "no window titled Vireska";

  // A site of the user's own: "You don't use a gateway?", its name, no personal password.
  ASSERT_TRUE(waitFor(kLetsGo)) << "no welcome page";
  ASSERT_TRUE(clickUntil(kLetsGo.x, kLetsGo.y, kAddSiteOk)) << "no add-site dialog";
  ASSERT_TRUE(clickUntil(624, 175, kSiteForm)) << "no site form";
  click(480, 291);
  type("home");
  click(316, 361);
  ASSERT_TRUE(clickUntil(kAddSiteOk.x, kAddSiteOk.y, kSiteHeader)) << "no session";

  // "Edit", "Add camera": the scan, narrowed to the simulated installation, lists its four
  // cameras; the first three are chosen, the fourth is left out.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(clickUntil(200, 82, kConfigDescription)) << "no configuration pane";
  ASSERT_TRUE(clickUntil(395, 260, kScanTab)) << "no device selection";
  // The page takes the focus for its list once it has slid in; the search field after that.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  click(380, 226);
  type(kPrefix);
  ASSERT_TRUE(waitFor(kFourthScanRow)) << "the scan listed no four cameras";
  for (int y : {285, 355, 425}) {
    ASSERT_TRUE(clickUntil(450, y, [&] { return near(pixel(600, y), 0x39C0FF); })) << "row " << y << " not chosen";
  }
  EXPECT_FALSE(near(pixel(600, 475), 0x39C0FF)) << "the fourth camera was chosen";
  ASSERT_TRUE(clickUntil(583, 569, kCertificateDone)) << "no certificate approval";
  ASSERT_TRUE(clickUntil(kCertificateDone.x, kCertificateDone.y, kLogOnRequired)) << "no log-on asked for";
  logOnRows({195, 269, 343});
  ASSERT_TRUE(waitFor(kVerified)) << "the three cameras were not verified";
  // "Done": the session again, the tree with the three cameras' pictures and their connected
  // state (the white tick beside each name).
  ASSERT_TRUE(clickUntil(210, 82, kWallBackground)) << "the configuration pane stayed";
  ASSERT_TRUE(waitUntil([&] {
    return count(0, 140, 250, 500, yellow) > 600 && count(214, 109, 235, 130, [](uint32_t p) {
             return near(p, 0xFFFFFF);
           }) > 30 && count(214, 284, 235, 305, [](uint32_t p) { return near(p, 0xFFFFFF); }) > 30;
  })) << "no cameras with their pictures and states in the tree";
  keep("vireska-sharing-tree.png");

  // The first camera dragged into the wall, then the star: "Entrance", "Add".
  ASSERT_TRUE(apptest::xDrag(window_, 100, 190, 640, 300));
  ASSERT_TRUE(waitUntil([&] { return count(260, 110, 1020, 530, yellow) > 2000 && at(kWidePaneTitle); }))
      << "no camera on the wall";
  ASSERT_TRUE(clickUntil(270, 81, kFavoritePopover)) << "no favorite popover";
  type("Entrance");
  ASSERT_TRUE(clickUntil(160, 235, [&] { return !at(kFavoritePopover); })) << "the favorite was not added";
  // A second camera dropped beside it: two panes, one above the other.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(apptest::xDrag(window_, 100, 330, 990, 450));
  ASSERT_TRUE(waitUntil([&] {
    return !at(kWidePaneTitle) && count(260, 110, 1020, 320, yellow) > 300 && count(260, 320, 1020, 530, yellow) > 300;
  })) << "no second pane";
  // "Entrance" under "Favorites": the one wide pane again.
  ASSERT_TRUE(clickUntil(45, 490, [&] { return at(kWidePaneTitle) && count(260, 110, 1020, 530, yellow) > 4000; }))
      << "the favorite did not come back";
  keep("vireska-sharing-entrance.png");

  // The camera left out: "Edit", "Add camera", found by its address, chosen, "Add", verified.
  ASSERT_TRUE(clickUntil(210, 82, kConfigDescription)) << "no configuration pane";
  ASSERT_TRUE(clickUntil(395, 260, kScanTab)) << "no device selection";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  click(380, 226);
  type(std::string(kPrefix) + "4");
  ASSERT_TRUE(waitUntil([&] { return near(pixel(600, 285), 0xFFFFFF) && !at(kSecondScanRow); }))
      << "the scan did not list the camera left out alone";
  ASSERT_TRUE(clickUntil(450, 285, [&] { return near(pixel(600, 285), 0x39C0FF); })) << "not chosen";
  ASSERT_TRUE(clickUntil(583, 569, kCertificateDone)) << "no certificate approval";
  ASSERT_TRUE(clickUntil(kCertificateDone.x, kCertificateDone.y, kLogOnRequired)) << "no log-on asked for";
  logOnRows({195});
  ASSERT_TRUE(waitUntil([&] { return at(kVerified) && count(33, 140, 250, 275, yellow) > 300; }))
      << "the added camera was not verified";
  keep("vireska-sharing-verified.png");
  // "Done": it stands first in the tree, connected, and a tap opens it in a pane of its own.
  ASSERT_TRUE(clickUntil(210, 82, [&] { return !near(pixel(600, 450), 0xFFFFFF) && !at(kConfigDescription); }));
  ASSERT_TRUE(waitUntil([&] { return count(214, 109, 235, 130, [](uint32_t p) { return near(p, 0xFFFFFF); }) > 30; }))
      << "the added camera is not connected";
  ASSERT_TRUE(clickUntil(72, 190, [&] {
    return !at(kWidePaneTitle) && count(260, 110, 1020, 320, yellow) > 300 && count(260, 320, 1020, 530, yellow) > 300;
  })) << "the added camera did not open in a pane";

  // "Exports", "Save snapshots": a tile per pane, all chosen; "Save".
  ASSERT_TRUE(clickUntil(320, 569, [&] { return near(pixel(250, popoverTop(1, 0) + 20), 0xF9F9F9); }))
      << "no exports popover";
  ASSERT_TRUE(clickUntil(345, actionMiddle(1, 0, 0), [&] { return blue(pixel(770, 545)); })) << "no snapshot dialog";
  ASSERT_TRUE(waitUntil([&] { return count(372, 137, 632, 297, yellow) > 300 && count(662, 137, 922, 297, yellow) > 300; }))
      << "no tiles of the two panes";
  keep("vireska-sharing-snapshots.png");
  click(789, 545);
  const fs::path pictures = home_ / "Pictures/Vireska";
  ASSERT_TRUE(waitUntil([&] { return filesIn(pictures, ".jpg").size() == 2; }, 20)) << "no snapshots saved";
  for (const fs::path& file : filesIn(pictures, ".jpg")) {
    const std::string name = file.filename().string();
    EXPECT_TRUE(name.size() > 24 && name[4] == '-' && name[10] == '_' && name[13] == '-') << name;
    EXPECT_TRUE(name.find("_CAM-0") != std::string::npos) << name;
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8") << name;
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9") << name;
  }
  // The popover comes back over the wall; a tap beside it closes it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  click(900, 300);

  // Playback, then "Export video": the last five minutes, "Local directory", "Export".
  ASSERT_TRUE(clickUntil(637, 569, [&] {
    const uint32_t p = pixel(918, 300);
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return b > r + 60 && g > r + 40;
  })) << "no replay pane";
  ASSERT_TRUE(clickUntil(320, 569, [&] { return near(pixel(250, popoverTop(2, 0) + 20), 0xF9F9F9); }))
      << "no exports popover with its two actions";
  ASSERT_TRUE(clickUntil(345, actionMiddle(2, 0, 1), [&] { return blue(pixel(760, 545)); })) << "no export dialog";
  ASSERT_TRUE(clickUntil(140, 415, kTargetMenu)) << "no target menu";
  ASSERT_TRUE(clickUntil(157, 418, [&] { return !at(kTargetMenu); }));
  keep("vireska-sharing-export.png");
  const auto exported = std::chrono::system_clock::now();
  click(784, 545);
  // The popover again, its two rows: the first camera's job running with its percentage, then
  // both done.
  ASSERT_TRUE(waitUntil([&] { return jobRunningPastAQuarter(jobRowTop(2, 2, 1)) || jobRunningPastAQuarter(jobRowTop(2, 2, 0)); }))
      << "no job running in the popover";
  keep("vireska-sharing-running.png");
  ASSERT_TRUE(waitUntil([&] { return jobDone(jobRowTop(2, 2, 0)) && jobDone(jobRowTop(2, 2, 1)); }, 120))
      << "the local exports did not finish";
  // "Open" hands the batch folder to the desktop.
  ASSERT_TRUE(clickUntil(426, jobRowTop(2, 2, 0) + 30, [&] { return fs::exists(opened_); }))
      << "\"Open\" reached no opener";
  std::string opened;
  std::getline(std::ifstream(opened_), opened);
  const fs::path videos = home_ / "Videos/Vireska";
  EXPECT_EQ(fs::path(opened).parent_path(), videos);
  EXPECT_TRUE(fs::is_directory(fs::path(opened) / "videos")) << opened;
  // Two movies of the five minutes that a player reads whole.
  const std::vector<fs::path> movies = filesIn(videos, ".mp4");
  ASSERT_EQ(movies.size(), 2u);
  for (const fs::path& movie : movies) {
    double duration = 0;
    long frames = 0;
    EXPECT_TRUE(probeMovie(movie, &duration, &frames)) << movie;
    EXPECT_NEAR(duration, 300.0, 2.0) << movie;
    EXPECT_NEAR(frames, 300 * 25, 50) << movie;
  }
  EXPECT_LT(std::chrono::system_clock::now() - exported, std::chrono::minutes(3));

  // The same five minutes to the camera's FTP account: both jobs end "Done" with "Copy link".
  ASSERT_TRUE(clickUntil(345, actionMiddle(2, 2, 1), [&] { return blue(pixel(760, 545)); })) << "no export dialog";
  ASSERT_TRUE(clickUntil(140, 415, kTargetMenu)) << "no target menu";
  ASSERT_TRUE(clickUntil(157, 458, [&] { return !at(kTargetMenu); }));
  click(784, 545);
  ASSERT_TRUE(waitUntil([&] { return jobDone(jobRowTop(2, 4, 0)) && jobDone(jobRowTop(2, 4, 1)); }))
      << "the FTP exports did not finish";
  click(426, jobRowTop(2, 4, 0) + 30);
  std::string link;
  ASSERT_TRUE(waitUntil([&] { return !(link = apptest::xClipboardText()).empty(); }, 10)) << "no link copied";
  EXPECT_NE(link.find(".mp4"), std::string::npos) << link;
  keep("vireska-sharing-popover.png");
}

}  // namespace
