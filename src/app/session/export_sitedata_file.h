#pragma once

#include <cstdint>
#include <vector>

#include "app/session/export_record.h"

namespace io {
class IReadWriteStream;
}

namespace app {

// "export.sitedata": the 12-byte header {"exda", u32 1, u32 12} and a tagged archive of the
// finished exports. Reading never trusts the file: counts are bounded by the bytes left, path
// lists are capped, and a damaged record ends the reading with the records read so far.
class ExportSiteDataFile {
 public:
  static constexpr uint32_t kHeaderSize = 12;
  static constexpr uint32_t kVersion = 1;
  static constexpr uint32_t kMaxPaths = 64;
  static constexpr uint32_t kMaxRecords = 1u << 20;

  // Appends the file's records to out; false when the header or the outer objects are missing or
  // a record is damaged (out then holds the records before it).
  static bool read(const uint8_t* data, uint64_t size, std::vector<ExportRecord>* out);
  // The whole file for these records; false when a write failed.
  static bool write(const std::vector<ExportRecord>& records, io::IReadWriteStream* stream);

  static uint32_t stateCode(uint32_t state);
  static uint32_t errorCode(uint32_t error);
  static uint32_t kindCode(uint32_t kind);
  // An unknown code gives 0.
  static uint32_t stateOf(uint32_t code);
  static uint32_t errorOf(uint32_t code);
  static uint32_t kindOf(uint32_t code);
};

}  // namespace app
