/*
 * Lays out eight dialogs at fixed places on one tall canvas, all fed from data in memory. The root
 * owns the sites, the accounts and the service table, and also keeps the controllers, since
 * presenting alone is not relied on to keep them alive. Each dialog goes through the same helper
 * that presents it, moves it to its place and stores it. Page changes and sections start
 * transitions, so the factory ends by running the animation clock forward.
 */
#include "site_dialogs_scene.h"

#include <cstring>
#include <memory>
#include <vector>

#include "app/convert_site_dialog.h"
#include "app/platform/app_services.h"
#include "app/siteselection/account_settings_dialog.h"
#include "app/siteselection/sitesettings/site_settings_advanced_remote_page.h"
#include "app/siteselection/sitesettings/site_settings_advanced_user_managed_page.h"
#include "app/siteselection/sitesettings/site_settings_dialog.h"
#include "app/siteselection/sitesettings/site_settings_general_page.h"
#include "app/video/preset_slot_selection_view_controller.h"
#include "gallery_lobby_manager.h"
#include "gallery_view_manager.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"
#include "ui/label.h"

namespace {

// Keeps the dialogs, the sites they show and the accounts alive; nothing is ever applied.
class SiteDialogsSceneRoot : public UIView {
 public:
  SiteDialogsSceneRoot() : UIView({0.0f, 0.0f}, {1024.0f, 2030.0f}) {
    setBackgroundColor(UIStyle::WHITE);
    // Every service other than the lobby manager stays null, so the dialogs shown here have to
    // manage without them.
    std::memset(&services, 0, sizeof(services));
    services.lobbyManager = &lobbies;
    managed.setLabel(u"Harbour gate");
    // The two sites get different ids, so that they stay distinct.
    managed.siteId.bytes[0] = 1;
    managed.type = lby::LOBBY_TYPE_DEVICES;
    managed.colorIndex = 3;
    managed.hasPassword = 1;
    remote.setLabel(u"Gateway");
    remote.siteId.bytes[0] = 2;
    remote.hasRemoteAccess = 1;
    remote.remoteAccess.init();
    lby::copyText(remote.remoteAccess.externalHost, sizeof(remote.remoteAccess.externalHost), "gate.example.org");
    remote.remoteAccess.useHttps = 1;
    remote.remoteAccess.externalHttpsPort = 8443;
    // The reference is used within one pass of the loop, because the next emplace_back() may move
    // the accounts. The copy leaves the last byte of the field as reset() set it.
    for (const char* user : {"operator@harbour.example", "night.shift@harbour.example"}) {
      lby::LobbyAccount& account = lobbies.accounts.emplace_back();
      account.reset();
      account.type = lby::LOBBY_ACCOUNT_CLOUD;
      std::strncpy(account.user, user, sizeof(account.user) - 1);
    }
    // The second account gets another state than the first, so the list shows two different rows.
    lobbies.accounts[1].state = 1;
  }
  // The views leave the tree first and the controllers follow, while the services and sites they
  // point to still exist.
  ~SiteDialogsSceneRoot() override {
    removeAllSubviews(true);
    controllers.clear();
  }
  GalleryLobbyManager lobbies;
  app::AppServices services;
  lby::LobbyInfo managed;
  lby::LobbyInfo remote;
  std::vector<std::shared_ptr<UIViewController>> controllers;
};

// The position is set after presenting, because the view is fetched from the presented dialog, and
// the content is laid out again at its final place. The dialog must be owned by a shared pointer,
// which the root then keeps.
void place(SiteDialogsSceneRoot& root, const std::shared_ptr<UIDialog>& dialog, UIPoint at) {
  std::shared_ptr<UIView> parent = root.shared_from_this();
  dialog->presentInView(parent, nullptr);
  std::shared_ptr<UIView> view;
  dialog->getView(&view);
  view->setPosition(at);
  dialog->relayoutContent();
  root.controllers.push_back(dialog);
}

// A site settings dialog filled from the site, on the page pushed last.
void placeSiteSettings(SiteDialogsSceneRoot& root, const lby::LobbyInfo& site, bool details, UIPoint at) {
  auto dialog = std::make_shared<app::SiteSettingsDialog>(&root.services);
  dialog->pushViewController(dialog->getGeneralPage(), NTA_None, nullptr);
  // The general page always lies at the bottom of the stack. With details set, the site decides
  // what comes on top: the remote page for one with remote access, otherwise the page for managed
  // users.
  if (details && site.hasRemoteAccess) dialog->pushViewController(dialog->getRemotePage(), NTA_None, nullptr);
  if (details && !site.hasRemoteAccess) dialog->pushViewController(dialog->getUserManagedPage(), NTA_None, nullptr);
  place(root, dialog, at);
  dialog->getGeneralPage()->fill(&site);
  // Follows the same test as the push above. The second page is filled even if it was not pushed,
  // as with the first dialog.
  if (site.hasRemoteAccess) {
    dialog->getRemotePage()->fill(&site);
  } else {
    dialog->getUserManagedPage()->fill(&site);
  }
  // Runs after the filling and for whichever page is on top, so that the bar matches what the
  // dialog shows.
  dialog->updateNavigationBar(dialog->getTopViewController().get());
}

}  // namespace

std::shared_ptr<UIView> makeSiteDialogsScene(GalleryViewManager& manager) {
  auto root = std::make_shared<SiteDialogsSceneRoot>();
  manager.setRootView(root);
  // Two columns start at x = 10 and 514, and the rows at y = 10, 570, 1130 and 1600. A taller
  // dialog would need the rows below it moved.
  placeSiteSettings(*root, root->managed, false, {10.0f, 10.0f});
  placeSiteSettings(*root, root->managed, true, {514.0f, 10.0f});
  placeSiteSettings(*root, root->remote, true, {10.0f, 570.0f});

  auto convert = std::make_shared<app::ConvertSiteDialog>(nullptr, u"Gateway");
  place(*root, convert, {514.0f, 570.0f});
  convert->setPasswordSectionOpen(true);

  auto accounts = std::make_shared<app::AccountSettingsDialog>(nullptr, &root->lobbies);
  accounts->updateButtonStates();
  place(*root, accounts, {10.0f, 1130.0f});
  auto edit = std::make_shared<app::AccountSettingsDialog>(nullptr, &root->lobbies);
  edit->updateButtonStates();
  place(*root, edit, {514.0f, 1130.0f});

  // The slot list reads the bar's labels, which the dialog keeps.
  app::PtzPresetBar::Slot slots[2] = {};
  slots[0].label = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{10.0f, 10.0f}, u"Quay");
  slots[1].label = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{10.0f, 10.0f}, u"Gate");
  auto preset = std::make_shared<app::PresetSlotSelectionViewController>();
  preset->setSlots(slots, 2);
  place(*root, preset, {10.0f, 1600.0f});

  // The conversion with its password section closed, down to Auto-logon.
  place(*root, std::make_shared<app::ConvertSiteDialog>(nullptr, u"Gateway"), {514.0f, 1600.0f});
  // Opens the edit page for index 0, the first account added in the root's constructor, once the
  // dialog is in place.
  edit->editAccount(0);
  // Thirty steps of 0.1 s advance the animations by three seconds, so the page change and the
  // section are not caught half way.
  for (int i = 0; i < 30; ++i) UIAnimation::manager()->advance(0.1f);
  return root;
}
