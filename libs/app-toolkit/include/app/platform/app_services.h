#pragma once

#include <cstdint>

#include "foundation/platform/command_line.h"

class RenderSystem;
class UITextContext;

namespace audio {
class IAudioManager;
}
namespace cfg {
class DeviceDiscoveryManager;
}
namespace gfx {
class ImageProcessing;
class ImageProcessingConvert;
class ImageProcessingDewarp;
class TexturePool;
}  // namespace gfx
namespace io {
class IOManager;
}
namespace lby {
class LobbyManager;
}
namespace map {
class TileDataProvider;
class TileRenderer;
}  // namespace map
namespace net {
class ConnectivityManager;
}
namespace rhi {
struct Device;
}
namespace sys {
class AppState;
class Keychain;
struct MotionManager;
struct TaskQueueManaged;
struct TaskQueueTimed;
}  // namespace sys
namespace utils {
class IHeap;
}
namespace video {
class DeviceExportManager;
class DeviceManager;
class VideoManager;
}  // namespace video

namespace app {

class FilePickerService;

// The process-wide services every screen works with. Filled once at start-up by
// WindowsApp::createServices, emptied at shut-down; every pointer is owned by the record unless
// marked. Main thread only; embedded in the application.
struct AppServices {
  utils::IHeap* heap;               // not owned
  io::IOManager* ioManager;         // not owned
  UITextContext* textContext;       // not owned
  sys::TaskQueueManaged* mainTaskQueue;
  sys::TaskQueueTimed* timedTaskQueue;
  video::VideoManager* videoManager;
  gfx::TexturePool* texturePool;
  gfx::ImageProcessingDewarp* dewarpStage;
  gfx::ImageProcessingConvert* conversionStage;
  video::DeviceManager* deviceManager;
  video::DeviceExportManager* deviceExportManager;
  cfg::DeviceDiscoveryManager* deviceDiscoveryManager;
  lby::LobbyManager* lobbyManager;
  gfx::ImageProcessing* imageProcessing;
  rhi::Device* graphicsDevice;
  audio::IAudioManager* audioManager;
  sys::MotionManager* motionManager;
  sys::Keychain* keychain;  // null without a keychain path
  sys::AppState* appState;
  net::ConnectivityManager* connectivityManager;
  map::TileDataProvider* tileDataProvider;
  map::TileRenderer* tileRenderer;
  FilePickerService* filePicker;
  uint8_t running;  // the main loop runs while set
};

// What the services are made from.
struct AppServicesDesc {
  utils::IHeap* heap;
  io::IOManager* ioManager;
  UITextContext* textContext;
  RenderSystem* renderSystem;
  sys::CommandLineArgs args;
};

// The video options of the command line: "no-hwdec" sets bit 0 of the decoding flags, "rtp-log"
// bit 0 of the logging flags.
struct VideoOptions {
  uint32_t decodingFlags = 0;
  uint32_t loggingFlags = 0;
};
VideoOptions parseVideoOptions(const sys::CommandLineArgs& args);

}  // namespace app
