// Creation and teardown of the application's services record.
#include "app/platform/app_services.h"

#include <cstring>
#include <new>

#include "app/platform/file_picker_service_win32.h"
#include "app/platform/render_system.h"
#include "app/platform/windows_app.h"
#include "foundation/audio/audio_manager.h"
#include "foundation/graphics/rhi/image_processing.h"
#include "foundation/graphics/rhi/image_processing_convert.h"
#include "foundation/graphics/rhi/image_processing_dewarp.h"
#include "foundation/graphics/rhi/rhi.h"
#include "foundation/graphics/texturepool/texture_pool.h"
#include "foundation/io/io_manager.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/map/tile_renderer.h"
#include "foundation/net/connectivity_manager.h"
#include "foundation/platform/app_state.h"
#include "foundation/platform/date_pattern.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/language.h"
#include "foundation/platform/motion_manager.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "video/configuration/device_discovery_manager.h"
#include "video/device/device_manager.h"
#include "video/export/device_export_manager.h"
#include "video/lobby/lobby_manager.h"
#include "video/video_manager/video_manager.h"
#include "xcmplus/xcm_client.h"


namespace app {

namespace {

// In characters, for the narrow and the wide path buffers alike.
constexpr uint32_t PATH_CAPACITY = 256;

// The tile proxy's address and the client identifier it knows the program by: build settings.
constexpr const char* TILE_PROXY_URL = VIRESKA_TILE_PROXY_URL;
constexpr const char* TILE_CLIENT_ID = VIRESKA_TILE_CLIENT_ID;

// Smallest buffer formatExportDate accepts; a shorter one stops the program at the assertion.
constexpr uint64_t MIN_DATE_TEXT = 128;

// The export's clip times: seconds as 90 kHz ticks in the localised "dd.MM.yyyy - HH:mm:ss".
void formatExportDate(uint32_t seconds, char16_t* buffer, uint64_t capacity) {
  const uint64_t strLen = capacity;
  FATAL_ASSERT(strLen >= MIN_DATE_TEXT);
  const char16_t* pattern = sys::localizedDatePattern(u"dd.MM.yyyy - HH:mm:ss");
  // Widened before multiplying, as 32 bits would overflow from 47722 seconds on, a little over 13
  // hours. One hour becomes 324000000 ticks.
  sys::formatDateTime(uint64_t(seconds) * 90000, pattern, false, buffer, static_cast<uint32_t>(capacity));
  sys::releaseDatePattern(pattern);
}

// Called just before each service is destroyed, so the last name heard tells which teardown was
// running. The observer may be empty.
void notify(const WindowsApp::TeardownObserver& observer, const char* service) {
  if (observer) observer(service);
}

}  // namespace

VideoOptions parseVideoOptions(const sys::CommandLineArgs& args) {
  const char* noHwdec = nullptr;
  const char* rtpLog = nullptr;
  const sys::CommandLineOption options[] = {
      {"no-hwdec", "Force software video decoding", &noHwdec},
      {"rtp-log", "Log rtp packets", &rtpLog},
  };
  // An option's pointer stays null unless the option was given, and only that is tested below. The
  // count 2 must match the array.
  sys::parseCommandLine(args, options, 2, nullptr, 0);
  VideoOptions result;
  if (noHwdec) result.decodingFlags |= 1;
  if (rtpLog) result.loggingFlags |= 1;
  return result;
}

// Builds the services in the order of their needs: each one is created after those passed to it. A
// new service belongs behind what it uses here, and in the teardown before it.
void WindowsApp::createServices(AppServices* s, const AppServicesDesc& desc) {
  // Zeroing makes a service that is not created read as null, which destroyServices relies on for
  // the keychain. The record must therefore stay free of members that memset would damage.
  std::memset(static_cast<void*>(s), 0, sizeof(*s));
  s->running = 1;
  utils::IHeap* heap = desc.heap;
  s->heap = heap;
  s->ioManager = desc.ioManager;
  s->textContext = desc.textContext;

  // Comes first because most of the managers below receive this queue.
  s->mainTaskQueue = sys::createTaskQueueManaged(heap, sys::MAIN_TASK_MEMORY_SIZE, sys::MAIN_TASK_INLINE_PAYLOAD,
                                                 nullptr);
  sys::setMainTaskQueue(s->mainTaskQueue);
  s->timedTaskQueue = sys::createTaskQueueTimed(heap);
  s->connectivityManager = net::createConnectivityManager(heap, s->mainTaskQueue);
  s->motionManager = sys::createMotionManager(heap, s->mainTaskQueue);

  char path[PATH_CAPACITY];
  // Without a path the keychain stays null, and the lobby manager below is given that null.
  if (desc.ioManager->buildPath(io::FID_ApplicationData, "user.keychain", path, sizeof(path))) {
    s->keychain = sys::createKeychain(heap, path);
  }

  // The CPU device stands in for the render system's graphics device.
  s->graphicsDevice = rhi::createDevice(heap, rhi::DeviceDesc{});
  // Shared by the conversion and dewarp stages, so it has to outlive both.
  s->imageProcessing = gfx::createImageProcessing(heap, s->graphicsDevice, 0);
  s->conversionStage = gfx::createImageProcessingConvert(heap, s->imageProcessing);
  s->dewarpStage = gfx::createImageProcessingDewarp(heap, s->imageProcessing);
  // The IO manager is passed as an integer, so the compiler cannot check its type here.
  s->audioManager = audio::createAudioManager(heap, reinterpret_cast<uintptr_t>(desc.ioManager));

  // The certificates the user approved stay approved across starts; set before any device connects.
  if (desc.ioManager->buildPath(io::FID_ApplicationData, "approved_certificates", path, sizeof(path))) {
    xcmplus::XcmClient::setApprovalFile(path);
  }
  s->deviceDiscoveryManager = cfg::createDeviceDiscoveryManager(heap, s->mainTaskQueue);
  s->deviceDiscoveryManager->triggerScan(true);
  s->deviceManager = video::createDeviceManager(heap, s->mainTaskQueue, s->deviceDiscoveryManager);

  s->texturePool = gfx::createTexturePool(heap, s->graphicsDevice, 1);
  gfx::TextureBinDesc bins[gfx::TexturePool::MAX_NUM_BINS];
  const RenderSystem& render = *desc.renderSystem;
  // The smaller of the two limits, so that a square texture fits both: limits of 16384 and 8192
  // give 8192.
  const uint32_t side = render.maxTextureWidth() < render.maxTextureHeight() ? render.maxTextureWidth()
                                                                             : render.maxTextureHeight();
  const uint32_t binCount = gfx::applicationTextureBins(bins, side, render.nv12RenderTargetsSupported());
  s->texturePool->configureBins(bins, binCount);

  const VideoOptions options = parseVideoOptions(desc.args);
  s->appState = sys::createAppState(heap);
  // Takes the application state and the device manager, so both exist by now and are destroyed
  // after it. formatExportDate is handed over as a callback.
  s->deviceExportManager = video::createDeviceExportManager(
      {heap, s->mainTaskQueue, desc.ioManager, s->appState, s->deviceManager, formatExportDate});

  video::VideoManagerDesc video;
  video.heap = heap;
  video.texturePool = s->texturePool;
  video.device = s->graphicsDevice;
  video.audioManager = s->audioManager;
  video.deviceManager = s->deviceManager;
  video.ioManager = desc.ioManager;
  // The command line's two switches end here: no-hwdec sets bit 0 of the decoder flags, rtp-log
  // bit 0 of the stream flags.
  video.decoderFlags = options.decodingFlags;
  video.streamFlags = options.loggingFlags;
  s->videoManager = video::createVideoManager(video);

  s->lobbyManager =
      lby::createLobbyManager(heap, s->mainTaskQueue, desc.ioManager, s->deviceDiscoveryManager, s->keychain);

  char16_t cachePath[PATH_CAPACITY] = {};
  if (!desc.ioManager->buildPathW(io::FID_ApplicationData, u"tiledataprovider.cache", cachePath, PATH_CAPACITY)) {
    // Drops whatever the failed call may have left in the buffer, so the provider gets an empty
    // path and not a broken one.
    cachePath[0] = 0;
  }
  map::TileDataProviderDesc tiles;
  tiles.languageTag = sys::currentLanguageTag();
  // Points to a buffer on this function's stack, so the provider must not use the pointer after
  // createServices returns.
  tiles.cachePath = cachePath;
  // 2048 tiles of 0x20000 bytes come to 256 MiB, and 10 logos of 0x10000 bytes to 640 KiB.
  tiles.diskTileCount = 2048;
  tiles.diskTileBytes = 0x20000;
  tiles.logoCount = 10;
  tiles.logoBytes = 0x10000;
  tiles.gpuSlotCount = 256;
  tiles.tileSize = 256;
  tiles.device = s->graphicsDevice;
  tiles.connectivity = s->connectivityManager;
  tiles.timedQueue = s->timedTaskQueue;
  tiles.proxyURL = TILE_PROXY_URL;
  tiles.clientId = TILE_CLIENT_ID;
  // The first heap provides the memory, the second is the constructor's own argument.
  // terminateServices frees the provider through the same heap.
  s->tileDataProvider = utils::heapNew<map::TileDataProvider>(heap, heap, tiles);
  s->tileRenderer = map::createTileRenderer(heap, map::TileRendererDesc{s->graphicsDevice, s->tileDataProvider});

  s->filePicker = FilePickerServiceWin32::create(heap);
}

// First stage of the teardown, run while all services still exist; destroyServices must follow, as
// it frees the queues, the device and the connectivity manager that the services ended here were
// given.
void WindowsApp::terminateServices(AppServices* s, const TeardownObserver& observer) {
  sys::AppState::postEventType(s->appState, sys::APP_STATE_TERMINATING);
  // Runs what is still queued, including work the terminating event may have caused, before
  // anything is destroyed.
  sys::processTasks(s->mainTaskQueue, sys::UNLIMITED_BUDGET);
  // Ends the animations before the objects they might still touch go away.
  UIAnimation::manager()->cancelAll();
  notify(observer, "tile renderer");
  // The renderer was given the tile data provider, so it goes first.
  map::destroyTileRenderer(s->tileRenderer);
  s->tileRenderer = nullptr;
  notify(observer, "tile data provider");
  utils::heapDelete(s->heap, s->tileDataProvider);
  s->tileDataProvider = nullptr;
  notify(observer, "motion manager");
  sys::destroyMotionManager(s->motionManager);
  s->motionManager = nullptr;
}

// Second stage: destroys the remaining services, users before what they use, and clears each
// pointer. The tile services and the motion manager are not handled here, so terminateServices
// must have run.
void WindowsApp::destroyServices(AppServices* s, const TeardownObserver& observer) {
  s->textContext = nullptr;
  notify(observer, "file picker");
  // The cast holds because createServices stores the result of FilePickerServiceWin32::create in
  // this field.
  FilePickerServiceWin32::destroy(static_cast<FilePickerServiceWin32*>(s->filePicker));
  s->filePicker = nullptr;
  notify(observer, "device export manager");
  video::destroyDeviceExportManager(s->deviceExportManager);
  s->deviceExportManager = nullptr;
  notify(observer, "application state");
  sys::destroyAppState(s->appState);
  s->appState = nullptr;
  notify(observer, "lobby manager");
  // Holds the discovery manager and the keychain, so it goes before both.
  lby::destroyLobbyManager(s->lobbyManager);
  s->lobbyManager = nullptr;
  notify(observer, "video manager");
  // Was given the texture pool, audio manager, device manager and graphics device, which all
  // follow further down.
  video::destroyVideoManager(s->videoManager);
  s->videoManager = nullptr;
  notify(observer, "texture pool");
  gfx::destroyTexturePool(s->texturePool);
  s->texturePool = nullptr;
  notify(observer, "device manager");
  video::destroyDeviceManager(s->deviceManager);
  s->deviceManager = nullptr;
  notify(observer, "device discovery manager");
  cfg::destroyDeviceDiscoveryManager(s->deviceDiscoveryManager);
  s->deviceDiscoveryManager = nullptr;
  notify(observer, "audio manager");
  audio::destroyAudioManager(s->audioManager);
  s->audioManager = nullptr;
  notify(observer, "dewarp stage");
  // Both stages go before the image processing they were made from, and that goes before the
  // graphics device.
  gfx::destroyImageProcessingDewarp(s->dewarpStage);
  s->dewarpStage = nullptr;
  notify(observer, "conversion stage");
  gfx::destroyImageProcessingConvert(s->conversionStage);
  s->conversionStage = nullptr;
  notify(observer, "image processing");
  gfx::destroyImageProcessing(s->imageProcessing);
  s->imageProcessing = nullptr;
  notify(observer, "graphics device");
  rhi::destroyDevice(s->graphicsDevice);
  s->graphicsDevice = nullptr;
  if (s->keychain) {
    notify(observer, "keychain");
    sys::destroyKeychain(s->keychain);
    s->keychain = nullptr;
  }
  // Only the pointer is dropped: the IO manager came in through the description and is not
  // destroyed here. The same holds for the text context and the heap.
  s->ioManager = nullptr;
  if (s->connectivityManager) {
    notify(observer, "connectivity manager");
    net::destroyConnectivityManager(s->connectivityManager);
    s->connectivityManager = nullptr;
  }
  // Withdrawn before the queue is destroyed, so that nobody can fetch a dead queue. The services
  // that were given it are gone by now.
  sys::setMainTaskQueue(nullptr);
  notify(observer, "main task queue");
  sys::destroyTaskQueueManaged(s->mainTaskQueue);
  s->mainTaskQueue = nullptr;
  notify(observer, "timed task queue");
  // The tile data provider, which was given this queue, already ended in terminateServices.
  sys::destroyTaskQueueTimed(s->timedTaskQueue);
  s->timedTaskQueue = nullptr;
  s->heap = nullptr;
}

}  // namespace app
