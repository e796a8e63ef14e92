#pragma once

#include <cstdint>

#include "video/session/video_status_event.h"

namespace video {

struct StreamSetting;

// How a stream is delivered: one mode bit (1 JPEG snapshots, 2, 4 or 0x8000; 0 none), its
// quality or size parameter (0 to 1, -1 unknown) and requester flags. A plain 12-byte record.
struct StreamMode {
  enum Mode : uint16_t { Mode_None = 0, Mode_Jpeg = 1, Mode_2 = 2, Mode_4 = 4, Mode_8000 = 0x8000 };
  enum Flags : uint32_t { Flag_NoTweak = 1, Flag_2 = 2, Flag_4 = 4 };

  uint16_t mode = 0;
  float tweakParam = 0;
  uint32_t flags = 0;

  bool isValid() const { return mode != 0 && tweakParam <= 1.0f; }
  bool hasFlag(uint32_t bits) const { return (flags & bits) != 0; }
  void setFlag(uint32_t bits, bool on) { flags = on ? flags | bits : flags & ~bits; }
  // Status event 13 carrying this mode.
  VideoStatusEvent toStatusRecord() const;
  static StreamMode fromStatusRecord(const VideoStatusEvent& record);
  // The mode a stream with the supported modes (low half primary, high half secondary) gets for
  // the wanted one; networkMode 0 local, 1 remote.
  static StreamMode negotiate(const StreamMode& wanted, uint32_t supported, uint32_t networkMode);
  // negotiate against what the setting's camera supports in the state (0 live, 1 replay).
  static StreamMode resolveForDevice(const StreamMode& wanted, const StreamSetting& setting, uint32_t state);
};
static_assert(sizeof(StreamMode) == 12);

// The modes the setting's camera (through its managing recorder, when it has one) can stream in
// the state: low half primary modes, high half secondary ones; 0 without gathered details.
uint32_t getSupportedStreamModes(const StreamSetting& setting, uint32_t state, uint32_t flags);

}  // namespace video
