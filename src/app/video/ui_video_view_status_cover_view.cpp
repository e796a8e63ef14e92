/*
 * Turns a video's status events into a cover of text with a spinner or an icon. An event's kind is
 * looked up in a constant table, whose action either decides at once or is settled by the event's
 * first values; the result shows, hides or keeps the cover. Showing goes through showStatusText,
 * which sets the text, switches the indicator and starts a fade. The three subviews are built once
 * in the constructor and then merely updated, so colours changed for the talkback state last until
 * another event sets them back.
 */
#include "app/video/ui_video_view_status_cover_view.h"

#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/activity_indicator_view.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "video/session/video_status_event.h"

namespace app {

namespace {

// Palette ids of the cover.
constexpr int32_t kBackground = 20;
constexpr int32_t kIconColor = 22;
constexpr int32_t kFailureIconColor = 23;
constexpr int32_t kTextColor = 36;
constexpr int32_t kTalkColor = 37;
constexpr EIcon kFailureIcon = static_cast<EIcon>(44);
constexpr EIcon kTalkIcon = static_cast<EIcon>(79);

// Text ids of the status texts.
enum : uint32_t {
  T_AccessDenied = 51,
  T_AuthenticationFailed = 484,
  T_CheckingBandwidth = 485,
  T_OutOfVideoMemory = 486,
  T_CodecNotSupported = 487,
  T_Connecting = 488,
  T_ConnectionLost = 489,
  T_Disconnected = 490,
  T_NoRecording = 491,
  T_OutOfTranscoders = 492,
  T_ResolutionNotSupported = 493,
  T_TalkNow = 494,
  T_Timeout = 495,
  T_Waiting = 496,
};

// What a kind does: show (mode, text), hide, or depend on the event's values.
enum Action : uint8_t { A_Keep, A_Show, A_Hide, A_ReplayInfo, A_Bandwidth, A_Talkback };

// The mode and text id matter just for the actions that can show the cover; rows that hide it
// carry zeros there.
struct KindRow {
  uint32_t kind;
  Action action;
  uint32_t mode;
  uint32_t textId;
};

// Each kind has at most one row. A kind without a row leaves the cover as it is, so a new status
// needs a row here before it shows anything.
constexpr KindRow kKinds[] = {
    {0, A_Show, UIVideoViewStatusCoverView::IM_Failure, T_Disconnected},
    {1, A_Show, UIVideoViewStatusCoverView::IM_Spinning, T_Waiting},
    {3, A_Show, UIVideoViewStatusCoverView::IM_Spinning, T_Connecting},
    {5, A_Show, UIVideoViewStatusCoverView::IM_Failure, T_ConnectionLost},
    {6, A_Show, UIVideoViewStatusCoverView::IM_Failure, T_AccessDenied},
    {7, A_Show, UIVideoViewStatusCoverView::IM_Failure, T_AuthenticationFailed},
    {8, A_Show, UIVideoViewStatusCoverView::IM_Failure, T_Timeout},
    {9, A_Hide, 0, 0},
    {11, A_ReplayInfo, UIVideoViewStatusCoverView::IM_Failure, T_NoRecording},
    {16, A_Bandwidth, UIVideoViewStatusCoverView::IM_Spinning, T_CheckingBandwidth},
    {17, A_Show, UIVideoViewStatusCoverView::IM_Failure, T_OutOfTranscoders},
    {19, A_Show, UIVideoViewStatusCoverView::IM_Failure, T_ResolutionNotSupported},
    {20, A_Show, UIVideoViewStatusCoverView::IM_Failure, T_CodecNotSupported},
    {22, A_Show, UIVideoViewStatusCoverView::IM_Failure, T_OutOfVideoMemory},
    {23, A_Hide, 0, 0},
    {24, A_Talkback, UIVideoViewStatusCoverView::IM_Talk, T_TalkNow},
};

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// The language is read at each call, so a text already on the cover keeps its old language until
// the next event sets it again.
std::u16string text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

}  // namespace

UIVideoViewStatusCoverView::UIVideoViewStatusCoverView(UIPoint origin, UISize size) : UIView(origin, size) {
  const float w = size.width;
  const float h = size.height;
  setBackgroundColor(paletteColor(kBackground));
  setHidden(true);

  // The indicator spans h/2 - 50 to h/2 - 10 and the text starts at h/2. For a cover 200 x 100
  // that is x 80 to 120 and y 0 to 40, with the text from y 50.
  activityIndicator_ = std::make_shared<UIActivityIndicatorView>(UIPoint{w / 2 - 20, h / 2 - 50}, UISize{40, 40},
                                                                 UIActivityIndicatorView::AS_Circular);
  activityIndicator_->setAutoresizingMask(63);
  activityIndicator_->setDebugName("videov0-1#UIActivityIndicatorView");
  addSubview(activityIndicator_);

  iconLabel_ = std::make_shared<UILabel>(UIPoint{w / 2 - 20, h / 2 - 30}, UISize{40, 40}, u"");
  iconLabel_->setAutoresizingMask(63);
  iconLabel_->setTextAlignment(1);
  iconLabel_->setVerticalAlignment(2);
  // The icon font's class 6 is 48 high here: a glyph of that size would not fit the 40 x 40 label,
  // and under it a two-line text.
  iconLabel_->setFont(6, kIconSize);
  iconLabel_->setTextColor(paletteColor(kIconColor));
  iconLabel_->setHidden(true);
  iconLabel_->setDebugName("videov0-2#UILabel");
  addSubview(iconLabel_);

  textLabel_ = std::make_shared<UILabel>(UIPoint{5, h / 2}, UISize{w - 10, 40}, u"");
  textLabel_->setAutoresizingMask(31);
  textLabel_->setTextAlignment(2);
  textLabel_->setVerticalAlignment(2);
  textLabel_->setFont(1, 0.0f);
  // Two lines fit the label: the line break of the video memory text and a long text on a narrow pane.
  textLabel_->setWordWrap(true);
  textLabel_->setTextColor(paletteColor(kTextColor));
  textLabel_->setDebugName("videov0-3#UILabel");
  addSubview(textLabel_);
}

UIVideoViewStatusCoverView::~UIVideoViewStatusCoverView() = default;

// The indicator is stopped as well as hidden with the cover, so no animation keeps running behind
// a hidden view. Texts and colours stay as they were.
void UIVideoViewStatusCoverView::hide() {
  activityIndicator_->stopAnimating();
  setHidden(true);
}

void UIVideoViewStatusCoverView::updateStatusText(const video::VideoStatusEvent* event) {
  if (!event) return;
  // The pointer stays null for an unknown kind. Below, it is read just under actions that came
  // from a row, so those reads need no further check.
  const KindRow* row = nullptr;
  for (const KindRow& k : kKinds) {
    if (k.kind == event->kind) row = &k;
  }
  Action action = row ? row->action : A_Keep;
  // The flag and the two values are the event's first fields.
  switch (action) {
    case A_ReplayInfo:
      // A set flag hides the cover; a zero flag shows the text that there is no recording.
      action = event->get<uint8_t>(0) != 0 ? A_Hide : A_Show;
      break;
    case A_Bandwidth:
      // The bandwidth text shows while both values are zero; one non-zero value is enough to hide
      // the cover.
      action = event->get<uint32_t>(0) == 0 && event->get<uint32_t>(4) == 0 ? A_Show : A_Hide;
      break;
    case A_Talkback:
      if (event->get<uint8_t>(0) != 0) {
        // A clear background leaves the picture visible under the talk text, unlike the other
        // states, which cover it.
        setBackgroundColor(UIStyle::CLEAR);
        showStatusText(row->mode, text(row->textId));
        textLabel_->setTextColor(paletteColor(kTalkColor));
        setHidden(false);
      } else {
        hide();
        // Talkback recoloured the background and the text, and hide() restores neither, so both go
        // back to the palette here for the next status.
        setBackgroundColor(paletteColor(kBackground));
        textLabel_->setTextColor(paletteColor(kTextColor));
      }
      // This branch has already shown or hidden the cover itself, so the common show and hide
      // steps below must not run again.
      action = A_Keep;
      break;
    default:
      break;
  }
  if (action == A_Show) {
    showStatusText(row->mode, text(row->textId));
    setHidden(false);
  } else if (action == A_Hide) {
    hide();
  } else if (isHidden()) {
    // A kept cover that is hidden must not leave its indicator animating.
    activityIndicator_->stopAnimating();
  }
  setNeedsDisplay(false);
}

// The text and the indicator change at once; just the text's alpha is animated. With a hidden text
// label the fade is skipped and its alpha stays untouched.
void UIVideoViewStatusCoverView::showStatusText(uint32_t mode, const std::u16string& value) {
  textLabel_->setText(value);
  setIndicatorMode(mode);
  if (textLabel_->isHidden()) return;
  // A fade still held by the manager would swallow the reset to 0.
  UIAnimation::manager()->stopAnimationsOf(textLabel_.get());
  textLabel_->setAlpha(0.0f);
  // The animation holds the label weakly, so a cover destroyed during the fade is not kept alive
  // by it and the step then does nothing.
  std::weak_ptr<UILabel> label = textLabel_;
  UIAnimation::animate(
      UIAnimation::manager(), kFadeSeconds,
      [label](UIAnimationController*) {
        if (auto l = label.lock()) l->setAlpha(1.0f);
      },
      {}, UIEasing::cubicInOut, UIAnimation::AO_Retarget | UIAnimation::AO_Controller, textLabel_.get());
}

// The spinner and the icon exclude each other: each known mode turns one on and the other off. An
// unknown mode changes neither.
void UIVideoViewStatusCoverView::setIndicatorMode(uint32_t mode) {
  switch (mode) {
    case IM_Spinning:
      activityIndicator_->startAnimating();
      iconLabel_->setHidden(true);
      break;
    case IM_Failure:
    case IM_Talk:
      activityIndicator_->stopAnimating();
      iconLabel_->setText(iconGlyph(mode == IM_Failure ? kFailureIcon : kTalkIcon));
      iconLabel_->setTextColor(paletteColor(mode == IM_Failure ? kFailureIconColor : kTalkColor));
      iconLabel_->setHidden(false);
      break;
    default:
      break;
  }
}

}  // namespace app
