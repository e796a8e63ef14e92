#pragma once

#include <cstdint>

#include "video/vca/vcd_layer_decoder_rtp_base.h"
#include "video/vca/vcd_layer_records.h"

namespace video::vca {

// The block logic of the analytics metadata: a block header word (continuation, more, 14-bit tag,
// 4-bit layer, 12-bit length) before each payload or payload fragment, reassembled in a buffer of
// the caller's, and the typed readers of the block kinds. Single-threaded.
class C_VCDLayerDecoder : public C_VCDLayerDecoder_RTP_Base {
 public:
  static constexpr uint32_t BUFFER_SIZE = 8192;
  static constexpr uint32_t ERROR_OVERFLOW = 1;     // a payload did not fit
  static constexpr uint32_t ERROR_FRAGMENT = 2;     // a fragment was lost or out of place

  // The buffer holds BUFFER_SIZE bytes and outlives the decoder.
  explicit C_VCDLayerDecoder(uint8_t* buffer);

  bool blockComplete() const override { return blockComplete_; }
  bool nextLayerBlock() override;
  bool isValid() const override { return true; }
  void reset() override;
  uint8_t layer() const override { return layer_; }
  uint16_t tag() const override { return tag_; }
  VcdBitReader blockData() const override;
  uint32_t blockLength() const override { return block_.position(); }
  const uint8_t* blockPointer() const override { return block_.data(); }
  uint32_t errorBits() const override { return errors_; }
  // The bits collect until reset or cleared.
  void clearErrorBits() { errors_ = 0; }
  // Every assembled byte parsed and no block waiting for further fragments.
  bool idle() const { return parse_.position() == parse_.size() && !partial_; }

  // Typed readers of the current block; false when its tag is another or the block is short.
  bool readStreamInfo(VcdStreamInfo& out) const;           // tag 58
  bool readTimeInfo(VcdTimeInfo& out) const;               // tag 0
  bool readTimeRange(VcdTimeRange& out) const;             // tag 0
  bool readFrameHeader(VcdFrameHeader& out) const;         // tag 1
  bool readMask(uint32_t& out) const;                      // tag 2
  bool readGrid(VcdGrid& out) const;                       // tag 3
  bool readMotionGrid(VcdGridHeader& header, VcdMotionCell* cells, uint32_t capacity) const;  // 49
  bool readFlowGrid(VcdGridHeader& header, VcdCellGridHeader& cellHeader, VcdFlowCell* cells,
                    uint32_t capacity) const;              // tag 52
  bool readSecondMask(uint32_t& out) const;                // tag 5
  bool readTag7Values(VcdValues& out) const;               // tag 7
  bool readShapeList(VcdShapeList& out) const;             // tag 6
  bool readToggleMask(VcdToggleMask& out) const;           // tag 10
  bool readDataBlock(VcdDataBlock& out) const;             // tag 8
  bool readTag16Values(VcdValues& out) const;              // tag 16
  bool readTag17Values(VcdValues& out) const;              // tag 17
  bool readTag18Values(VcdValues& out) const;              // tag 18
  bool readFlagBytes(VcdFlagBytes& out) const;             // tag 56
  bool readCounterList(VcdCounterList& out) const;         // tag 50
  bool readKeyBlock(VcdKeyBlock& out) const;               // tag 48
  // Up to capacity - 1 values and a closing 0; count gets the values before it.
  bool readValueList(uint16_t* values, uint32_t capacity, uint32_t& count) const;   // tag 51

 protected:
  // Adds payload bytes after a packet header and presents the next block.
  bool append(const uint8_t* payload, uint32_t length, bool gap);

 private:
  bool readValues(uint16_t tag, uint32_t count, VcdValues& out) const;
  bool readGridHeader(VcdBitReader& r, uint32_t widthBits, VcdGridHeader& out) const;

  uint8_t* buffer_;
  uint8_t layer_ = 0;
  uint16_t tag_ = 0;
  bool blockComplete_ = false;
  bool partial_ = false;       // a block whose further fragments are awaited is held
  VcdBitReader writer_;        // position: bytes assembled
  VcdBitReader block_;         // position: length of the current block's payload
  VcdBitReader parse_;         // size: bytes assembled; position: next unparsed byte
  uint32_t errors_ = 0;
};

}  // namespace video::vca
