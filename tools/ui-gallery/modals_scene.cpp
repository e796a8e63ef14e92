/*
 * Stages a dimmed modal, a drag in flight and a popup on a focused field under a view manager,
 * then writes the picture or runs it in a window. Scene owns the root view, the run loop and the
 * manager, and draws through the render system and draw context it is given. Staged drag moves and
 * live input take one path, from an input record through send() to the manager's dispatch, and
 * frame() draws for both outputs. stage() comes before either output, and the destructor releases
 * the manager last.
 */
#include "modals_scene.h"

#include <SDL.h>
#include <cairo.h>

#include <cstdio>
#include <memory>

#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "gallery_window.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/controller/ui_view_controller.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_first_responder_popup_view.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"
#include "ui/text_field.h"
#include "ui/toolkit_shutdown.h"

namespace {

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 600;
// Seconds per simulated frame; advance() moves the animations by this step, independent of the
// real clock.
constexpr float kFrame = 0.016f;

// Geometry of the scene, in one place.
constexpr UIRect kSwatch{40, 80, 280, 200};     // content in a known colour, dimmed by the modal
// stage() starts its drag at (100, 440), inside this tile, and ends it at (840, 460), inside
// kTarget. Moving either rectangle means adjusting those points.
constexpr UIRect kSource{60, 400, 180, 480};    // the dragged tile
constexpr UIRect kTarget{760, 380, 980, 540};   // the drop target
// 420 x 240 and centred across the width: (302 + 722) / 2 = 512. It begins to the right of
// kSwatch, which ends at 280, so the dimmed swatch stays uncovered.
constexpr UIRect kPanel{302, 160, 722, 400};    // the modal's view
// Relative to the panel: with kPanel at (302, 160) the field covers (342, 270) to (682, 302) in
// the scene.
constexpr UIRect kField{40, 110, 380, 142};     // the focused field, in the panel
constexpr UIColor kSwatchColor{0.8f, 0.4f, 0.2f, 1.0f};
constexpr UIColor kSourceColor{0.2f, 0.6f, 0.3f, 1.0f};
constexpr UIColor kTargetColor{0.9f, 0.9f, 0.95f, 1.0f};
constexpr UIColor kTargetOverColor{0.75f, 0.85f, 1.0f, 1.0f};

std::shared_ptr<UIView> box(const UIRect& r, const UIColor& colour) {
  auto view = std::make_shared<UIView>(UIPoint{r.left, r.top}, r.size());
  view->setBackgroundColor(colour);
  return view;
}

std::shared_ptr<UILabel> label(UIView& parent, UIPoint at, UISize size, const char16_t* text) {
  auto l = std::make_shared<UILabel>(at, size, text);
  parent.addSubview(l);
  return l;
}

// A drop target that lights up while a drag is over it.
class DropTarget : public UIView {
 public:
  DropTarget() : UIView({kTarget.left, kTarget.top}, kTarget.size()) {
    setBackgroundColor(kTargetColor);
    setBorder(15, {0.4f, 0.4f, 0.5f, 1.0f}, 1.0f);
    setDropHandler([](UIDragAndDropData*) { return true; });
  }
  // The base class decides whether the drag is over the target, and its answer is returned
  // unchanged, so the highlight has no influence on the drop. Phases other than Enter and Over
  // restore the plain colour, which also clears the highlight when the drag leaves or ends.
  bool onDragAndDrop(const UIInputEvent* form) override {
    const bool over = UIView::onDragAndDrop(form);
    const uint32_t phase = form->dragAndDrop.phase;
    const bool lit = over && (phase == DDP_Enter || phase == DDP_Over);
    setBackgroundColor(lit ? kTargetOverColor : kTargetColor);
    return over;
  }
};

// The callout's content: a hint above the focused field, centred on it.
class FieldHint : public IFirstResponderPopupView {
 public:
  // The label is inset by 6 on both sides: 6 + 128 + 6 = 140. The height of 22 is tied to the
  // anchor below: from -24 the popup reaches down to -24 + 22 = -2, so a taller popup needs a
  // higher anchor to stay clear of the field.
  FieldHint() : IFirstResponderPopupView({}, {140, 22}) {
    auto text = std::make_shared<UILabel>(UIPoint{6, 0}, UISize{128, 22}, u"Paste  |  Select all");
    addSubview(text);
  }
  // The popup spans 7 units above the anchor to its height below, so this puts its arrow just
  // above the field.
  UIPoint getPopupAnchor() override { return {kField.width() / 2.0f, -24.0f}; }
};

// The modal: a white panel with a title and a text field.
class PanelController : public UIViewController {
 public:
  void loadView(std::shared_ptr<UIView>* out) override {
    auto panel = box(kPanel, {1, 1, 1, 1});
    panel->setBorder(15, {0.3f, 0.3f, 0.35f, 1.0f}, 1.0f);
    label(*panel, {40, 20}, {340, 24}, u"A dimmed modal over the content");
    label(*panel, {40, 50}, {340, 24}, u"Its field has the focus and a callout.");
    field = std::make_shared<UITextField>(UIPoint{kField.left, kField.top}, kField.size(), UITextField::M_Plain, 0,
                                          UIRect{});
    field->setText(u"Entrance camera", false);
    field->resetNextFirstResponder();
    panel->addSubview(field);
    *out = panel;
  }
  // Null until loadView() has run. stage() reads it after presenting the modal, to focus the field
  // and make it the popup's owner.
  std::shared_ptr<UITextField> field;
};

// Builds a record for a mouse with one touch. The id and counter are the same in each record, so a
// press, its moves and its release describe one touch. Coordinates lose their fraction in the cast
// to int16_t.
UIInputEvent pointer(uint32_t type, uint32_t phase, float x, float y) {
  UIInputEvent e;
  e.type = type;
  e.pointer.touchCount = 1;
  e.pointer.deviceKind = UIInputEvent::DK_Mouse;
  e.pointer.touches[0].id = 1;
  e.pointer.touches[0].counter = 1;
  e.pointer.touches[0].phase = phase;
  e.pointer.touches[0].x = static_cast<int16_t>(x);
  e.pointer.touches[0].y = static_cast<int16_t>(y);
  return e;
}

class Scene {
 public:
  Scene(RenderSystem& render, UIDrawContextImpl* draw, UIGraphicsContext* graphics)
      : render_(render), draw_(draw), window_(draw, graphics) {
    // root_, runLoop_ and window_ are members that already exist here, since member initializers
    // run before the constructor body; the manager is handed all three.
    manager_ = std::make_unique<UIViewManager>(root_);
    manager_->initialize(graphics, &runLoop_, &window_);
    std::shared_ptr<UIView> content = manager_->getContentLayer();
    UIColor back;
    content->setBackgroundColor(*UIStyle::color(&back, 3));
    label(*content, {40, 30}, {600, 24}, u"Modals, drag and drop, the first-responder popup");
    content->addSubview(box(kSwatch, kSwatchColor));
    source_ = box(kSource, kSourceColor);
    content->addSubview(source_);
    content->addSubview(std::make_shared<DropTarget>());
    label(*content, {kTarget.left + 10, kTarget.top + 10}, {200, 24}, u"Drop target");
  }
  // The animations stop first, so that none runs on views being removed. The drag that stage()
  // leaves open and the modal are then ended through the manager, which therefore has to outlive
  // them, and the tree is emptied before the toolkit shuts down.
  ~Scene() {
    UIAnimation::manager()->cancelAll();
    manager_->endDragAndDrop(false);
    manager_->dismissAllModals();
    root_->removeAllSubviews(true);
    ui::shutdownToolkit();
    manager_.reset();
  }

  // The state the picture shows: the modal after its fade, the drag over the target, the focus.
  void stage() {
    // Lays out and draws the content once with no time passing, before the modal goes over it.
    frame(0.0f);
    auto controller = std::make_shared<PanelController>();
    std::shared_ptr<UIViewController> presented = controller;
    manager_->presentModal(presented, nullptr, MM_Dimmed, nullptr);
    // Runs past the 0.3 s fade: steps of 0.016 s are taken while the time is below 0.35, which
    // makes 22 frames or 0.352 s.
    advance(0.35f);
    auto data = std::make_shared<UIDragAndDropData>();
    data->sourceView = source_;
    const UIInputEvent down = pointer(UET_PointerDown, TP_Began, 100, 440);
    manager_->beginDragAndDrop(data, &down);
    // Ten moves from the tile to the target. Step 9 lands near (766, 458), the first point inside
    // kTarget, whose left edge is 760, and step 10 moves on within it. No release follows, so the
    // drag is still in flight when the picture is taken.
    for (int step = 1; step <= 10; ++step) {
      const float t = static_cast<float>(step) / 10.0f;
      send(pointer(UET_PointerDrag, TP_Moved, 100 + t * 740, 440 + t * 20));
    }
    std::shared_ptr<IFirstResponderPopupView> hint = std::make_shared<FieldHint>();
    std::shared_ptr<UIView> owner = controller->field;
    // The popup gets the field as its owner before the field takes the focus; the frames after
    // that let both settle.
    manager_->showFirstResponderPopup(hint, owner);
    controller->field->becomeFirstResponder();
    advance(0.35f);
  }

  // Draws a fresh frame first, so that the file shows the current state of the tree. A surface
  // that cairo can't write gives false.
  bool writePng(const std::string& path) {
    frame(kFrame);
    return cairo_surface_write_to_png(render_.getSurface(), path.c_str()) == CAIRO_STATUS_SUCCESS;
  }

  int runWindow() {
    SDL_Window* window = SDL_CreateWindow("ui-gallery", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                          kHeight, 0);
    if (!window) {
      std::fprintf(stderr, "ui-gallery: no window: %s\n", SDL_GetError());
      return 1;
    }
    render_.init(window);
    render_.resize(kWidth, kHeight, 96.0f, 96.0f);
    uint32_t last = SDL_GetTicks();
    for (bool running = true; running;) {
      SDL_Event ev;
      // Drains the whole queue before drawing, so one frame reflects all the input that has
      // arrived. A quit event still lets the current pass finish.
      while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) running = false;
        if (ev.type == SDL_MOUSEBUTTONDOWN && ev.button.button == SDL_BUTTON_LEFT) {
          send(pointer(UET_PointerDown, TP_Began, ev.button.x, ev.button.y));
        } else if (ev.type == SDL_MOUSEBUTTONUP && ev.button.button == SDL_BUTTON_LEFT) {
          send(pointer(UET_PointerUp, TP_Ended, ev.button.x, ev.button.y));
        } else if (ev.type == SDL_MOUSEMOTION) {
          // SDL reports moves with and without a button alike; the held left button is what makes
          // a move a drag instead of a hover.
          const bool pressed = (ev.motion.state & SDL_BUTTON_LMASK) != 0;
          send(pressed ? pointer(UET_PointerDrag, TP_Moved, ev.motion.x, ev.motion.y)
                       : pointer(UET_PointerHover, TP_Hover, ev.motion.x, ev.motion.y));
        } else if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_ESCAPE) {
          UIInputEvent key;
          key.type = UET_KeyDown;
          key.key.keyCode = UIK_Escape;
          send(key);
        }
      }
      // Unsigned subtraction keeps the elapsed time right even when the tick counter wraps.
      // Animations take seconds and the run loop milliseconds, so 16 ticks become 0.016 for the
      // former and stay 16 for the latter.
      const uint32_t now = SDL_GetTicks();
      const float seconds = static_cast<float>(now - last) / 1000.0f;
      UIAnimation::manager()->advance(seconds);
      runLoop_.tick(now - last, now);
      frame(seconds);
      render_.present();
      last = now;
    }
    SDL_DestroyWindow(window);
    return 0;
  }

 private:
  // Layout is brought up to date before the dispatch, so that the event meets views at their
  // current places.
  void send(UIInputEvent record) {
    root_->updateLayout(false);
    UIEvent event(record);
    manager_->dispatchEvent(event);
  }
  void advance(float seconds) {
    for (float t = 0.0f; t < seconds; t += kFrame) {
      UIAnimation::manager()->advance(kFrame);
      frame(kFrame);
    }
  }
  // Layout precedes drawing, and the surface caches are refreshed before display() walks the tree.
  // The begin and end calls nest: the render system's pair encloses that of the draw context.
  void frame(float frameTime) {
    const uint32_t pixels[2] = {render_.getPixelWidth(), render_.getPixelHeight()};
    root_->updateLayout(false);
    draw_->prepareFrame(frameTime, pixels, 1.0f);
    UIColor clear;
    render_.beginDraw(*UIStyle::color(&clear, 3));
    root_->updateSurfaceCaches(draw_);
    draw_->beginDisplay(UIRect::none());
    const UIPoint zero{};
    root_->display(draw_, &zero);
    draw_->endDraw();
    render_.endDraw();
  }

  RenderSystem& render_;
  UIDrawContextImpl* draw_;
  GalleryWindow window_;
  UIRunLoop runLoop_;
  std::shared_ptr<UIView> root_ = std::make_shared<UIView>(UIPoint{}, UISize{kWidth, kHeight});
  std::unique_ptr<UIViewManager> manager_;
  std::shared_ptr<UIView> source_;
};

}  // namespace

// Both outputs start from the same staged state. An empty path selects the window, whose own exit
// code is passed on; a picture that can't be written gives 1.
int runModalsScene(RenderSystem& render, UIDrawContextImpl* draw, UIGraphicsContext* graphics,
                   const std::string& png) {
  Scene scene(render, draw, graphics);
  scene.stage();
  if (png.empty()) return scene.runWindow();
  if (scene.writePng(png)) return 0;
  std::fprintf(stderr, "ui-gallery: cannot write %s\n", png.c_str());
  return 1;
}
