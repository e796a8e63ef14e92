#include "app_dialogs_scene.h"

#include <memory>
#include <vector>

#include "app/update/auto_updater.h"
#include "app/update/auto_updater_dialog.h"
#include "gallery_view_manager.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"

namespace {

// An updater that starts nothing: the scene only shows the dialogs.
class GalleryUpdater : public app::AutoUpdater {
 public:
  bool checkNow(uint32_t) override { return false; }
  bool isCheckPending() override { return false; }
  bool startUpdate() override { return false; }
  bool cancelUpdate() override { return true; }
  void onCheckUpdateTimer() override {}
};

// The scene's root keeps the dialogs and their updater alive.
class AppDialogsSceneRoot : public UIView {
 public:
  AppDialogsSceneRoot() : UIView({0.0f, 0.0f}, {1024.0f, 600.0f}) { setBackgroundColor(UIStyle::WHITE); }
  GalleryUpdater updater;
  uint8_t autoUpdate = 1;
  std::vector<std::shared_ptr<UIViewController>> controllers;
};

std::shared_ptr<app::AutoUpdaterDialog> placeUpdateDialog(AppDialogsSceneRoot& root, UIPoint at, bool automatic) {
  auto dialog = std::make_shared<app::AutoUpdaterDialog>(&root.updater, &root.autoUpdate);
  app::UpdateInfo info{};
  info.version = u"2.3.0.1";
  info.description = u"This release brings offline maps and faster exports.";
  info.highlights = {u"Maps stay available without a connection", u"Exports of long clips finish sooner",
                     u"The wall remembers its last layout"};
  dialog->setUpdateInfo(info);
  dialog->setAutomatic(automatic);
  std::shared_ptr<UIView> parent = root.shared_from_this();
  dialog->presentInView(parent, nullptr);
  std::shared_ptr<UIView> view;
  dialog->getView(&view);
  view->setPosition(at);
  dialog->relayoutContent();
  root.controllers.push_back(dialog);
  return dialog;
}

}  // namespace

std::shared_ptr<UIView> makeAppDialogsScene(GalleryViewManager& manager) {
  auto root = std::make_shared<AppDialogsSceneRoot>();
  manager.setRootView(root);
  placeUpdateDialog(*root, {10.0f, 10.0f}, true);
  placeUpdateDialog(*root, {514.0f, 10.0f}, false)->showProgress(0.4f);
  return root;
}
