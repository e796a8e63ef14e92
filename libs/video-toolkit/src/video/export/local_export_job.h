#pragma once

#include <cstdint>

#include "foundation/utils/intrusive_list.h"
#include "foundation/utils/uuid.h"
#include "video/export/export_job_info.h"

namespace video {

class LocalExportSession;

enum LocalExportJobKind : uint32_t {
  LJK_Live = 0,
  LJK_Recorded = 1,
};

// One local export job of the manager: in the waiting queue or among the active jobs.
struct LocalExportJob {
  utils::intrusive_list_node link;   // first: the lists hold the job through it
  sys::UUID cameraId{};
  char folder[256] = {};             // UTF-8
  uint32_t nextFileNumber = 0;
  uint32_t resumePosition = 0;       // seconds
  uint32_t start = 0;
  uint32_t end = 0;
  LocalExportSession* assignedSession = nullptr;
  uint32_t sessionSerial = 0;        // of the last session started
  uint32_t kind = LJK_Recorded;
  ExportJobInfo info;
  uint8_t paused = 0;
  uint8_t announced = 0;   // the listeners have had its state-1 record
  uint8_t wroteFile = 0;   // one of its sessions created a file
  uint8_t writeFailed = 0; // its last session could not write its last frames or close its file
  uint8_t named = 0;       // its file base name is set; a resumed job keeps it

  static LocalExportJob* of(utils::intrusive_list_node* node) { return reinterpret_cast<LocalExportJob*>(node); }
};

}  // namespace video
