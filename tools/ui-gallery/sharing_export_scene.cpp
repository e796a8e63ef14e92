/*
 * Puts the export dialog over three panes that play a generated still picture, with no real
 * camera, network or user folder involved. The factory makes the scene the root view first and
 * then runs the build step, which redirects the user folders, fills the service table, uploads the
 * picture, creates the panes and presents the dialog. The scene is itself the dialog's session
 * source, so the dialog calls back into it for sessions and panes. Account lists reach the dialog
 * as export events, the way a session would send them. Teardown goes from the dialog down to the
 * graphics device, because the upper objects hold raw pointers to the lower ones.
 */
#include "sharing_export_scene.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/fake_pane_device.h"
#include "app/fake_pane_video.h"
#include "app/platform/app_services.h"
#include "app/session/i_video_session_multi_view_context.h"
#include "app/session/sharing_controller_exports.h"
#include "app/session/sharing_session_source.h"
#include "app/sharing_job_list.h"
#include "app/sharing_settings.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "gallery_view_manager.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/style/ui_style.h"
#include "video/export/device_account.h"

namespace {

// Both sizes must stay even: NV12 halves the chroma in each direction, and the plane sizes and
// loops below divide by two without rounding.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 180;

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// Eight colour bars, as NV12.
std::vector<uint8_t> colourBars() {
  // Each row is Y, U, V: the first value goes to the luma plane, the other two to the interleaved
  // chroma plane.
  static const uint8_t BARS[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                     {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
  // One luma byte per pixel plus half as many chroma bytes: 57600 + 28800 = 86400 for 320 x 180.
  std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
  // Integer division picks the bar, 40 pixels wide: x = 39 gives 312 / 320 = 0, x = 40 gives 1.
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) p[static_cast<size_t>(y) * kWidth + x] = BARS[x * 8 / kWidth][0];
  uint8_t* uv = p.data() + static_cast<size_t>(kWidth) * kHeight;
  for (uint32_t y = 0; y < kHeight / 2; ++y)
    for (uint32_t x = 0; x < kWidth / 2; ++x) {
      // A chroma row holds 160 U/V pairs, so it is as many bytes long as a luma row. The factor is
      // 16 because x counts pairs: x = 20 gives bar 1, the same edge as luma column 40.
      uv[y * kWidth + 2 * x] = BARS[x * 16 / kWidth][1];
      uv[y * kWidth + 2 * x + 1] = BARS[x * 16 / kWidth][2];
    }
  return p;
}

// Fields not set here are zero through the value initialisation, and snprintf cuts a name that is
// too long and still terminates it.
video::DeviceAccount account(uint32_t type, int32_t state, const char* name) {
  video::DeviceAccount a{};
  a.type = type;
  a.state = state;
  std::snprintf(a.text1, sizeof(a.text1), "%s", name);
  return a;
}

// Answers the pane's questions about its surroundings with a fixed mode, and with null for the
// timeline and the playback controller.
struct SceneWorkspace final : app::IVideoSessionMultiViewContext {
  uint32_t getMode() override { return 1; }
  std::shared_ptr<app::UITimeline> getTimelineView() override { return {}; }
  app::MultiViewPlaybackController* getMultiViewPlaybackController() override { return nullptr; }
};

// One pane of the wall: its camera, its video of the colour bars, its session and pane.
struct ScenePane {
  // The order matters: members are destroyed from the last to the first, so the pane and the
  // session go before the video and the camera they point to.
  panetest::FakePaneDevice camera;
  panetest::FakePaneVideo video;
  std::unique_ptr<app::VideoSessionController> session;
  std::shared_ptr<app::UIVideoControl> pane;
};

// The dialog, the panes and the sessions keep raw pointers into this object, so it has to outlive
// them and must not move.
class SharingExportScene final : public UIView, public app::ISharingSessionSource {
 public:
  SharingExportScene() : UIView({0, 0}, {1024, 720}) { setBackgroundColor(palette(18)); }
  ~SharingExportScene() override {
    UIAnimation::manager()->cancelAll();
    // The dialog goes first, since it was given the settings, this scene, the IO manager and the
    // export service as raw pointers.
    dialog_.reset();
    removeAllSubviews(true);
    for (ScenePane& p : panes_) {
      // The view lets go of the video before the pane is released, and the pane goes before the
      // session, which is its view's delegate. A pane is null here when the build stopped early.
      if (p.pane) p.pane->videoView()->setVideo(nullptr);
      p.pane.reset();
      p.session.reset();
    }
    if (texture_) rhi::destroyTexture(texture_);
    // Reverse order of creation: the two stages were made from the processing object, and that
    // from the device.
    gfx::destroyImageProcessingDewarp(dewarp_);
    gfx::destroyImageProcessingConvert(convert_);
    gfx::destroyImageProcessing(processing_);
    rhi::destroyDevice(device_);
    if (io_) io::destroyIOManager(io_);
    // An empty optional means that the variable was not set before, so it is removed again instead
    // of being left as an empty string.
    for (const auto& [variable, value] : savedEnvironment_) {
      if (value) {
        ::setenv(variable, value->c_str(), 1);
      } else {
        ::unsetenv(variable);
      }
    }
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    // The folder name is empty if no scratch folder was made.
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // Must match the length of the pane array, because sessionAt() indexes it without a check.
  size_t sessionCount() const override { return 3; }
  app::SharingSession sessionAt(size_t index) const override {
    return {panes_[index].session.get(), panes_[index].pane.get()};
  }
  std::shared_ptr<app::UITimeline> timelineView() const override { return {}; }

  // Needs a scene that a shared pointer already owns, because it calls shared_from_this(), so it
  // cannot be part of the constructor. It returns false if the folders or the IO manager cannot be
  // made, and then no pane or dialog exists.
  bool build() {
    if (!openFolders()) return false;
    services_.heap = utils::defaultHeap();
    services_.mainTaskQueue = sys::getMainTaskQueue();
    services_.graphicsDevice = device_;
    services_.imageProcessing = processing_;
    services_.conversionStage = convert_;
    services_.dewarpStage = dewarp_;
    services_.ioManager = io_;
    // Held as a member, so the pixels stay valid for as long as the texture exists.
    picture_ = colourBars();
    rhi::TextureDesc d;
    d.format = rhi::FORMAT_NV12;
    d.width = kWidth;
    d.height = kHeight;
    d.initialData = picture_.data();
    // Bytes per row, the same for both planes: 320 luma bytes, or 160 chroma pairs of two bytes.
    d.rowPitch = kWidth;
    texture_ = rhi::createTexture(device_, d);
    // Rights: 0x14 local and device exports, 0x04 local only.
    const struct {
      const char16_t* name;
      uint32_t rights;
    } cameras[3] = {{u"Entrance", 0x14}, {u"Yard", 0x04}, {u"Gate", 0x14}};
    // Comes after the texture and the service table are filled, as each pane uses both.
    for (size_t i = 0; i < 3; ++i) addPane(i, cameras[i].name, cameras[i].rights);

    // The cameras' FTP accounts as their sessions report them; the dialog's target is FTP.
    settings_.setExportAccount(app::SharingControllerExports::T_Ftp);
    dialog_ = std::make_shared<app::SharingControllerExports>(&settings_, this, siteFolder_.c_str(), io_, &service_);
    std::shared_ptr<UIView> parent = shared_from_this();
    dialog_->presentInView(parent, nullptr);
    std::shared_ptr<UIView> view;
    dialog_->getView(&view);
    // Centres the 900 x 700 dialog in the scene: (1024 - 900) / 2 = 62 and (720 - 700) / 2 = 10.
    view->setPosition({62.0f, 10.0f});
    dialog_->relayoutContent();
    // The panes gave the dialog its pictures; the dialog alone is shown.
    for (ScenePane& p : panes_) p.pane->setHidden(true);
    // Slot 0 is the local one; 1 to 4 the network accounts.
    report(0, {account(0, 0, ""), account(video::DAT_NetworkA, 0, "Archive"),
               account(video::DAT_NetworkB, 0, "Share")});
    // The first network account here has state 1 where pane 0 has 0, which gives the two tiles
    // different marks. Pane 1 gets no report.
    report(2, {account(0, 0, ""), account(video::DAT_NetworkA, 1, "Backup"),
               account(video::DAT_NetworkA, 0, "Archive")});
    dialog_->refreshAllSources();
    updateLayout(true);
    // Three steps of one second each carry the dialog's transitions forward before the last layout
    // pass.
    for (int i = 0; i < 3; ++i) UIAnimation::manager()->advance(1.0f);
    updateLayout(false);
    return true;
  }

 private:
  // HOME and the XDG folders in a scratch folder: the site's data folder and the videos folder.
  bool openFolders() {
    // A writable array, not a pointer to a literal, because mkdtemp() replaces the six X
    // characters in place.
    char pattern[] = "/tmp/ui_gallery_sharing_XXXXXX";
    if (!::mkdtemp(pattern)) return false;
    folder_ = pattern;
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(variable);
      // The old value is copied into a string before setenv() runs, since that call may invalidate
      // the pointer from getenv().
      savedEnvironment_.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
      ::setenv(variable, folder_.c_str(), 1);
    }
    // Created after the variables are redirected, so that the folders it reports lie in the
    // scratch folder.
    io_ = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    if (!io_) return false;
    siteFolder_ = std::string(io_->folderPath(io::FID_ApplicationData)) + "/4A4B4C4D-0000-0000-0000-000000000001.data";
    // The result is judged by the error code, because create_directories() also returns false when
    // the folder already exists.
    std::error_code error;
    std::filesystem::create_directories(siteFolder_, error);
    return !error;
  }

  void addPane(size_t index, const char16_t* name, uint32_t rights) {
    ScenePane& p = panes_[index];
    p.camera.name = name;
    p.camera.permissions = rights;
    // Counts from one, so the three cameras have different ids and none is all zero.
    p.camera.id.bytes[0] = static_cast<uint8_t>(index + 1);
    p.video.hasFrame = true;
    p.video.source.camera = &p.camera;
    video::DecodedVideoFrame& f = p.video.frame;
    f.id = index + 1;
    f.width = kWidth;
    f.height = kHeight;
    f.aspectX = kWidth;
    f.aspectY = kHeight;
    // The three panes share one texture, which the scene owns and destroys after the panes are
    // gone.
    f.texturePlane = texture_;
    f.colorSpace = 1;
    // 9,000,000 ticks, which is 100 seconds at 90 kHz.
    f.time90k = 100ull * 90000;
    const float whole[4] = {0, 0, 1, 1};
    std::memcpy(f.lumaRect, whole, sizeof whole);
    std::memcpy(f.chromaRect, whole, sizeof whole);
    p.session = std::make_unique<app::VideoSessionController>(&services_);
    // The first callback finds the video through the context pointer, which is this pane's
    // address. The second has nothing to release, because the video is a member of the pane.
    p.session->setVideoSource({[](void* c, const video::StreamSetting&, const video::StreamMode&) -> video::IVideo* {
                                 return &static_cast<ScenePane*>(c)->video;
                               },
                               [](void*, video::IVideo*) {}, &p});
    const video::StreamMode mode{video::StreamMode::Mode_4, 0.0f, 0};
    p.session->connect({&p.camera, 1, 0}, 1, &mode, false);
    // The panes start at x = 10, 350 and 690, so the last one ends at 1010, inside the 1024 wide
    // scene.
    const UIPoint origin{10.0f + 340.0f * index, 200.0f};
    p.pane = std::make_shared<app::UIVideoControl>(&services_, &workspace_, origin, UISize{320.0f, 200.0f}, true);
    addSubview(p.pane);
    updateLayout(true);
    app::UIVideoView* view = p.pane->videoView();
    view->setVideoDelegate(p.session.get());
    view->setVideo(&p.video);
    // Drives the view by hand for one 16 ms pass and then handles the image inputs, so the pane
    // has taken its frame before the dialog asks for pictures.
    view->onRunLoopUpdate(16, 0);
    processing_->processInputs();
  }

  // The event points into the vector, which lives until this call returns. The camera's address
  // tells the dialog which pane the accounts belong to.
  void report(size_t pane, std::vector<video::DeviceAccount> accounts) {
    app::ExportAccountEvent event;
    event.kind = app::ExportAccountEvent::kAccounts;
    event.accounts = accounts.data();
    event.count = static_cast<uint32_t>(accounts.size());
    dialog_->onExportEvent(event, &panes_[pane].camera);
  }

  // These four initialisers run in the order of declaration and each uses an earlier one, so they
  // must not be reordered.
  rhi::Device* device_ = rhi::createDevice(utils::defaultHeap(), rhi::DeviceDesc{});
  gfx::ImageProcessing* processing_ = gfx::createImageProcessing(utils::defaultHeap(), device_, 0);
  gfx::ImageProcessingConvert* convert_ = gfx::createImageProcessingConvert(utils::defaultHeap(), processing_);
  gfx::ImageProcessingDewarp* dewarp_ = gfx::createImageProcessingDewarp(utils::defaultHeap(), processing_);
  rhi::Texture* texture_ = nullptr;
  std::vector<uint8_t> picture_;
  app::AppServices services_{};
  SceneWorkspace workspace_;
  ScenePane panes_[3];
  SharingSettings settings_;
  sharingtest::ScriptedExportService service_;
  std::shared_ptr<app::SharingControllerExports> dialog_;
  std::string folder_;
  std::string siteFolder_;
  io::IOManager* io_ = nullptr;
  // The names are string literals, so the plain pointers stay valid.
  std::vector<std::pair<const char*, std::optional<std::string>>> savedEnvironment_;
};

}  // namespace

// The root is returned even when the build fails, and then shows its plain background.
std::shared_ptr<UIView> makeSharingExportScene(GalleryViewManager& manager) {
  auto root = std::make_shared<SharingExportScene>();
  manager.setRootView(root);
  root->updateLayout(true);
  if (!root->build()) return root;
  return root;
}
