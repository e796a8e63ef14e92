#pragma once

#include <cstdint>

#include "foundation/utils/uuid.h"

namespace video {

struct ExportJobInfo;

enum ExportEventKind : uint32_t {
  EEK_JobChanged = 0,
  EEK_BatchChanged = 1,
  EEK_JobGone = 2,
  EEK_AllStopped = 3,
};

enum ExportBatchPhase : uint32_t {
  EBP_Begun = 0,
  EBP_CountSet = 1,
};

// The record every listener of the export managers receives.
struct ExportEvent {
  uint32_t kind = 0;  // ExportEventKind
  union {
    const ExportJobInfo* job;  // EEK_JobChanged
    uint32_t jobCount;         // EEK_BatchChanged
    uint32_t jobId;            // EEK_JobGone
    uint64_t raw;
  } value{};
  union {
    uint64_t recordCount;  // EEK_JobChanged: 1
    sys::UUID batchKey;    // EEK_BatchChanged
  } key{};
  const char* folder = nullptr;        // EEK_BatchChanged, EBP_Begun
  const char* templatePath = nullptr;  // EEK_BatchChanged, EBP_Begun
  uint32_t phase = 0;                  // ExportBatchPhase
};

}  // namespace video
