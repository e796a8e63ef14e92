#pragma once

#include <cstdint>

#include "foundation/platform/media_clock.h"
#include "foundation/platform/mutex.h"
#include "video/vca/vca_frame_handler.h"

namespace utils {
class IHeap;
}

namespace video {

namespace vca {
class C_VCDLayerDecoder_RTP;
class C_VCDObjectDecoder;
}  // namespace vca

// The analytics handler of an RTP feed (payload type 98). A list is filled on the receive thread
// from its frame header on and published at the RTP marker bit or at the next frame header; the
// main thread takes the latest published list, which the decoder then no longer writes. Made by
// the feed from its heap with create and destroyed with destroy.
class RtpVcaFrameHandler final : public IVcaFrameHandler {
 public:
  static constexpr uint8_t PAYLOAD_TYPE = 98;
  static constexpr uint32_t REASSEMBLY_SIZE = 8192;

  // Null when the heap has no room.
  static RtpVcaFrameHandler* create(utils::IHeap* heap);
  static void destroy(RtpVcaFrameHandler* handler);

  // The first object of the list whose box holds the point (edges included), or null.
  static const VcaObject* hitTest(const VcaShapeList& list, float x, float y);

  void onSessionStateChanged(const VideoSessionInfo& info, uint32_t connection) override;
  const VcaShapeList* takeFrame() override;
  void onRtpPacket(const uint8_t* packet, uint32_t length) override;

  explicit RtpVcaFrameHandler(utils::IHeap* heap);
  ~RtpVcaFrameHandler() override;
  RtpVcaFrameHandler(const RtpVcaFrameHandler&) = delete;
  RtpVcaFrameHandler& operator=(const RtpVcaFrameHandler&) = delete;

 private:
  void decodeBlocks();
  void dropOnDamage();
  void beginList();
  void publish();
  void addObject();
  void readOutline(const vca::C_VCDObjectDecoder& object, VcaObject& record);
  void readPosition(const vca::C_VCDObjectDecoder& object, uint32_t objectId);
  void resetLists();

  utils::IHeap* heap_;
  vca::C_VCDLayerDecoder_RTP* decoder_;   // receive thread; owned, from heap_
  sys::Mutex mutex_{"VCADecoder Mutex"};
  // Three lists: the main thread's, the latest published one and the one being filled.
  VcaShapeList lists_[3];
  VcaShapeList* front_;     // main thread only
  VcaShapeList* ready_;     // guarded by mutex_
  VcaShapeList* back_;      // guarded by mutex_
  bool newFrame_ = false;   // guarded by mutex_: ready_ holds a list not taken yet
  bool filling_ = false;    // guarded by mutex_: back_ has had its frame header
  uint32_t frameCounter_ = 0;
  sys::MediaClock clock_;   // guarded by mutex_
  alignas(8) uint8_t buffer_[REASSEMBLY_SIZE];   // the decoder's reassembly buffer
};

}  // namespace video
