// An export session's packet path into an MP4 writer on a scratch folder. Input: a flags byte
// (bit 0: a live export), then packets, each after its 16-bit big-endian length (0: the
// connection is lost). At most one failure is reported.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/io/io_manager.h"
#include "foundation/utils/heap.h"
#include "video/deencap/encoded_frame_description.h"
#include "video/deencap/encoded_frame_memory_pool.h"
#include "video/deencap/rtp_deencapsultor.h"
#include "video/export/export_packet_path.h"
#include "video/export/mp4_writer_impl.h"

namespace {

const std::string& scratch() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/fuzz-export-rtp-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    return std::string(made);
  }();
  return folder;
}

void onEvent(void* context, uint32_t event, uint32_t) {
  if (event == video::ExportPacketPath::Event_Failed) ++*static_cast<uint32_t*>(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static io::IOManager* io = io::createIOManager(utils::defaultHeap(), "VireskaFuzz", "VireskaFuzz");
  static video::EncodedFrameMemoryPool pool(utils::defaultHeap());
  video::RTPDeencapsultor* deencapsulator = video::createRTPDeencapsultor(
      utils::defaultHeap(), 64, video::EncodedFrameDescription::Format_LengthPrefixed, &pool);
  video::MP4WriterImpl* writer = video::MP4WriterImpl::create(utils::defaultHeap(), io);
  const video::MP4WriterOptions options{&video::ExportPacketPath::releaseFrame, deencapsulator, 0, 1ull << 20, 0,
                                        true};
  writer->configure(scratch().c_str(), "clip", options);
  uint32_t failures = 0;
  {
    video::ExportPacketPath path(deencapsulator, writer, (data[0] & 1) != 0, onEvent, &failures);
    size_t pos = 1;
    while (size - pos >= 2) {
      const size_t length = (size_t{data[pos]} << 8) | data[pos + 1];
      pos += 2;
      if (length > size - pos) break;
      path.onRtpPacket(data + pos, length);
      pos += length;
    }
  }
  utils::heapDelete(utils::defaultHeap(), writer);
  if (failures > 1) __builtin_trap();
  deencapsulator->flushFrames(true);
  video::destroyRTPDeencapsultor(deencapsulator);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(scratch(), ignored)) {
    std::filesystem::remove(entry.path(), ignored);
  }
  return 0;
}
