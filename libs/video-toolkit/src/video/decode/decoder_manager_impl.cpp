/*
 * Brings the media layer up and down around the life of one manager object, which also hands
 * decoders their heap and device. Construction reads the command line first, because the log
 * options decide how the layer is started. Destruction asserts that no software back-end is alive
 * and then shuts the layer down, so decoders must be destroyed before their manager.
 */
#include <atomic>
#include <string>

#include "decoder_plxmmx_software.h"
#include "foundation/platform/command_line.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "linux/mmx/mmx.h"
#include "video/decode/decoder.h"

namespace video {

namespace {

// Decoding is always in software here; the log sink formats the entry's time and keeps nothing.
void discardLogEntry(const plxbase::LogEntry& entry) { (void)entry.time.ToTicks(1); }

// Process-wide; set up by the manager and owned by it.
class DecoderManagerImpl final : public DecoderManager {
 public:
  DecoderManagerImpl(utils::IHeap* heap, rhi::Device* device, const sys::CommandLineArgs* args)
      : heap_(heap), device_(device) {
    // The null start values matter: below, null stands for an option that was not given, and all
    // three stay null when there is no args.
    const char* log = nullptr;
    const char* logFilter = nullptr;
    const char* forceSoftware = nullptr;
    if (args) {
      const sys::CommandLineOption options[] = {
          {"plxmmx-log", "PLXMM-X logging options (default: none)", &log},
          {"plxmmx-log-filter", "PLXMM-X logging filter (default: none)", &logFilter},
          {"plxmmx-force-swdec", "Disable GPU/HW decoding (i.e force software decoding)", &forceSoftware},
      };
      // The 3 is the length of options and must change with it.
      sys::parseCommandLine(*args, options, 3, nullptr, 0);
    }
    mmx::Init(log ? mmx::LogSink(&discardLogEntry) : mmx::LogSink(), nullptr);
    if (logFilter) {
      std::u16string wide;
      // The step through unsigned char keeps bytes above 0x7f from being sign-extended: 0xE9
      // becomes 0x00E9, not 0xFFE9.
      for (const char* c = logFilter; *c; ++c) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
      mmx::SetLogFilter(wide.c_str());
    }
    for (DecoderCapabilities& c : capabilities_) c = {0x0101, {-1, -1, -1}};
  }
  ~DecoderManagerImpl() override {
    // Checked before Uninit, since a living back-end still owns sources and streams of the media
    // layer.
    FATAL_ASSERT_MSG(DecoderPLXMMX_Software::liveInstances() == 0, "dbg_decoderInstanceCount == 0");
    mmx::Uninit();
  }
  const DecoderCapabilities* getCapabilities() const override { return capabilities_; }
  utils::IHeap* heap() const override { return heap_; }
  rhi::Device* device() const override { return device_; }

 private:
  utils::IHeap* heap_;
  rhi::Device* device_;
  DecoderCapabilities capabilities_[3];
};

}  // namespace

DecoderManager* createDecoderManager(utils::IHeap* heap, rhi::Device* device, bool, const sys::CommandLineArgs* args) {
  return utils::heapNew<DecoderManagerImpl>(heap, heap, device, args);
}

void destroyDecoderManager(DecoderManager* manager) {
  // The heap is fetched from the manager as an argument, so before the manager is gone.
  if (manager) utils::heapDelete(manager->heap(), manager);
}

}  // namespace video
