#pragma once

namespace io {
class DynamicBufferRWStream;
}
namespace utils {
class IHeap;
}

namespace video {

// The saved state of a video session (a tagged archive in memory), kept for reconnects and by
// the video manager until a session exists to restore it. The owner's thread.
class IVideoConnectionState {
 public:
  virtual ~IVideoConnectionState() = default;
  virtual io::DynamicBufferRWStream& stream() = 0;
};

IVideoConnectionState* createVideoConnectionState(utils::IHeap* heap);
IVideoConnectionState* cloneVideoConnectionState(utils::IHeap* heap, IVideoConnectionState& state);
void destroyVideoConnectionState(IVideoConnectionState* state);

}  // namespace video
