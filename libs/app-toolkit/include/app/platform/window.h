#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/ui_color.h"
#include "ui/core/view/ui_window.h"

class LaunchSocket;
class RenderSystem;
class UIButton;
class UIDrawContextImpl;
class UIGraphicsContextImpl;
class UITextContext;
class UIView;
class UIViewManager;
class WindowRootView;
struct SDL_Window;
union SDL_Event;

// The program's only top-level window: a borderless, resizable SDL window that draws its own
// caption buttons, border and size grip. It owns the view manager with its root view, the run
// loop, the draw and graphics contexts, turns SDL's events into toolkit input and window states,
// and drives the render system for every frame. Main thread only; owned by the application.
class Window final : public UIWindow {
 public:
  using WindowHandler = utils::Callback<void(Window& window)>;
  using CopyDataHandler = utils::Callback<void(const char* text, uint32_t length)>;
  using IdleFrameHandler = utils::Callback<void(Window& window, bool force)>;

  // The last pointer sample, for the tooltip and the previous position of the next record.
  struct PointerSample {
    uint64_t downTime = 0;
    uint64_t time = 0;
    uint64_t id = 0;  // 0: none yet
    int16_t x = 0;
    int16_t y = 0;
    int16_t downX = 0;
    int16_t downY = 0;
    int32_t tapCount = 0;
    uint32_t deviceKind = UIInputEvent::DK_Mouse;
    uint32_t phase = 0;
  };

  // The caption buttons' geometry in view units.
  static constexpr float CAPTION_OFFSET = 210.0f;
  static constexpr float BUTTON_WIDTH = 34.0f;
  static constexpr float BUTTON_HEIGHT = 60.0f;
  static constexpr float BORDER_INSET_BAND = 5.0f;

  Window(UITextContext* textContext, RenderSystem* renderSystem, uint32_t width, uint32_t height);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Makes the SDL window (title in UTF-8, size in view units) with its renderer; false when
  // either cannot be made.
  bool create(const char* title, uint32_t width, uint32_t height);

  // Per-frame operations, called by the main loop in this order.
  void processTextServiceFrameworkEvents();
  // One SDL event in the window's terms.
  void handleEvent(const SDL_Event& event);
  void onUpdate(uint64_t frameMs, uint64_t appMs);
  void onPaint();
  // True when nothing was presented.
  bool swapBuffers();

  // Pixels of the window's drawable area.
  void onResize(int32_t width, int32_t height);

  // UIWindow.
  void* getHandle() override;
  bool setFrame(int32_t x, int32_t y, int32_t width, int32_t height) override;
  Frame getFrame() override;
  MonitorSize getMonitorSize() override;
  // 1 tablet, 2 desktop, any other automatic.
  bool setViewMode(uint32_t mode) override;
  bool setWindowState(uint32_t state) override { return false; }
  uint32_t getWindowState() override { return 0; }
  ViewMode getViewMode() override;
  bool setCaptionVisible(bool visible) override;
  void createScreenshot(std::shared_ptr<UIBitmap>& out, std::shared_ptr<UIView>& view, uint32_t flags) override;
  UIPoint clientToScreen(UIPoint point) override;
  float getWindowScale() override { return windowScale_; }

  // Scale and view modes.
  // The density scale quantised: below 1 → 1; 1.0, 1.25, 1.4, 1.8; from 2 in steps of 0.4.
  static float computeScale(float raw);
  void setScale(float pixelsPerUnit);
  // 0 normal, 1 maximised, 2 full screen; apply asks SDL for the state.
  void setWindowViewMode(uint32_t mode, bool apply);
  void applyTabletLayout(bool on);
  bool toggleMaximized(bool fullScreen);
  bool isTabletLayout() const;
  bool isMaximized() const { return viewMode_ != 0; }
  // The display's new size in pixels: a portrait window on a landscape screen turns, and back.
  void onDisplayOrientation(int32_t displayWidth, int32_t displayHeight);

  // Input.
  bool dispatch(const UIInputEvent& record);
  bool notifyInputIdle(bool show);

  // The close protocol: a close request arms a quit only while close accepted is set.
  bool quitRequested() const { return quitRequested_; }
  void setQuitRequested(bool requested) { quitRequested_ = requested; }
  void setCloseAccepted(bool accepted) { closeAccepted_ = accepted; }
  bool closeAccepted() const { return closeAccepted_; }
  // SIGTERM or Ctrl+C arrived (SDL's quit): the program ends without asking.
  bool terminateRequested() const { return terminateRequested_; }

  void setMinimisedHandler(WindowHandler handler) { minimisedHandler_ = handler; }
  void setRestoredHandler(WindowHandler handler) { restoredHandler_ = handler; }
  void setCopyDataHandler(CopyDataHandler handler) { copyDataHandler_ = handler; }
  void setIdleFrameHandler(IdleFrameHandler handler) { idleFrameHandler_ = handler; }

  UIViewManager* viewManager() { return viewManager_; }
  UIGraphicsContextImpl* graphicsContext() { return graphicsContext_.get(); }
  const std::shared_ptr<WindowRootView>& rootView() const { return rootView_; }
  const std::shared_ptr<UIView>& captionView() const { return captionView_; }
  const std::shared_ptr<UIButton>& maximizeButton() const { return maximizeButton_; }
  RenderSystem* renderSystem() { return renderSystem_; }
  SDL_Window* sdlWindow() { return window_; }
  float dipPerPixel() const { return dipPerPixelX_; }
  float borderWidth() const { return borderWidth_; }
  void setBorderWidth(float width) { borderWidth_ = width; }
  bool isActive() const { return active_; }
  uint32_t viewModeOverride() const { return viewModeOverride_; }
  const PointerSample& lastPointerSample() const { return lastSample_; }
  bool keyboardFocusRing() const { return keyboardFocusRing_; }

 private:
  void initialize();
  void buildCaption();
  void updateDpiInfo();
  void onCloseRequest();
  void onWindowStateEvent(uint8_t event);
  void updateMaximizeGlyph();
  void updateInputIdleTiming(uint64_t frameMs);
  void onPointerEvent(const SDL_Event& event);
  void onWheelEvent(const SDL_Event& event);
  void onKeyEvent(const SDL_Event& event);
  void onTextEvent(const SDL_Event& event);
  void onEnterLeave(bool entered);
  void fillPointer(UIInputEvent* record, uint32_t type, uint32_t phase, int32_t x, int32_t y, uint32_t buttons,
                   uint16_t tapCount);
  // The largest size the window may take in pixels: the display's usable bounds, the whole
  // display in full screen.
  bool maximumSize(int32_t* width, int32_t* height);
  void rememberNormalFrame();
  // setWindowViewMode's placement on an X display that no window manager serves.
  void placeWithoutWindowManager();

  WindowHandler minimisedHandler_;
  WindowHandler restoredHandler_;
  CopyDataHandler copyDataHandler_;
  IdleFrameHandler idleFrameHandler_;
  uint32_t viewMode_ = 0;
  bool minimised_ = false;
  float windowScale_ = 1.0f;
  float borderWidth_ = 1.0f;
  SDL_Window* window_ = nullptr;
  RenderSystem* renderSystem_;  // not owned
  float frameTime_ = 0.0f;
  int64_t inputIdleCountdown_ = 1;
  int64_t lastInputIdleCountdown_ = 1;
  bool keyboardFocusRing_ = false;
  float dipPerPixelX_ = 1.0f;
  float dipPerPixelY_ = 1.0f;
  float dpiScale_ = 1.0f;
  float densityScale_ = 1.0f;
  bool slateMode_ = false;  // never reported on Linux
  uint32_t restoreMode_ = 0;
  uint32_t viewModeOverride_ = 0;
  UIViewManager* viewManager_ = nullptr;
  std::shared_ptr<WindowRootView> rootView_;
  std::shared_ptr<UIView> captionView_;
  UIDrawContextImpl* drawContext_ = nullptr;
  UIRunLoop runLoop_;
  std::shared_ptr<UIGraphicsContextImpl> graphicsContext_;
  UIColor clearColor_;
  bool quitRequested_ = true;
  bool closeAccepted_ = true;
  bool terminateRequested_ = false;
  bool active_ = false;
  bool viewModeChangeRunning_ = false;
  PointerSample lastSample_;
  uint32_t initialWidth_;
  uint32_t initialHeight_;
  std::shared_ptr<UIButton> maximizeButton_;
  std::shared_ptr<UIButton> minimizeButton_;
  std::shared_ptr<UIButton> closeButton_;
  std::shared_ptr<UIButton> helpButton_;
  UITextContext* textContext_;  // not owned
  bool presentPending_ = true;
  bool pointerTracked_ = false;
  Frame normalFrame_;  // the last position and size in the normal state
  std::unique_ptr<LaunchSocket> launchSocket_;
};
