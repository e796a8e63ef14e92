/*
 * Validates talkback packets, decodes their audio and keeps one running frequency over all good
 * packets so far, so a change of tone shows only gradually.
 */
#include "talkback_receiver.h"

namespace devicesim {

int16_t TalkbackReceiver::decodeMuLaw(uint8_t code) {
  const uint8_t u = static_cast<uint8_t>(~code);
  const int exponent = (u >> 4) & 7;
  const int mantissa = u & 0x0F;
  // The bias 0x84 goes in before the shift and comes off after it: code 0x80 inverts to 0x7F,
  // giving (252 << 7) - 132 = 32124.
  const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
  return static_cast<int16_t>(u & 0x80 ? -magnitude : magnitude);
}

void TalkbackReceiver::receive(const uint8_t* packet, size_t size) {
  std::lock_guard lock(mutex_);
  ++report_.packets;
  if (size != RTP_HEADER + PACKET_AUDIO || (packet[0] >> 6) != 2 || (packet[1] & 0x7F) != 0) {
    ++report_.badPackets;
    return;
  }
  report_.audioBytes += PACKET_AUDIO;
  for (size_t i = RTP_HEADER; i < size; ++i) {
    const int16_t sample = decodeMuLaw(packet[i]);
    // A small dead band keeps noise around zero from counting as crossings.
    if (sample > 64 || sample < -64) {
      const bool positive = sample > 0;
      if (samples_ > 0 && positive != lastPositive_) {
        ++crossings_;
      }
      lastPositive_ = positive;
    }
    ++samples_;
  }
  // A full wave crosses zero twice: 160 crossings in 640 samples (0.08 s) give 1000 Hz.
  report_.frequency = samples_ ? crossings_ / 2.0 / (static_cast<double>(samples_) / SAMPLE_RATE) : 0;
}

TalkbackReport TalkbackReceiver::report() const {
  std::lock_guard lock(mutex_);
  return report_;
}

}  // namespace devicesim
