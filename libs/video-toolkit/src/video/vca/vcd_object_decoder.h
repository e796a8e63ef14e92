#pragma once

#include <cstdint>

#include "video/vca/vcd_object_records.h"
#include "xcmplus/vcd_bit_reader.h"

namespace video::vca {

// Interface of the decoder of one analysed object (a block of tag 4).
class C_VCDObjectDecoderIfc {
 public:
  virtual ~C_VCDObjectDecoderIfc() = default;
  virtual bool init(uint8_t* data, uint32_t length) = 0;
  virtual bool init(VcdBitReader object) = 0;
  virtual bool hasField() const = 0;
  virtual bool nextField() = 0;
  virtual bool isValid() const = 0;
  virtual VcdBitReader getFieldData() const = 0;
  virtual uint32_t getObjectId() const = 0;
  virtual uint8_t getFlags() const = 0;
  virtual bool hasOptionalValue() const = 0;
  virtual uint32_t getOptionalValue() const = 0;
  virtual uint8_t getFieldType() const = 0;
  virtual uint32_t errorBits() const = 0;
  virtual VcdBitReader objectReader() const = 0;
  virtual bool isFinal() const = 0;
};

// Walks the fields of one object record: u32 id, u8 flags, a u32 optional value with flag 0x20,
// then fields whose data come in fragments of at most 63 bytes behind a u16 header (type, a
// continuation bit, a more bit, a 6-bit length). The fragments of a field are joined in place, in
// the block's own buffer, which must be writable. Made on the stack per block; single-threaded.
class C_VCDObjectDecoder final : public C_VCDObjectDecoderIfc {
 public:
  static constexpr uint32_t ERROR_FRAGMENT = 2;    // a fragment out of place
  static constexpr uint32_t ERROR_TRUNCATED = 4;

  // False when the record header is short; the first field, if any, is then current.
  bool init(uint8_t* data, uint32_t length) override;
  bool init(VcdBitReader object) override;
  bool hasField() const override { return hasField_; }
  // True when a complete field is current; false at the end of the record or on an error.
  bool nextField() override;
  bool isValid() const override { return true; }
  VcdBitReader getFieldData() const override;
  uint32_t getObjectId() const override { return objectId_; }
  uint8_t getFlags() const override { return flags_; }
  bool hasOptionalValue() const override { return optionalValue_ != 0; }
  uint32_t getOptionalValue() const override { return optionalValue_; }
  uint8_t getFieldType() const override { return fieldType_; }
  uint32_t errorBits() const override { return errors_; }
  VcdBitReader objectReader() const override { return object_; }
  bool isFinal() const override { return false; }

  // Typed readers of the current field; false when its type is another or the data are short.
  bool readSize(uint16_t& a, uint16_t& b, uint32_t& scaled) const;      // type 0
  bool readSize(uint16_t& a, uint16_t& b) const;                        // type 0
  bool readType1(uint16_t& a, uint16_t& b) const;                       // type 1
  bool readType2(uint32_t& value) const;                                // type 2
  bool readOutline(VcdOutline& out) const;                              // types 18, 4
  bool readOutlineHeader(VcdOutlineHeader& out) const;                  // types 18, 4
  bool readTrack(uint32_t& value, VcdOutline& out) const;               // types 19, 5
  bool readTrackHeader(uint32_t& value, VcdOutlineHeader& out) const;   // types 19, 5
  bool readStrings(VcdHuffmanStrings& out) const;                       // type 7
  bool readLongString(VcdHuffmanStrings& out) const;                    // type 8
  bool readClass(uint8_t& attribute, uint8_t& classCode) const;         // type 6
  bool readPosition(VcdPosition& out) const;                            // type 20

 private:
  uint32_t objectId_ = 0;
  uint8_t flags_ = 0;
  uint32_t optionalValue_ = 0;
  uint8_t fieldType_ = 0;
  bool hasField_ = false;
  uint32_t errors_ = 0;
  VcdBitReader object_;   // over the record
  VcdBitReader field_;    // over the current field's data; position: bytes assembled
};

}  // namespace video::vca
