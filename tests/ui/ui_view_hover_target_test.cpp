#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/view_manager_harness.h"
#include "ui/core/event/ui_event_recognizer.h"

namespace {

using uitest::Log;
using uitest::LogHandler;
using uitest::ProbeView;
using uitest::ViewManagerHarness;

constexpr int CELLS = 70;

// A probe that runs a change of the tree when a hover reaches it, before it answers.
class ChangingProbe : public ProbeView {
 public:
  using ProbeView::ProbeView;
  bool onPointerHover(const UIInputEvent* form) override {
    if (change) change();
    return ProbeView::onPointerHover(form);
  }
  std::function<void()> change;
};

// Takes every pointer down.
class PressRecognizer : public UIEventRecognizer {
 public:
  PressRecognizer() : UIEventRecognizer({}) {}
  bool onPointerDown(const UIInputEvent*) override { return true; }
};

// Under the real view manager: a plain panel, in it a plain row of 800 x 20; in the row, back to
// front, the probe "back" over the whole row, 70 plain leaves of 10 x 20 side by side (cell k at
// x = 10 k, the 64th and later beyond the first 64 entries) and the probe "front" of 1 x 1 at
// (799, 19). Only "back" takes hovers.
struct Scene {
  std::unique_ptr<LogHandler> handler;  // outlives the views
  ViewManagerHarness h;
  std::shared_ptr<UIView> panel = std::make_shared<UIView>(UIPoint{0, 100}, UISize{800, 200});
  std::shared_ptr<UIView> row = std::make_shared<UIView>(UIPoint{0, 0}, UISize{800, 20});
  std::shared_ptr<ProbeView> back;
  std::vector<std::shared_ptr<UIView>> cells;
  std::shared_ptr<ChangingProbe> front;

  Scene() {
    h.manager->getContentLayer()->addSubview(panel);
    panel->addSubview(row);
    back = h.probe("back", {0, 0}, {800, 20}, row);
    back->takesHover = true;
    for (int k = 0; k < CELLS; ++k) {
      cells.push_back(std::make_shared<UIView>(UIPoint{static_cast<float>(10 * k), 0}, UISize{10, 20}));
      row->addSubview(cells.back());
    }
    front = std::make_shared<ChangingProbe>("front", &h.log, UIPoint{799, 19}, UISize{1, 1});
    row->addSubview(front);
  }
  // The hover at the middle of cell k: whether the manager took it, and the name of the view it
  // recorded as handling ("" for none).
  std::pair<bool, std::string> hoverAt(int k) { return pointerAt(uitest::hover(middleOf(k), 110)); }
  std::pair<bool, std::string> pressAt(int k) { return pointerAt(uitest::press(middleOf(k), 110)); }
  static int16_t middleOf(int k) { return static_cast<int16_t>(10 * k + 5); }
  std::pair<bool, std::string> pointerAt(UIInputEvent record) {
    h.root->updateLayout(false);
    UIEvent event(record);
    const bool taken = h.manager->dispatchEvent(event);
    return {taken, nameOf(event.handlingView.get())};
  }
  std::string nameOf(const UIView* view) const {
    if (!view) return "";
    if (view == back.get()) return "back";
    if (view == front.get()) return "front";
    for (int k = 0; k < CELLS; ++k) {
      if (view == cells[k].get()) return "cell " + std::to_string(k);
    }
    return "other";
  }
};

// A hover that reaches back, at which a cell of the row lies, for each change of that cell or of
// its neighbours: after walks over the unchanged tree, the answer must be the one that the same
// tree, changed before any walk came through it, gives, and the one the case names.
TEST(HoverTarget, ChangesAfterWalksGiveTheAnswerOfAFreshTree) {
  struct Case {
    const char* name;
    std::function<void(Scene&, int k)> before;  // before the first walk
    std::function<void(Scene&, int k)> after;   // after three walks
    bool taken;
    const char* target;
    Log log;  // of the probes during the last hover; back, which had the hover, is told when it lost it
  };
  const auto none = [](Scene&, int) {};
  const auto swallow = [](Scene& s, int k) { s.cells[k]->setUserInteraction(UIView::UI_Swallow); };
  const Case cases[] = {
      {"no change: every plain leaf passes the hover on", none, none, true, "back", {"back:hover"}},
      {"the cell comes to swallow", none, swallow, false, "", {"back:cancel2"}},
      {"the swallowing cell goes back to passing", swallow,
       [](Scene& s, int k) { s.cells[k]->setUserInteraction(UIView::UI_Self); }, true, "back", {"back:hover"}},
      {"the swallowing cell is hidden", swallow, [](Scene& s, int k) { s.cells[k]->setHidden(true); }, true, "back",
       {"back:hover"}},
      {"the swallowing cell is disabled", swallow, [](Scene& s, int k) { s.cells[k]->setEnabled(false); }, true,
       "back", {"back:hover"}},
      {"the swallowing cell turns transparent", swallow, [](Scene& s, int k) { s.cells[k]->setAlpha(0.0f); }, true,
       "back", {"back:hover"}},
      {"the cell gets a hovering subview", none,
       [](Scene& s, int k) {
         auto inner = s.h.probe("inner", {0, 0}, {10, 20}, s.cells[k]);
         inner->takesHover = true;
       },
       true, "other", {"inner:hover", "back:cancel2"}},
      {"the cell gets an event handler", none,
       [](Scene& s, int k) {
         s.handler = std::make_unique<LogHandler>("handler", &s.h.log);
         s.cells[k]->setEventHandler(s.handler.get());
       },
       true, "back", {"handler:filter", "back:hover"}},
      {"back is hidden", none, [](Scene& s, int) { s.back->setHidden(true); }, false, "", {"back:cancel2"}},
      {"back ignores events", none, [](Scene& s, int) { s.back->setUserInteraction(UIView::UI_Ignore); }, false, "",
       {"back:cancel2"}},
      {"back moves away from the pointer", none, [](Scene& s, int) { s.back->setPosition({0, 40}); }, false, "",
       {"back:cancel2"}},
      {"the cell is removed and a hovering probe takes its place in front", none,
       [](Scene& s, int k) {
         s.cells[k]->removeFromParent(false);
         s.h.probe("inner", {static_cast<float>(10 * k), 0}, {10, 20}, s.row)->takesHover = true;
       },
       true, "other", {"inner:hover", "back:cancel2"}},
      {"a cell behind the swallowing cell goes, the entries in front move down", swallow,
       [](Scene& s, int k) { s.cells[k - 1]->removeFromParent(false); }, false, "", {}},
      {"front, reached first, makes the cell swallow in the same walk", none,
       [](Scene& s, int k) {
         UIView* cell = s.cells[k].get();
         s.front->change = [cell] { cell->setUserInteraction(UIView::UI_Swallow); };
       },
       false, "", {"back:cancel2"}},
      {"front, reached first, makes the swallowing cell pass in the same walk", swallow,
       [](Scene& s, int k) {
         UIView* cell = s.cells[k].get();
         s.front->change = [cell] { cell->setUserInteraction(UIView::UI_Self); };
       },
       true, "back", {"back:hover"}},
  };
  for (const Case& c : cases) {
    for (const int k : {5, 66}) {
      // Walks that no view answers, and walks that back, the last entry, answers.
      for (const bool answered : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", cell " + std::to_string(k) + (answered ? ", answered" : ""));
        Scene walked;
        c.before(walked, k);
        walked.back->takesHover = answered;
        walked.hoverAt(k);
        walked.hoverAt(k + 1);
        walked.back->takesHover = true;
        walked.hoverAt(k);
        c.after(walked, k);
        walked.h.log.clear();
        const std::pair<bool, std::string> answer = walked.hoverAt(k);
        EXPECT_EQ(answer, std::make_pair(c.taken, std::string(c.target)));
        EXPECT_EQ(walked.h.log, c.log);

        Scene fresh;
        c.before(fresh, k);
        c.after(fresh, k);
        EXPECT_EQ(fresh.hoverAt(k), answer);
        // A second hover after the change finds the same.
        walked.front->change = nullptr;
        fresh.front->change = nullptr;
        EXPECT_EQ(walked.hoverAt(k), fresh.hoverAt(k));
      }
    }
  }
}

// Of two hovering views over the pointer the one in front takes the hover, also after their order
// changed since the last walk; and a press reaches a plain leaf that took a recognizer since.
TEST(HoverTarget, TopmostOfOverlappingSiblingsAndALeafWithARecognizer) {
  Scene s;
  auto over = s.h.probe("over", {0, 0}, {800, 20}, s.row);
  // A walk that no view answers, over every entry, before each change of order.
  const auto walkOver = [&] {
    s.back->takesHover = over->takesHover = false;
    EXPECT_EQ(s.hoverAt(5), std::make_pair(false, std::string("")));
    s.back->takesHover = over->takesHover = true;
    s.h.log.clear();
  };
  walkOver();
  EXPECT_EQ(s.hoverAt(5), std::make_pair(true, std::string("other")));
  EXPECT_EQ(s.h.log, (Log{"over:hover"}));
  walkOver();
  over->sendToBack();
  EXPECT_EQ(s.hoverAt(5), std::make_pair(true, std::string("back")));
  EXPECT_EQ(s.h.log, (Log{"back:hover"}));
  walkOver();
  over->bringToFront();
  EXPECT_EQ(s.hoverAt(5), std::make_pair(true, std::string("other")));
  EXPECT_EQ(s.h.log, (Log{"over:hover"}));

  for (const int k : {5, 66}) {
    SCOPED_TRACE("cell " + std::to_string(k));
    over->setHidden(true);
    s.back->takesPress = false;
    EXPECT_EQ(s.pressAt(k), std::make_pair(false, std::string("")));
    s.cells[k]->addGestureRecognizer(std::make_shared<PressRecognizer>());
    EXPECT_EQ(s.pressAt(k), std::make_pair(true, "cell " + std::to_string(k)));
    s.cells[k]->removeAllGestureRecognizers();
    EXPECT_EQ(s.pressAt(k), std::make_pair(false, std::string("")));
  }
}

}  // namespace
