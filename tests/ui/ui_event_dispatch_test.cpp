/*
 * Checks how an event travels through a tree of views: which views are asked, in what order, and
 * what dispatchEvent returns. Probe views, handlers and recognizers append a line to a shared log
 * and give a preset answer, so each test compares the log, the result and the event's handlingView
 * with what it expects. Subviews are asked from front to back before their parent, and the walk
 * stops at the first that handles or swallows the event. Other tests change the tree during the
 * walk, or check the helpers that reduce, convert and hit-test event records, cancellation and
 * system events.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_event_handler.h"
#include "ui/core/event/ui_event_recognizer.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/view/ui_view.h"

namespace {

using Log = std::vector<std::string>;

// Logs every event operation it gets and answers with the configured result.
class ProbeView : public UIView {
 public:
  // The name and the log are kept as plain pointers, so both must outlive the view.
  ProbeView(const char* name, Log* log, UIPoint origin, UISize size) : UIView(origin, size), name_(name), log_(log) {}
  bool onPointerDown(const UIInputEvent*) override { return note("down"); }
  void onPointerUp(const UIInputEvent*) override { note("up"); }
  void onPointerDrag(const UIInputEvent*) override { note("drag"); }
  bool onPointerHover(const UIInputEvent*) override { return note("hover"); }
  bool onKeyDown(const UIInputEvent*) override { return note("key"); }
  bool onEvent(const UIInputEvent*) override { return note("event"); }
  // The flags become part of the entry, as in "cancel3", so a test can see which flags each view
  // was passed.
  void onPointerCancel(const UIInputEvent*, uint32_t flags) override { note("cancel" + std::to_string(flags)); }
  bool answer = false;

 private:
  // Logs before answering, so a view that refuses an event still shows up as asked. Operations
  // that return nothing drop the answer.
  bool note(const std::string& what) {
    log_->push_back(std::string(name_) + ":" + what);
    return answer;
  }
  const char* name_;
  Log* log_;
};

class ProbeHandler : public UIEventHandler {
 public:
  explicit ProbeHandler(Log* log) : log_(log) {}
  Result filterEvent(const UIEvent&) override {
    log_->push_back("handler:filter");
    return filter;
  }
  // Not logged, so the handler's part in a pointer-down shows only in its effect on the result and
  // on the views asked.
  Result onPointerDown(const UIInputEvent*) override { return pointerDown; }
  Result onPointerCancel(const UIInputEvent*) override {
    log_->push_back("handler:cancel");
    return {};
  }
  void afterDispatch(const UIEvent&) override { log_->push_back("handler:after"); }
  // A result pairs an answer with flags that say what to skip. Left at its default, it lets the
  // event go on to the subviews and the view itself.
  Result filter;
  Result pointerDown;

 private:
  Log* log_;
};

class ProbeRecognizer : public UIEventRecognizer {
 public:
  // The answer is fixed for the recognizer's life; whether it counts also depends on the enabled
  // field, which the tests set from outside.
  ProbeRecognizer(const char* name, Log* log, bool answer) : UIEventRecognizer({}), name_(name), log_(log), answer_(answer) {}
  bool onPointerDown(const UIInputEvent*) override {
    log_->push_back(std::string(name_) + ":down");
    return answer_;
  }

 private:
  const char* name_;
  Log* log_;
  bool answer_;
};

// Builds a record with a single mouse touch whose id is 1. Fields not set here keep the record's
// defaults, and tests needing two touches copy the first and change its id.
UIInputEvent pointer(uint32_t type, uint32_t phase, int16_t x, int16_t y) {
  UIInputEvent e;
  e.type = type;
  e.pointer.touchCount = 1;
  e.pointer.deviceKind = UIInputEvent::DK_Mouse;
  e.pointer.touches[0].id = 1;
  e.pointer.touches[0].phase = phase;
  e.pointer.touches[0].x = x;
  e.pointer.touches[0].y = y;
  return e;
}

UIInputEvent key(uint32_t code) {
  UIInputEvent e;
  e.type = UET_KeyDown;
  e.key.keyCode = code;
  return e;
}

// A 100 x 100 parent at the origin with a 40 x 40 child at (70, 70) that sticks out of it.
struct Tree {
  // Declared first so that it is destroyed last: the views and the handler hold its address.
  Log log;
  std::shared_ptr<ProbeView> parent = std::make_shared<ProbeView>("parent", &log, UIPoint{0, 0}, UISize{100, 100});
  std::shared_ptr<ProbeView> child = std::make_shared<ProbeView>("child", &log, UIPoint{70, 70}, UISize{40, 40});
  ProbeHandler handler{&log};
  Tree() {
    parent->addSubview(child);
    // Laid out once here so that every test starts from a settled tree.
    parent->updateLayout(true);
  }
};

TEST(EventDispatch, RoutingTable) {
  struct Case {
    const char* name;
    // Applied to a fresh tree for each case, so no setting leaks into the next one.
    std::function<void(Tree&)> setup;
    UIInputEvent event;
    // 0 means nobody took the event, 1 that a view or handler handled it, and 2 that a view
    // swallowed it without handling it.
    int expected;
    Log log;
  };
  // The child is asked even when the point lies outside it, as (10, 10) does, so testing the point
  // is left to the view's own operation. A clipping parent is the exception: (105, 105) is inside
  // the child, which spans 70 to 110, but outside the parent, so the child is skipped while the
  // parent is still asked. A key has no position and passes. Swallowing needs a position too: only
  // a pointer event inside the view gives 2. Pointer-up and drag operations return nothing, so the
  // first view asked counts as the handler.
  const Case cases[] = {
      {"mode 16 ignores the subtree", [](Tree& t) { t.parent->setUserInteraction(16); t.child->answer = true; },
       pointer(UET_PointerDown, TP_Began, 80, 80), 0, {}},
      {"disabled with mode 5 still handles", [](Tree& t) { t.parent->setEnabled(false); t.parent->setUserInteraction(5); t.parent->answer = true; },
       pointer(UET_PointerDown, TP_Began, 10, 10), 1, {"child:down", "parent:down"}},
      {"disabled with mode 1 gets nothing", [](Tree& t) { t.parent->setEnabled(false); t.parent->answer = true; },
       pointer(UET_PointerDown, TP_Began, 10, 10), 0, {}},
      {"a clipping view refuses an outside pointer-down",
       [](Tree& t) { t.parent->setClipsToBounds(true); t.child->answer = true; },
       pointer(UET_PointerDown, TP_Began, 105, 105), 0, {"parent:down"}},
      {"a clipping view passes keys", [](Tree& t) { t.parent->setClipsToBounds(true); t.child->answer = true; },
       key(UIK_Enter), 1, {"child:key"}},
      {"handler flags 3 decide and skip the subviews",
       [](Tree& t) { t.handler.filter = {true, 3}; t.parent->setEventHandler(&t.handler); t.child->answer = true; },
       pointer(UET_PointerDown, TP_Began, 80, 80), 1, {"handler:filter", "handler:after"}},
      {"handler flag 2 keeps the view's own operations",
       [](Tree& t) { t.handler.pointerDown = {false, 2}; t.parent->setEventHandler(&t.handler); },
       pointer(UET_PointerDown, TP_Began, 80, 80), 0, {"handler:filter", "parent:down", "handler:after"}},
      {"a pointer-up is always handled", [](Tree&) {}, pointer(UET_PointerUp, TP_Ended, 80, 80), 1, {"child:up"}},
      {"a drag is always handled", [](Tree&) {}, pointer(UET_PointerDrag, TP_Moved, 10, 10), 1,
       {"child:drag"}},
      {"mode 3 swallows a pointer-down inside", [](Tree& t) { t.parent->setUserInteraction(3); },
       pointer(UET_PointerDown, TP_Began, 10, 10), 2, {"child:down", "parent:down"}},
      {"mode 3 does not swallow one outside", [](Tree& t) { t.parent->setUserInteraction(3); },
       pointer(UET_PointerDown, TP_Began, 150, 150), 0, {"child:down", "parent:down"}},
      {"mode 3 does not swallow a key", [](Tree& t) { t.parent->setUserInteraction(3); }, key(UIK_Enter), 0,
       {"child:key", "parent:key"}},
      {"a hover reaches every view until one handles it", [](Tree& t) { t.parent->answer = true; },
       pointer(UET_PointerHover, TP_Hover, 10, 10), 1, {"child:hover", "parent:hover"}},
      {"mode 3 swallows a hover inside", [](Tree& t) { t.parent->setUserInteraction(3); },
       pointer(UET_PointerHover, TP_Hover, 10, 10), 2, {"child:hover", "parent:hover"}},
      {"mode 3 does not swallow a hover outside", [](Tree& t) { t.parent->setUserInteraction(3); },
       pointer(UET_PointerHover, TP_Hover, 150, 150), 0, {"child:hover", "parent:hover"}},
      {"other types go to onEvent", [](Tree& t) { t.parent->answer = true; },
       [] { UIInputEvent e; e.type = UET_DialogCancel; return e; }(), 1, {"child:event", "parent:event"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    c.setup(t);
    UIEvent e(c.event);
    EXPECT_EQ(t.parent->dispatchEvent(e, true), c.expected);
    EXPECT_EQ(t.log, c.log);
    // A swallowed event names its view as well, and so does one decided by a handler.
    if (c.expected != 0) {
      EXPECT_NE(e.handlingView, nullptr);
    }
  }
}

// Subviews whose answer empties their parent and lays it out, which drops every entry: the one
// answering lives until its answer is over, the others go at once, and the walk visits none of
// them after it.
TEST(EventDispatch, AnAnswerThatDropsTheSubviewsEndsTheWalkSafely) {
  struct Dropping : ProbeView {
    // ProbeView's own fields are private, so name and log are stored again here. The parent is a
    // plain pointer, since it owns this view and an owning pointer back would keep both alive.
    Dropping(const char* name, Log* log, UIView* parent) : ProbeView(name, log, {0, 0}, {50, 50}), name_(name), log_(log), parent_(parent) {}
    ~Dropping() override { log_->push_back(std::string(name_) + ":gone"); }
    bool onPointerDown(const UIInputEvent* form) override {
      // Logs and takes the answer first, so the "down" entry comes before anything the removal
      // causes.
      const bool handled = ProbeView::onPointerDown(form);
      if (drops) {
        parent_->removeAllSubviews(false);
        parent_->updateLayout(true);
        // Touches the view's fields after its parent has let go of it. This works only because the
        // walk holds its own reference until the answer returns.
        log_->push_back(std::string(name_) + ":dropped");
      }
      return handled;
    }
    bool drops = false;
    const char* name_;
    Log* log_;
    UIView* parent_;
  };
  for (const bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "the dropping view handles the event" : "it does not");
    Log log;
    auto parent = std::make_shared<ProbeView>("parent", &log, UIPoint{0, 0}, UISize{100, 100});
    // A plain pointer, because a shared one would keep the view alive and hold back its "gone"
    // entry.
    Dropping* middle = nullptr;
    for (const char* name : {"a", "b", "c"}) {
      auto child = std::make_shared<Dropping>(name, &log, parent.get());
      if (name[0] == 'b') middle = child.get();
      parent->addSubview(child);
    }
    parent->updateLayout(true);
    middle->drops = true;
    middle->answer = answers;
    const UIInputEvent down = pointer(UET_PointerDown, TP_Began, 10, 10);
    {
      // The event is confined to this block because its handlingView shares ownership: when b
      // handles the event, b can go only once the event does, and the log must hold that entry
      // before it is compared.
      UIEvent e(down);
      EXPECT_EQ(parent->dispatchEvent(e, true), answers ? 1 : 0);
    }
    // The walk goes from c, the front view, to b, whose answer empties the parent. The layout
    // destroys a and c at once, b follows when it is let go, and a is never asked. The parent
    // still gets the event unless b handled it.
    const Log expected = answers ? Log{"c:down", "b:down", "a:gone", "c:gone", "b:dropped", "b:gone"}
                                 : Log{"c:down", "b:down", "a:gone", "c:gone", "b:dropped", "b:gone", "parent:down"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(parent->getSubviews().empty());
  }
}

// Keeps every event operation of UIView, reached through the table as any subclass's are.
class KeptView : public UIView {
 public:
  using UIView::UIView;
};

// A parent with three overlapping leaves of type View, the front one configured by the case.
template <typename View>
struct LeafTree {
  std::shared_ptr<UIView> parent = std::make_shared<UIView>(UIPoint{0, 0}, UISize{100, 100});
  // Each leaf is added after the last and lies in front of it. They span 0 to 60, 20 to 80 and 40
  // to 100 on both axes, so (70, 70) is inside the second and third but not the first.
  std::shared_ptr<UIView> leaves[3] = {std::make_shared<View>(UIPoint{0, 0}, UISize{60, 60}),
                                       std::make_shared<View>(UIPoint{20, 20}, UISize{60, 60}),
                                       std::make_shared<View>(UIPoint{40, 40}, UISize{60, 60})};
  LeafTree() {
    for (auto& leaf : leaves) parent->addSubview(leaf);
    parent->updateLayout(true);
  }
  // Which view took the event: 0 to 2 a leaf, 3 the parent, -1 none.
  int handler(const UIEvent& e) const {
    for (int i = 0; i < 3; ++i)
      if (e.handlingView == leaves[i]) return i;
    // 4 stands for a view that is not in this tree, so an unexpected handler cannot pass for one
    // of the known ones.
    return e.handlingView == parent ? 3 : e.handlingView ? 4 : -1;
  }
};

// The two trees differ only in the type of their leaves, plain UIView against a subclass that
// overrides nothing. Any difference in result or handling view therefore means that the exact type
// of a leaf changes the routing. No absolute results are given; the routing table covers those.
TEST(EventDispatch, PlainLeavesAnswerAsViewsKeepingUIViewsOperations) {
  // Applied to the front leaf only. The hidden, transparent, clipping and raw-touch setups also
  // swallow, so that being reached shows in the result even though a plain leaf has no answer of
  // its own to give.
  const std::function<void(UIView&)> setups[] = {
      [](UIView&) {},
      [](UIView& v) { v.setUserInteraction(UIView::UI_Swallow); },
      [](UIView& v) { v.setUserInteraction(UIView::UI_Ignore); },
      [](UIView& v) { v.setUserInteraction(0); },
      [](UIView& v) { v.setEnabled(false); },
      [](UIView& v) { v.setEnabled(false); v.setUserInteraction(UIView::UI_Self | UIView::UI_WhileDisabled); },
      [](UIView& v) { v.setEnabled(false); v.setUserInteraction(UIView::UI_Swallow | UIView::UI_WhileDisabled); },
      [](UIView& v) { v.setHidden(true); v.setUserInteraction(UIView::UI_Swallow); },
      [](UIView& v) { v.setAlpha(0.0f); v.setUserInteraction(UIView::UI_Swallow); },
      [](UIView& v) { v.setClipsToBounds(true); v.setUserInteraction(UIView::UI_Swallow); },
      [](UIView& v) { v.setRawTouchEventsEnabled(true); v.setUserInteraction(UIView::UI_Swallow); },
      [](UIView& v) { v.setDropHandler([](UIDragAndDropData*) { return true; }); },
  };
  UIInputEvent wheel;
  wheel.type = UET_Wheel;
  wheel.wheel.x = 70;
  wheel.wheel.y = 70;
  UIInputEvent drop;
  drop.type = UET_DragAndDrop;
  drop.dragAndDrop.phase = DDP_Over;
  drop.dragAndDrop.position = {70, 70};
  UIInputEvent cancel;
  cancel.type = UET_DialogCancel;
  // The raw record of two touches whose first has moved: a drag in the pointer form.
  UIInputEvent twoTouches = pointer(UET_PointerDown, TP_Moved, 70, 70);
  // Both touches share phase and position and differ only in id.
  twoTouches.pointer.touchCount = 2;
  twoTouches.pointer.touches[1] = twoTouches.pointer.touches[0];
  twoTouches.pointer.touches[1].id = 2;
  // Besides the shared point (70, 70), the points (10, 90) and (90, 10) miss all three leaves but
  // lie in the parent, and (5, 5) is inside the back leaf only.
  const UIInputEvent events[] = {
      pointer(UET_PointerDown, TP_Began, 70, 70), pointer(UET_PointerDown, TP_Began, 10, 90),
      pointer(UET_PointerHover, TP_Hover, 70, 70), pointer(UET_PointerHover, TP_Hover, 90, 10),
      pointer(UET_PointerUp, TP_Ended, 70, 70),    pointer(UET_PointerDrag, TP_Moved, 5, 5),
      twoTouches,                                  key(UIK_Enter),
      wheel,                                       drop,
      cancel,
  };
  for (size_t s = 0; s < std::size(setups); ++s) {
    for (size_t k = 0; k < std::size(events); ++k) {
      SCOPED_TRACE("setup " + std::to_string(s) + ", event " + std::to_string(k));
      // New trees and events for each pair, since dispatching records the handling view in the
      // event and could leave state in the views.
      LeafTree<UIView> plain;
      LeafTree<KeptView> kept;
      setups[s](*plain.leaves[2]);
      setups[s](*kept.leaves[2]);
      UIEvent a(events[k]);
      UIEvent b(events[k]);
      EXPECT_EQ(plain.parent->dispatchEvent(a, true), kept.parent->dispatchEvent(b, true));
      EXPECT_EQ(plain.handler(a), kept.handler(b));
    }
  }
}

// A view whose hover answer removes itself and a plain leaf behind it, and then lays its parent
// out or adds views: the removed leaf is not visited, nor are the added ones, and the remover is
// let go before the next view that takes a holder.
TEST(EventDispatch, PlainLeavesAfterAnAnswerThatRemovesViews) {
  struct Remover : ProbeView {
    Remover(Log* log, UIView* parent) : ProbeView("remover", log, {0, 0}, {50, 50}), log_(log), parent_(parent) {}
    // Marks the moment the last reference goes, which tells whether the walk let go of the view
    // before moving on.
    ~Remover() override { log_->push_back("remover:gone"); }
    bool onPointerHover(const UIInputEvent* form) override {
      // The base call is made only for its log entry. Both paths below return false, so the hover
      // goes on to the views behind.
      ProbeView::onPointerHover(form);
      // A removed view's entry stays in the list until the next layout, so the index does not skip
      // the neighbour of a view just removed. The copied pointer keeps each view alive through its
      // own removal.
      for (size_t i = 0; i < parent_->getSubviews().size(); ++i) {
        std::shared_ptr<UIView> view = parent_->getSubviews()[i].view;
        if (view.get() == this || view->getTag() == 1) view->removeFromParent(false);
      }
      if (layOut) {
        // Drops the removed entries while the walk is still going through this list, so the walk
        // has to cope with a list that has become shorter.
        parent_->updateLayout(true);
        return false;
      }
      // Unsorted, the list grows at its end, in front, where this walk does not come back to,
      // and its storage moves.
      for (int i = 0; i < 8; ++i) {
        auto added = std::make_shared<UIView>(UIPoint{0, 0}, UISize{50, 50});
        // Each added view covers (10, 10) and swallows, so visiting any of them would turn the
        // expected 0 into 2.
        added->setUserInteraction(UIView::UI_Swallow);
        parent_->addSubview(added);
      }
      return false;
    }
    bool layOut = false;
    Log* log_;
    UIView* parent_;
  };
  for (const bool layOut : {false, true}) {
    SCOPED_TRACE(layOut ? "laid out" : "not laid out");
    Log log;
    auto parent = std::make_shared<ProbeView>("parent", &log, UIPoint{0, 0}, UISize{100, 100});
    // Back to front: a probe, a plain swallowing leaf that stays, one that the remover removes,
    // the remover.
    auto back = std::make_shared<ProbeView>("back", &log, UIPoint{0, 0}, UISize{50, 50});
    // Too small to contain (10, 10), so it is passed over without swallowing. It sits between the
    // removed views and the probe behind, giving the walk a plain leaf to pass before the next
    // probe.
    auto stays = std::make_shared<UIView>(UIPoint{0, 0}, UISize{5, 5});
    stays->setUserInteraction(UIView::UI_Swallow);
    auto removed = std::make_shared<UIView>(UIPoint{0, 0}, UISize{50, 50});
    // The tag is how the remover finds this leaf.
    removed->setTag(1);
    removed->setUserInteraction(UIView::UI_Swallow);
    auto remover = std::make_shared<Remover>(&log, parent.get());
    remover->layOut = layOut;
    parent->addSubview(back);
    parent->addSubview(stays);
    parent->addSubview(removed);
    parent->addSubview(remover);
    parent->updateLayout(true);
    // Gives up the test's own reference; otherwise the remover would outlive the dispatch and
    // never log that it has gone.
    remover.reset();
    const UIInputEvent hover = pointer(UET_PointerHover, TP_Hover, 10, 10);
    UIEvent e(hover);
    // The removed leaf would swallow the hover; the one that stays lies outside it.
    EXPECT_EQ(parent->dispatchEvent(e, true), 0);
    // Laid out, the holder alone keeps the remover; else its entry does, until the next layout.
    const Log expected = layOut ? Log{"remover:hover", "remover:gone", "back:hover", "parent:hover"}
                                : Log{"remover:hover", "back:hover", "parent:hover"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(e.handlingView, nullptr);
  }
}

TEST(EventDispatch, TheFirstHandlingViewIsRecorded) {
  Tree t;
  t.child->answer = true;
  const UIInputEvent down = pointer(UET_PointerDown, TP_Began, 80, 80);
  UIEvent e(down);
  // The child is in front and answers first, so the parent is not asked and cannot replace the
  // recorded view.
  EXPECT_EQ(t.parent->dispatchEvent(e, true), 1);
  EXPECT_EQ(e.handlingView, t.child);
}

TEST(EventDispatch, EveryRecognizerSeesTheEvent) {
  struct Case {
    bool firstAnswer;
    bool firstEnabled;
    bool secondAnswer;
    int expected;
    Log log;
  };
  // The parent's recognizers come after its subviews and before its own operation. A handling
  // answer from the first does not stop the second, so both can follow a gesture. A disabled
  // recognizer is still called but its answer is ignored, which is why the second case goes on to
  // the parent and ends as 0.
  const Case cases[] = {
      {true, true, false, 1, {"child:down", "r1:down", "r2:down"}},
      {true, false, false, 0, {"child:down", "r1:down", "r2:down", "parent:down"}},
      {false, true, true, 1, {"child:down", "r1:down", "r2:down"}},
  };
  for (const Case& c : cases) {
    Tree t;
    auto first = std::make_shared<ProbeRecognizer>("r1", &t.log, c.firstAnswer);
    first->enabled = c.firstEnabled;
    t.parent->addGestureRecognizer(first);
    t.parent->addGestureRecognizer(std::make_shared<ProbeRecognizer>("r2", &t.log, c.secondAnswer));
    const UIInputEvent down = pointer(UET_PointerDown, TP_Began, 10, 10);
    UIEvent e(down);
    EXPECT_EQ(t.parent->dispatchEvent(e, true), c.expected);
    EXPECT_EQ(t.log, c.log);
  }
}

TEST(EventDispatch, PointerFormOfATwoTouchRecord) {
  struct Case {
    uint32_t phase;
    uint32_t type;
  };
  // The phase of the first touch decides the type of the reduced record. A phase outside the known
  // ones, here 5, gives UET_None.
  const Case cases[] = {{TP_Began, UET_PointerDown}, {TP_Moved, UET_PointerDrag},      {TP_Ended, UET_PointerUp},
                        {TP_Cancelled, UET_PointerCancel}, {TP_Hover, UET_PointerHover}, {5, UET_None}};
  for (const Case& c : cases) {
    // The raw type is the same for every case, so the expected type can only come from the phase.
    UIInputEvent raw = pointer(1, c.phase, 5, 6);
    raw.pointer.touchCount = 2;
    raw.pointer.touches[1] = raw.pointer.touches[0];
    raw.pointer.touches[1].id = 2;
    UIEvent e(raw);
    EXPECT_EQ(e.getPointerEvent(false)->type, c.type);
    EXPECT_EQ(e.getPointerEvent(false)->pointer.touchCount, 1);
    // Asking for the raw form gives back the caller's own record, not a copy. The record must
    // therefore outlive the event, which is why the tests keep it in a named variable.
    EXPECT_EQ(e.getPointerEvent(true), &raw);
  }
  const UIInputEvent keyRecord = key(UIK_Tab);
  UIEvent k(keyRecord);
  // A key has nothing to reduce, so the same record comes back for the pointer form too.
  EXPECT_EQ(k.getPointerEvent(false), &keyRecord);
}

TEST(EventDispatch, ARecordWithoutASource) {
  // Created without an initialiser, so these values come from the record type itself. The helpers
  // above rely on this, since they fill in only a few fields.
  const UIInputEvent e;
  EXPECT_EQ(e.type, 0u);
  EXPECT_EQ(e.handled, 0);
  EXPECT_EQ(e.pointer.touchCount, 0);
  EXPECT_EQ(e.pointer.reserved, -1);
  EXPECT_EQ(e.pointer.deviceKind, 1u);
  EXPECT_EQ(e.pointer.buttons, 0u);
  EXPECT_EQ(e.pointer.modifiers, 0u);
}

TEST(EventDispatch, CancelEventFlags) {
  struct Case {
    uint32_t flags;
    Log log;
  };
  // Without flag 1 the handler on the parent is told first, even though the child is the view
  // being cancelled. Flag 2 cancels the subviews before the view itself and passes them 2 + 1 = 3,
  // so the handler is not told again for each of them.
  const Case cases[] = {
      {0, {"handler:cancel", "child:cancel0"}},
      {1, {"child:cancel1"}},
      {2, {"handler:cancel", "grandchild:cancel3", "child:cancel2"}},
  };
  for (const Case& c : cases) {
    Tree t;
    t.parent->setEventHandler(&t.handler);
    // Shows up in the log only with flag 2, as the other cases do not go down into subviews.
    auto grandchild = std::make_shared<ProbeView>("grandchild", &t.log, UIPoint{0, 0}, UISize{5, 5});
    t.child->addSubview(grandchild);
    const UIInputEvent up = pointer(UET_PointerCancel, TP_Cancelled, 0, 0);
    UIView::cancelEvent(t.child.get(), &up, c.flags);
    EXPECT_EQ(t.log, c.log) << c.flags;
  }
}

TEST(EventDispatch, PositionsAndConversion) {
  Tree t;
  UIInputEvent two = pointer(UET_PointerDown, TP_Began, 75, 90);
  two.pointer.touchCount = 2;
  two.pointer.touches[1] = two.pointer.touches[0];
  two.pointer.touches[1].id = 7;
  two.pointer.touches[1].x = 110;
  two.pointer.touches[1].previousX = 100;
  int16_t out[5][2];
  // The third argument limits how many positions are written, so a short array is not overrun; the
  // return value is the number written, here 1 of 2 touches.
  EXPECT_EQ(getTouchPositions(two, out, 1), 1u);
  EXPECT_EQ(getTouchPositions(two, out, 5), 2u);
  EXPECT_EQ(out[1][0], 110);
  EXPECT_EQ(findTouch(two, 7), &two.pointer.touches[1]);
  // An id that no touch carries gives null, so callers have to check.
  EXPECT_EQ(findTouch(two, 3), nullptr);
  UIInputEvent local;
  ASSERT_TRUE(t.child->convertEventToLocal(two, &local));
  // The child's origin (70, 70) is taken off every position: 75 becomes 5, 90 becomes 20, and the
  // second touch's previous x of 100 becomes 30.
  EXPECT_EQ(local.pointer.touches[0].x, 5);
  EXPECT_EQ(local.pointer.touches[0].y, 20);
  EXPECT_EQ(local.pointer.touches[1].previousX, 30);
  // A key has no position to convert, and the call reports that by returning false.
  EXPECT_FALSE(convertEventToView(key(UIK_A), t.child.get(), &local));
  UIPoint inside;
  EXPECT_TRUE(t.child->isTouchInside(two, &inside, 0));
  EXPECT_EQ(inside, (UIPoint{5, 20}));
  // The last argument picks the touch. The second is at 110 - 70 = 40, exactly the child's width.
  EXPECT_TRUE(t.child->isTouchInside(two, nullptr, 1));  // x 40 is the edge, which counts
  t.child->setHidden(true);
  // The same touch was inside before, so hiding the view alone is enough to fail the test.
  EXPECT_FALSE(t.child->isTouchInside(two, nullptr, 0));
  UIInputEvent wheel;
  wheel.type = UET_Wheel;
  wheel.wheel.x = 12;
  wheel.wheel.y = 13;
  EXPECT_EQ(getTouchPositions(wheel, out, 5), 1u);
  EXPECT_EQ(out[0][1], 13);
  EXPECT_EQ(getTouchPositions(key(UIK_A), out, 5), 0u);
}

TEST(EventDispatch, DragAndDropNeedsAHandlerAndThePointInside) {
  Tree t;
  UIInputEvent drag;
  drag.type = UET_DragAndDrop;
  drag.dragAndDrop.phase = DDP_Enter;
  drag.dragAndDrop.position = {80, 80};
  // The point is inside the child, so the refusal comes from having no drop handler.
  EXPECT_FALSE(t.child->onDragAndDrop(&drag));
  t.child->setDropHandler([](UIDragAndDropData*) { return true; });
  EXPECT_TRUE(t.child->onDragAndDrop(&drag));
  // The handler accepts everything, so this refusal comes from the point: 60 - 70 = -10 is left of
  // the child.
  drag.dragAndDrop.position = {60, 80};
  EXPECT_FALSE(t.child->onDragAndDrop(&drag));
}

TEST(EventDispatch, SystemEventsReleaseResourcesOnScaleAndWindowChanges) {
  struct Counting : UIView {
    Counting() : UIView({0, 0}, {10, 10}) {}
    // Only counts and does not call the base, so the redraw mark checked below cannot come from
    // the release itself.
    void releaseResources() override { ++released; }
    bool onEvent(const UIInputEvent*) override { return true; }
    int released = 0;
  };
  // Paired by index with the expected counts: only the scale change and the window going away
  // release resources, and the same two mark the view for redrawing.
  const uint32_t types[] = {UET_InputDeviceChanged, UET_ScaleChanged, UET_WindowGoingAway, UET_KeyboardOverlap};
  const int expected[] = {0, 1, 1, 0};
  for (int i = 0; i < 4; ++i) {
    // A new view each time, so a redraw mark left by one type cannot be taken for the next one's.
    auto view = std::make_shared<Counting>();
    UIInputEvent e;
    e.type = types[i];
    EXPECT_TRUE(view->handleSystemEvent(&e));
    EXPECT_EQ(view->released, expected[i]);
    EXPECT_EQ(view->needsDisplay(false), expected[i] == 1);
  }
}

TEST(EventDispatchDeathTest, ASystemEventBelowTheRangeIsFatal) {
  auto view = std::make_shared<UIView>(UIPoint{0, 0}, UISize{10, 10});
  const UIInputEvent e = key(UIK_A);
  // Only system event types may be passed here. A key-down's type lies below
  // UET_InputDeviceChanged, where that range starts, and the check ends the process instead of
  // returning false.
  EXPECT_DEATH(view->handleSystemEvent(&e), "UET_InputDeviceChanged");
}

}  // namespace
