// The TCP frame decoder and the scan datagram decoders over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "xcmplus/frame_decoder.h"
#include "xcmplus/scan_datagram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks how the stream is cut into reads.
  size_t chunk = size ? data[0] % 64 + 1 : 1;
  xcmplus::FrameDecoder decoder;
  uint64_t sum = 0;
  for (size_t at = 1; at < size; at += chunk) {
    decoder.feed(data + at, size - at < chunk ? size - at : chunk);
    xcmplus::Frame frame;
    while (decoder.next(frame)) {
      for (uint32_t i = 0; i < frame.payloadSize; ++i) {
        sum += frame.payload[i];
      }
    }
  }
  xcmplus::ScanRequestView request;
  xcmplus::decodeScanRequest(data, size, request);
  xcmplus::ScanReplyView reply;
  if (xcmplus::decodeScanReply(data, size, reply) && reply.payloadSize) {
    sum += reply.payload[reply.payloadSize - 1];
  }
  xcmplus::ByMacDatagram byMac;
  const uint8_t* payload = nullptr;
  size_t payloadSize = 0;
  if (xcmplus::decodeByMac(data, size, byMac, payload, payloadSize) && payloadSize) {
    sum += payload[payloadSize - 1];
  }
  return sum == 0xffffffffffffffffull;
}
