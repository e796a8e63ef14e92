// The window's life, its SDL events and its frames.
#include "app/platform/window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/platform/render_system.h"
#include "app/platform/window_root_view.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "foundation/platform/profiler_hook.h"
#include "foundation/utils/heap.h"
#include "platform/linux/launch_socket.h"
#include "platform/linux/text/tsf_manager.h"
#include "platform/linux/window_input.h"
#include "platform/linux/x_display_dpi.h"
#include "platform/linux/x_window_title.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/clipboard/clipboard.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/rendering/e_font_class.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/navigation/ui_navigation_controller.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/ui_contrast.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"
#include "ui/utils/onscreenkeyboard.h"

namespace {

constexpr uint32_t ICON_HELP = 10;
constexpr uint32_t ICON_MINIMIZE = 88;
constexpr uint32_t ICON_MAXIMIZE = 90;
constexpr uint32_t ICON_RESTORE = 89;
constexpr uint32_t ICON_CLOSE = 91;
constexpr uint32_t ICON_FONT_CLASS = 8;
constexpr UIColor FOCUS_RING_COLOR{162.0f / 255, 186.0f / 255, 210.0f / 255, 1.0f};

// One caption button: its name, x in the caption view and icon.
struct CaptionButton {
  const char* name;
  float x;
  uint32_t icon;
};
// The order is fixed by buildCaption, which stores entry i in the i-th of its slots: an entry
// moved here needs its slot moved too.
constexpr CaptionButton CAPTION_BUTTONS[] = {
    {"window1-6#UIButton", 40.0f, ICON_HELP},
    {"window1-3#UIButton", 90.0f, ICON_MINIMIZE},
    {"window1-4#UIButton", 130.0f, ICON_MAXIMIZE},
    {"window1-5#UIButton", 170.0f, ICON_CLOSE},
};

// SDL calls this with the Window that create() registered as data. Size and maximised state are
// read anew on each call, so the resize zones follow the window.
SDL_HitTestResult hitTest(SDL_Window* sdlWindow, const SDL_Point* point, void* data) {
  auto* window = static_cast<Window*>(data);
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(sdlWindow, &width, &height);
  return window_input::hitTest(point->x, point->y, width, height, window->isMaximized());
}

// The usable bounds of the display the rectangle overlaps most, or of the first display when it
// overlaps none; false without displays.
bool usableBoundsFor(const SDL_Rect& frame, SDL_Rect* out) {
  const int count = SDL_GetNumVideoDisplays();
  // Starts below zero so that a display without overlap (area 0) still beats it. Later displays
  // need a strictly larger area, so on a tie the earlier one stays.
  int64_t best = -1;
  for (int i = 0; i < count; ++i) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(i, &usable) != 0) continue;
    SDL_Rect overlap;
    // Widened before the multiplication, so a large overlap can't overflow an int. A frame with
    // 100x600 on one display (60000) and 700x600 on the next (420000) takes the second.
    const int64_t area =
        SDL_IntersectRect(&frame, &usable, &overlap) ? static_cast<int64_t>(overlap.w) * overlap.h : 0;
    if (area > best) {
      best = area;
      *out = usable;
    }
  }
  return best >= 0;
}

// At most the bounds' size, then moved inside them.
void clampIntoBounds(const SDL_Rect& bounds, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  *width = std::min(*width, bounds.w);
  *height = std::min(*height, bounds.h);
  *x = std::clamp(*x, bounds.x, bounds.x + bounds.w - *width);
  *y = std::clamp(*y, bounds.y, bounds.y + bounds.h - *height);
}

}  // namespace

Window::Window(UITextContext* textContext, RenderSystem* renderSystem, uint32_t width, uint32_t height)
    : renderSystem_(renderSystem), initialWidth_(width), initialHeight_(height), textContext_(textContext) {
  UIStyle::color(&clearColor_, 3);
  sys::ProfileZone zone("Window::Window");
  rootView_ = std::make_shared<WindowRootView>(
      this, UISize{static_cast<float>(width), static_cast<float>(height)});
  rootView_->setDoubleClickHandler([this] { toggleMaximized(false); });
  drawContext_ = UIDrawContextImpl::create(utils::defaultHeap(), textContext);
  viewManager_ = new UIViewManager(rootView_);
  OnScreenKeyboard* keyboard = OnScreenKeyboard::instance();
  // The handlers capture this window and outlive the constructor inside the shared keyboard
  // object, so the destructor has to empty them. The rectangle is scaled by the windowScale_ of
  // the moment of the call: at 1.5 a top of 400 becomes 600.
  keyboard->onShowing = [this](const UIRect& rect) {
    const UIRect scaled{rect.left * windowScale_, rect.top * windowScale_, rect.right * windowScale_,
                        rect.bottom * windowScale_};
    viewManager_->adjustForKeyboard(true, &scaled);
  };
  keyboard->onHiding = [this] { viewManager_->adjustForKeyboard(false, nullptr); };
}

// Tears down in dependency order: views are told first, callbacks into this window are cut next,
// then views, view manager, draw context and graphics context go. The last two were handed out as
// raw pointers, so they must outlast their users.
Window::~Window() {
  UIInputEvent goingAway;
  goingAway.type = UET_WindowGoingAway;
  goingAway.windowGoingAway = {textContext_, graphicsContext_.get()};
  // Sent while the views, the manager and both contexts still exist, because the event carries
  // pointers to the contexts.
  viewManager_->broadcastSystemEvent(goingAway);
  TSFManager::instance().deactivate();
  OnScreenKeyboard* keyboard = OnScreenKeyboard::instance();
  // Both handlers use viewManager_, which is deleted below; a keyboard call after that would reach
  // freed memory.
  keyboard->onShowing = {};
  keyboard->onHiding = {};
  launchSocket_.reset();
  rootView_->removeAllSubviews(true);
  rootView_.reset();
  maximizeButton_.reset();
  minimizeButton_.reset();
  closeButton_.reset();
  helpButton_.reset();
  captionView_.reset();
  viewManager_->shutdown();
  // Cleared before the delete, so that instance() can't hand out a dangling pointer.
  UIViewManager::setInstance(nullptr);
  delete viewManager_;
  UIDrawContextImpl::destroy(drawContext_);
  // Another window may have become the clipboard's owner since; its entry is left alone.
  if (Clipboard::getOwnerWindow() == window_) Clipboard::setOwnerWindow(nullptr);
  graphicsContext_.reset();
  // The callback's data is this object, so it must not stay registered once the object is gone.
  if (window_) SDL_SetWindowHitTest(window_, nullptr, nullptr);
}

void Window::updateDpiInfo() {
  sys::ProfileZone zone("Window::updateDpiInfo");
  const float dpi = xftDpi(window_);
  // 96 dpi counts as scale 1: 192 dpi gives dpiScale_ 2 and 0.5 units per pixel. A dpi of zero or
  // less falls back to scale 1, which also keeps the division below valid.
  dpiScale_ = dpi > 0.0f ? dpi / 96.0f : 1.0f;
  dipPerPixelX_ = dipPerPixelY_ = 1.0f / dpiScale_;
  float horizontal = 0.0f;
  const int display = SDL_GetWindowDisplayIndex(window_);
  // A failed display lookup (negative index) asks the first display instead, and a failed DPI
  // query assumes 96. This value feeds densityScale_ alone; the layout scale comes from the dpi
  // read above.
  if (SDL_GetDisplayDPI(display < 0 ? 0 : display, nullptr, &horizontal, nullptr) != 0) horizontal = 96.0f;
  densityScale_ = computeScale(UIStyle::pixelsToPhysical(horizontal));
}

// The window is made hidden and shown only when renderer, views and caption are ready. Any failure
// returns false with window_ null, the state the other methods test for.
bool Window::create(const char* title, uint32_t width, uint32_t height) {
  quitRequested_ = false;
  window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, static_cast<int>(width),
                             static_cast<int>(height), SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (!window_) return false;
  updateDpiInfo();
  if (dpiScale_ != 1.0f) {
    // The requested size is in view units, while this code sizes the SDL window in pixels: a width
    // of 800 at 0.5 units per pixel becomes 1600. At scale 1 the size given at creation already
    // fits.
    SDL_SetWindowSize(window_, static_cast<int>(width / dipPerPixelX_), static_cast<int>(height / dipPerPixelY_));
  }
  // The minimum is the size given to the constructor, not the one passed to this method.
  SDL_SetWindowMinimumSize(window_, static_cast<int>(initialWidth_ / dipPerPixelX_),
                           static_cast<int>(initialHeight_ / dipPerPixelY_));
  SDL_SetWindowHitTest(window_, hitTest, this);
  if (!renderSystem_->init(window_)) {
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    return false;
  }
  // SDL names the window in the locale's encoding, which the program's locale makes "UTF-8";
  // named after the renderer, which may make the X window anew.
  setXWindowTitle(window_, title);
  initialize();
  SDL_ShowWindow(window_);
  int w = 0;
  int h = 0;
  // onResize expects the renderer's output size in pixels, so it is asked for here instead of
  // derived from the requested width and height.
  SDL_GetRendererOutputSize(renderSystem_->getRenderer(), &w, &h);
  onResize(w, h);
  rememberNormalFrame();
  return true;
}

// Each step needs the one before: the draw context and the view manager take the graphics context
// made here, and the caption needs a view manager that has been initialised.
void Window::initialize() {
  quitRequested_ = false;
  Clipboard::setOwnerWindow(window_);
  TSFManager::reset();
  TSFManager::instance().initialize();
  TSFManager::instance().activate();
  graphicsContext_ = UIGraphicsContextImpl::create(renderSystem_, textContext_);
  drawContext_->attachTarget(*renderSystem_, graphicsContext_.get());
  viewManager_->initialize(graphicsContext_.get(), &runLoop_, this);
  // The root navigation's bar is clear: its title lies on the window's own colour and is drawn
  // in a colour that reads on it.
  if (UINavigationController* navigation = viewManager_->getRootNavigationController()) {
    if (std::shared_ptr<UILabel> title = navigation->getBarTitleLabel()) {
      title->setTextColor(UIContrast::readableOn(clearColor_, *title->getTextColor()));
    }
  }
  buildCaption();
  launchSocket_ = std::make_unique<LaunchSocket>();
  // A socket that can't be opened is no reason to fail: the pointer is dropped and onUpdate skips
  // the polling.
  if (!launchSocket_->open()) launchSocket_.reset();
}

void Window::buildCaption() {
  const UISize rootSize = *rootView_->getSize();
  captionView_ = std::make_shared<UIView>(UIPoint{rootSize.width - CAPTION_OFFSET, 0.0f}, UISize{120.0f, 20.0f});
  captionView_->setDebugName("window1-2#UIView");
  captionView_->setAutoresizingMask(UIView::AR_RightFixed);
  rootView_->addSubview(captionView_);
  viewManager_->setTopView(captionView_);
  const UIColor title{195.0f / 255, 195.0f / 255, 196.0f / 255, 1.0f};
  const UIColor highlighted{225.0f / 255, 225.0f / 255, 226.0f / 255, 1.0f};
  // Parallel to CAPTION_BUTTONS. The members are kept beside the view tree's own references, so
  // the handlers and the alignment below can be set by name.
  std::shared_ptr<UIButton>* slots[] = {&helpButton_, &minimizeButton_, &maximizeButton_, &closeButton_};
  for (size_t i = 0; i < std::size(CAPTION_BUTTONS); ++i) {
    const CaptionButton& c = CAPTION_BUTTONS[i];
    auto button = std::make_shared<UIButton>(iconGlyph(static_cast<EIcon>(c.icon)), UIPoint{c.x, 0.0f},
                                             UISize{BUTTON_WIDTH, BUTTON_HEIGHT}, 0);
    button->setDebugName(c.name);
    button->setTitleStyle(title, ICON_FONT_CLASS, 0.0f, UBS_All);
    button->setTitleColor(highlighted, UBS_Highlighted);
    button->setBackgroundColor(UIColor{0.0f, 0.0f, 0.0f, 0.0f}, UBS_All);
    button->setDrawFlags(UIView::DRF_Opaque, false, UIView::DFM_Self);
    captionView_->addSubview(button);
    *slots[i] = button;
  }
  closeButton_->setTitleAlignment(0);
  // Captures nothing and looks the manager up on each press, as the global instance may be null by
  // then.
  helpButton_->onPress = [](UIButton*, const UIEvent&) {
    std::shared_ptr<UIView> none;
    if (IUIViewManager* manager = UIViewManager::instance()) manager->showHelpOverlay(none);
  };
  minimizeButton_->onPress = [this](UIButton*, const UIEvent&) { SDL_MinimizeWindow(window_); };
  maximizeButton_->onPress = [this](UIButton*, const UIEvent&) { toggleMaximized(false); };
  // Takes the same path as a close from the window manager, so both obey closeAccepted_.
  closeButton_->onPress = [this](UIButton*, const UIEvent&) { onCloseRequest(); };
  const float insets[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  captionView_->setFrameInsets(true, insets);
}

// Does nothing once a quit is requested. The exit code the pump may write is not used.
void Window::processTextServiceFrameworkEvents() {
  if (quitRequested_) return;
  int exitCode = 0;
  TSFManager::instance().pumpMessage(&exitCode);
}

// Lets one request through: accepting it clears closeAccepted_, so further clicks do nothing until
// the flag is set again. The window is only marked here, not destroyed.
void Window::onCloseRequest() {
  if (!closeAccepted_) return;
  quitRequested_ = true;
  closeAccepted_ = false;
}

void Window::handleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      // Only SDL's signal handler sends it: the last window's close is no quit (the hint set
      // before SDL starts), so the × keeps its question.
      terminateRequested_ = true;
      return;
    case SDL_WINDOWEVENT:
      // SDL delivers the events of every window of the program through one queue; those of other
      // windows are ignored.
      if (event.window.windowID != SDL_GetWindowID(window_)) return;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: onCloseRequest(); return;
        // The border's colour depends on active_ (see onPaint), so a change of focus needs a
        // redraw.
        case SDL_WINDOWEVENT_FOCUS_GAINED: active_ = true; rootView_->setNeedsDisplay(false); return;
        case SDL_WINDOWEVENT_FOCUS_LOST: active_ = false; rootView_->setNeedsDisplay(false); return;
        case SDL_WINDOWEVENT_ENTER: onEnterLeave(true); return;
        case SDL_WINDOWEVENT_LEAVE: onEnterLeave(false); return;
        // The drawn frame is still valid and only has to be shown again: swapBuffers presents it
        // without any view drawing.
        case SDL_WINDOWEVENT_EXPOSED: presentPending_ = true; return;
        case SDL_WINDOWEVENT_MOVED: rememberNormalFrame(); return;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          int w = 0;
          int h = 0;
          // The event carries the size in window coordinates, which can differ from pixels, so the
          // renderer is asked for its output size.
          SDL_GetRendererOutputSize(renderSystem_->getRenderer(), &w, &h);
          onResize(w, h);
          rememberNormalFrame();
          return;
        }
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: onWindowStateEvent(event.window.event); return;
        default: return;
      }
    case SDL_DISPLAYEVENT:
      if (event.display.event == SDL_DISPLAYEVENT_ORIENTATION) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(static_cast<int>(event.display.display), &bounds) == 0) {
          onDisplayOrientation(bounds.w, bounds.h);
        }
      }
      return;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: onPointerEvent(event); return;
    case SDL_MOUSEWHEEL: onWheelEvent(event); return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: onKeyEvent(event); return;
    case SDL_TEXTINPUT: onTextEvent(event); return;
    case SDL_TEXTEDITING:
      TSFManager::instance().onTextEditing(event.edit.text, event.edit.start, event.edit.length);
      return;
    case SDL_TEXTEDITING_EXT:
      TSFManager::instance().onTextEditing(event.editExt.text, event.editExt.start, event.editExt.length);
      // SDL allocates the text of the extended event and leaves freeing it to the receiver; this
      // must come after the manager has read it.
      SDL_free(event.editExt.text);
      return;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      // The contents of render targets are lost after either event, so the views must draw again
      // even though none of them changed.
      renderSystem_->onRenderTargetsReset();
      rootView_->setNeedsDisplay(true);
      return;
    default: return;
  }
}

// Takes pixels and lays the root view out in view units. At 0.5 units per pixel, 1600 pixels make
// a root 800 wide, less the inset on both sides, and the renderer is given 192 dpi.
void Window::onResize(int32_t width, int32_t height) {
  renderSystem_->resize(static_cast<float>(width), static_cast<float>(height), 96.0f / dipPerPixelX_,
                        96.0f / dipPerPixelY_);
  // Room for the border is left only in view mode 0, the mode in which onPaint draws one. The
  // inset is cut to a whole number: 1.5 becomes 1.
  const float inset = viewMode_ == 0 ? static_cast<float>(static_cast<int>(dipPerPixelX_ * borderWidth_)) : 0.0f;
  rootView_->setNeedsLayout(false);
  rootView_->setPosition({inset, inset});
  // A window narrower or lower than its border leaves the root empty, not of negative size.
  rootView_->setSize(
      {std::max(0.0f, width * dipPerPixelX_ - 2 * inset), std::max(0.0f, height * dipPerPixelY_ - 2 * inset)});
  rootView_->setNeedsDisplay(false);
  const float scale = 1.0f / dipPerPixelX_;
  // Only a real change of scale reaches the graphics context and the views; plain resizes skip
  // this.
  if (scale != windowScale_) {
    windowScale_ = scale;
    if (graphicsContext_) graphicsContext_->setScale(scale);
    rootView_->setNeedsDisplay(true);
    UIInputEvent changed;
    changed.type = UET_ScaleChanged;
    // The event carries units per pixel, the inverse of windowScale_: at scale 2 the views receive
    // 0.5.
    changed.scale.factor = dipPerPixelX_;
    viewManager_->broadcastSystemEvent(changed);
  }
}

// Runs before painting: the frame time is set first, then launch messages and run loop work may
// change views, and the layout comes last so that it covers those changes.
void Window::onUpdate(uint64_t frameMs, uint64_t appMs) {
  frameTime_ = static_cast<float>(frameMs) / 1000.0f;
  updateInputIdleTiming(frameMs);
  if (launchSocket_) {
    // A second start brings this window to the front; its text, when it has one, goes on.
    launchSocket_->poll([this](const char* text, uint32_t length) {
      if (window_) {
        // Restoring a maximised window would shrink it: only a minimised one is restored.
        if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window_);
        SDL_RaiseWindow(window_);
      }
      // An empty message only raises the window. The handler gets the text when there is some and
      // a handler is set.
      if (length > 0 && copyDataHandler_) copyDataHandler_(text, length);
    });
  }
  {
    sys::ProfileZone zone("Runloop update");
    runLoop_.tick(static_cast<uint32_t>(frameMs), appMs);
  }
  sys::ProfileZone zone("UIView update layout");
  rootView_->updateLayout(false);
}

// Draws a frame back to front: background, views, focus ring, border. It ends with presentPending_
// set; the frame reaches the screen in swapBuffers.
void Window::onPaint() {
  if (minimised_ || !window_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)) return;
  // An idle window costs nothing: without a dirty view or a running animation the last frame
  // stays. A running animation forces a frame even when no view is marked.
  if (!rootView_->needsDisplay(true) && !UIAnimation::manager()->isBusy()) return;
  sys::ProfileZone zone("Window::onPaint inner");
  const uint32_t pixels[2] = {renderSystem_->getPixelWidth(), renderSystem_->getPixelHeight()};
  drawContext_->prepareFrame(frameTime_, pixels, 1.0f / dipPerPixelX_);
  const UIPoint zero{};
  // A root whose backgrounds paint every pixel needs no clearing before.
  if (UIView::paintsOver(rootView_.get(), drawContext_, &zero, pixels[0], pixels[1])) {
    // Skips the clear colour, which the root's backgrounds would cover anyway.
    renderSystem_->beginRedraw();
  } else {
    renderSystem_->beginDraw(clearColor_);
  }
  rootView_->updateSurfaceCaches(drawContext_);
  drawContext_->beginDisplay(UIRect::none());
  rootView_->display(drawContext_, &zero);
  if (keyboardFocusRing_) {
    if (UIView* focus = viewManager_->getFirstResponder()) {
      UIRect frame;
      focus->getWindowFrame(&frame);
      // The focus frame is in window coordinates, so the translation left over from drawing the
      // views must be zeroed first.
      drawContext_->setTranslation(zero);
      drawContext_->strokeRect(frame, FOCUS_RING_COLOR, 1.0f);
    }
  }
  if (viewMode_ == 0) {
    sys::ProfileZone border("Window Border");
    // Back from pixels to view units, the units the drawing calls take.
    const float w = pixels[0] * dipPerPixelX_;
    const float h = pixels[1] * dipPerPixelY_;
    UIColor color;
    UIStyle::color(&color, active_ ? 5 : 2);
    drawContext_->setTranslation(zero);
    drawContext_->strokeRect({0.0f, 0.0f, w, h}, color, borderWidth_);
    // Three diagonal lines mark the resize corner. With border 1 and 1 unit per pixel, d is 3: in
    // a 200x100 window the first runs from (197, 94) to (194, 97), the third from (197, 88) to
    // (188, 97).
    const float d = borderWidth_ * dipPerPixelX_ + 2.0f;
    for (int i = 1; i <= 3; ++i) {
      drawContext_->drawLine({w - d, h - d - 3.0f * i}, {w - d - 3.0f * i, h - d}, color, 0.5f);
    }
  }
  drawContext_->endDraw();
  renderSystem_->endDraw();
  presentPending_ = true;
}

// Returns true when no frame was waiting, otherwise what present() returns. The flag is cleared
// either way, so a frame is handed over once.
bool Window::swapBuffers() {
  const bool nothing = presentPending_ ? renderSystem_->present() : true;
  presentPending_ = false;
  return nothing;
}

void Window::createScreenshot(std::shared_ptr<UIBitmap>& out, std::shared_ptr<UIView>& view, uint32_t flags) {
  // Emptied first, so every early return leaves the caller with a null bitmap. A null view means
  // the whole root.
  out.reset();
  std::shared_ptr<UIView> target = view ? view : std::static_pointer_cast<UIView>(rootView_);
  if (!target->isVisible() || !graphicsContext_) return;
  const UISize size = *target->getSize();
  // Scale 0 is taken as a draw context without a prepared frame, so one is prepared from the
  // view's size. Rounding up keeps the last partial pixel: 100.5 units at scale 1.5 are 150.75, so
  // 151 pixels.
  if (drawContext_->getScale() == 0.0f) {
    const uint32_t pixels[2] = {static_cast<uint32_t>(std::ceil(size.width * windowScale_)),
                                static_cast<uint32_t>(std::ceil(size.height * windowScale_))};
    drawContext_->prepareFrame(frameTime_, pixels, windowScale_);
    target->setNeedsDisplay(true);
  }
  UINativeRenderTarget* renderTarget = drawContext_->createBitmapRenderTarget(size);
  if (!renderTarget) return;
  // Fully transparent unless SF_Background asks for the view's effective background.
  UIColor clear{};
  if (flags & SF_Background) target->getEffectiveBackgroundColor(&clear, true);
  drawContext_->beginDrawToBitmapRenderTarget(renderTarget, &clear);
  if (flags & SF_SelfOnly) {
    const UIPoint zero{};
    drawContext_->setSizeAndOpacity(size, 1.0f);
    UIView::drawSelf(target.get(), &zero, &size, drawContext_);
  } else {
    const UIPoint origin = *target->getPosition();
    target->display(drawContext_, &origin);
  }
  drawContext_->endDrawToBitmapRenderTarget();
  // Without a native bitmap out stays null, but the render target is still released below.
  if (UINativeBitmap* handle = graphicsContext_->createBitmapFromRenderTarget(renderTarget)) {
    graphicsContext_->makeBitmap(out, handle);
    const float dpi[2] = {96.0f / dipPerPixelX_, 96.0f / dipPerPixelY_};
    if (out) out->updateDipSize(dpi);
  }
  drawContext_->releaseRenderTarget(renderTarget);
}

void* Window::getHandle() { return window_; }

bool Window::setFrame(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!window_) return false;
  // A placement stored on a display that is gone would open off-screen: it is moved (and
  // shrunk) into the usable bounds of the display it overlaps most, else the first.
  SDL_Rect usable{};
  // With usable bounds of 1920x1080 at (0, 0), a frame 800 wide at x 1800 moves to x 1120. When no
  // display can be read, the frame is used as given.
  if (usableBoundsFor(SDL_Rect{x, y, width, height}, &usable)) clampIntoBounds(usable, &x, &y, &width, &height);
  SDL_SetWindowPosition(window_, x, y);
  SDL_SetWindowSize(window_, width, height);
  rememberNormalFrame();
  return true;
}

// Gives the last frame remembered in the normal state, not the current one, so a caller that
// stores it while the window is minimised still gets a size worth restoring.
UIWindow::Frame Window::getFrame() { return normalFrame_; }

void Window::rememberNormalFrame() {
  // In any other view mode, or minimised, the previous frame is kept; overwriting it would lose
  // the normal placement.
  if (!window_ || viewMode_ != 0 || minimised_) return;
  SDL_GetWindowPosition(window_, &normalFrame_.x, &normalFrame_.y);
  SDL_GetWindowSize(window_, &normalFrame_.width, &normalFrame_.height);
}

UIWindow::MonitorSize Window::getMonitorSize() {
  SDL_Rect bounds;
  const int display = window_ ? SDL_GetWindowDisplayIndex(window_) : -1;
  // No window, an unknown display and a failed query all give the default size.
  if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return {};
  return {static_cast<uint32_t>(bounds.w), static_cast<uint32_t>(bounds.h)};
}

// Returns true even before the caption is built, when there is nothing to hide.
bool Window::setCaptionVisible(bool visible) {
  if (captionView_) captionView_->setHidden(!visible);
  return true;
}

UIPoint Window::clientToScreen(UIPoint point) {
  int x = 0;
  int y = 0;
  if (window_) SDL_GetWindowPosition(window_, &x, &y);
  // Cut to whole numbers before and after scaling: 10.7 becomes 10, at 0.5 units per pixel 20, and
  // with the window at x 100 the result is 120. Without a window the origin counts as (0, 0).
  const int px = static_cast<int>(static_cast<float>(static_cast<int>(point.x)) / dipPerPixelX_);
  const int py = static_cast<int>(static_cast<float>(static_cast<int>(point.y)) / dipPerPixelY_);
  return {static_cast<float>(x + px), static_cast<float>(y + py)};
}
