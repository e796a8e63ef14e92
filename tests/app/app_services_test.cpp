/*
 * Checks how command line arguments become video options, and how the record of application
 * services is filled and emptied again. The fixture points XDG_DATA_HOME at a folder of its own
 * before the IO manager is made, and puts the old value back at the end. The lifecycle test
 * creates the services, subscribes a listener and posts a task, then calls terminateServices and
 * destroyServices in that order. Listener and observer write to the same TeardownLog, so one list
 * shows the event among the teardown steps.
 */
#include "app/platform/app_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/platform/render_system.h"
#include "app/platform/windows_app.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/texturepool/texture_pool.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/app_state.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"

namespace fs = std::filesystem;

namespace {

TEST(AppServicesTest, VideoOptionsFromTheCommandLine) {
  struct Case {
    std::vector<const char*> args;
    uint32_t decoding;
    uint32_t logging;
  };
  // The last case mixes in an argument that belongs to neither field and still expects 1 and 1, so
  // such an argument must not end the scan.
  const Case cases[] = {
      {{"vireska"}, 0, 0},
      {{"vireska", "-no-hwdec"}, 1, 0},
      {{"vireska", "-rtp-log"}, 0, 1},
      {{"vireska", "-bigdump", "-rtp-log", "-no-hwdec"}, 1, 1},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    // The cast only gives the literals the shape of main's argv; writing through these pointers
    // would be undefined.
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    const app::VideoOptions options =
        app::parseVideoOptions(sys::CommandLineArgs(static_cast<int>(argv.size()), argv.data()));
    EXPECT_EQ(options.decodingFlags, c.decoding) << c.args.back();
    EXPECT_EQ(options.loggingFlags, c.logging) << c.args.back();
  }
}

// The services of a program whose user folders lie in a folder of the test's own.
class AppServicesLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vireska-services-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    // Copied into a string at once, because the setenv that follows may invalidate the pointer
    // from getenv.
    if (const char* saved = std::getenv("XDG_DATA_HOME")) savedDataHome_ = saved;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    io_ = io::createIOManager(utils::defaultHeap(), "VireskaTest", "VireskaTest");
  }
  void TearDown() override {
    // The IO manager goes first, while its folder and the variable still stand.
    io::destroyIOManager(io_);
    if (savedDataHome_.empty()) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", savedDataHome_.c_str(), 1);
    }
    fs::remove_all(root_);
  }

  fs::path root_;
  std::string savedDataHome_;
  io::IOManager* io_ = nullptr;
};

struct TeardownLog {
  std::vector<std::string> steps;
  bool terminatingHeard = false;
  bool taskRan = false;
};

void onAppState(sys::AppState* state, void* context, sys::AppStateEvent* event) {
  auto* log = static_cast<TeardownLog*>(context);
  if (event->type == sys::APP_STATE_TERMINATING) {
    log->terminatingHeard = true;
    log->steps.push_back("terminating");
    // Unsubscribes from inside the callback, with the same context pointer that was given to
    // subscribe.
    sys::AppState::unsubscribe(state, context);
  }
}

TEST_F(AppServicesLifecycleTest, MadeInFullAndTornDownInTheFixedOrder) {
  RenderSystem render;
  char program[] = "vireska";
  char* argv[] = {program, nullptr};
  app::AppServices s{};
  app::WindowsApp::createServices(&s, {utils::defaultHeap(), io_, nullptr, &render, sys::CommandLineArgs(1, argv)});
  EXPECT_EQ(s.running, 1);
  EXPECT_EQ(sys::getMainTaskQueue(), s.mainTaskQueue);
  EXPECT_NE(s.keychain, nullptr);
  // The keychain has its own check above; these are the other services that must exist after
  // creation.
  const void* required[] = {s.mainTaskQueue, s.timedTaskQueue, s.videoManager, s.texturePool, s.dewarpStage,
                            s.conversionStage, s.deviceManager, s.deviceExportManager, s.deviceDiscoveryManager,
                            s.lobbyManager, s.imageProcessing, s.graphicsDevice, s.audioManager, s.motionManager,
                            s.appState, s.connectivityManager, s.tileDataProvider, s.tileRenderer, s.filePicker};
  for (const void* service : required) EXPECT_NE(service, nullptr);

  // The pool holds the 4K luma bin, which fits the render system's largest texture.
  rhi::Texture* texture = s.texturePool->acquire(3840, 2176, 1);
  EXPECT_NE(texture, nullptr);
  // Handed back before the teardown destroys the pool; the check is needed because a failed
  // EXPECT_NE lets the test go on.
  if (texture) s.texturePool->release(texture);

  TeardownLog log;
  sys::AppState::subscribe(s.appState, &log, onAppState);
  // The test never runs the queue itself, so taskRan tells whether posted work has been carried
  // out by the time terminateServices returns.
  sys::postTask(
      s.mainTaskQueue, [](void* context, void*, uint64_t) { static_cast<TeardownLog*>(context)->taskRan = true; },
      &log, nullptr, 0);
  const app::WindowsApp::TeardownObserver observe = [&log](const char* service) { log.steps.push_back(service); };
  app::WindowsApp::terminateServices(&s, observe);
  EXPECT_TRUE(log.terminatingHeard);
  EXPECT_TRUE(log.taskRan);
  // Teardown has two phases: after the first the tile renderer is gone, while the application
  // state lives on until destroyServices.
  EXPECT_EQ(s.tileRenderer, nullptr);
  EXPECT_NE(s.appState, nullptr);
  app::WindowsApp::destroyServices(&s, observe);

  const std::vector<std::string> expected = {
      "terminating",  "tile renderer", "tile data provider", "motion manager", "file picker",
      "device export manager", "application state", "lobby manager", "video manager", "texture pool",
      "device manager", "device discovery manager", "audio manager", "dewarp stage", "conversion stage",
      "image processing", "graphics device", "keychain", "connectivity manager", "main task queue",
      "timed task queue"};
  // The event has to be the first entry, ahead of any destroyed service; the names come from both
  // phases, joined by the shared observer.
  EXPECT_EQ(log.steps, expected);
  EXPECT_EQ(sys::getMainTaskQueue(), nullptr);
  // Every pointer of the record is null afterwards.
  app::AppServices zero{};
  // The running field is copied over so that the byte comparison below judges the rest of the
  // record and not this number.
  zero.running = s.running;
  EXPECT_EQ(0, std::memcmp(&s, &zero, sizeof(s)));
}

}  // namespace
