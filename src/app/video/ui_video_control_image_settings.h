#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "video/session/stream_mode.h"

class UIActivityIndicatorView;
class UIButton;
class UIDropDownList;
class UIPopoverController;
class UISlider;
class UIToggleButton;
class UIView;

namespace app {

// The image settings popover of a pane: the stream quality (Automatic, Original, Transcoded,
// Snapshots), the quality slider of the modes that take one, and "Show VCA". It only shows what
// the video reports and reports what the user chooses. Embedded in its pane mode; main thread
// only.
class UIVideoControlImageSettings {
 public:
  struct ModeEntry {
    uint32_t textId;
    uint16_t bit;
  };
  // The quality list's order.
  static constexpr ModeEntry MODES[4] = {{272, 0x8000}, {273, 2}, {276, 4}, {274, 1}};

  utils::Callback<void(const video::StreamMode* mode)> qualityCallback_;
  utils::Callback<void(bool checked)> vcaCallback_;

  UIVideoControlImageSettings();
  ~UIVideoControlImageSettings();
  UIVideoControlImageSettings(const UIVideoControlImageSettings&) = delete;
  UIVideoControlImageSettings& operator=(const UIVideoControlImageSettings&) = delete;

  // masks[0]: the modes on offer; masks[1]: the modes with a quality setting.
  void setAvailableModes(const uint16_t masks[2]);
  void applyStreamMode(const video::StreamMode* mode);
  void requestMode(uint16_t bit);
  void setVcaChecked(bool checked);
  void present(UIView* anchor);

  const std::shared_ptr<UIView>& contentView() const { return contentView_; }
  const std::shared_ptr<UIDropDownList>& qualityList() const { return qualityList_; }
  const std::shared_ptr<UISlider>& qualitySlider() const { return qualitySlider_; }
  const std::shared_ptr<UIActivityIndicatorView>& automaticIndicator() const { return automaticIndicator_; }
  const std::shared_ptr<UIButton>& automaticButton() const { return automaticButton_; }
  const std::shared_ptr<UIToggleButton>& vcaToggle() const { return vcaToggle_; }
  const std::shared_ptr<UIPopoverController>& popover() const { return popover_; }
  const video::StreamMode& streamMode() const { return streamMode_; }

 private:
  void buildContent();

  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UIDropDownList> qualityList_;
  std::shared_ptr<UISlider> qualitySlider_;
  std::shared_ptr<UIActivityIndicatorView> automaticIndicator_;
  std::shared_ptr<UIButton> automaticButton_;
  std::shared_ptr<UIToggleButton> vcaToggle_;
  std::shared_ptr<UIPopoverController> popover_;
  video::StreamMode streamMode_{};
  uint16_t availableModes_ = 0;
  uint16_t sliderModes_ = 0;
};

}  // namespace app
