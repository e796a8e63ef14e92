/*
 * Stacks a general page and one advanced page in a dialog with OK and Cancel. show() puts the
 * general page at the bottom of the navigation stack, then fills it and the advanced page that
 * fits the site's hasRemoteAccess; showDetails() pushes that same advanced page, and apply() makes
 * both write. The pages are built once in the constructor and reused, so what one showing leaves
 * behind has to be reset by the next. updateNavigationBar() matches the description text to the
 * page on top. apply() reads site_, so it needs a show() before it.
 */
#include "app/siteselection/sitesettings/site_settings_dialog.h"

#include "app/platform/app_services.h"
#include "app/siteselection/sitesettings/site_settings_advanced_remote_page.h"
#include "app/siteselection/sitesettings/site_settings_advanced_user_managed_page.h"
#include "app/siteselection/sitesettings/site_settings_general_page.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"
#include "ui/label.h"
#include "video/lobby/lobby_info.h"

namespace app {

namespace {

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

constexpr UISize kDialogSize{500.0f, 550.0f};
constexpr float kDescriptionHeight = 70.0f;
constexpr int32_t kDescriptionPalette = 37;

}  // namespace

SiteSettingsDialog::SiteSettingsDialog(AppServices* services)
    : UIDialog(kDialogSize, DDB_OK | DDB_Cancel, 0, nullptr, 0),
      services_(services),
      generalPage_(std::make_shared<SiteSettingsGeneralPage>(services)),
      userManagedPage_(std::make_shared<SiteSettingsAdvancedUserManagedPage>(services)),
      remotePage_(std::make_shared<SiteSettingsAdvancedRemotePage>(services)) {
  generalPage_->setDetailsCallback([this] { showDetails(); });
  // Lets the user-managed page block OK; show() lifts the block for the next site.
  userManagedPage_->onOkEnabledChanged = [this](bool enabled) { setOKButtonEnabled(enabled); };
  setConfirmCallback([this](UIDialog*, AnyData*) { apply(); });
}

SiteSettingsDialog::~SiteSettingsDialog() = default;

void SiteSettingsDialog::viewDidUnload() {
  UIDialog::viewDidUnload();
  // updateNavigationBar() tests this label, so it must be null once the view is gone.
  descriptionLabel_.reset();
}

void SiteSettingsDialog::createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) {
  const float width = contentSize->width;
  const float margin = UIStyle::metric20();
  auto area = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{width, kDescriptionHeight});
  descriptionLabel_ = std::make_shared<UILabel>(UIPoint{margin, 0.0f},
                                                UISize{width - 2.0f * margin, kDescriptionHeight}, u"");
  descriptionLabel_->setTextAlignment(2);
  descriptionLabel_->setVerticalAlignment(2);
  descriptionLabel_->setWordWrap(true);
  UIColor color;
  descriptionLabel_->setTextColor(*UIStyle::color(&color, kDescriptionPalette));
  descriptionLabel_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed);
  area->addSubview(descriptionLabel_);
  *out = area;
}

void SiteSettingsDialog::updateNavigationBar(UIViewController* top) {
  UIDialog::updateNavigationBar(top);
  // show() pushes a page before it calls UIDialog::show(), so the label may not exist yet.
  if (!descriptionLabel_ || !top) return;
  if (top == generalPage_.get()) {
    descriptionLabel_->setText(text(303));
  } else if (top == userManagedPage_.get()) {
    descriptionLabel_->setText(text(318));
  } else if (top == remotePage_.get()) {
    descriptionLabel_->setText(text(322));
  }
}

void SiteSettingsDialog::show(const lby::LobbyInfo* site) {
  // Drops an advanced page left open by the last showing, so the stack holds the general page
  // alone.
  popAllViewControllers(NTA_None);
  pushViewController(generalPage_, NTA_None, nullptr);
  site_ = site;
  UIDialog::show(nullptr);
  // The personal-password page of an earlier showing may have left OK disabled.
  setOKButtonEnabled(true);
  // Filling follows the OK reset, so a state the user-managed page reports while it fills is kept.
  generalPage_->fill(site);
  if (site->hasRemoteAccess) {
    remotePage_->fill(site);
  } else {
    userManagedPage_->fill(site);
  }
}

void SiteSettingsDialog::showDetails() {
  if (!site_) return;
  if (site_->hasRemoteAccess) {
    pushViewController(remotePage_, NTA_FromRight, nullptr);
  } else {
    pushViewController(userManagedPage_, NTA_FromRight, nullptr);
  }
}

void SiteSettingsDialog::apply() {
  // The opener may let go of the dialog from its callback.
  std::shared_ptr<UIViewController> self = shared_from_this();
  bool changed = generalPage_->apply();
  // The advanced page of the site's kind applies whether or not it was opened.
  if (site_->hasRemoteAccess) {
    // The page's apply() stands left of the ||: the other way round, a change on the general page
    // would short-circuit it and its edits would be lost.
    changed = remotePage_->apply() || changed;
  } else {
    changed = userManagedPage_->apply() || changed;
  }
  if (changed && changedCallback_) changedCallback_(site_);
  dismiss({});
}

}  // namespace app
