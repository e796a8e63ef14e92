/*
 * Lays out samples of the basic controls at fixed coordinates on one 1024 x 600 view, putting them
 * straight into states that would otherwise need a user, such as pressed, checked or half done.
 * Small helpers fetch palette colours, add captions and draw the test picture that the image views
 * share. The root keeps the controls through addSubview, while the radio group is no view and
 * lives in a static. A view manager with a graphics context must exist beforehand, because the
 * test picture is created through it without a check.
 */
#include "controls_scene.h"

#include <cstdint>
#include <vector>

#include "ui/activity_indicator_view.h"
#include "ui/button.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/ui_color.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/icon_button.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/masked_image_view.h"
#include "ui/progress_bar.h"
#include "ui/search_bar.h"
#include "ui/status_button.h"
#include "ui/switch.h"
#include "ui/toggle_button.h"
#include "ui/toggle_button_group.h"
#include "ui/text_field.h"

namespace {

// Turns the style's output parameter into a return value, so that a colour can be written inside a
// call.
UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// The root keeps the label, so callers may drop the result when they have nothing more to set.
std::shared_ptr<UILabel> label(UIView& root, UIPoint at, UISize size, const char16_t* text) {
  auto l = std::make_shared<UILabel>(at, size, text);
  root.addSubview(l);
  return l;
}

// A 40 x 20 test card: a colour ramp left to right, darker towards the bottom, a white frame.
UIBitmapHolder testCard() {
  constexpr uint32_t w = 40;
  constexpr uint32_t h = 20;
  std::vector<uint32_t> pixels(w * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Dividing by w - 1 makes the ramp reach 255 exactly in the last column. Under the frame
      // that column is hidden; the last one seen, x = 38, gets 255 * 38 / 39 = 248.
      const uint32_t r = 255 * x / (w - 1);
      // Falls from 200 in the top row to 50 in the bottom one, so the unsigned subtraction cannot
      // wrap.
      const uint32_t g = 200 - 150 * y / (h - 1);
      const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      // Packed as alpha, red, green, blue from the high byte down, with blue fixed at 0x80. At x =
      // 20, y = 10 red is 130 and green 122, which gives 0xFF827A80.
      pixels[y * w + x] = frame ? 0xFFFFFFFFu : (0xFFu << 24) | (r << 16) | (g << 8) | 0x80u;
    }
  }
  UIBitmapHolder holder;
  UIGraphicsContext* graphics = UIViewManager::instance()->getGraphicsContext();
  UINativeBitmap* native = graphics->createBitmap(w, h, w * 4, pixels.data(), 96.0f, 96.0f);
  // On failure the holder goes back empty, and the image views are built with no picture.
  if (!native) return holder;
  holder.bitmap = UIBitmap::create();
  holder.bitmap->attach(native, graphics, {static_cast<float>(w), static_cast<float>(h)});
  holder.bounds = {0, 0, static_cast<float>(w), static_cast<float>(h)};
  return holder;
}

}  // namespace

std::shared_ptr<UIView> makeControlsScene() {
  auto root = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
  root->setBackgroundColor(UIStyle::WHITE);

  // Labels: cut, wrapped, a marquee caught mid-run.
  label(*root, {20, 20}, {300, 24}, u"Labels");
  label(*root, {20, 50}, {200, 24}, u"A caption far too long to fit in its label");
  auto wrapped = label(*root, {20, 80}, {200, 60}, u"A wrapped caption that runs over three short lines");
  wrapped->setWordWrap(true);
  auto marquee = label(*root, {20, 150}, {200, 24}, u"Marquee: Camera 12 - Parking level 2, north gate");
  marquee->setScrollingEnabled(true);
  marquee->startScrolling();

  // Buttons in their four states.
  label(*root, {260, 20}, {300, 24}, u"Buttons");
  const char16_t* titles[4] = {u"Normal", u"Highlighted", u"Pressed", u"Disabled"};
  // The loop counter is used as the state value and also as the title index, so the titles must
  // keep the order of the state constants. With a step of 44 and a height of 36, 8 units stay free
  // between buttons.
  for (uint32_t s = 0; s < 4; ++s) {
    auto b = std::make_shared<UIButton>(titles[s], UIPoint{260, 50.0f + 44.0f * s}, UISize{140, 36}, 0);
    UIStyle::styleButton(b.get(), 2, 1);
    root->addSubview(b);
    if (s == UBS_Disabled) {
      // The disabled state is entered through the enabled flag, the other three directly.
      b->setEnabled(false);
    } else {
      b->setState(s);
    }
  }
  auto round = std::make_shared<UIButton>(u"7", UIPoint{420, 50}, UISize{36, 36}, 1);
  UIStyle::styleButton(round.get(), 7, 1);
  root->addSubview(round);
  const uint32_t placements[2] = {UIIconButton::IP_Left, UIIconButton::IP_Above};
  // The second button has its icon above the title and so is 46 high instead of 36. The first ends
  // at 174, the second runs from 188 to 234.
  for (int i = 0; i < 2; ++i) {
    auto icon = std::make_shared<UIIconButton>(static_cast<EIcon>(i == 0 ? 28 : 10), u"Settings",
                                               UIPoint{420, 138.0f + 50.0f * i}, UISize{140, i == 0 ? 36.0f : 46.0f},
                                               placements[i]);
    UIStyle::styleButton(icon.get(), 6, 1);
    root->addSubview(icon);
  }
  // Fills the gap between the round button, which ends at 86, and the first icon button at 138.
  auto outlined = std::make_shared<UIButton>(u"Outlined", UIPoint{420, 94}, UISize{140, 36}, 0);
  UIStyle::styleButton(outlined.get(), 6, 1);
  root->addSubview(outlined);

  // Check boxes, a radio group and a switch.
  label(*root, {20, 240}, {200, 24}, u"Toggles");
  for (int i = 0; i < 2; ++i) {
    auto box = std::make_shared<UIToggleButton>(UIPoint{20.0f + 40.0f * i, 270}, UISize{32, 32}, 0u);
    box->setChecked(i == 1, false);
    root->addSubview(box);
  }
  // Static because no view owns the group and it has to outlast this function. Being shared by all
  // calls, it is emptied first, so that options of an earlier scene do not stay in it.
  static UIToggleButtonGroup radios;
  radios.removeAll();
  const char16_t* options[3] = {u"Day", u"Week", u"Month"};
  for (int i = 0; i < 3; ++i) {
    // The explicit string selects the constructor that takes a caption, where the check boxes
    // above pass a number.
    auto option = std::make_shared<UIToggleButton>(UIPoint{20.0f + 64.0f * i, 312}, UISize{62, 30},
                                                   std::u16string(options[i]));
    UIStyle::styleToggleButton(option.get(), 1);
    // As a form's option group has them: the options not chosen in the secondary grey.
    option->setTitleColor(palette(28), UIToggleButton::TS_Normal);
    // These settings follow styleToggleButton, so that they have the last word over the style.
    option->setFontClass(2);
    option->setBorder(15, palette(1), 1.0f, UIToggleButton::TS_All, true);
    radios.addButton(option);
    root->addSubview(option);
  }
  // Selects Week, index 1, once all three options are in the group.
  radios.select(1, false);
  auto toggle = std::make_shared<UISwitch>(UIPoint{20, 352}, UISize{80, 30});
  toggle->setOn(true, false);
  root->addSubview(toggle);

  // Progress as a bar, a pie and a ring.
  label(*root, {260, 240}, {300, 24}, u"Progress");
  const uint32_t styles[3] = {UIProgressBar::PS_Bar, UIProgressBar::PS_Pie, UIProgressBar::PS_Ring};
  const UISize sizes[3] = {{140, 8}, {40, 40}, {40, 40}};
  const float xs[3] = {260, 420, 480};
  for (int i = 0; i < 3; ++i) {
    // The bar starts lower so that the three share a centre line: 286 + 8 / 2 and 270 + 40 / 2 are
    // both 290.
    auto bar = std::make_shared<UIProgressBar>(UIPoint{xs[i], i == 0 ? 286.0f : 270.0f}, sizes[i], styles[i]);
    bar->setProgress(0.65f);
    root->addSubview(bar);
  }

  // A status button and a running activity indicator.
  label(*root, {260, 330}, {300, 24}, u"Status");
  auto status = std::make_shared<UIStatusButton>(UIPoint{260, 360}, UISize{240, 140});
  status->setBackgroundColor(palette(18));
  root->addSubview(status);
  status->setStatus(u"Camera offline", UIStatusButton::SB_Retry);
  auto spinner = std::make_shared<UIActivityIndicatorView>(UIPoint{260, 520}, UISize{240, 6},
                                                           UIActivityIndicatorView::AS_Horizontal);
  root->addSubview(spinner);
  spinner->startAnimating();

  // The six content modes of an image view and a masked circle.
  label(*root, {600, 330}, {400, 24}, u"Image views: modes 0 to 5, a masked circle");
  const UIBitmapHolder card = testCard();
  for (uint32_t mode = 0; mode < 6; ++mode) {
    // The card is twice as wide as high and the views are square, which is what makes the modes
    // look different.
    auto view = std::make_shared<UIImageView>(card, UIPoint{600.0f + 56.0f * mode, 360}, UISize{50, 50});
    view->setContentMode(mode);
    view->setBorder(15, palette(19), 1.0f);
    // Without clipping, a mode that draws the picture larger than its view would spill into the
    // neighbour 6 units away.
    view->setClipsToBounds(true);
    root->addSubview(view);
  }
  auto masked = std::make_shared<UIMaskedImageView>(UIPoint{600, 420}, UISize{60, 60});
  masked->setImage(card);
  masked->setContentMode(UIImageView::CM_AspectFill);
  UIPoint circle[32];
  // makeCirclePoints fills the array and its result is passed on as the second argument. A radius
  // of 29 around 30 leaves 1 unit free on each side of the 60-unit view.
  masked->setMaskPolygon(circle, makeCirclePoints({30, 30}, 29, circle, 32));
  masked->setBorder(15, palette(1), 1.0f);
  root->addSubview(masked);

  // Text entry: a focused field with a selection, a password field, a search bar.
  label(*root, {600, 20}, {300, 24}, u"Text fields");
  auto password = std::make_shared<UITextField>(UIPoint{600, 100}, UISize{300, 32}, UITextField::M_Password,
                                                UITextField::B_ShowPassword, UIRect{});
  password->setText(u"secret", false);
  root->addSubview(password);
  auto search = std::make_shared<UISearchBar>(UIPoint{600, 150}, UISize{300, 32});
  root->addSubview(search);
  auto field = std::make_shared<UITextField>(UIPoint{600, 50}, UISize{300, 32}, UITextField::M_Plain,
                                             UITextField::B_Clear, UIRect{});
  field->setPlaceholder(u"Name");
  field->setText(u"Front door camera", false);
  root->addSubview(field);
  // The field asks for the focus after it has joined the root and has its text.
  field->becomeFirstResponder();
  // Counting from 0, offset 6 is the first letter of "door" and offset 10 the blank behind it.
  field->setSelection(6, 10);

  auto note = label(*root, {600, 200}, {400, 24}, u"Type, select, copy and paste in the window.");
  note->setTextColor(palette(38));
  return root;
}
