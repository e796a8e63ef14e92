#pragma once

#include <cstdint>

#include "video/session/stream_mode.h"
#include "video/session/stream_setting.h"
#include "video/session/video_manager_services.h"

namespace video {

class Device;
class IVideo;
class IVideoTalkbackChannel;
class VideoManager;

// How a video opens and closes its camera's talkback channel; the application installs the
// channel's own functions. Without them talkback stays closed.
struct TalkbackHooks {
  IVideoTalkbackChannel* (*open)(utils::IHeap* heap, void* audioManager, Device* camera) = nullptr;
  void (*close)(IVideoTalkbackChannel* channel) = nullptr;
};

struct VideoManagerDesc {
  utils::IHeap* heap = nullptr;
  gfx::TexturePool* texturePool = nullptr;
  rhi::Device* device = nullptr;
  void* audioManager = nullptr;
  DeviceManager* deviceManager = nullptr;
  io::IOManager* ioManager = nullptr;
  uint32_t decoderFlags = 0;   // bit 0: software decoding only ("no-hwdec")
  uint32_t streamFlags = 0;    // bit 0: log RTP packets ("rtp-log")
  VcaFrameHandlerHooks vca;
  TalkbackHooks talkback;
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
