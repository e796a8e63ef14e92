#pragma once

#include <cstdint>

namespace video {

class IMIRTVideoFeed;
class IXcmClient;
class VideoFrameScheduler;
struct VideoManagerServices;

// The feed for a stream mode: JPEG snapshots for mode 1, RTP for every other. Null without memory.
IMIRTVideoFeed* createVideoFeed(const VideoManagerServices& services, uint16_t mode, VideoFrameScheduler* scheduler,
                                IXcmClient* client);
void destroyVideoFeed(IMIRTVideoFeed* feed);

}  // namespace video
