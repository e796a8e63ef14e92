#pragma once

#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/dialog/ui_dialog.h"

class UILabel;

namespace lby {
class LobbyInfo;
}

namespace app {

struct AppServices;
class SiteSettingsAdvancedRemotePage;
class SiteSettingsAdvancedUserManagedPage;
class SiteSettingsGeneralPage;

// Edits one stored site: its name, icon colour and picture on the first page and, behind
// "Details", the gateway's logon and address for a site with remote access or the remembered
// and personal passwords of a user-managed site. Nothing is written
// until OK, which applies every page and then tells the opener through the changed callback;
// Cancel drops the edits. Made by an opener (the site grid, the map tab) and shown many times;
// main thread only; held by a shared pointer.
class SiteSettingsDialog : public UIDialog {
 public:
  // The site that changed; called at most once per showing, after OK and before the dialog
  // closes.
  using ChangedCallback = utils::Callback<void(const lby::LobbyInfo* site)>;

  // services is not owned and outlives the dialog.
  explicit SiteSettingsDialog(AppServices* services);
  ~SiteSettingsDialog() override;

  void viewDidUnload() override;
  void updateNavigationBar(UIViewController* top) override;
  void createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) override;

  // Shows the dialog on its first page, filled from the site (owned by the lobby manager, which
  // keeps it while the dialog is up). Install the changed callback first.
  void show(const lby::LobbyInfo* site);
  void setChangedCallback(const ChangedCallback& callback) { changedCallback_ = callback; }

  // OK: every page writes its changes, the opener is told, the dialog closes.
  void apply();
  // Opens the advanced page of the site's kind.
  void showDetails();

  const lby::LobbyInfo* getSite() const { return site_; }
  const std::shared_ptr<SiteSettingsGeneralPage>& getGeneralPage() const { return generalPage_; }
  const std::shared_ptr<SiteSettingsAdvancedRemotePage>& getRemotePage() const { return remotePage_; }
  const std::shared_ptr<SiteSettingsAdvancedUserManagedPage>& getUserManagedPage() const {
    return userManagedPage_;
  }
  const std::shared_ptr<UILabel>& getDescriptionLabel() const { return descriptionLabel_; }

 private:
  AppServices* services_;
  const lby::LobbyInfo* site_ = nullptr;
  std::shared_ptr<SiteSettingsGeneralPage> generalPage_;
  std::shared_ptr<SiteSettingsAdvancedUserManagedPage> userManagedPage_;
  std::shared_ptr<SiteSettingsAdvancedRemotePage> remotePage_;
  std::shared_ptr<UILabel> descriptionLabel_;
  ChangedCallback changedCallback_;
};

}  // namespace app
