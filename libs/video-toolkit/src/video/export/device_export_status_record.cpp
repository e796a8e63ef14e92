/*
 * Decodes one fixed-size status record from a stream into its raw fields, then folds progress,
 * device status, failure detail and span into a single job state and error. The checks behind that
 * result run in a fixed order, where a later one overrides an earlier one. Nothing is kept between
 * calls.
 */
#include "video/export/device_export_status_record.h"

#include "video/export/export_job_info.h"
#include "xcmplus/xcm_input_stream.h"

namespace video {

namespace {

DeviceExportStatus derive(const DeviceExportStatusRecord& record) {
  DeviceExportStatus status;
  status.progress = record.progress / 1000;
  status.state = EJS_Running;
  status.error = EJE_None;
  status.key = (static_cast<uint32_t>(record.line) << 16) | record.deviceJobId;

  uint32_t deviceStatus = record.status;
  if (status.progress == 100) {
    status.state = EJS_Finished;
    // Status 2 counts as no failure once progress is 100, so the job stays finished instead of
    // becoming a writer error.
    if (deviceStatus == 2) deviceStatus = 0;
  }
  if (deviceStatus != 0) {
    status.state = EJS_Failed;
    if (deviceStatus == 2) status.error = EJE_Writer;
    if (deviceStatus == 4) status.state = EJS_Stopped;
    if (deviceStatus == 5) status.error = EJE_Connection;
  }
  if (record.failureDetail != 0) {
    status.state = EJS_Failed;
    if (record.failureDetail == 1 || record.failureDetail == 2) status.error = EJE_DeviceFailure;
    if (record.failureDetail == 3 || record.failureDetail == 4) status.error = EJE_Writer;
  }
  // An empty span overrides every result above, even a finished one.
  if (record.spanStart == record.spanEnd) {
    status.state = EJS_Failed;
    status.error = EJE_NoRecording;
  }
  return status;
}

}  // namespace

bool readStatusRecord(xcmplus::XcmInputStream& in, DeviceExportStatusRecord& record,
                      DeviceExportStatus& status) {
  // A short stream is refused before anything is consumed or either output is touched.
  if (in.unread() < DeviceExportStatusRecord::WIRE_SIZE) return false;
  record = DeviceExportStatusRecord{};
  in.skip(8);
  record.spanStart = in.readU32();
  record.spanEnd = in.readU32();
  in.skip(20);  // 8 bytes, three u16, 2 reserved, u32
  record.progress = in.readU32();
  record.status = in.readU32();
  in.skip(8);
  record.failureDetail = in.readU32();
  record.line = in.readU16();
  in.skip(2);
  record.adoptable = in.readU8();
  record.deviceJobId = in.readU8();
  in.skip(2);
  in.readBytes(record.fileName, sizeof(record.fileName));
  // A name that fills the whole field loses its last byte to the terminator.
  record.fileName[sizeof(record.fileName) - 1] = '\0';
  status = derive(record);
  return true;
}

bool isTerminatingStatusRecord(const DeviceExportStatusRecord& record) {
  return record.progress == DeviceExportStatusRecord::PROGRESS_COMPLETE && record.spanEnd == 0xFFFFFFFFu;
}

}  // namespace video
