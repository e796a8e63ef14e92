#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/view_manager_harness.h"
#include "ui/button.h"
#include "ui/core/view/ui_view.h"
#include "ui/notificationcenter.h"

namespace panetest {

// Every visible view below root that is a T and passes the test, depth first.
template <typename T>
std::vector<T*> findViews(UIView* root, const std::function<bool(T*)>& test = nullptr) {
  std::vector<T*> out;
  std::function<void(UIView*)> walk = [&](UIView* view) {
    if (view->isHidden()) return;
    if (T* t = dynamic_cast<T*>(view); t && (!test || test(t))) out.push_back(t);
    for (const UISubviewEntry& entry : view->getSubviews()) {
      if (entry.sort_index >= 0 && entry.view) walk(entry.view.get());
    }
  };
  walk(root);
  return out;
}

inline UIButton* findButton(UIView* root, const std::u16string& title) {
  auto found = findViews<UIButton>(root, [&](UIButton* b) { return b->getTitle() == title; });
  return found.empty() ? nullptr : found.front();
}

// A press and a release at the view's centre, routed as the window routes them.
inline void click(uitest::ViewManagerHarness& h, const UIView* view) {
  h.root->updateLayout(false);
  UIRect frame;
  view->getWindowFrame(&frame);
  const auto x = static_cast<int16_t>((frame.left + frame.right) / 2);
  const auto y = static_cast<int16_t>((frame.top + frame.bottom) / 2);
  h.send(uitest::press(x, y));
  h.send(uitest::release(x, y));
}

// The texts the view manager's notification center lists or shows.
inline std::vector<std::u16string> notifications(uitest::ViewManagerHarness& h) {
  std::vector<std::u16string> out;
  UINotificationCenter* center = h.manager->getNotificationCenter();
  if (!center) return out;
  for (const auto& e : center->getShown()) out.push_back(e.text);
  for (const auto& e : center->getQueue()) out.push_back(e.text);
  return out;
}

}  // namespace panetest
