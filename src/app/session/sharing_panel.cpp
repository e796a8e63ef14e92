/*
 * Drives the export button from the events of an export-job list: they arrive in onListEvent and
 * end in updateActivity, which sets the bar and joins or leaves the run loop as the running count
 * leaves or reaches zero. While joined, onRunLoopUpdate recolours the icon from pulseTime_. The
 * popover is held through weak pointers, so the panel does not keep it alive, but tells it when
 * the list is replaced or the panel is destroyed.
 */
#include "app/session/sharing_panel.h"

#include <cmath>
#include <numbers>

#include "app/lobby/lobby_user_data.h"
#include "app/session/export_record.h"
#include "app/session/session_exports_data_provider.h"
#include "app/session/sharing_controller.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/icon_button.h"
#include "ui/popovercontroller.h"
#include "ui/progress_bar.h"
#include "video/lobby/lobby_info.h"

namespace app {
namespace {

constexpr uint32_t TEXT_EXPORTS = 341;
constexpr uint32_t kPanelIcon = 51;
constexpr int32_t kPulsePalette = 25;
constexpr int32_t kBarBackgroundPalette = 28;

UIRunLoop* currentRunLoop() {
  IUIViewManager* manager = UIViewManager::instance();
  return manager ? manager->getRunLoop() : nullptr;
}

}  // namespace

SharingPanel::SharingPanel(UIPoint origin, UISize size, AppServices* services, SessionWorkspaceContext* context)
    : UIView(origin, size), services_(services), context_(context), workspaceSessions_(context) {
  iconButton_ = std::make_shared<UIIconButton>(static_cast<EIcon>(kPanelIcon),
                                               sys::localizedText(sys::currentLanguage(), TEXT_EXPORTS),
                                               UIPoint{0.0f, 0.0f}, size, UIIconButton::IP_Left);
  UIStyle::styleButton(iconButton_.get(), 0, 1);
  iconButton_->setTitleAlignment(0);
  iconButton_->setAutoresizingMask(15);
  iconButton_->onClick = [this](UIButton* button, const UIEvent&) { showSharingPopover(this, button); };
  addSubview(iconButton_);

  progressBar_ = std::make_shared<UIProgressBar>(UIPoint{1.0f, size.height - 5.0f}, UISize{18.0f, 5.0f},
                                                 UIProgressBar::PS_Bar);
  UIColor background;
  progressBar_->setBackgroundColor(*UIStyle::color(&background, kBarBackgroundPalette));
  progressBar_->setProgress(0.0f);
  addSubview(progressBar_);
}

// The listener and the run loop item both hold this object's raw address, so both must be
// withdrawn before the members go.
SharingPanel::~SharingPanel() {
  if (std::shared_ptr<SharingController> content = popoverContent_.lock()) content->detachPanel();
  if (std::shared_ptr<UIPopoverController> popover = popover_.lock()) {
    if (popover->isPresented()) popover->dismiss(UIPopoverControllerBase::DR_Cancelled);
  }
  leaveRunLoop();
  if (exportsProvider_) exportsProvider_->removeListener(&SharingPanel::onListEvent, this);
}

void SharingPanel::setExportsDataProvider(SessionExportsDataProvider* provider) {
  // Setting the same list again must stop here, or the popover would be told of a change that did
  // not happen.
  if (provider == exportsProvider_) return;
  if (exportsProvider_) exportsProvider_->removeListener(&SharingPanel::onListEvent, this);
  SessionExportsDataProvider* previous = exportsProvider_;
  exportsProvider_ = provider;
  if (exportsProvider_) exportsProvider_->addListener(&SharingPanel::onListEvent, this);
  // Told last, when exportsProviderSlot already yields the new list; the former one is passed
  // along because the slot no longer holds it.
  if (std::shared_ptr<SharingController> content = popoverContent_.lock()) content->exportsProviderChanged(previous);
}

void SharingPanel::setPopoverContent(const std::shared_ptr<SharingController>& content,
                                     const std::shared_ptr<UIPopoverController>& popover) {
  popoverContent_ = content;
  popover_ = popover;
}

void SharingPanel::openSite(const lby::LobbyInfo& site, const LobbyUserData& userData) {
  if (!userData.getSiteDataFolder(site.siteId, siteDataFolder_, sizeof(siteDataFolder_))) siteDataFolder_[0] = 0;
}

void SharingPanel::onListEvent(void* context, const ExportListEvent& event) {
  static_cast<SharingPanel*>(context)->onExportsChanged(event);
}

void SharingPanel::onExportsChanged(const ExportListEvent& event) {
  if (event.type == ELE_Progress) {
    updateActivity(event.count, event.progress);
  } else {
    updateActivity(event.count, -1.0f);
  }
}

void SharingPanel::updateActivity(uint32_t count, float progress) {
  // Only the edges matter: going from 0 to 2 jobs restarts the pulse, while 2 to 3 leaves its
  // phase alone.
  if (runningCount_ == 0 && count > 0) {
    pulseTime_ = 0;
    joinRunLoop();
  } else if (runningCount_ > 0 && count == 0) {
    leaveRunLoop();
    iconButton_->setIconColor(UIStyle::CLEAR);
  }
  runningCount_ = count;
  if (progress >= 0.0f) {
    // A tiny share is raised so that it can be seen: 0.02 is shown as 0.06, while exactly 0 stays
    // an empty bar.
    progressBar_->setProgress(progress > 0.0f && progress < kMinimumShownProgress ? kMinimumShownProgress : progress);
  }
}

// One pulse lasts 2000 ms: the weight is 0.5 at 0 ms, 1 at 500 ms, 0.5 again at 1000 ms and 0 at
// 1500 ms.
float SharingPanel::pulseWeight(uint32_t timeMs) {
  const double s = std::sin(std::numbers::pi * static_cast<double>(timeMs) / 1000.0);
  const double x = 0.5 * s + 0.5;
  const double w = x < 0.5 ? 4.0 * x * x * x : ((2.0 * x - 2.0) * (2.0 * x - 2.0) * (2.0 * x - 2.0) + 2.0) / 2.0;
  return static_cast<float>(w);
}

uint32_t SharingPanel::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
  if (runningCount_ == 0) return 0;
  UIColor color;
  // The colour is set before the time advances, so the first update of a pulse uses time 0 and
  // alpha 0.5.
  iconButton_->setIconColor(*UIStyle::colorWithAlpha(&color, kPulsePalette, pulseWeight(pulseTime_)));
  pulseTime_ += elapsedMs;
  return 0;
}

void SharingPanel::joinRunLoop() {
  if (runLoop_) return;
  UIRunLoop* loop = currentRunLoop();
  // The loop is remembered only once it has accepted the item, so leaveRunLoop removes the panel
  // from the very loop it joined and does nothing otherwise.
  if (loop && loop->addItem(this)) runLoop_ = loop;
}

void SharingPanel::leaveRunLoop() {
  if (!runLoop_) return;
  runLoop_->removeItem(this);
  runLoop_ = nullptr;
}

}  // namespace app
