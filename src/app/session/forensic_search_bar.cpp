/*
 * Builds the bar's controls and passes what the user does on to the callbacks its owner sets. A
 * criterion click changes the search layer's mode, and syncCriteria then reads the mode back, so
 * the layer holds the state and the buttons only show it. A changed date goes out together with
 * the other field's date, and start and stop clicks go out as they are. The bar itself neither
 * starts a search nor switches between the start and stop buttons. UISeparator draws the arrow
 * between the date fields.
 */
#include "app/session/forensic_search_bar.h"

#include "app/help_text.h"
#include "app/timeline/ui_date_time_field.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/platform/wall_clock.h"
#include "ui/activity_indicator_view.h"
#include "ui/button.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/icon_button.h"
#include "video/view/video_view_search_state.h"

namespace app {

namespace {

constexpr uint64_t TIME_MASK = 0x7ffffffffffffull;
constexpr uint64_t TICKS_PER_SECOND = 90000;
constexpr uint32_t ICON_FONT_CLASS = 8;
constexpr uint32_t START_HELP = 197;
constexpr uint32_t STOP_HELP = 194;
constexpr EIcon START_ICON = static_cast<EIcon>(12);
constexpr EIcon STOP_ICON = static_cast<EIcon>(14);

// The number is the mode handed to the search layer and can differ from the position in the table:
// the fourth entry has number 4, and no entry has 3. The title and help are text ids.
struct Criterion {
  uint32_t title;
  int32_t number;
  EIcon icon;
  uint32_t help;
};

constexpr Criterion CRITERIA[4] = {
    {525, 0, static_cast<EIcon>(101), 524},
    {534, 1, static_cast<EIcon>(103), 533},
    {531, 2, static_cast<EIcon>(104), 530},
    {527, 4, static_cast<EIcon>(102), 526},
};

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

}  // namespace

ForensicSearchBar::ForensicSearchBar(const UIPoint& origin, const UISize& size,
                                     video::VideoViewSearchState* layer)
    : UIView(origin, size), searchLayer(layer) {
  setDebugName("forensicbar0-1#ForensicSearchBar");
  const float W = size.width;
  topRow = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{W, 56.0f});
  topRow->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed |
                              UIView::AR_BottomFixed);
  topRow->setBorder(8, LINE_GREY, 1.0f);
  addSubview(topRow);

  // The width is that of the four buttons, 4 x 80; another criterion needs a wider group as well
  // as a larger table.
  criteriaGroup = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{320.0f, 40.0f});
  criteriaGroup->setCenter({W / 2, 28.0f});
  criteriaGroup->setAutoresizingMask(UIView::AR_CenterHorizontally | UIView::AR_CenterVertically);
  topRow->addSubview(criteriaGroup);
  criteriaButtons.reserve(4);
  for (uint32_t i = 0; i < 4; ++i) {
    const Criterion& c = CRITERIA[i];
    auto button = std::make_shared<UIIconButton>(c.icon, ICON_FONT_CLASS, text(c.title),
                                                 UIPoint{80.0f * i, 0.0f}, UISize{80.0f, 40.0f},
                                                 UIIconButton::IP_Above);
    button->setBehavior(UIButton::UBB_Toggle);
    button->setTitleAlignment(2);
    button->setTitleVerticalAlignment(1);
    // The short titles fit; a cut title's vertical correction would move it out of the button
    // under a text layout that already places it at the bottom.
    button->setTitleTruncation(false);
    button->setIconOffset({0.0f, 5.0f});
    button->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_TopFixed);
    UIStyle::styleButton(button.get(), 0, 2);
    button->setTitleStyle(LIGHT_GREY, 2, 0.0f, UBS_Normal);
    button->setTitleStyle(palette(21), 2, 0.0f, UBS_Highlighted);
    button->setToolTipProvider(helpText(0, c.help));
    // Copied into the handler by value, since the handler runs after the loop's locals are gone.
    const int32_t number = c.number;
    button->onClick = [this, number](UIButton*, const UIEvent&) {
      if (searchLayer) searchLayer->setSearchMode(number);
      syncCriteria();
    };
    criteriaGroup->addSubview(button);
    criteriaButtons.push_back(button);
  }

  timeRow = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{490.0f, 34.0f});
  // With a height of 34 around y 73 the row spans 56 to 90, directly below the top row and down to
  // the bar's HEIGHT.
  timeRow->setCenter({W / 2, 73.0f});
  timeRow->setAutoresizingMask(UIView::AR_CenterHorizontally);
  addSubview(timeRow);
  uint64_t now = 0;
  sys::timeNow(&now, true);
  now &= TIME_MASK;
  const auto makeField = [&](float x, uint32_t alignment) {
    auto field = std::make_shared<UIDateTimeField>(UIPoint{x, 5.0f}, UISize{220.0f, 24.0f}, false);
    field->setTitleAlignment(alignment);
    field->setTitleVerticalAlignment(2);
    field->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_TopFixed);
    UIStyle::styleButton(field.get(), 0, 1);
    // The loop gives the states below UBS_All the same colour; the highlighted style has to come
    // after it, or the loop would replace its colour.
    for (uint32_t state = UBS_Normal; state < UBS_All; ++state) field->setTitleColor(ACCENT_BLUE, state);
    field->setTitleStyle(palette(21), 1, 0.0f, UBS_Highlighted);
    // A field keeps its own start-up time while the second it shows stays the same: a step to
    // another second first makes both fields hold exactly the bar's time.
    const uint64_t apart = now + TICKS_PER_SECOND;
    field->setTime(&apart);
    field->setTime(&now);
    timeRow->addSubview(field);
    return field;
  };
  startField = makeField(20.0f, 0);
  endField = makeField(250.0f, 1);
  // Set only after makeField has stored the start-up times, so those calls do not reach
  // onSpanChanged. The new time comes from the argument and the other end from its field; the
  // answer goes back to the field, and without a listener it is true.
  startField->timeChanged = [this](UIDateTimeField*, const uint64_t* time) {
    return onSpanChanged ? onSpanChanged(*time, *endField->time()) : true;
  };
  endField->timeChanged = [this](UIDateTimeField*, const uint64_t* time) {
    return onSpanChanged ? onSpanChanged(*startField->time(), *time) : true;
  };
  auto separator = std::make_shared<UISeparator>(UIPoint{0.0f, 0.0f}, UISize{50.0f, 34.0f});
  separator->setCenter({245.0f, 17.0f});
  timeRow->addSubview(separator);

  const uint8_t rightCentred = UIView::AR_RightFixed | UIView::AR_CenterVertically;
  startButton = std::make_shared<UIButton>(iconGlyph(START_ICON), UIPoint{W - 36.0f, 10.0f},
                                           UISize{36.0f, 36.0f}, 1);
  startButton->setTitleOffset({0.0f, -2.0f});
  UIStyle::styleButton(startButton.get(), 2, 8);
  startButton->setToolTipProvider(helpText(0, START_HELP));
  startButton->setAutoresizingMask(rightCentred);
  startButton->onClick = [this](UIButton*, const UIEvent&) {
    if (onStart) onStart();
  };
  topRow->addSubview(startButton);

  // Start and stop share the centre (W - 18, 28): 36 / 2 from W - 36 and 32 / 2 from W - 34. They
  // lie on top of each other, so whoever shows one has to hide the other.
  stopButton = std::make_shared<UIButton>(iconGlyph(STOP_ICON), UIPoint{W - 34.0f, 12.0f},
                                          UISize{32.0f, 32.0f}, 1);
  UIStyle::styleButton(stopButton.get(), 2, 8);
  stopButton->setBackgroundColor(palette(23), UBS_Normal);
  stopButton->setBackgroundColor(ALARM_RED, UBS_Highlighted);
  stopButton->setBackgroundColor(ALARM_RED, UBS_Pressed);
  stopButton->setBackgroundColor(palette(19), UBS_Disabled);
  // The bar begins idle, with the start button showing.
  stopButton->setHidden(true);
  stopButton->setToolTipProvider(helpText(0, STOP_HELP));
  stopButton->setAutoresizingMask(rightCentred);
  stopButton->onClick = [this](UIButton*, const UIEvent&) {
    if (onStop) onStop();
  };
  topRow->addSubview(stopButton);

  activity = std::make_shared<UIActivityIndicatorView>(UIPoint{W - 41.0f, 6.0f}, UISize{42.0f, 42.0f}, 1);
  activity->setAutoresizingMask(rightCentred);
  topRow->addSubview(activity);
}

ForensicSearchBar::~ForensicSearchBar() {
  // The handlers capture this as a plain pointer, and the controls are shared and may outlive the
  // bar; emptied handlers cannot call into a destroyed one.
  for (auto& button : criteriaButtons) button->onClick = {};
  startField->timeChanged = {};
  endField->timeChanged = {};
  startButton->onClick = {};
  stopButton->onClick = {};
}

void ForensicSearchBar::syncCriteria() {
  // Without a layer the mode is -1, which matches no criterion number, so all buttons go off; a
  // mode of 4 switches on only the fourth. onCriterion is called on every sync, also when the mode
  // has not changed.
  const int32_t mode = searchLayer ? searchLayer->searchKind() : -1;
  for (uint32_t i = 0; i < criteriaButtons.size(); ++i) {
    criteriaButtons[i]->setToggled(CRITERIA[i].number == mode);
  }
  if (onCriterion) onCriterion(mode);
}

void UISeparator::onDraw(UIDrawContext* ctx) {
  const float w = getSize()->width;
  const float h = getSize()->height;
  // In a 50 x 34 view the shaft runs from (5, 17) to (45, 17.5), and the head's two strokes go
  // back to (40, 12.5) and (40, 22.5).
  const UIPoint end{w - 5.0f, h / 2 + 0.5f};
  ctx->drawLine({5.0f, h / 2}, end, ForensicSearchBar::LIGHT_GREY, 1.0f);
  ctx->drawLine(end, {w - 10.0f, h / 2 + 0.5f - 5.0f}, ForensicSearchBar::LIGHT_GREY, 1.0f);
  ctx->drawLine(end, {w - 10.0f, h / 2 + 0.5f + 5.0f}, ForensicSearchBar::LIGHT_GREY, 1.0f);
}

}  // namespace app
