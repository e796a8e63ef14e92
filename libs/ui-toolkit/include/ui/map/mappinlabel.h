#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/utils/callback.h"
#include "ui/core/rendering/ui_native_handles.h"
#include "ui/core/view/ui_view.h"

class UIButton;
class UIImageView;
class UILabel;
struct UIEvent;

// The callout a map pin opens: an optional picture on top, a strip with the title (and, extended,
// an icon text and a detail text), an action button at the strip's right end, a second one that
// slides in from the left, and a pointer at the bottom centre. Main thread only; made with
// std::make_shared.
class UIMapPinLabel : public UIView {
 public:
  // (the view's tag, the button, the click's event).
  using Action = utils::Callback<void(uint64_t tag, UIButton* button, const UIEvent& event)>;
  static constexpr float kGoldenRatio = 1.618033f;

  Action primaryAction;
  Action secondaryAction;

  UIMapPinLabel(const UIPoint* origin, const UISize* size, float pointerHeight, bool extended);
  ~UIMapPinLabel() override;

  void setTitle(const char16_t* text);
  // Extended form only; nothing otherwise.
  void setDetail(const char16_t* text);
  void setSubtitle(const char16_t* text);
  void setPrimaryButtonHelp(const ToolTipProvider& help);
  void setAlternateButtonHelp(const ToolTipProvider& help);
  void setSecondaryButtonHelp(const ToolTipProvider& help);
  // Empty data removes the picture; data that does not decode changes nothing.
  void setImage(const std::vector<uint8_t>& data, uint32_t format);
  bool hasImageFlag() const { return pictureShown_; }
  UISize getContentSize() const;
  void setButtonMode(bool alternate);
  void setMarkFlag(bool mark) { mark_ = mark; }
  bool getMarkFlag() const { return mark_; }

  void onDraw(UIDrawContext* ctx) override;
  void getContentBounds(UIRect* out) const override;

  const std::shared_ptr<UILabel>& getTitleLabel() const { return titleLabel_; }
  const std::shared_ptr<UIButton>& getRightButton() const { return rightButton_; }
  const std::shared_ptr<UIButton>& getLeftButton() const { return leftButton_; }
  const std::shared_ptr<UILabel>& getIconLabel() const { return iconLabel_; }
  const std::shared_ptr<UILabel>& getDetailLabel() const { return detailLabel_; }
  const std::shared_ptr<UIImageView>& getPictureView() const { return thumbnailImageView_; }
  const UIPoint* getOutline() const { return outline_; }

 private:
  void slide(bool in);
  void releaseOutline();

  ToolTipProvider primaryHelp_;
  ToolTipProvider alternateHelp_;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UIButton> rightButton_;
  UINativeGeometry* outlineGeometry_ = nullptr;
  UIDrawContext* outlineContext_ = nullptr;
  std::shared_ptr<UIButton> leftButton_;
  std::shared_ptr<UILabel> iconLabel_;
  std::shared_ptr<UILabel> detailLabel_;
  std::shared_ptr<UIImageView> thumbnailImageView_;
  bool pictureShown_ = false;
  bool rebuildOutline_ = false;
  // The mode last asked for; the left button's visibility lags behind it while a slide runs.
  bool alternateMode_ = false;
  bool mark_ = false;
  float pictureHeight_;
  UIPoint outline_[7];
};
