#include "user_settings_scene.h"

#include <memory>

#include "app/app_context.h"
#include "app/update/auto_updater.h"
#include "app/user_settings.h"
#include "app/user_settings_dialog.h"
#include "gallery_view_manager.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"

namespace {

// An updater that starts nothing: the scene only shows the dialog.
class GalleryUpdater : public app::AutoUpdater {
 public:
  bool checkNow(uint32_t) override { return false; }
  bool isCheckPending() override { return false; }
  bool startUpdate() override { return false; }
  bool cancelUpdate() override { return true; }
  void onCheckUpdateTimer() override {}
};

// The scene's root holds the settings the dialog works on (never saved), the updater and the
// dialog, and is the application context's settings while it lives.
class UserSettingsSceneRoot : public UIView {
 public:
  UserSettingsSceneRoot() : UIView({0.0f, 0.0f}, {1024.0f, 600.0f}), settings("/nonexistent/user.settings") {
    setBackgroundColor(UIStyle::WHITE);
    app::getAppContext()->userSettings = &settings;
  }
  ~UserSettingsSceneRoot() override {
    dialog.reset();
    app::getAppContext()->userSettings = nullptr;
  }
  UserSettings settings;
  GalleryUpdater updater;
  std::shared_ptr<app::UserSettingsDialog> dialog;
};

}  // namespace

std::shared_ptr<UIView> makeUserSettingsScene(GalleryViewManager& manager) {
  auto root = std::make_shared<UserSettingsSceneRoot>();
  manager.setRootView(root);
  root->settings.generalSettings().autoUpdate = 1;
  root->dialog = std::make_shared<app::UserSettingsDialog>(nullptr, &root->updater);
  std::shared_ptr<UIView> parent = root;
  root->dialog->presentInView(parent, nullptr);
  std::shared_ptr<UIView> view;
  root->dialog->getView(&view);
  view->setPosition({10.0f, 10.0f});
  root->dialog->relayoutContent();
  return root;
}
