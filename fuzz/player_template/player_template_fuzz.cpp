/*
 * Writes the input to disk as a page template and drives the HTML5 playlist generator through one
 * export batch by feeding it events. The batch begins, its job count is set, both clips are
 * reported waiting, and then both finished. The generator gets the template by path, so the file
 * is closed before the first event. Nothing checks the page's content; the run only has to get
 * through.
 */
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/utils/heap.h"
#include "video/export/export_event.h"
#include "video/export/export_job_info.h"
#include "video/export/local_export_html5_playlist_generator.h"

// The player page written from arbitrary template bytes: one batch of two clips, one with lens
// values, in a scratch folder of the process.
namespace {

// Made on the first call and kept for the process, so each input overwrites the same template. If
// no folder can be made, /tmp itself is used.
const std::string& scratch() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/fuzz-player-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

// Copies at most capacity - 1 digits and then the NUL: 125 with a capacity of 3 gives "12".
void formatTime(uint32_t seconds, char16_t* buffer, uint64_t capacity) {
  char text[16];
  const int n = std::snprintf(text, sizeof(text), "%u", seconds);
  uint64_t i = 0;
  for (; i + 1 < capacity && i < static_cast<uint64_t>(n); ++i) buffer[i] = static_cast<char16_t>(text[i]);
  buffer[i] = u'\0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string templatePath = scratch() + "/template.html";
  const std::string videos = scratch() + "/videos";
  FILE* file = std::fopen(templatePath.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  video::LocalExport_Html5PlaylistGenerator* generator =
      video::createLocalExportHtml5PlaylistGenerator(utils::defaultHeap(), formatTime);
  video::ExportEvent batch;
  batch.kind = video::EEK_BatchChanged;
  batch.folder = videos.c_str();
  batch.templatePath = templatePath.c_str();
  batch.phase = video::EBP_Begun;
  generator->handleEvent(batch);
  // The same event is sent again with only phase and count changed, so folder and template path go
  // along unchanged.
  batch.phase = video::EBP_CountSet;
  batch.value.jobCount = 2;
  generator->handleEvent(batch);

  video::ExportJobInfo clips[2];
  for (uint32_t i = 0; i < 2; ++i) {
    video::ExportJobInfo& clip = clips[i];
    // The shift binds tighter than the or, so the ids are 258 and 514.
    clip.id = (i + 1) << 8 | 2;
    clip.batchMember = 1;
    clip.cameraId.bytes[0] = static_cast<uint8_t>(i);
    // The first clip has no files, the second three.
    clip.fileCount = 3 * i;
    std::snprintf(clip.fileBaseName, sizeof(clip.fileBaseName), "cam%u_clip", i);
    clip.lens = video::ExportLensRecord{i, 0.5f, 0.25f, -0.25f, 2};
    video::ExportEvent record;
    record.kind = video::EEK_JobChanged;
    record.value.job = &clip;
    clip.state = video::EJS_Waiting;
    generator->handleEvent(record);
  }
  // A second loop, so that both clips have been announced before the first one finishes.
  for (video::ExportJobInfo& clip : clips) {
    video::ExportEvent record;
    record.kind = video::EEK_JobChanged;
    record.value.job = &clip;
    clip.state = video::EJS_Finished;
    generator->handleEvent(record);
  }
  // Goes back to the heap it was created from, while the clips and path strings its events pointed
  // to still exist.
  utils::heapDelete(utils::defaultHeap(), generator);
  std::remove((scratch() + "/Video-Player.html").c_str());
  return 0;
}
