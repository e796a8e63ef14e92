#pragma once

#include <cstdint>

#include "foundation/utils/inline_vector.h"
#include "foundation/utils/uuid.h"

namespace video {

class Device;

enum ExportJobState : uint32_t {
  EJS_None = 0,
  EJS_Waiting = 1,
  EJS_Running = 2,
  EJS_Paused = 3,
  EJS_Finished = 4,
  EJS_Stopped = 5,  // by the device (device-driven requests only)
  EJS_Failed = 6,
};

// Why a job is in EJS_Failed.
enum ExportJobError : uint32_t {
  EJE_None = 0,
  EJE_NoRecording = 1,    // the recording search gave no span; the job is deleted
  EJE_Connection = 2,     // no connection, or the connection was lost
  EJE_DeviceFailure = 3,  // device-driven requests only
  EJE_Writer = 4,         // the file could not be written (device-driven: storage)
  EJE_DiskSpace = 5,
};

enum ExportJobFlags : uint32_t {
  EJF_Live = 1,
};

// Fisheye lens values of the exported camera, from the first frame that carried them.
struct ExportLensRecord {
  uint32_t valid;
  float radius;
  float offsetX;
  float offsetY;
  uint32_t mounting;
};

struct ExportFileName {
  char text[256];
};

// What listeners learn about one export job (local or device-driven).
struct ExportJobInfo {
  static constexpr uint32_t BASE_NAME_CAPACITY = 129;

  uint32_t id = 0;
  uint32_t flags = 0;     // ExportJobFlags
  uint32_t start = 0;     // seconds since 2000-01-01
  uint32_t end = 0;       // 0xFFFFFFFF for a live export
  uint32_t progress = 0;  // percent
  uint32_t state = 0;     // ExportJobState
  uint32_t error = 0;     // in EJS_Failed
  utils::InlineVector<ExportFileName, 10> files;
  uint32_t batchMember = 0;
  Device* device = nullptr;
  Device* streamDevice = nullptr;
  sys::UUID batchKey{};
  sys::UUID cameraId{};
  char fileBaseName[BASE_NAME_CAPACITY] = {};
  uint32_t fileCount = 0;
  ExportLensRecord lens{};
};

}  // namespace video
