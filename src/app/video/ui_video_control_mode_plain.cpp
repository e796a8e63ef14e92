/*
 * Keeps a small panel in step with the video view and routes its choices: stream modes go to the
 * session; view layout, mounting and VCA display go to the video view. activate caches the video
 * view and puts the panel into its slot, and deactivate drops both. refreshViewSettings decides
 * whether the view settings are visible, while onVideoEvent decides which controls are enabled, so
 * the two vary independently. The callbacks check the cached pointers, since either may be null.
 */
#include "app/video/ui_video_control_mode_plain.h"

#include "app/help_text.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_control_mode_context.h"
#include "app/video/ui_video_control_view_settings.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "app/video/video_texts.h"
#include "foundation/platform/profiler_hook.h"
#include "ui/button.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "video/session/stream_mode.h"
#include "video/session/video_status_event.h"
#include "video/view/view_layout.h"

namespace app {

UIVideoControlModePlain::UIVideoControlModePlain(AppServices*, UIVideoControl* pane) : pane_(pane) {
  sys::ProfileZone zone("UIVideoControlModePlain::UIVideoControlModePlain");
  panel_ = std::make_shared<UIView>(UIPoint{1, 1}, UISize{panelWideWidth_, panelHeight_});
  panel_->setAutoresizingMask(5);
  imageSettingsButton_ = std::make_shared<UIButton>(iconGlyph(static_cast<EIcon>(47)), UIPoint{0, 0},
                                                    UISize{panelHeight_, panelHeight_}, 0);
  imageSettingsButton_->setToolTipProvider(helpText(0, VT_ImageSettingsHelp));
  imageSettingsButton_->setTitleFont(8, 0, UBS_All);
  imageSettingsButton_->setAutoresizingMask(5);
  UIStyle::styleButton(imageSettingsButton_.get(), 1, 1);
  imageSettingsButton_->onClick = [this](UIButton* button, const UIEvent&) {
    if (!videoView_) return;
    imageSettings_.setVcaChecked(videoView_->isVcaDisplayEnabled());
    imageSettings_.present(button);
  };
  panel_->addSubview(imageSettingsButton_);
  imageSettingsButton_->setEnabled(false);

  imageSettings_.qualityCallback_ = [this](const video::StreamMode* mode) {
    if (session_ && mode) session_->applyStreamMode(*mode);
  };
  imageSettings_.vcaCallback_ = [this](bool on) {
    if (videoView_) videoView_->setVcaDisplayEnabled(on);
  };

  // The view settings start at 48, which is 5 past the square button of 43; the panel is 91 wide
  // with them and 43 without.
  viewSettings_ = std::make_shared<UIVideoControlViewSettings>(UIPoint{48, 15}, UISize{36, 19});
  viewSettings_->setAutoresizingMask(5);
  viewSettings_->viewModeCallback_ = [this](uint32_t, const video::ViewLayout* layout) {
    if (!videoView_ || !layout) return;
    // The pane is told after the video view has been given the layout, so that a listener does not
    // ask for the view's state too early.
    videoView_->setViewLayout(*layout, false);
    if (pane_->viewStateChangedCallback_) pane_->viewStateChangedCallback_(pane_);
  };
  viewSettings_->mountCallback_ = [this](uint8_t mount) {
    if (!videoView_) return;
    videoView_->setMountType(mount);
    if (pane_->viewStateChangedCallback_) pane_->viewStateChangedCallback_(pane_);
  };
  viewSettings_->setEnabled(false);
  panel_->addSubview(viewSettings_);
  if (!viewSettings_->isHidden()) {
    viewSettings_->setHidden(true);
    panel_->setSize({panelHeight_, panelHeight_});
  }
}

UIVideoControlModePlain::~UIVideoControlModePlain() {
  // The button and the view settings are shared and may outlive this object, which their callbacks
  // capture. imageSettings_ is a plain member and goes with it.
  if (imageSettingsButton_) imageSettingsButton_->onClick = {};
  if (viewSettings_) {
    viewSettings_->viewModeCallback_ = {};
    viewSettings_->mountCallback_ = {};
  }
}

void UIVideoControlModePlain::activate(UIVideoControlModeContext* context) {
  videoView_ = context->videoView();
  // Sizes the panel before it goes into the slot.
  refreshViewSettings();
  context->setPanelView(panel_, false);
  context->setAccessoryView({});
}

void UIVideoControlModePlain::deactivate(UIVideoControlModeContext* context) {
  context->setPanelView({}, false);
  context->setAccessoryView({});
  if (videoView_) videoView_->presetListCallback_ = {};
  videoView_ = nullptr;
}

void UIVideoControlModePlain::setDisplayState(uint32_t state) {
  if (videoView_ && state != 2) refreshViewSettings();
}

void UIVideoControlModePlain::refreshViewSettings() {
  if (!videoView_) return;
  // Bit 0 marks a picture that can be dewarped: flags of 5 show the view settings, flags of 4 hide
  // them. The local layout is needed just for the call, but the view settings keep the lens
  // pointer for later checks.
  if (videoView_->capabilityFlags() & 1) {
    video::ViewLayout layout;
    videoView_->getViewLayout(&layout);
    viewSettings_->setLayout(&layout, videoView_->getLensInfo());
    if (viewSettings_->isHidden()) {
      viewSettings_->setHidden(false);
      panel_->setSize({panelWideWidth_, panelHeight_});
    }
  } else if (!viewSettings_->isHidden()) {
    viewSettings_->setHidden(true);
    panel_->setSize({panelHeight_, panelHeight_});
  }
}

void UIVideoControlModePlain::resetControls() {
  if (!viewSettings_->isHidden()) {
    viewSettings_->setHidden(true);
    panel_->setSize({panelHeight_, panelHeight_});
  }
  imageSettingsButton_->setEnabled(false);
}

void UIVideoControlModePlain::onVideoEvent(UIVideoView*, const video::VideoStatusEvent* event) {
  if (!event) return;
  const uint16_t masks[2] = {event->get<uint16_t>(4), event->get<uint16_t>(6)};
  switch (event->kind) {
    case video::VideoStatusEvent::Kind_Waiting:
      imageSettingsButton_->setEnabled(true);
      break;
    case video::VideoStatusEvent::Kind_Connecting:
      imageSettingsButton_->setEnabled(false);
      // After this, Connected is the event that enables the view settings again; Waiting and Busy
      // bring back just the image settings button.
      viewSettings_->setEnabled(false);
      break;
    case video::VideoStatusEvent::Kind_Connected:
      imageSettingsButton_->setEnabled(true);
      viewSettings_->setEnabled(true);
      imageSettings_.setAvailableModes(masks);
      break;
    case video::VideoStatusEvent::Kind_StreamMode: {
      const video::StreamMode mode = video::StreamMode::fromStatusRecord(*event);
      imageSettings_.applyStreamMode(&mode);
      break;
    }
    case video::VideoStatusEvent::Kind_Busy:
      // A first mask of 0 leaves the offered modes and the shown mode as they were; otherwise the
      // new masks come in and a default StreamMode replaces the shown one.
      if (masks[0] != 0) {
        imageSettings_.setAvailableModes(masks);
        const video::StreamMode none{};
        imageSettings_.applyStreamMode(&none);
      }
      imageSettingsButton_->setEnabled(true);
      break;
    default:
      break;
  }
}

}  // namespace app
