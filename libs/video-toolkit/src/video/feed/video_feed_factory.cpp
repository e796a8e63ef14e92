/*
 * Chooses the feed class by testing the JPEG bit of the stream mode and creates it on the
 * services' heap.
 */
#include "video_feed_factory.h"

#include "foundation/utils/heap.h"
#include "jpeg_video_feed.h"
#include "rtp_video_feed.h"
#include "video/session/stream_mode.h"

namespace video {

IMIRTVideoFeed* createVideoFeed(const VideoManagerServices& services, uint16_t mode, VideoFrameScheduler* scheduler,
                                IXcmClient* client) {
  if (mode & StreamMode::Mode_Jpeg) return utils::heapNew<JpegVideoFeed>(services.heap, services, scheduler, client);
  return utils::heapNew<RtpVideoFeed>(services.heap, services, scheduler, client);
}

void destroyVideoFeed(IMIRTVideoFeed* feed) {
  if (!feed) return;
  // The cast holds because both classes made above derive from this base, which supplies the heap
  // to free from.
  auto* base = static_cast<BaseXcmVideoFeedController*>(feed);
  utils::heapDelete(base->heap(), base);
}

}  // namespace video
