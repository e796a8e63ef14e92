/*
 * Builds the message from the inside out: first the metadata payload with its UUID and time item,
 * then the RBSP with payload type 5 and the size in front, then the NAL unit with escape bytes.
 * The order matters, because the size counts payload bytes before any escaping.
 */
#include "frame_time_sei.h"

#include <cmath>

namespace devicesim {

namespace {

constexpr uint8_t METADATA_UUID[16] = {0x40, 0xf7, 0x16, 0x6b, 0xb9, 0x5d, 0x47, 0x46,
                                       0xac, 0xdc, 0x01, 0x32, 0xad, 0x67, 0x85, 0xe2};
constexpr uint64_t NTP_FROM_UNIX = 2208988800ull;
constexpr uint16_t TAG_TIME = 132;

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

}  // namespace

std::vector<uint8_t> frameTimeSei(double epochMs, const std::vector<uint8_t>& otherItems) {
  const double seconds = std::floor(epochMs / 1000.0);
  const uint64_t ntpSeconds = static_cast<uint64_t>(seconds) + NTP_FROM_UNIX;
  // The part of a second in units of 1/2^32: epochMs 1500 gives seconds 1 and fraction 0x80000000.
  const uint32_t fraction = static_cast<uint32_t>((epochMs / 1000.0 - seconds) * 4294967296.0);
  std::vector<uint8_t> payload(METADATA_UUID, METADATA_UUID + 16);
  payload.push_back(TAG_TIME >> 8);
  payload.push_back(TAG_TIME & 0xff);
  payload.push_back(0);
  // Item length: 4 bytes of seconds, 4 of fraction, 1 of zone.
  payload.push_back(9);
  put32(payload, static_cast<uint32_t>(ntpSeconds));
  put32(payload, fraction);
  payload.push_back(0);   // zone offset in quarter hours
  payload.insert(payload.end(), otherItems.begin(), otherItems.end());
  std::vector<uint8_t> rbsp{5};
  size_t size = payload.size();
  // Each 255 says that more follows, so a last byte below 255 must close the run: 300 is written
  // as 255, 45 and 255 as 255, 0.
  for (; size >= 255; size -= 255) rbsp.push_back(255);
  rbsp.push_back(static_cast<uint8_t>(size));
  rbsp.insert(rbsp.end(), payload.begin(), payload.end());
  rbsp.push_back(0x80);   // trailing bits
  std::vector<uint8_t> nal{0x06};
  int zeros = 0;
  for (uint8_t b : rbsp) {
    // Two zeros and then a byte of 0 to 3 would read as a start code or an escape, so 0 0 1 goes
    // out as 0 0 3 1.
    if (zeros == 2 && b <= 3) {
      nal.push_back(3);
      zeros = 0;
    }
    nal.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return nal;
}

}  // namespace devicesim
