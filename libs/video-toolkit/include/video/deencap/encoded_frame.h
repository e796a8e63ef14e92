#pragma once

#include <cstdint>

#include "foundation/utils/intrusive_list.h"

namespace video::deencap {

// Codec ids written into frames by the de-encapsulator that began them.
enum EncodedFrameCodec : uint32_t {
  EFC_None = 0,
  EFC_H264 = 2,
  EFC_H265 = 128,
};

// Frame type bits, decided by the slices of the access unit.
enum EncodedFrameType : uint32_t {
  EFT_Key = 1,
  EFT_Predicted = 2,
  EFT_Bidirectional = 4,
};

class EncodedFrame;

// Queue and free-list link of a frame.
struct EncodedFrameLink : utils::intrusive_list_node {
  EncodedFrame* frame = nullptr;
};

// One access unit under assembly or finished: length-prefixed NAL units and what the
// de-encapsulator learnt about them. Used by one thread at a time; owned by its factory's pool.
class EncodedFrame {
 public:
  static constexpr uint64_t METADATA_CAPACITY = 1024;

  EncodedFrame() { link.frame = this; }
  virtual ~EncodedFrame() = default;
  EncodedFrame(const EncodedFrame&) = delete;
  EncodedFrame& operator=(const EncodedFrame&) = delete;

  virtual uint8_t* data() = 0;

  EncodedFrameLink link;
  uint64_t size = 0;   // bytes of access-unit data
  uint32_t codec = 0;  // EncodedFrameCodec
  uint32_t type = 0;   // EncodedFrameType bits; 0 until a slice tells
  uint8_t broken = 0;  // follows a gap or lost data
  uint64_t arrivalTime = 0;       // performance counter when completed
  uint64_t presentationTime = 0;  // performance counter from the RTP timestamp
  uint32_t rtpTimestamp = 0;      // of the packet that completed the frame
  uint8_t interlaced = 0;
  uint64_t sequenceNumber = 0;
  uint32_t width = 0, height = 0, codedWidth = 0, codedHeight = 0, cropX = 0, cropY = 0;
  uint8_t metadata[METADATA_CAPACITY];  // payload of the device's metadata SEI message
  uint64_t metadataLength = 0;
};

// A frame that grows as NAL units are written into it. Both writes fail, leaving the frame as
// it was, when the access unit would pass the size limit or memory runs out.
class AppendableEncodedFrame : public EncodedFrame {
 public:
  virtual bool append(const uint8_t* bytes, uint64_t count) = 0;
  virtual bool writeAt(uint64_t offset, const uint8_t* bytes, uint64_t count) = 0;
};

// Hands out empty frames and takes them back.
class IEncodedFrameFactory {
 public:
  virtual AppendableEncodedFrame* allocate() = 0;
  virtual void release(AppendableEncodedFrame* frame) = 0;
  virtual ~IEncodedFrameFactory() = default;
};

}  // namespace video::deencap
