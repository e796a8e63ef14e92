#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}
namespace io {
class IOManager;
}

namespace video {

struct EncodedFrameDescription;

// Takes back a frame the writer no longer needs.
using MP4FrameReleaseCallback = void (*)(EncodedFrameDescription* frame, void* context);

struct MP4WriterOptions {
  MP4FrameReleaseCallback releaseCallback;
  void* context;
  uint32_t firstFileNumber;
  uint64_t maximumFileSize;   // bytes
  uint64_t freeSpaceReserve;  // bytes the volume keeps beyond a full file
  bool writePlaylist;
};

enum MP4WriterResult : uint32_t {
  MWR_Written = 0,          // queued or written
  MWR_NoKeyFrame = 1,       // no file open and the frame is not a key frame: skipped
  MWR_MuxerRefused = 2,
  MWR_NoDiskSpace = 3,
  MWR_CreateFailed = 4,     // the file could not be created
  MWR_NoConfiguration = 5,  // no decoder configuration record, or no muxer context
};

// Writes H.264 / H.265 access units with 90 kHz timestamps into MP4 files in one folder, each
// starting with a key frame, split at a size limit and at a picture size change, and lists the
// closed files in an M3U playlist. Not thread-safe: one thread at a time. Made by
// MP4WriterImpl::create, destroyed with utils::heapDelete on the same heap (the last frames are
// written then).
class MP4Writer {
 public:
  virtual ~MP4Writer() = default;
  // Creates the folder; "<folder>/<baseName>.m3u" is appended to (or started) when the options
  // ask for a playlist. Result 0.
  virtual uint32_t configure(const char* folder, const char* baseName,
                             const MP4WriterOptions& options) = 0;
  // Frames reach the muxer in groups of four; every frame comes back through the release
  // callback. A non-zero MP4WriterResult concerns the group this call wrote.
  virtual uint32_t enqueueFrame(EncodedFrameDescription* frame, uint64_t timestamp) = 0;
  // The number the next file gets (0: no suffix).
  virtual uint32_t fileCount() const = 0;
};

}  // namespace video
