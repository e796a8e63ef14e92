#pragma once

#include <cstdint>
#include <memory>

#include "ui/core/ui_point.h"

class UIBitmap;
class UIView;

// The toolkit's view of the program's top-level window: placement, states, the caption strip,
// screenshots, point conversion and the scale. The base answers as a window that does nothing;
// the platform's window overrides what it supports. Main thread only; owned by the application.
class UIWindow {
 public:
  // createScreenshot flags.
  enum : uint32_t {
    SF_SelfOnly = 1,    // the view's own content at (0, 0), without its subviews
    SF_Background = 2,  // cleared with the view's effective background colour, not transparent
  };
  // Restored position and size in screen pixels.
  struct Frame {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
  };
  // Pixels of the monitor nearest to the window.
  struct MonitorSize {
    uint32_t width = 0;
    uint32_t height = 0;
  };
  // state: 0 normal, 1 maximised, 2 full screen.
  struct ViewMode {
    uint32_t state = 0;
    bool minimised = false;
  };

  UIWindow() = default;
  virtual ~UIWindow() = default;
  UIWindow(const UIWindow&) = delete;
  UIWindow& operator=(const UIWindow&) = delete;

  // The platform's window object; null in the base.
  virtual void* getHandle();
  // Moves and sizes the window in screen pixels.
  virtual bool setFrame(int32_t x, int32_t y, int32_t width, int32_t height);
  virtual Frame getFrame();
  virtual MonitorSize getMonitorSize();
  // Usage mode: 0 automatic, 1 tablet, 2 desktop.
  virtual bool setViewMode(uint32_t mode);
  virtual bool setWindowState(uint32_t state);
  virtual uint32_t getWindowState();
  virtual ViewMode getViewMode();
  virtual bool setCaptionVisible(bool visible);
  // view empty means the root view; out stays empty when nothing could be drawn.
  virtual void createScreenshot(std::shared_ptr<UIBitmap>& out, std::shared_ptr<UIView>& view, uint32_t flags);
  virtual UIPoint clientToScreen(UIPoint point);
  // Pixels per view unit.
  virtual float getWindowScale();
};
