#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/controller/ui_view_controller.h"

class UIButton;

namespace app {

// The welcome page for a user with neither a site nor a cloud account: adding a site (choice 0)
// or signing in to the cloud portal (choice 1). A button first dismisses the page, then reports.
class SiteSectionOnboardingViewController : public UIViewController {
 public:
  static constexpr uint32_t kChoiceAddSite = 0;
  static constexpr uint32_t kChoiceCloud = 1;

  SiteSectionOnboardingViewController();
  ~SiteSectionOnboardingViewController() override;

  void loadView(std::shared_ptr<UIView>* out) override;

  UIButton* addSiteButton() const { return addSite_.get(); }
  UIButton* cloudButton() const { return cloud_.get(); }

  utils::Callback<void(uint32_t choice)> choiceMade;

 private:
  void choose(uint32_t choice);

  std::shared_ptr<UIButton> addSite_;
  std::shared_ptr<UIButton> cloud_;
};

}  // namespace app
