/*
 * Declares the generator that keeps a page per export batch in memory until the batch's last clip
 * has ended. Events come in through handleEvent, which finds or makes the page they concern and
 * updates its clips and counters. The generator owns its pages and frees those still open when it
 * is destroyed. It takes no lock, so calls to it must not overlap.
 */
#pragma once

#include <cstdint>

#include "foundation/utils/inline_vector.h"
#include "foundation/utils/uuid.h"
#include "video/export/local_export_html5_playlist_generator.h"

namespace video {

struct ExportJobInfo;

class LocalExport_Html5PlaylistGeneratorImpl final : public LocalExport_Html5PlaylistGenerator {
 public:
  static constexpr uint32_t PATH_CAPACITY = 256;
  static constexpr uint32_t CAMERA_NAME_UNITS = 64;
  static constexpr uint32_t BASE_NAME_CAPACITY = 129;

  LocalExport_Html5PlaylistGeneratorImpl(utils::IHeap* heap, const ClipTimeFormatter& formatter);
  ~LocalExport_Html5PlaylistGeneratorImpl() override;
  LocalExport_Html5PlaylistGeneratorImpl(const LocalExport_Html5PlaylistGeneratorImpl&) = delete;
  LocalExport_Html5PlaylistGeneratorImpl& operator=(const LocalExport_Html5PlaylistGeneratorImpl&) = delete;

  void handleEvent(const ExportEvent& event) override;

  struct Lens {
    uint8_t valid;
    float radius;
    float offsetX;
    float offsetY;
    int8_t mounting;
  };
  // One job's entry: zeroed but for its id while the job waits, filled when it finishes. Only
  // entries with finished set get into the page.
  struct Clip {
    uint32_t id;
    uint32_t start, end;
    uint32_t fileCount;
    sys::UUID cameraId;
    uint8_t finished;
    char fileBaseName[BASE_NAME_CAPACITY];
    char relativePath[PATH_CAPACITY];
    char16_t cameraName[CAMERA_NAME_UNITS + 1];
    Lens lens;
  };
  // One batch. jobIds and clips run in parallel: the same index is the same job.
  struct Page {
    explicit Page(utils::IHeap* heap) : jobIds(heap), clips(heap) {}
    bool noClipFinished = true;
    uint64_t openClipCount = 0;
    // Clips may end before the count is set; those are taken off it when it comes.
    bool countSet = false;
    uint64_t endedBeforeCount = 0;
    sys::UUID batchKey{};
    char folder[PATH_CAPACITY] = {};
    char pagePath[PATH_CAPACITY] = {};
    utils::InlineVector<uint32_t, 128> jobIds;
    utils::InlineVector<Clip, 128> clips;
  };

 private:
  Page* findOrMakePage(const sys::UUID& batchKey);
  void onJobRecord(const ExportJobInfo& record);
  void clipEndedWithoutOutput(uint32_t jobId);
  // One clip of the page has ended; the last one closes the page.
  void clipEnded(Page* page);
  // Writes the page when a clip finished, and drops it.
  void closePage(Page* page);
  void writePage(Page* page);
  void dropPage(Page* page);

  utils::IHeap* heap_;
  ClipTimeFormatter formatter_;
  utils::InlineVector<Page*, 10> pages_;
  // Shared by all pages: each batch that begins sets it, and writing a page reads it.
  char templatePath_[PATH_CAPACITY] = {};
};

}  // namespace video
