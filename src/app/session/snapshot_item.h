#pragma once

#include <limits.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/session/export_delegate.h"
#include "foundation/utils/inline_vector.h"

class UIBitmap;

namespace video {
class Device;
}

namespace app {

class UIVideoControl;
class VideoSessionController;

// One grabbed pane of a sharing dialog: its session, the JPEG written for it, the selection and,
// for the video export dialog, the export sources its device offers. Copied whole (the index list
// element by element). Main thread only.
struct SnapshotItem {
  static constexpr uint32_t kSourceSlots = video::MAX_NUM_DEVICE_ACCOUNTS;
  static constexpr uint32_t kNameCapacity = 256;  // a file name of at most 255 bytes

  SnapshotItem();
  SnapshotItem(const SnapshotItem& other);
  SnapshotItem& operator=(const SnapshotItem& other);
  ~SnapshotItem();

  VideoSessionController* session = nullptr;
  UIVideoControl* pane = nullptr;
  // Compared only: the device may be gone while the dialog is open (the configuration remade or
  // removed it after its panes were closed), so its name is the copy below.
  video::Device* device = nullptr;
  std::u16string deviceName;  // the device's name when the pane was grabbed
  char fileName[kNameCapacity] = {};  // UTF-8
  char filePath[PATH_MAX] = {};       // UTF-8, in the grab folder
  uint8_t selected = 0;
  uint8_t disabled = 0;
  DeviceExportAccount exportSources[kSourceSlots];
  utils::InlineVector<uint64_t, kSourceSlots> sourceIndices;
  int64_t chosenSource = -1;
  uint64_t frameTime = 0;  // 90 kHz
  std::shared_ptr<UIBitmap> thumbnail;

  // Every source slot empty: kind 0, number all bits set, no texts.
  void clearSources();
};

}  // namespace app
