#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/export/device_export_status_record.h"
#include "video/export/export_job_info.h"
#include "xcmplus/xcm_input_stream.h"

// A device's export status message read record by record as the device export manager does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xcmplus::XcmInputStream in(data, size);
  video::DeviceExportStatusRecord record;
  video::DeviceExportStatus status;
  size_t records = 0;
  while (video::readStatusRecord(in, record, status)) {
    if (video::isTerminatingStatusRecord(record)) break;
    ++records;
    if (std::memchr(record.fileName, 0, sizeof(record.fileName)) == nullptr) __builtin_trap();
    if (status.state != video::EJS_Running && status.state != video::EJS_Finished &&
        status.state != video::EJS_Stopped && status.state != video::EJS_Failed) {
      __builtin_trap();
    }
    if (status.error > video::EJE_DiskSpace) __builtin_trap();
  }
  if (records * video::DeviceExportStatusRecord::WIRE_SIZE > size) __builtin_trap();
  return 0;
}
