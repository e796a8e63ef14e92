// ui-gallery --scene NAME [--png FILE]: draws a scene at 1024 x 600, headless into a PNG through
// Cairo and Pango, or in a window where it can be used.

#include <SDL.h>
#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/rendering/ui_text_context_impl.h"
#include "app_dialogs_scene.h"
#include "config_pane_scene.h"
#include "controls_scene.h"
#include "device_tree_scene.h"
#include "dialogs_scene.h"
#include "forensic_scene.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "gallery_view_manager.h"
#include "grid_layouts_scene.h"
#include "help_scene.h"
#include "lists_scene.h"
#include "map_pane_scene.h"
#include "map_scene.h"
#include "site_map_scene.h"
#include "user_settings_scene.h"
#include "modals_scene.h"
#include "pane_scene.h"
#include "popovers_scene.h"
#include "sharing_export_scene.h"
#include "sharing_scene.h"
#include "site_dialogs_scene.h"
#include "sites_scene.h"
#include "status_cover_scene.h"
#include "timeline_scene.h"
#include "workspace_scene.h"
#include "workspace_view_scene.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/clipboard/clipboard.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/view/ui_view.h"
#include "ui/toolkit_shutdown.h"

namespace {

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 600;

// Draws one complete frame. Layout comes first so that drawing uses final positions; the surface
// caches are refreshed after the target is opened but before the display pass that may use them.
// The draw context ends before the render system, the reverse of how they began. frameTime is in
// seconds.
void drawFrame(UIView* root, UIDrawContextImpl* draw, RenderSystem& render, float frameTime) {
  // Read anew for each frame, so a resize between frames is picked up.
  const uint32_t pixels[2] = {render.getPixelWidth(), render.getPixelHeight()};
  root->updateLayout(false);
  draw->prepareFrame(frameTime, pixels, 1.0f);
  render.beginDraw({1.0f, 1.0f, 1.0f, 1.0f});
  root->updateSurfaceCaches(draw);
  draw->beginDisplay(UIRect::none());
  const UIPoint zero{};
  root->display(draw, &zero);
  draw->endDraw();
  render.endDraw();
}

// Maps just the keys listed; any other gives UIK_None, which runWindow drops. Letters appear here
// for key commands, while typed text arrives separately through SDL_TEXTINPUT.
uint32_t keyCode(SDL_Keycode key) {
  switch (key) {
    case SDLK_BACKSPACE: return UIK_Backspace;
    case SDLK_SPACE: return UIK_Space;
    case SDLK_LEFT: return UIK_Left;
    case SDLK_RIGHT: return UIK_Right;
    case SDLK_DELETE: return UIK_Delete;
    case SDLK_HOME: return UIK_Home;
    case SDLK_END: return UIK_End;
    case SDLK_RETURN: return UIK_Enter;
    case SDLK_TAB: return UIK_Tab;
    case SDLK_ESCAPE: return UIK_Escape;
    case SDLK_a: return UIK_A;
    case SDLK_v: return UIK_V;
    case SDLK_x: return UIK_X;
    case SDLK_c: return UIK_C;
    case SDLK_F1: return UIK_F1;
    default: return UIK_None;
  }
}

// Reads the modifier state at the time of the call, not one stored in an event. Left and right
// keys count alike, as the KMOD masks cover both.
uint32_t modifiers() {
  const SDL_Keymod m = SDL_GetModState();
  uint32_t flags = 0;
  if (m & KMOD_ALT) flags |= UIInputEvent::M_Alt;
  if (m & KMOD_SHIFT) flags |= UIInputEvent::M_Shift;
  if (m & KMOD_CTRL) flags |= UIInputEvent::M_Ctrl;
  return flags;
}

// The deepest view under the window point that takes pointer events.
UIView* hitView(UIView* view, const UIPoint& p) {
  // A hidden view, or one that misses the point, rules out its whole subtree, so a child reaching
  // beyond its parent can't be hit there.
  if (!view->isVisible() || !view->containsWindowPoint(p)) return nullptr;
  const auto& subviews = view->getSubviews();
  // Goes from the last subview to the first, so where siblings overlap the later one wins.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    if (UIView* hit = hitView(it->view.get(), p)) return hit;
  }
  // Switching interaction off excludes just this view: its subviews were already tried above and
  // can still be hit.
  return view->isUserInteractionEnabled() ? view : nullptr;
}

// Builds a single-touch mouse record with fixed id 1, so down, drag and up read as one touch. It
// sets no button; the caller adds that where it matters.
UIInputEvent pointerEvent(uint32_t type, int x, int y, uint16_t clicks) {
  UIInputEvent e;
  e.type = type;
  e.pointer.touchCount = 1;
  e.pointer.deviceKind = UIInputEvent::DK_Mouse;
  e.pointer.modifiers = modifiers();
  UITouchPoint& t = e.pointer.touches[0];
  t.id = 1;
  t.counter = 1;
  t.x = static_cast<int16_t>(x);
  t.y = static_cast<int16_t>(y);
  t.tapCount = clicks;
  // The views' dispatch reads the type of the single-pointer form from the phase.
  t.phase = type == UET_PointerDown ? TP_Began : type == UET_PointerUp ? TP_Ended : TP_Moved;
  t.time = sys::performanceCounter();
  // There is no record of the last event's time, so a step of 16 ms, about one frame at 60 Hz,
  // stands in for it.
  t.previousTime = t.time - sys::msToCounter(16);
  return e;
}

// throughTree: pointer records go through the views' own dispatch, gesture recognizers included,
// and the right button presses too (as the secondary button).
int runWindow(UIView* root, UIDrawContextImpl* draw, RenderSystem& render, GalleryViewManager& manager,
              bool throughTree) {
  SDL_Window* window = SDL_CreateWindow("ui-gallery", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight, 0);
  if (!window) {
    std::fprintf(stderr, "ui-gallery: no window: %s\n", SDL_GetError());
    return 1;
  }
  render.init(window);
  render.resize(kWidth, kHeight, 96.0f, 96.0f);
  Clipboard::setOwnerWindow(window);
  SDL_StartTextInput();
  // Holds a strong reference from press to release, so drags keep going to the same view even when
  // the pointer leaves it, and the view stays alive if it is removed from the tree meanwhile.
  std::shared_ptr<UIView> pressed;
  uint32_t last = SDL_GetTicks();
  for (bool running = true; running;) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      // Fetched for each event, because a press handled earlier in the same batch may have moved
      // the focus.
      UIView* focus = manager.getFirstResponder();
      if (ev.type == SDL_QUIT) running = false;
      if (throughTree && ev.type == SDL_MOUSEBUTTONDOWN &&
          (ev.button.button == SDL_BUTTON_LEFT || ev.button.button == SDL_BUTTON_RIGHT)) {
        UIInputEvent e = pointerEvent(UET_PointerDown, ev.button.x, ev.button.y, ev.button.clicks);
        e.pointer.buttons = ev.button.button == SDL_BUTTON_RIGHT ? UIInputEvent::B_Right : UIInputEvent::B_Left;
        UIEvent event(e);
        // Only a press that some view handled starts a capture and moves the focus; otherwise
        // later motion is ignored.
        if (root->dispatchEvent(event, true) != UIView::DR_NotHandled && event.handlingView) {
          pressed = event.handlingView;
          pressed->becomeFirstResponder();
        }
      } else if (throughTree && (ev.type == SDL_MOUSEMOTION || ev.type == SDL_MOUSEBUTTONUP) && pressed) {
        const bool up = ev.type == SDL_MOUSEBUTTONUP;
        const UIInputEvent e = up ? pointerEvent(UET_PointerUp, ev.button.x, ev.button.y, 1)
                                  : pointerEvent(UET_PointerDrag, ev.motion.x, ev.motion.y, 1);
        UIEvent event(e);
        // The local reference keeps the view alive through the dispatch. The capture is dropped
        // beforehand, so it is already over while the release is being handled.
        std::shared_ptr<UIView> target = pressed;
        if (up) pressed.reset();
        target->dispatchEvent(event, false);
      } else if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.button == SDL_BUTTON_LEFT) {
        const UIInputEvent e = pointerEvent(UET_PointerDown, ev.button.x, ev.button.y, ev.button.clicks);
        UIView* hit = hitView(root, {static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)});
        // Offers the press to the deepest hit view, then to each parent in turn, until one accepts
        // it. That view, not the one first hit, gets the drags, the release and the focus.
        for (UIView* v = hit; v; v = v->getParentView()) {
          if (v->onPointerDown(&e)) {
            pressed = v->shared_from_this();
            pressed->becomeFirstResponder();
            break;
          }
        }
      } else if (ev.type == SDL_MOUSEMOTION && pressed) {
        const UIInputEvent e = pointerEvent(UET_PointerDrag, ev.motion.x, ev.motion.y, 1);
        pressed->onPointerDrag(&e);
      } else if (ev.type == SDL_MOUSEBUTTONUP && pressed) {
        const UIInputEvent e = pointerEvent(UET_PointerUp, ev.button.x, ev.button.y, 1);
        pressed->onPointerUp(&e);
        pressed.reset();
      } else if (ev.type == SDL_MOUSEWHEEL) {
        int x = 0, y = 0;
        // Supplies the pointer position for the hit test below.
        SDL_GetMouseState(&x, &y);
        UIInputEvent e;
        e.type = UET_Wheel;
        e.wheel.source = 0;
        e.wheel.x = x;
        e.wheel.y = y;
        // An upward turn counts as one third however far the wheel moved in that event.
        e.wheel.verticalDelta = ev.wheel.y > 0 ? 1.0f / 3.0f : -1.0f / 3.0f;
        e.wheel.horizontalDelta = 0.0f;
        e.wheel.modifiers = modifiers();
        // Bubbles like a press, so a scrolling container gets the wheel when the child under the
        // pointer doesn't use it.
        for (UIView* v = hitView(root, {static_cast<float>(x), static_cast<float>(y)}); v; v = v->getParentView()) {
          if (v->onEvent(&e)) break;
        }
      } else if (ev.type == SDL_TEXTINPUT && focus) {
        // UTF-8 to UTF-16 units, one character event each.
        const unsigned char* s = reinterpret_cast<const unsigned char*>(ev.text.text);
        while (*s) {
          uint32_t cp = *s++;
          // The lead byte tells how many bytes follow, and the mask removes its length bits. For
          // E2 82 AC two follow: E2 leaves 2, adding 82 gives 0x82, and adding AC gives 0x20AC,
          // the euro sign.
          int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
          if (extra) cp &= (0x3F >> extra);
          // Stops at the first byte that isn't a continuation byte, so a cut-off sequence can't
          // run past the terminating zero.
          for (; extra > 0 && (*s & 0xC0) == 0x80; --extra) cp = (cp << 6) | (*s++ & 0x3F);
          // Code points from 0x10000 up are split into a surrogate pair: 0x1F600 less 0x10000 is
          // 0xF600, giving 0xD83D and 0xDE00. For smaller ones the second unit is meaningless, and
          // the loop below sends only the first.
          const uint16_t units[2] = {static_cast<uint16_t>(cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp),
                                     static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
          for (int i = 0; i < (cp >= 0x10000 ? 2 : 1); ++i) {
            UIInputEvent e;
            e.type = UET_Character;
            e.character.unit = units[i];
            focus->onCharacter(&e);
          }
        }
      } else if (ev.type == SDL_KEYDOWN && focus) {
        UIInputEvent e;
        e.type = UET_KeyDown;
        e.key.keyCode = keyCode(ev.key.keysym.sym);
        e.key.modifiers = modifiers();
        if (e.key.keyCode != UIK_None) focus->onKeyDown(&e);
      }
    }
    // Unsigned subtraction keeps the elapsed time right even when the 32-bit millisecond counter
    // wraps. The run loop takes milliseconds, the animations and the frame take seconds; both are
    // stepped before drawing, so the frame shows their results.
    const uint32_t now = SDL_GetTicks();
    manager.getRunLoop()->tick(now - last, now);
    UIAnimation::manager()->advance(static_cast<float>(now - last) / 1000.0f);
    drawFrame(root, draw, render, static_cast<float>(now - last) / 1000.0f);
    last = now;
    render.present();
  }
  SDL_StopTextInput();
  // The clipboard lets go of the window before it is destroyed.
  Clipboard::setOwnerWindow(nullptr);
  SDL_DestroyWindow(window);
  return 0;
}

}  // namespace

// Picks a scene, sets up text, task queue and rendering, then either writes a PNG or runs the
// window loop. Returns 2 for a missing or unknown scene name and 1 when SDL, the fonts, the window
// or the PNG file fails. Teardown runs against the order of creation, because the scene uses the
// contexts and the main queue.
int main(int argc, char** argv) {
  std::string scene;
  std::string png;
  std::string data = VIRESKA_BINARY_DIR "/data";
  // Options are read in pairs of name and value. A last name without a value is ignored, an
  // unknown name is skipped along with its value, and a repeated option takes the later value.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--scene") == 0) scene = argv[i + 1];
    if (std::strcmp(argv[i], "--png") == 0) png = argv[i + 1];
    if (std::strcmp(argv[i], "--data") == 0) data = argv[i + 1];
  }
  std::shared_ptr<UIView> (*makeScene)() = nullptr;
  if (scene == "controls") makeScene = makeControlsScene;
  if (scene == "lists") makeScene = makeListsScene;
  if (scene == "popovers") makeScene = makePopoversScene;
  if (scene == "help") makeScene = makeHelpScene;
  if (scene == "workspace") makeScene = makeWorkspaceScene;
  if (scene == "workspace-view") makeScene = makeWorkspaceViewScene;
  if (scene == "map") makeScene = makeMapScene;
  if (scene == "site-map") makeScene = makeSiteMapScene;
  if (scene == "map-pane") makeScene = makeMapPaneScene;
  if (scene == "grid-layouts") makeScene = makeGridLayoutsScene;
  if (scene == "device-tree") makeScene = makeDeviceTreeScene;
  if (scene == "forensic") makeScene = makeForensicScene;
  if (scene == "status-cover") makeScene = makeStatusCoverScene;
  if (scene == "pane") makeScene = makePaneScene;
  if (scene == "timeline") makeScene = makeTimelineScene;
  // These builders take the view manager as an argument, so they don't fit the function pointer
  // above. A new one needs its name here and in the selection further down; without the latter it
  // would end up as the dialogs scene.
  const bool withManager = scene == "dialogs" || scene == "app-dialogs" || scene == "sites" ||
                           scene == "sites-map" || scene == "user-settings" || scene == "config-pane" ||
                           scene == "sharing" || scene == "sharing-export" || scene == "site-dialogs";
  if (!makeScene && !withManager && scene != "modals") {
    std::fprintf(stderr, "usage: ui-gallery --scene controls|lists|dialogs|workspace|workspace-view|popovers|help|map|site-map|map-pane|grid-layouts|pane|device-tree|forensic|modals|app-dialogs|sites|sites-map|user-settings|status-cover|timeline|config-pane|sharing|sharing-export|site-dialogs [--png FILE] [--data FOLDER]\n");
    return 2;
  }
  // Video is started only for a window, so writing a PNG needs no display. SDL_Quit at the end
  // follows the same condition.
  if (png.empty() && SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "ui-gallery: %s\n", SDL_GetError());
    return 1;
  }
  UITextContextImpl* text = UITextContextImpl::createWithDataFolder(utils::defaultHeap(), data.c_str(), nullptr);
  if (!text) {
    std::fprintf(stderr, "ui-gallery: no fonts in %s\n", data.c_str());
    return 1;
  }
  int result = 0;
  // The program's main task queue: image caches hand their pictures over through it.
  sys::TaskQueueManaged* tasks = sys::createTaskQueueManaged(utils::defaultHeap(), 1 << 20, 128, nullptr);
  // Set before any scene exists and cleared only after the last one is gone.
  sys::setMainTaskQueue(tasks);
  {
    // The inner block makes the render system and graphics context go away before the task queue
    // and text context, which are destroyed below it.
    RenderSystem render;
    render.resize(kWidth, kHeight, 96.0f, 96.0f);
    std::shared_ptr<UIGraphicsContextImpl> graphics = UIGraphicsContextImpl::create(&render, text);
    UIDrawContextImpl* draw = UIDrawContextImpl::create(utils::defaultHeap(), text);
    draw->attachTarget(render, graphics.get());
    if (scene == "modals") {
      result = runModalsScene(render, draw, graphics.get(), png);
    } else {
      // Created before the scene, as builders take it as an argument or need it while they build.
      // Being declared first, it also outlives the local root reference.
      GalleryViewManager manager(graphics.get());
      std::shared_ptr<UIView> root = makeScene                  ? makeScene()
                                     : scene == "app-dialogs" ? makeAppDialogsScene(manager)
                                     : scene == "sites"       ? makeSitesScene(manager)
                                     : scene == "sites-map"   ? makeSitesMapScene(manager)
                                     : scene == "user-settings" ? makeUserSettingsScene(manager)
                                     : scene == "config-pane" ? makeConfigPaneScene(manager)
                                     : scene == "sharing"     ? makeSharingScene(manager)
                                     : scene == "sharing-export" ? makeSharingExportScene(manager)
                                     : scene == "site-dialogs" ? makeSiteDialogsScene(manager)
                                                              : makeDialogsScene(manager);
      manager.setRootView(root);
      // A scene taller or wider than the default is drawn at its own size.
      const UISize sceneSize = *root->getSize();
      // One larger side is enough, and then both sides come from the scene: 1200 x 500 would be
      // drawn 500 high, not 600. The draw context is attached again because the target has
      // changed.
      if (sceneSize.width > kWidth || sceneSize.height > kHeight) {
        render.resize(static_cast<uint32_t>(sceneSize.width), static_cast<uint32_t>(sceneSize.height), 96.0f, 96.0f);
        draw->attachTarget(render, graphics.get());
      }
      if (!png.empty()) {
        // Two frames a second apart: the marquee and the activity dots are caught mid-run.
        drawFrame(root.get(), draw, render, 0.0f);
        // Moves the run loop and the animations on by the same second, without waiting for it to
        // pass.
        manager.getRunLoop()->tick(1000, 1000);
        UIAnimation::manager()->advance(1.0f);
        drawFrame(root.get(), draw, render, 1.0f);
        // The timeline makes at most two text layouts a frame: its labels need a few more frames.
        for (int i = 0; scene == "timeline" && i < 12 && root->needsDisplay(true); ++i)
          drawFrame(root.get(), draw, render, 0.016f);
        if (cairo_surface_write_to_png(render.getSurface(), png.c_str()) != CAIRO_STATUS_SUCCESS) {
          std::fprintf(stderr, "ui-gallery: cannot write %s\n", png.c_str());
          result = 1;
        }
      } else {
        result = runWindow(root.get(), draw, render, manager, scene == "timeline");
      }
      // The views go and the toolkit shuts down while the manager, graphics and draw context still
      // exist, so cleanup can use them.
      root->removeAllSubviews(true);
      ui::shutdownToolkit();
    }
    // A plain pointer with no owner, so it must be destroyed by hand, here while its render target
    // is still alive.
    UIDrawContextImpl::destroy(draw);
  }
  // Cleared first, so the global pointer never refers to a destroyed queue.
  sys::setMainTaskQueue(nullptr);
  sys::destroyTaskQueueManaged(tasks);
  UITextContextImpl::destroy(text);
  if (png.empty()) SDL_Quit();
  return result;
}
