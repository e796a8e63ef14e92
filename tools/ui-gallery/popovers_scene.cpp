/*
 * Fills one view with popovers, a flyout, a drop-down list, a form and notifications, all open at
 * once. The constructor only sets the background and asks for layout; the first layout then builds
 * the content once, in drawing order, with the notification layer above the rest. The help pane is
 * made last but stays out of the tree until F1 adds it. Taking the focus at the end of the build
 * lets that key reach the scene.
 */
#include "popovers_scene.h"

#include <vector>

#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/style/ui_style.h"
#include "ui/dropdown_list.h"
#include "ui/flyout.h"
#include "ui/help_layout_pane.h"
#include "ui/label.h"
#include "ui/notificationcenter.h"
#include "ui/popovercontroller.h"
#include "ui/scrollview.h"
#include "ui/utils/layouting_forms.h"

namespace {

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

std::shared_ptr<UILabel> text(const char16_t* s, UISize size) {
  auto label = std::make_shared<UILabel>(UIPoint{}, size, s);
  label->setTextAlignment(2);
  label->setVerticalAlignment(2);
  return label;
}

class PopoversScene : public UIView {
 public:
  PopoversScene() : UIView({}, {1024, 600}) {
    setBackgroundColor(palette(18));
    setNeedsLayout(false);
  }

  void layoutSubviews(const UILayoutChange& change) override {
    UIView::layoutSubviews(change);
    // Built once; later layouts just run the base class.
    if (!built_) build();
  }

  bool onKeyDown(const UIInputEvent* form) override {
    if (form->key.keyCode != UIK_F1) return false;
    // Whether the pane has a parent is the only record of its state, so the toggle stays right
    // when the pane removes itself through closeRequest. help_ exists from build() on, which is
    // also where the scene takes the focus.
    if (help_->getParentView()) {
      help_->removeFromParent(false);
    } else {
      addSubview(help_);
      // The pane is laid out before it collects the items, so that the markers are placed from
      // current geometry. shared_from_this() needs the scene to be held by a shared_ptr, as
      // makePopoversScene() does.
      updateLayout(true);
      help_->collectHelpItems(shared_from_this(), false);
    }
    return true;
  }

 private:
  void build() {
    // Set first, so that a layout caused by the additions below doesn't start a second build.
    built_ = true;

    // Popovers pointing at a source in each quadrant.
    const UIPoint sources[4] = {{60, 40}, {924, 40}, {60, 530}, {924, 530}};
    for (const UIPoint& at : sources) {
      auto source = text(u"Source", {60, 30});
      source->setPosition(at);
      source->setBackgroundColor(palette(21));
      source->setToolTipProvider([](UIHelpItem* items, uint32_t count) -> uint32_t {
        // count is the room in the caller's array: with none, nothing is written and 0 is
        // returned. The point (30, 15) is the middle of the 60 x 30 source.
        if (count < 1) return 0;
        items[0] = {u"Opens a popover pointing at it.", u"Source", 0, {30, 15}};
        return 1;
      });
      addSubview(source);
      auto popover = std::make_shared<UIPopoverController>();
      UIPopoverStyle style;
      style.preferredSize = {170, 70};
      // Equal minimum and preferred sizes leave the popover no room to shrink near the edges.
      style.minimumSize = style.preferredSize;
      style.arrowColor = style.backgroundColor;
      // A plain pointer; the source stays alive as a subview of the scene.
      style.sourceView = source.get();
      popover->setContentView(text(u"A popover", {170, 70}), &style);
      std::shared_ptr<UIView> panel;
      popover->getView(&panel);
      addSubview(panel);
      // Keeps the controller alive after the loop, since the scene's tree holds just its panel.
      popovers_.push_back(popover);
    }

    // An open flyout of options with a section.
    flyout_ = std::make_shared<UIFlyout>(UIPoint{280, 40}, UISize{180, 100});
    for (const char16_t* option : {u"Live", u"Playback", u"Export"}) {
      // Only "Export" begins with E, so the section starts right before it.
      if (option[0] == u'E') flyout_->addSection();
      flyout_->insertItem(text(option, {140, 28}), 99);
    }
    addSubview(flyout_);
    flyout_->setHidden(false);
    flyout_->setNeedsRelayout();
    // Laid out directly, so that the items have their places before one of them is made current.
    flyout_->layoutSubviews({});
    flyout_->setCurrentView(flyout_->getItem(1));

    // A drop-down list.
    list_ = std::make_shared<UIDropDownList>(UIPoint{250, 260}, UISize{170, 30});
    list_->setBackgroundColor(UIStyle::WHITE);
    list_->setTitle(u"Quality:", 0);
    for (const char16_t* option : {u"Low", u"Medium", u"High"}) {
      list_->insertItem(std::make_shared<UILabel>(UIPoint{}, UISize{100, 20}, option), 99);
    }
    // Selects by index, so it has to follow the insertions.
    list_->selectItemAt(1);
    addSubview(list_);

    // A form built at 600 and narrowed to 400: its labels move above the items.
    UIFormLayouter form;
    const float insets[4] = {10, 10, 10, 10};
    std::shared_ptr<UIScrollView> scroll = form.begin({450, 150}, {600, 300}, insets, 0.45f, 0);
    FormRowInfo info;
    form.addSectionTitle(u"Recording");
    form.addTextField(u"Recorder name", 0, info, 0, 0);
    form.addToggle(u"Record on motion", 0, info);
    form.beginCollapsibleColumn(u"Advanced", info, false);
    const char16_t* rates[] = {u"5 fps", u"15 fps", u"30 fps"};
    // The array is passed without its length, so the 3 has to match the number of rates.
    form.addDropDownList(u"Frame rate", 0, info, rates, 3, 2);
    form.addPlainText(u"Applies to every camera of the recorder.", true);
    form.endColumn();
    form.end();
    scroll->setBackgroundColor(UIStyle::WHITE);
    // At x = 450 the original width of 600 would reach 1050, beyond the scene's 1024; at 400 the
    // form ends at 850.
    scroll->setSize({400, 300});
    addSubview(scroll);

    // Notifications over everything, without input.
    auto layer = std::make_shared<UIView>(UIPoint{}, UISize{1024, 600});
    // The layer covers the whole scene, so without this it would take the input meant for the
    // controls beneath.
    layer->setUserInteraction(UIView::UI_Ignore);
    addSubview(layer);
    center_.initialize(layer);
    center_.postNotificationDefault(u"Snapshot saved", 0);
    center_.postNotificationDefault(u"Link copied to clipboard", 1);
    center_.postNotification(u"Export consists of multiple files (first link was copied to the clipboard)", 6.0f, 3);

    help_ = std::make_shared<UIHelpLayoutPane>(UIPoint{}, UISize{1024, 600});
    // Black at 0.4 opacity dims the scene while leaving the controls that the markers explain
    // visible.
    help_->setBackgroundColor({0, 0, 0, 0.4f});
    help_->closeRequest = [](UIHelpLayoutPane* pane) { pane->removeFromParent(false); };
    becomeFirstResponder();
  }

  bool built_ = false;
  std::vector<std::shared_ptr<UIPopoverController>> popovers_;
  std::shared_ptr<UIFlyout> flyout_;
  std::shared_ptr<UIDropDownList> list_;
  UINotificationCenter center_;
  std::shared_ptr<UIHelpLayoutPane> help_;
};

}  // namespace

std::shared_ptr<UIView> makePopoversScene() { return std::make_shared<PopoversScene>(); }
