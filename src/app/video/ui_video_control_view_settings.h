#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/dropdown_list.h"

namespace video {
class ViewLayout;
struct DewarpLensState;
}  // namespace video

namespace app {

// The dewarp drop-down of a pane: the seven view-mode presets as layout icons, and the camera's
// mounting in a drop-down of its own as the list's last item. Presents choices and reports them.
// Held by its pane mode through a shared pointer; main thread only.
class UIVideoControlViewSettings final : public UIDropDownList {
 public:
  static constexpr uint32_t PRESET_COUNT = 7;

  struct Preset {
    const char16_t* text;
    uint32_t mode;
    const video::ViewLayout* layout;
  };
  struct Mounting {
    const char16_t* text;
    uint8_t mount;
  };
  // The tables, made on first use in the language current then and kept for the run.
  static const Preset& preset(uint32_t mode);
  static const Mounting& mounting(uint32_t index);

  utils::Callback<void(uint32_t mode, const video::ViewLayout* layout)> viewModeCallback_;
  utils::Callback<void(uint8_t mount)> mountCallback_;

  UIVideoControlViewSettings(UIPoint origin, UISize size);
  ~UIVideoControlViewSettings() override;

  void setLayout(const video::ViewLayout* layout, const video::DewarpLensState* lens);
  void refreshAvailability();

  uint32_t viewMode() const { return viewMode_; }
  uint8_t mount() const { return mount_; }
  const std::shared_ptr<UIDropDownList>& mountList() const { return mountList_; }
  // The preset item of a mode (0 to 6).
  UIView* presetItem(uint32_t mode) const { return getItem(mode); }

 private:
  std::shared_ptr<UIDropDownList> mountList_;
  uint32_t viewMode_ = 0;
  uint8_t mount_ = 3;
  const video::DewarpLensState* lensInfo_ = nullptr;
};

}  // namespace app
