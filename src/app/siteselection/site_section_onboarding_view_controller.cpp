/*
 * Builds a 300 by 350 page with a title, a message and two buttons, and turns a click into a
 * reported choice. loadView makes the views and ties both buttons to choose, which takes the page
 * down and then calls choiceMade. Whoever presents the page installs that callback; without one a
 * click just dismisses the page.
 */
#include "app/siteselection/site_section_onboarding_view_controller.h"

#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/button.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"

namespace app {

namespace {

constexpr float kWidth = 300.0f;
constexpr float kHeight = 350.0f;
constexpr uint32_t kAlignCentre = 2;
constexpr UIColor kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kMessageTop = 100.0f;
// Sets the message's lower edge as well as the first button: the message gets 260 - 100 = 160 of
// height. The second button has its own top of 310 and does not follow a change here.
constexpr float kFirstButtonTop = 260.0f;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

}  // namespace

SiteSectionOnboardingViewController::SiteSectionOnboardingViewController() = default;

SiteSectionOnboardingViewController::~SiteSectionOnboardingViewController() = default;

void SiteSectionOnboardingViewController::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIViewControllerRootView>(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight}, this);
  root->setAutoresizingMask(63);

  auto title = std::make_shared<UILabel>(UIPoint{20.0f, 0.0f}, UISize{260.0f, 80.0f}, text(396));
  title->setTextColor(kWhite);
  title->setFont(1, 48.0f);
  title->setVerticalAlignment(kAlignCentre);
  UIColor border;
  UIStyle::color(&border, 1);
  title->setBorder(8, border, 1.0f);
  // The width is measured only after font and border are set, then used to centre the title: a
  // fitted width of 200 puts it at x = (300 - 200) / 2 = 50.
  UIRect fitted;
  title->getContentBounds(&fitted);
  title->setSize(UISize{fitted.width(), 80.0f});
  title->setPosition(UIPoint{(kWidth - fitted.width()) / 2.0f, 0.0f});
  root->addSubview(title);

  // The message is centred in the space above the buttons, so that none covers its last line.
  auto message = std::make_shared<UILabel>(UIPoint{0.0f, kMessageTop}, UISize{kWidth, kFirstButtonTop - kMessageTop},
                                           text(397));
  message->setTextColor(kWhite);
  message->setFont(3, 0.0f);
  message->setWordWrap(true);
  message->setVerticalAlignment(kAlignCentre);
  root->addSubview(message);

  addSite_ = std::make_shared<UIButton>(text(395), UIPoint{100.0f, kFirstButtonTop}, UISize{100.0f, 40.0f}, 0u);
  addSite_->setAutoresizingMask(35);
  UIStyle::styleButton(addSite_.get(), 2, 1);
  addSite_->onClick = [this](UIButton*, const UIEvent&) { choose(kChoiceAddSite); };
  root->addSubview(addSite_);

  // The first button ends at 260 + 40 = 300, so a top of 310 leaves a gap of 10 and the bottom
  // edge meets the page's 350.
  cloud_ = std::make_shared<UIButton>(text(394), UIPoint{50.0f, 310.0f}, UISize{200.0f, 40.0f}, 0u);
  cloud_->setAutoresizingMask(35);
  UIStyle::styleButton(cloud_.get(), 0, 2);
  cloud_->setDrawFlags(UIView::DRF_Opaque, false, UIView::DFM_Self);
  cloud_->onClick = [this](UIButton*, const UIEvent&) { choose(kChoiceCloud); };
  root->addSubview(cloud_);

  *out = root;
}

void SiteSectionOnboardingViewController::choose(uint32_t choice) {
  // The dismissal may release the page's last owner; keep it until the choice is reported.
  const std::shared_ptr<UIViewController> keep = weak_from_this().lock();
  dismissModal(1);
  if (choiceMade) choiceMade(choice);
}

}  // namespace app
