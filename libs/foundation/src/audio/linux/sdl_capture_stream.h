#pragma once

#include <cstdint>

namespace sys {
class AutoResetEvent;
}
namespace utils {
class IHeap;
}

namespace audio {

class ICaptureStream;

// Opens SDL's default capture device as interleaved PCM (8 or 16 bits) at the sample rate with
// the device's own channel count, buffering about bufferMs of audio per SDL callback; the event is
// signalled for every packet. Null when SDL audio or the device does not open.
ICaptureStream* createSdlCaptureStream(utils::IHeap* heap, uint32_t bitsPerSample,
                                       uint32_t sampleRate, uint32_t bufferMs,
                                       sys::AutoResetEvent* event);

// Whether SDL sees a capture device.
bool sdlHasCaptureDevice();

}  // namespace audio
