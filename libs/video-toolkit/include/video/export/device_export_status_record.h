#pragma once

#include <cstddef>
#include <cstdint>

namespace xcmplus {
class XcmInputStream;
}

namespace video {

// One job as a device reports it in its export status message (0x0af80c30): 192 bytes on the
// wire, of which these fields are used.
struct DeviceExportStatusRecord {
  static constexpr size_t WIRE_SIZE = 192;
  static constexpr size_t NAME_SIZE = 128;
  static constexpr uint32_t PROGRESS_COMPLETE = 100000;  // thousandths of a percent

  uint32_t spanStart = 0;  // seconds
  uint32_t spanEnd = 0;
  uint32_t progress = 0;  // thousandths of a percent
  uint32_t status = 0;
  uint32_t failureDetail = 0;
  uint16_t line = 0;
  uint8_t adoptable = 0;  // non-zero: another client's job that may be taken over
  uint8_t deviceJobId = 0;
  char fileName[NAME_SIZE] = {};  // always NUL-terminated
};

// What a record means for the job it reports (states and errors of ExportJobInfo).
struct DeviceExportStatus {
  uint32_t progress = 0;  // percent
  uint32_t state = 0;     // ExportJobState
  uint32_t error = 0;
  uint32_t key = 0;  // (line << 16) | device job id
};

// Reads the next record and derives its status. False, with nothing read, when fewer than 192
// bytes remain. The file name is cut at its last byte when the device sent no terminator.
bool readStatusRecord(xcmplus::XcmInputStream& in, DeviceExportStatusRecord& record,
                      DeviceExportStatus& status);

// The record that closes a status message; it is not applied.
bool isTerminatingStatusRecord(const DeviceExportStatusRecord& record);

}  // namespace video
