/*
 * Checks how a device's export status record is read from the wire and turned into a state, an
 * error and a key. writeRecord lays out a WireRecord byte by byte in an output stream, and each
 * test reads those bytes back with readStatusRecord and compares the raw record or the status
 * derived from it. The tests share no state and need no device, since each case makes its own
 * streams.
 */
#include "video/export/device_export_status_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "video/export/export_job_info.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace {

using video::DeviceExportStatus;
using video::DeviceExportStatusRecord;

// The default span 100 to 200 is not empty, so a case that sets only other fields does not fall
// into the empty-span error.
struct WireRecord {
  uint32_t start = 100;
  uint32_t end = 200;
  uint32_t progress = 0;
  uint32_t status = 0;
  uint32_t detail = 0;
  uint16_t line = 0;
  uint8_t adoptable = 0;
  uint8_t jobId = 0;
  const char* name = "";
};

// Every unused field holds a marker so that a read at a wrong offset shows.
void writeRecord(xcmplus::XcmOutputStream& out, const WireRecord& r) {
  // start lands at offset 8 and end at 12. After the next lines progress is at 36, status at 40,
  // detail at 52, line at 56, adoptable at 60, jobId at 61 and the name at 64.
  out.writeU32(0xA1A1A1A1).writeU32(0xA2A2A2A2).writeU32(r.start).writeU32(r.end);
  out.writeU64(0xA3A3A3A3A3A3A3A3).writeU16(0xA4A4).writeU16(0xA5A5).writeU16(0xA6A6).writeU16(0xA7A7);
  out.writeU32(0xA8A8A8A8).writeU32(r.progress).writeU32(r.status).writeU32(0xA9A9A9A9).writeU32(0xAAAAAAAA);
  out.writeU32(r.detail).writeU16(r.line).writeU16(0xABAB).writeU8(r.adoptable).writeU8(r.jobId).writeU16(0xACAC);
  // The zero fill pads a short name. A name of NAME_SIZE characters or more fills the field and
  // leaves no terminator, which the cut-off test needs.
  char name[DeviceExportStatusRecord::NAME_SIZE] = {};
  std::memcpy(name, r.name, std::min(std::strlen(r.name), sizeof(name)));
  out.writeBytes(name, sizeof(name));
}

TEST(DeviceExportStatusRecordTest, ReadsTheFieldsAtTheirOffsets) {
  xcmplus::XcmOutputStream out;
  writeRecord(out, {.start = 1000, .end = 1010, .progress = 42500, .line = 3, .adoptable = 1, .jobId = 7,
                    .name = "cam1_0001.mp4"});
  // Guards the writer itself: 64 bytes plus the name must make up the wire size before the offsets
  // below mean anything.
  ASSERT_EQ(out.size(), DeviceExportStatusRecord::WIRE_SIZE);
  xcmplus::XcmInputStream in(out.data(), out.size());
  DeviceExportStatusRecord record;
  DeviceExportStatus status;
  ASSERT_TRUE(video::readStatusRecord(in, record, status));
  EXPECT_EQ(in.unread(), 0u);
  EXPECT_EQ(record.spanStart, 1000u);
  EXPECT_EQ(record.spanEnd, 1010u);
  EXPECT_EQ(record.progress, 42500u);
  EXPECT_EQ(record.status, 0u);
  EXPECT_EQ(record.failureDetail, 0u);
  EXPECT_EQ(record.line, 3u);
  EXPECT_EQ(record.adoptable, 1u);
  EXPECT_EQ(record.deviceJobId, 7u);
  EXPECT_STREQ(record.fileName, "cam1_0001.mp4");
  // The raw value counts thousandths of a percent and the remainder is dropped, so 42500 gives 42.
  EXPECT_EQ(status.progress, 42u);
  EXPECT_EQ(status.key, (3u << 16) | 7u);
  EXPECT_EQ(status.state, video::EJS_Running);
  EXPECT_FALSE(video::isTerminatingStatusRecord(record));
}

TEST(DeviceExportStatusRecordTest, StatusAndDetailGiveStateAndError) {
  struct Case {
    uint32_t progress, status, detail, start, end;
    uint32_t state, error;
  };
  // The rows fix the precedence. An empty span wins over the rest, then a non-zero detail, then
  // completion at 100000, and only then the status value.
  const Case cases[] = {
      {50000, 0, 0, 1, 2, video::EJS_Running, video::EJE_None},
      {100000, 0, 0, 1, 2, video::EJS_Finished, video::EJE_None},
      {100000, 2, 0, 1, 2, video::EJS_Finished, video::EJE_None},  // status 2 counts as 0 when complete
      {50000, 2, 0, 1, 2, video::EJS_Failed, video::EJE_Writer},
      {50000, 4, 0, 1, 2, video::EJS_Stopped, video::EJE_None},
      {50000, 5, 0, 1, 2, video::EJS_Failed, video::EJE_Connection},
      {50000, 3, 0, 1, 2, video::EJS_Failed, video::EJE_None},
      {50000, 0, 1, 1, 2, video::EJS_Failed, video::EJE_DeviceFailure},
      {50000, 0, 2, 1, 2, video::EJS_Failed, video::EJE_DeviceFailure},
      {50000, 0, 3, 1, 2, video::EJS_Failed, video::EJE_Writer},
      {50000, 0, 4, 1, 2, video::EJS_Failed, video::EJE_Writer},
      {100000, 0, 1, 1, 2, video::EJS_Failed, video::EJE_DeviceFailure},  // a detail overrides completion
      {50000, 4, 1, 1, 2, video::EJS_Failed, video::EJE_DeviceFailure},
      {50000, 0, 0, 5, 5, video::EJS_Failed, video::EJE_NoRecording},  // an empty span
      {100000, 5, 3, 5, 5, video::EJS_Failed, video::EJE_NoRecording},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "progress " << c.progress << " status " << c.status << " detail "
                                    << c.detail << " span " << c.start << "-" << c.end);
    xcmplus::XcmOutputStream out;
    writeRecord(out, {.start = c.start, .end = c.end, .progress = c.progress, .status = c.status, .detail = c.detail});
    xcmplus::XcmInputStream in(out.data(), out.size());
    DeviceExportStatusRecord record;
    DeviceExportStatus status;
    ASSERT_TRUE(video::readStatusRecord(in, record, status));
    EXPECT_EQ(status.state, c.state);
    EXPECT_EQ(status.error, c.error);
  }
}

TEST(DeviceExportStatusRecordTest, ShortInputReadsNothingAndAnUnterminatedNameIsCut) {
  xcmplus::XcmOutputStream out;
  // Exactly NAME_SIZE characters, so the wire holds no terminator and the reader has to give up
  // the last character for one.
  std::string longName(DeviceExportStatusRecord::NAME_SIZE, 'n');
  writeRecord(out, {.name = longName.c_str()});
  xcmplus::XcmInputStream in(out.data(), out.size());
  DeviceExportStatusRecord record;
  DeviceExportStatus status;
  ASSERT_TRUE(video::readStatusRecord(in, record, status));
  EXPECT_EQ(std::strlen(record.fileName), DeviceExportStatusRecord::NAME_SIZE - 1);

  // One byte short. The read must refuse before it consumes anything, so the unread count stays
  // whole.
  xcmplus::XcmInputStream shortIn(out.data(), out.size() - 1);
  EXPECT_FALSE(video::readStatusRecord(shortIn, record, status));
  EXPECT_EQ(shortIn.unread(), out.size() - 1);
}

TEST(DeviceExportStatusRecordTest, TheClosingRecordIsCompleteWithAnOpenEnd) {
  struct Case {
    uint32_t progress, end;
    bool closing;
  };
  // Both conditions are needed, and each false row misses just one of them by one.
  const Case cases[] = {{100000, 0xFFFFFFFF, true}, {99999, 0xFFFFFFFF, false}, {100000, 0xFFFFFFFE, false}};
  for (const Case& c : cases) {
    xcmplus::XcmOutputStream out;
    writeRecord(out, {.end = c.end, .progress = c.progress});
    xcmplus::XcmInputStream in(out.data(), out.size());
    DeviceExportStatusRecord record;
    DeviceExportStatus status;
    ASSERT_TRUE(video::readStatusRecord(in, record, status));
    EXPECT_EQ(video::isTerminatingStatusRecord(record), c.closing) << c.progress << " " << c.end;
  }
}

}  // namespace
