/*
 * Bundles raw pointers, null until someone fills them in; copying or dropping the bundle leaves
 * the objects behind them untouched.
 */
#pragma once

#include <cstdint>

namespace audio {
class IAudioManager;
}
namespace utils {
class IHeap;
}
namespace rhi {
struct Device;
}
namespace gfx {
class TexturePool;
}
namespace io {
class IOManager;
}

namespace video {

class DecoderManager;
class DeviceManager;

// What the video manager hands every new session.
struct VideoManagerServices {
  utils::IHeap* heap = nullptr;
  rhi::Device* device = nullptr;
  gfx::TexturePool* texturePool = nullptr;
  io::IOManager* ioManager = nullptr;
  DecoderManager* decoderManager = nullptr;
  DeviceManager* deviceManager = nullptr;
  audio::IAudioManager* audioManager = nullptr;
  // Same type as decoderManager, so the compiler does not notice when the two are swapped.
  DecoderManager* decoderServices = nullptr;
};

}  // namespace video
