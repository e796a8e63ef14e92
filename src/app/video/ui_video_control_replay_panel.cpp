/*
 * Lays out a Sync button beside a playback view and passes the button's click to syncHandler_, if
 * one is set.
 */
#include "app/video/ui_video_control_replay_panel.h"

#include "app/video/ui_playback_view.h"
#include "app/video/video_texts.h"
#include "ui/button.h"
#include "ui/core/style/ui_style.h"

namespace app {

UIVideoControlReplayPanel::UIVideoControlReplayPanel(AppServices* services, UIPoint origin, UISize size)
    : UIView(origin, size) {
  syncButton_ = std::make_shared<UIButton>(videoText(VT_Sync), UIPoint{4, 4}, UISize{72, size.height - 8}, 0);
  syncButton_->setDrawFlags(DRF_Opaque, true, 0);
  syncButton_->setAutoresizingMask(5);
  UIStyle::styleButton(syncButton_.get(), 0, 1);
  syncButton_->onClick = [this](UIButton*, const UIEvent&) {
    if (syncHandler_) syncHandler_(this);
  };
  addSubview(syncButton_);
  // The button ends at 4 + 72 = 76 and the playback view starts at 80; a panel 400 wide leaves it
  // 320.
  playbackView_ = std::make_shared<UIPlaybackView>(services, UIPoint{80, 0}, UISize{size.width - 80, size.height}, 2);
  playbackView_->setAutoresizingMask(11);
  addSubview(playbackView_);
}

UIVideoControlReplayPanel::~UIVideoControlReplayPanel() {
  // The button is shared and may outlive the panel that its click captures.
  syncButton_->onClick = {};
  syncHandler_ = nullptr;
}

}  // namespace app
