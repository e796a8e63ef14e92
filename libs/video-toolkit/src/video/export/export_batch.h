#pragma once

#include <cstdint>

#include "foundation/utils/inline_vector.h"
#include "video/export/export_job_info.h"

namespace video {

// One export batch: several clips exported into one new folder that ends with a player page.
struct ExportBatch {
  static constexpr uint32_t PATH_CAPACITY = 256;

  uint32_t openJobCount = 0;
  // Jobs may end before the count is set; those are taken off it when it comes.
  uint8_t countSet = 0;
  uint32_t endedBeforeCount = 0;
  // The jobs of the batch that were added and have not ended.
  utils::InlineVector<uint32_t, 128> jobIds;
  char folder[PATH_CAPACITY] = {};  // the "videos" folder
  char root[PATH_CAPACITY] = {};    // the batch's own folder above it
  uint8_t nothingExported = 1;
  // The file base names its clips were given: a batch that exported nothing takes their files.
  struct BaseName {
    char text[ExportJobInfo::BASE_NAME_CAPACITY];
  };
  utils::InlineVector<BaseName, 10> baseNames;
};

}  // namespace video
