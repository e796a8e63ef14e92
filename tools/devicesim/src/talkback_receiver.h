#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "devicesim/simulator.h"

namespace devicesim {

// The loudspeaker side of a simulated camera: checks every talkback RTP packet (version 2,
// payload type 0, 640 bytes of G.711 mu-law), decodes the audio and measures its frequency from
// the zero crossings. Called on the network thread, read from any thread; guarded by mutex_.
class TalkbackReceiver {
 public:
  static constexpr size_t RTP_HEADER = 12;
  static constexpr size_t PACKET_AUDIO = 640;
  static constexpr uint32_t SAMPLE_RATE = 8000;

  void receive(const uint8_t* packet, size_t size);
  TalkbackReport report() const;

  // G.711 mu-law to a 16-bit linear sample.
  static int16_t decodeMuLaw(uint8_t code);

 private:
  mutable std::mutex mutex_;
  TalkbackReport report_{};       // guarded by mutex_
  uint64_t samples_ = 0;          // decoded samples of good packets
  uint64_t crossings_ = 0;        // sign changes among them
  bool lastPositive_ = false;
};

}  // namespace devicesim
