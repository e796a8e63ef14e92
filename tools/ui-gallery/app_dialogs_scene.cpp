/*
 * Builds a gallery page of the application's own dialogs at fixed places on one tall root view.
 * The root owns what the dialogs point into, such as the updater, the settings and the IO manager,
 * and holds their controllers, so the returned view carries the scene. A dialog is presented,
 * moved and laid out again, then recorded in the root. The licence dialogs need the IO manager
 * that openDocuments creates, so they are made after it has run. The destructor releases the
 * dialogs before the things they use and puts the process environment back.
 */
#include "app_dialogs_scene.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "about/legal_documents.h"
#include "app/about/app_about_dialog.h"
#include "app/app_context.h"
#include "app/update/auto_updater.h"
#include "app/update/auto_updater_dialog.h"
#include "app/user_settings.h"
#include "app/user_settings_dialog.h"
#include "foundation/io/io_manager.h"
#include "foundation/utils/heap.h"
#include "gallery_view_manager.h"
#include "ui/commondialogs.h"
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

// The scene's root keeps the dialogs and their updater alive, and for the licence question an IO
// manager whose user folders lie in a folder of the scene's own (the documents are the shipped
// ones beside the gallery); the settings it shows are never saved.
class AppDialogsSceneRoot : public UIView {
 public:
  // The application context gets a bare pointer to a member of this view, and the destructor sets
  // it to null whatever it held, so one such root may live at a time.
  AppDialogsSceneRoot() : UIView({0.0f, 0.0f}, {1024.0f, 1740.0f}), settings("/nonexistent/user.settings") {
    setBackgroundColor(UIStyle::WHITE);
    app::getAppContext()->userSettings = &settings;
  }
  // Views and controllers go first because they were built on the settings, the updater and the IO
  // manager. The scratch folder is deleted last, after the manager that used it is gone.
  ~AppDialogsSceneRoot() override {
    removeAllSubviews(true);
    controllers.clear();
    app::getAppContext()->userSettings = nullptr;
    if (io) io::destroyIOManager(io);
    for (const auto& [variable, value] : savedEnvironment) {
      // An empty optional means the variable did not exist before, which differs from an empty
      // value, so it is unset.
      if (value) {
        ::setenv(variable, value->c_str(), 1);
      } else {
        ::unsetenv(variable);
      }
    }
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  // Call once: a second call would save the scratch paths as if they were the user's. An early
  // return leaves its partial work to the destructor, which undoes what was recorded.
  bool openDocuments() {
    // mkdtemp writes over the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/ui_gallery_app_dialogs_XXXXXX";
    if (!::mkdtemp(pattern)) return false;
    folder = pattern;
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      const char* value = std::getenv(variable);
      // The value is copied into a string because the setenv that follows may invalidate the
      // pointer from getenv.
      savedEnvironment.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
      ::setenv(variable, folder.c_str(), 1);
    }
    io = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    if (!io) return false;
    LegalCatalogue catalogue;
    LegalDocuments::initCatalogue(&catalogue, "legal-linux");
    LegalAppInfo info;
    LegalDocuments::setVersion(&info, 2, 2, 0, 36);
    return LegalDocuments::instance().load(io, &info, &catalogue);
  }
  GalleryUpdater updater;
  // The update dialogs keep working with a pointer to this flag, so it lives as long as the root.
  uint8_t autoUpdate = 1;
  UserSettings settings;
  std::string folder;
  std::vector<std::pair<const char*, std::optional<std::string>>> savedEnvironment;
  // Null until openDocuments creates it; the destructor destroys it.
  io::IOManager* io = nullptr;
  std::vector<std::shared_ptr<UIViewController>> controllers;
};

// The root must already be held by a shared_ptr, since shared_from_this is used. The view is
// fetched and moved after presenting, then the content is laid out again.
void place(AppDialogsSceneRoot& root, const std::shared_ptr<UIDialog>& dialog, UIPoint at) {
  std::shared_ptr<UIView> parent = root.shared_from_this();
  dialog->presentInView(parent, nullptr);
  std::shared_ptr<UIView> view;
  dialog->getView(&view);
  view->setPosition(at);
  dialog->relayoutContent();
  root.controllers.push_back(dialog);
}

// Follows the steps of place but returns the concrete type, so that the caller can move the dialog
// on to its progress page.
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
  // Below: the licence question of the first start, and the program's settings.
  if (root->openDocuments()) {
    auto acceptance = std::make_shared<app::AppAboutDialog>(root->io, app::ADM_Acceptance, 500.0f);
    acceptance->setDocumentFlag(LD_Eula, false);
    acceptance->setDocumentFlag(LD_DataPolicy, false);
    place(*root, acceptance, {10.0f, 620.0f});
  }
  // Set before the settings dialog is constructed, so the dialog finds the value from the start.
  root->settings.generalSettings().autoUpdate = 1;
  place(*root, std::make_shared<app::UserSettingsDialog>(nullptr, &root->updater), {514.0f, 620.0f});
  // Last: the licence question at its last document, where the tick box takes a tap, an alert
  // and the log-on question.
  if (root->io) {
    auto last = std::make_shared<app::AppAboutDialog>(root->io, app::ADM_Acceptance, 500.0f);
    last->setDocumentFlag(LD_Eula, false);
    last->setDocumentFlag(LD_DataPolicy, false);
    place(*root, last, {10.0f, 1230.0f});
    // Switches the document once the dialog has been presented and has its view.
    last->showDocument(LD_DataPolicy);
  }
  auto alert = std::make_shared<UIAlertDialog>(u"Export finished",
                                               u"The clip was saved in the export folder. Open the folder to "
                                               u"copy it or to send it on.",
                                               DDB_OK | DDB_Cancel, DDB_OK, nullptr);
  alert->updateButtonStates();
  place(*root, alert, {514.0f, 1230.0f});
  place(*root, std::make_shared<UIAuthenticationDialog>(), {514.0f, 1440.0f});
  return root;
}
