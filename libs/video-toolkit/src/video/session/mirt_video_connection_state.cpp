/*
 * Creates, copies and frees the in-memory record into which a video session saves itself. A record
 * remembers the heap it was allocated from, so destroying it needs nothing but the pointer.
 */
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/stream.h"
#include "foundation/utils/heap.h"
#include "video/session/video_connection_state.h"

namespace video {

namespace {

constexpr uint64_t INITIAL_BYTES = 4096;

// A growable memory stream from the given heap, holding one saved session record.
class MirtVideoConnectionState final : public IVideoConnectionState {
 public:
  explicit MirtVideoConnectionState(utils::IHeap* heap) : heap_(heap), stream_(heap, 0, INITIAL_BYTES) {}
  io::DynamicBufferRWStream& stream() override { return stream_; }
  utils::IHeap* heap() const { return heap_; }

 private:
  utils::IHeap* heap_;
  io::DynamicBufferRWStream stream_;
};

}  // namespace

IVideoConnectionState* createVideoConnectionState(utils::IHeap* heap) {
  return utils::heapNew<MirtVideoConnectionState>(heap, heap);
}

IVideoConnectionState* cloneVideoConnectionState(utils::IHeap* heap, IVideoConnectionState& state) {
  auto* copy = utils::heapNew<MirtVideoConnectionState>(heap, heap);
  if (!copy) return nullptr;
  io::DynamicBufferRWStream& from = state.stream();
  // An empty source writes nothing, so the copy is empty too.
  if (from.size()) copy->stream().write(from.data(), from.size());
  // The write leaves the position behind the copied bytes; a reader of the copy starts at the
  // first one.
  copy->stream().seek(0, io::SO_Start);
  return copy;
}

void destroyVideoConnectionState(IVideoConnectionState* state) {
  if (!state) return;
  // The cast holds for objects made by the two functions above, which create no other type.
  auto* s = static_cast<MirtVideoConnectionState*>(state);
  utils::heapDelete(s->heap(), s);
}

}  // namespace video
