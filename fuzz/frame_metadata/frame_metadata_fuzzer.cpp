// The tag/length metadata form: parsed into a frame's block, merged into a tracked block twice
// (once as it is, once split at the middle), and its lens asked for its field of view.
#include <cstddef>
#include <cstdint>

#include "video/video_frame_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static video::VideoFrameInfo frame, tracked;
  video::VideoFrameInfo::init(frame);
  video::VideoFrameInfo::init(tracked);
  video::VideoFrameInfo::parseMetadata(frame, data, size);
  video::VideoFrameInfo::mergeMetadata(tracked, frame);
  video::VideoFrameInfo::parseMetadata(frame, data + size / 2, size - size / 2);
  video::VideoFrameInfo::mergeMetadata(tracked, frame);
  if (frame.numSubViews < 0 || frame.numSubViews > video::VideoFrameInfo::MAX_SUBVIEWS) __builtin_trap();
  if (frame.metadata.lensCount > video::FrameMetadata::MAX_LENS_ENTRIES) __builtin_trap();
  video::VideoFrameInfo::hasWideFieldOfView(frame.metadata);
  video::VideoFrameInfo::hasWideFieldOfView(tracked.metadata);
  return 0;
}
