/*
 * Builds three dialogs and a navigation controller and lays them out on one root view. place()
 * treats each of them alike: it presents the controller in the root, moves the view to its spot
 * and stores the controller in the root's list, so the returned root is enough to keep the whole
 * scene alive. The page, message and bar item classes' content is fixed when they are built; the
 * views for it are made later, when the framework asks for them. The manager must know the root
 * before the first controller is presented.
 */
#include "dialogs_scene.h"

#include <memory>
#include <vector>

#include "gallery_view_manager.h"
#include "ui/button.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/core/dialog/ui_dialog.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/navigation/ui_navigation_item.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"
#include "ui/label.h"
#include "ui/text_box.h"

namespace {

// The scene's root keeps its controllers alive: their views only point back at them.
class DialogsSceneRoot : public UIView {
 public:
  DialogsSceneRoot() : UIView({0.0f, 0.0f}, {1024.0f, 600.0f}) { setBackgroundColor(UIStyle::WHITE); }
  std::vector<std::shared_ptr<UIViewController>> controllers;
};

// A page with one line of text.
class TextPage : public UIViewController {
 public:
  TextPage(const char16_t* title, const char16_t* text, std::shared_ptr<UINavigationItem> item = nullptr)
      : text_(text), item_(std::move(item)) {
    setTitle(title);
  }
  void loadView(std::shared_ptr<UIView>* out) override {
    // The base call comes first because it supplies the view in *out that the label is measured
    // against and added to.
    UIViewController::loadView(out);
    // Laid out on the default root view, which the navigation then sizes to its content view.
    const float width = (*out)->getSize()->width - 40.0f;
    // The label starts 20 from the left, and the 40 taken off the width leaves the same 20 on the
    // right.
    auto label = std::make_shared<UILabel>(UIPoint{20.0f, 20.0f}, UISize{width, 24.0f}, text_);
    label->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed);
    (*out)->addSubview(label);
  }
  // Null for a page built without an item, as all pages here but "Cameras" are.
  void getNavigationItem(std::shared_ptr<UINavigationItem>* out) override { *out = item_; }

 private:
  // Only the pointer is kept and loadView() reads it later, so the text must outlive the page;
  // string literals do.
  const char16_t* text_;
  std::shared_ptr<UINavigationItem> item_;
};

// A dialog whose header is a text box with the message.
class MessageDialog : public UIDialog {
 public:
  MessageDialog(UISize size, uint32_t kind, const char16_t* message)
      : UIDialog(size, DDB_Default, kind, nullptr, 0), message_(message) {}
  void createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) override {
    // Only the width follows the dialog; the height stays 50 whatever contentSize says.
    auto box = std::make_shared<UITextBox>(UIPoint{0.0f, 0.0f}, UISize{contentSize->width, 50.0f}, message_);
    *out = box;
  }

 private:
  const char16_t* message_;
};

// The position is set after presenting, so it overrides any that presenting chose. The root must
// already be owned by a shared_ptr, since shared_from_this() depends on it.
void place(DialogsSceneRoot& root, const std::shared_ptr<UIViewController>& controller, UIPoint at) {
  std::shared_ptr<UIView> parent = root.shared_from_this();
  controller->presentInView(parent, nullptr);
  std::shared_ptr<UIView> view;
  controller->getView(&view);
  view->setPosition(at);
  root.controllers.push_back(controller);
}

}  // namespace

std::shared_ptr<UIView> makeDialogsScene(GalleryViewManager& manager) {
  auto root = std::make_shared<DialogsSceneRoot>();
  // From here getContentLayer() answers this root; before the call it would not be this scene's
  // view.
  manager.setRootView(root);

  // Static, so the address given to the dialog stays valid after this function returns.
  static constexpr UIDialogOptionKey KEY{};
  auto decision = std::make_shared<UIDialog>(UISize{380.0f, 190.0f}, DDB_Default, 1, &KEY, 0);
  decision->setTitle(u"Delete the recording");
  place(*root, decision, {10.0f, 10.0f});

  auto warning = std::make_shared<MessageDialog>(
      UISize{440.0f, 270.0f}, 3,
      u"The recorder does not answer. Check its network connection and try again; the video of the "
      u"last hour may be missing from the export.");
  warning->setTitle(u"Recorder unreachable");
  place(*root, warning, {560.0f, 10.0f});
  warning->relayoutContent();

  auto pages = std::make_shared<UIDialog>(UISize{400.0f, 280.0f}, DDB_OK, 1, nullptr, 0);
  pages->pushViewController(std::make_shared<TextPage>(u"Choose a site", u"First page"), NTA_None, nullptr);
  pages->pushViewController(std::make_shared<TextPage>(u"Sign in", u"Second page: the back button is shown"),
                            NTA_None, nullptr);
  place(*root, pages, {10.0f, 310.0f});

  auto item = std::make_shared<UINavigationItem>();
  auto edit = std::make_shared<UIButton>(u"Edit", UIPoint{0.0f, 0.0f}, UISize{80.0f, 10.0f}, 0);
  UIStyle::styleButton(edit.get(), 7, 1);
  item->view = edit;
  auto navigation = std::make_shared<UINavigationController>(2);
  navigation->setContentInsets({0.0f, 60.0f, 0.0f, 0.0f});
  navigation->pushViewController(std::make_shared<TextPage>(u"Sites", u"Root page"), NTA_None, nullptr);
  navigation->pushViewController(std::make_shared<TextPage>(u"Cameras", u"Pushed page with a bar item", item),
                                 NTA_None, nullptr);
  place(*root, navigation, {450.0f, 320.0f});
  std::shared_ptr<UIView> navigationView;
  navigation->getView(&navigationView);
  // At (450, 320) this size ends at 1014 and 590, which leaves a margin of 10 to the right and
  // bottom edges of the scene.
  navigationView->setSize({564.0f, 270.0f});
  navigationView->setBackgroundColor(UIStyle::WHITE);
  return root;
}
