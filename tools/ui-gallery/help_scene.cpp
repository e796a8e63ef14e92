/*
 * Builds a static screen of four labelled panels and lays a help overlay over it. The panel table
 * feeds both the labels and their help providers; the overlay then gathers its items from that
 * screen, and a smaller pane opens the timeline's text directly. Everything is built in the first
 * layout pass, not in the constructor.
 */
#include "help_scene.h"

#include "ui/core/style/ui_style.h"
#include "ui/help_layout_pane.h"
#include "ui/label.h"

namespace {

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

struct Panel {
  UIRect frame;
  const char16_t* title;
  const char16_t* text;
  UIPoint anchor;
};

constexpr Panel kPanels[] = {
    {{20, 20, 260, 580}, u"Devices", u"The cameras and recorders of the site. Drag one onto the wall to watch it.", {40, 30}},
    {{280, 20, 1004, 440}, u"Video wall", u"Live and recorded video. Drop cameras here; double-click a pane to enlarge it.", {360, 200}},
    {{280, 460, 1004, 580}, u"Timeline", u"Recorded time of the shown cameras. Drag to move through the recordings.", {600, 60}},
    {{900, 30, 990, 70}, u"Export", u"Exports the marked range as MP4 files.", {45, 20}},
};

class HelpScene : public UIView {
 public:
  HelpScene() : UIView({}, {1024, 600}) {
    setBackgroundColor(palette(18));
    setNeedsLayout(false);
  }

  void layoutSubviews(const UILayoutChange& change) override {
    UIView::layoutSubviews(change);
    if (built_) return;
    // Set before the build, so a layout pass that comes back here, as from updateLayout(true)
    // below, stops at the check and adds nothing twice.
    built_ = true;
    auto screen = std::make_shared<UIView>(UIPoint{}, UISize{1024, 600});
    for (const Panel& p : kPanels) {
      auto panel = std::make_shared<UILabel>(UIPoint{p.frame.left, p.frame.top}, p.frame.size(), p.title);
      panel->setBackgroundColor(palette(21));
      panel->setTextAlignment(2);
      panel->setVerticalAlignment(2);
      // Points into the static table, so the provider may keep it for as long as the label lives.
      const Panel* help = &p;
      panel->setToolTipProvider([help](UIHelpItem* items, uint32_t count) -> uint32_t {
        if (count < 1) return 0;
        items[0] = {help->text, help->title, 0, help->anchor};
        return 1;
      });
      screen->addSubview(panel);
    }
    addSubview(screen);
    pane_ = std::make_shared<UIHelpLayoutPane>(UIPoint{}, UISize{1024, 600});
    pane_->setBackgroundColor({0, 0, 0, 0.4f});
    pane_->setImprintText(u"Vireska video-surveillance client.");
    addSubview(pane_);
    // The panels get their layout before the overlay collects their help, since its markers depend
    // on where they stand.
    updateLayout(true);
    pane_->collectHelpItems(screen, false);
    // A second pane over the lower right shows a help text open beside the markers.
    document_ = std::make_shared<UIHelpLayoutPane>(UIPoint{560, 300}, UISize{444, 280});
    addSubview(document_);
    document_->openItem(kPanels[2].text, kPanels[2].title, false);
  }

 private:
  bool built_ = false;
  std::shared_ptr<UIHelpLayoutPane> pane_;
  std::shared_ptr<UIHelpLayoutPane> document_;
};

}  // namespace

std::shared_ptr<UIView> makeHelpScene() { return std::make_shared<HelpScene>(); }
