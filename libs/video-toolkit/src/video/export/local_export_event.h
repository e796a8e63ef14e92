#pragma once

#include <cstdint>

#include "export_packet_path.h"

namespace video {

enum LocalExportEventKind : uint32_t {
  LEK_Added = 0,
  LEK_Running = 1,
  LEK_Paused = 2,
  LEK_Resumed = 3,
  LEK_Complete = 4,
  LEK_Progress = 5,   // value: percent
  LEK_Lens = 6,
  LEK_Failed = 7,     // value: ExportJobError
  LEK_Removed = 8,
};

// A change of a local export job, handled in posting order on the main thread. Events of a
// session carry the serial it was started with, so that a late event of an earlier session of
// the job is told apart; the manager's own events carry 0.
struct LocalExportEvent {
  uint32_t kind;     // LocalExportEventKind
  uint32_t jobId;
  uint32_t value;
  uint32_t session;
  ExportPacketPath::LensCopy lens;   // LEK_Lens
};

// The manager's side of its sessions: takes their events from any thread.
class ILocalExportSessionHandler {
 public:
  virtual ~ILocalExportSessionHandler() = default;
  virtual void onSessionEvent(const LocalExportEvent& event) = 0;
};

}  // namespace video
