/*
 * Moves the keyboard focus between views on Tab and shifts the content and modal layers when a
 * shown keyboard would cover the focused view. A Tab key-down first follows the links from the
 * current responder; when they lead nowhere, a walk over the visible views picks a chain head by
 * its reading position. While a modal is up, that walk stays inside the topmost one. Both parts
 * start from a weakly held first responder, so each has to cope with there being none.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"

namespace {

constexpr float kKeyboardDuration = 0.3f;
constexpr uint32_t kKeyboardOptions = UIAnimation::AO_Retarget | UIAnimation::AO_Controller;
// The distance kept between the first responder and the keyboard.
constexpr float kKeyboardGap = 20.0f;

// Reading order: rows of the root view's height, left to right.
float readingKey(const UIView& view, float rootHeight) {
  // With a root height of 600, a view at left 300, top 10 gets 6300 and one at left 20, top 40
  // gets 24020, so the upper view comes first.
  UIRect frame;
  view.getWindowFrame(&frame);
  return frame.left + frame.top * rootHeight;
}

// The chain head with the smallest key that beats bound (strictly above it when above, else
// strictly below the best so far, starting at bound); ties go to the first met in the walk.
struct HeadSearch {
  float rootHeight;
  bool above;
  float bound;
  // Without above this is the limit from the start and must be filled in; with above it is not
  // read until found is set.
  float best;
  std::shared_ptr<UIView> found;

  void visit(const std::shared_ptr<UIView>& view) {
    if (!view->hasNextFirstResponder()) return;
    const float key = readingKey(*view, rootHeight);
    if (above ? (key > bound && (!found || key < best)) : key < best) {
      best = key;
      found = view;
    }
  }

  void walk(UIView* parent) {
    const std::vector<UISubviewEntry>& subviews = parent->getSubviews();
    for (size_t i = 0; i < subviews.size(); ++i) {
      // Skipping an entry drops its whole subtree, and so does the visibility test below.
      if (subviews[i].sort_index < 0) continue;
      std::shared_ptr<UIView> view = subviews[i].view;
      if (!view->isVisibleInHierarchy(false)) continue;
      // The parent is visited before its children, so it wins over them on equal keys.
      visit(view);
      walk(view.get());
    }
  }
};

}  // namespace

bool UIViewManager::handleTabKey(const UIInputEvent& pointerForm) {
  const uint32_t type = pointerForm.type;
  if ((type != UET_KeyDown && type != UET_UnhandledKeyDown) || pointerForm.key.keyCode != UIK_Tab) return false;
  std::shared_ptr<UIView> searchRoot = modalStack_.empty() ? rootView_ : findModalTopView();
  if (!searchRoot) return false;
  const float rootHeight = rootView_->getSize()->height;
  const auto firstSearch = [&] {
    const UISize& size = *rootView_->getSize();
    // The starting limit is the key of the root's bottom right corner: 800 by 600 gives 800 + 600
    // * 600 = 360800.
    HeadSearch search{rootHeight, false, 0.0f, size.width + size.height * rootHeight, nullptr};
    search.walk(searchRoot.get());
    // True means that a head was found; whether it took the focus is not looked at.
    return search.found && (makeFirstResponder(search.found, &pointerForm), true);
  };

  std::shared_ptr<UIView> current = firstResponder_.lock();
  // With nothing focused, the plain key-down is left alone and only the unhandled one starts at
  // the first head.
  if (!current) return type == UET_UnhandledKeyDown && firstSearch();

  std::shared_ptr<UIView> next;
  current->getNextFirstResponder(&next);
  if (type == UET_KeyDown) {
    // A ring whose members all refuse the focus ends once it meets a view again.
    std::vector<const UIView*> seen;
    while (next && next != current && std::find(seen.begin(), seen.end(), next.get()) == seen.end()) {
      seen.push_back(next.get());
      if (next->isVisibleInHierarchy(true) && next->isEnabled() && makeFirstResponder(next, nullptr)) return true;
      std::shared_ptr<UIView> following;
      next->getNextFirstResponder(&following);
      next = following;
    }
  } else if (next) {
    return firstSearch();
  }
  // The bound is strict, so the current view cannot find itself. From key 6050, heads at 6300 and
  // 24020 give 6300.
  HeadSearch forward{rootHeight, true, readingKey(*current, rootHeight), 0.0f, nullptr};
  forward.walk(searchRoot.get());
  if (forward.found) {
    makeFirstResponder(forward.found, &pointerForm);
    return true;
  }
  return type == UET_UnhandledKeyDown && firstSearch();
}

void UIViewManager::adjustForKeyboard(bool shown, const UIRect* keyboardRect) {
  float target = 0.0f;
  if (shown) {
    if (std::shared_ptr<UIView> responder = firstResponder_.lock()) {
      UIRect frame;
      responder->getWindowFrame(&frame);
      // The responder's place with the content layer at rest.
      UIPoint local;
      // Going through the layer's own coordinates takes out any shift it already has, so repeated
      // calls do not add up.
      contentLayer_->convertFromWindow(&local, {frame.left, frame.top});
      const float bottom = local.y + rootView_->getPosition()->y + frame.height();
      const bool valid = keyboardRect && !keyboardRect->isEmpty();
      if (valid) {
        const float scale = getWindowScale();
        if (scale != 0.0f) {
          const float limit = keyboardRect->top / scale - kKeyboardGap;
          const float b = bottom * scale;
          // At scale 1, a keyboard top of 500 gives a limit of 480; a responder ending at 530 then
          // yields a target of -50.
          if (b > limit) target = (limit - b) / scale;
        }
      }
      keyboardRect_ = valid ? *keyboardRect : UIRect::none();
    }
    keyboardShown_ = true;
  } else {
    keyboardShown_ = false;
  }
  const float y = contentLayer_->getCurrentPosition().y;
  if (y != target) {
    UIInputEvent overlap;
    overlap.type = UET_KeyboardOverlap;
    overlap.keyboardOverlap.delta = target - y;
    overlap.keyboardOverlap.keyboard = keyboardRect;
    // A layer not yet shifted up begins an overlap, a shifted one that gets another non-zero
    // target changes it, and a return to 0 ends it.
    overlap.keyboardOverlap.mode = y >= 0.0f ? KOM_Begin : (shown && target != 0.0f ? KOM_Change : KOM_End);
    UIAnimation::animate(
        UIAnimation::manager(), kKeyboardDuration,
        [this, target, &overlap](UIAnimationController*) {
          // The block refers to the local event by reference, so it must run before this method
          // returns. Both layers get the same offset and stay aligned.
          contentLayer_->setPosition({0.0f, target});
          modalLayer_->setPosition({0.0f, target});
          broadcastSystemEvent(overlap);
        },
        {}, UIEasing::cubicOut, kKeyboardOptions, nullptr);
  }
  keyboardAdjustPending_ = false;
}
