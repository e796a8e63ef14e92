#pragma once

#include <cstdint>
#include <memory>

class UIView;

// What the application posts to: short self-expiring messages and interaction hints. Main thread
// only; code on other threads posts through the main task queue.
class IUINotificationCenter {
 public:
  static constexpr float kDefaultDuration = 3.0f;

  virtual ~IUINotificationCenter() = default;
  // kind 0 plain, 1 link, 2 error, 3 and 4 information; others keep an empty icon area.
  virtual void postNotification(const char16_t* text, float duration, uint32_t kind) = 0;
  virtual void postNotificationDefault(const char16_t* text, uint32_t kind) = 0;
  // text may be null. Kinds 1, 3 and 5 stay until dismissed; others pass by once.
  virtual void showInteractionHint(const std::shared_ptr<UIView>& target, const char16_t* text, uint32_t kind) = 0;
};
