#pragma once

#include <cstdint>

#include "video/session/stream_mode.h"
#include "video/session/stream_setting.h"
#include "video/session/video_manager_services.h"

namespace video {

class IVideo;
class VideoManager;

struct VideoManagerDesc {
  utils::IHeap* heap = nullptr;
  gfx::TexturePool* texturePool = nullptr;
  rhi::Device* device = nullptr;
  audio::IAudioManager* audioManager = nullptr;   // talkback's microphone; none: talkback stays closed
  DeviceManager* deviceManager = nullptr;
  io::IOManager* ioManager = nullptr;
  uint32_t decoderFlags = 0;   // bit 0: software decoding only ("no-hwdec")
  uint32_t streamFlags = 0;    // bit 0: log RTP packets ("rtp-log")
};

// Turns requests to show a camera into running sessions. Main thread only.
VideoManager* createVideoManager(const VideoManagerDesc& desc);
// Videos are disconnected before.
void destroyVideoManager(VideoManager* manager);
IVideo* connectVideo(VideoManager* manager, const StreamSetting& setting, const StreamMode& mode);
void disconnectVideo(IVideo* video);
// Once per pass of the main loop.
void updateVideoManager(VideoManager* manager);

}  // namespace video
