/*
 * Checks the image settings popover, the view settings list and the preset icon without a camera
 * or a stream. Both fixtures swap the widgets' callbacks for ones that record each report, and
 * make a choice by calling a list's selectionChangedCallback_ with one of its items. The tests
 * then compare the recorded reports with what the widgets show: items, selection, visibility and
 * slider value. In the view settings fixture the mount callback also writes to the lens state the
 * list was given, so a picked mount changes which modes the list offers. Modals are dismissed
 * before the fixtures' members go.
 */
#include "app/video/ui_video_control_image_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/video/ui_dewarp_preset_icon_view.h"
#include "app/video/ui_video_control_view_settings.h"
#include "kit/recording_draw_context.h"
#include "ui/activity_indicator_view.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/dropdown_list.h"
#include "ui/label.h"
#include "ui/popovercontroller.h"
#include "ui/slider.h"
#include "ui/toggle_button.h"
#include "video/view/dewarp_lens_state.h"
#include "video/view/preset_layout.h"
#include "video/view/view_layout.h"
#include "video_pane_kit.h"

namespace {

using app::UIVideoControlImageSettings;
using app::UIVideoControlViewSettings;

// Rows come in two kinds, plain labels and preset icons with a label inside, so each row is tried
// as both. A row that is neither adds nothing: the view list has 8 rows but gives 7 texts, because
// its last row is the nested mount list.
std::vector<std::u16string> itemTexts(const UIDropDownList& list, bool visibleOnly = false) {
  std::vector<std::u16string> out;
  for (uint32_t i = 0; i < list.getItemCount(); ++i) {
    UIView* item = list.getItem(i);
    if (visibleOnly && item->isHidden()) continue;
    if (auto* label = dynamic_cast<UILabel*>(item)) out.push_back(label->getText());
    if (auto* icon = dynamic_cast<app::UIDewarpPresetIconView*>(item)) out.push_back(icon->label()->getText());
  }
  return out;
}

// A dash stands for no selection, and also for a selected row that is not a label. The cast of a
// null item gives null, so both cases end in the same test.
std::u16string selectedText(const UIDropDownList& list) {
  auto item = list.getSelectedItem();
  auto* label = dynamic_cast<UILabel*>(item.get());
  return label ? label->getText() : u"-";
}

// A copy of the mode's fields, taken while the callback runs because the callback gets only a
// pointer. The comparison is exact, floats included: a slider at 40 has to give the very value of
// 0.4f.
struct Reported {
  uint16_t mode;
  float quality;
  uint32_t flags;
  bool operator==(const Reported&) const = default;
};

struct ImageSettingsTest : ::testing::Test {
  uitest::ViewManagerHarness h;
  std::shared_ptr<UIView> anchor = std::make_shared<UIView>(UIPoint{300, 300}, UISize{43, 43});
  UIVideoControlImageSettings settings;
  std::vector<Reported> reports;
  std::vector<bool> vca;

  ImageSettingsTest() {
    h.manager->getContentLayer()->addSubview(anchor);
    settings.qualityCallback_ = [this](const video::StreamMode* m) {
      reports.push_back({m->mode, m->tweakParam, m->flags});
    };
    settings.vcaCallback_ = [this](bool on) { vca.push_back(on); };
  }
  // Runs before the members are destroyed, so a popover still up is closed while its settings, its
  // anchor and the vectors the callbacks write to exist.
  ~ImageSettingsTest() override {
    h.manager->dismissAllModals();
    h.settle();
  }
  // The user picks the quality item with the mode bit.
  void choose(uint16_t bit) {
    UIDropDownList* list = settings.qualityList().get();
    for (uint32_t i = 0; i < list->getItemCount(); ++i) {
      if (list->getItem(i)->getTag() == bit) {
        // Only the callback is called. The list's own selection does not move, which is why the
        // table below expects no selection after a pick that has not been reported back.
        list->selectionChangedCallback_(list, list->getItem(i)->shared_from_this());
        return;
      }
    }
    ADD_FAILURE() << "no item " << bit;
  }
};

TEST_F(ImageSettingsTest, TheModesAndTheModeInForceShowAsTheTableSays) {
  enum Action { None, ChooseOriginal, ChooseAutomatic };
  struct Case {
    const char* name;
    // The first word decides the items: 0x8000 gives Automatic, 2 Original, 4 Transcoded and 1
    // Snapshots. The items keep that order whatever the order of the bits. The second word holds 4
    // in the cases that offer Transcoded and 0 in the others.
    uint16_t masks[2];
    bool applied;
    // Read only when applied is true; the cases that make a choice leave it empty.
    video::StreamMode mode;
    Action action;
    std::vector<std::u16string> items;
    std::u16string selected;
    bool sliderShown, sliderEnabled;
    // In percent of the quality: 0.75 shows as 75. Where the slider is disabled it stands at 100,
    // even for the report of mode 2 that carries 0.5.
    float sliderValue;
    bool buttonShown, spinnerShown;
    std::vector<Reported> reports;
  };
  const Case cases[] = {
      {"original while the slider is hidden", {0x8000 | 2, 0}, false, {}, ChooseOriginal,
       {u"Automatic", u"Original"}, u"-", true, false, 100, false, false, {{2, 1.0f, 0}}},
      {"then a report of mode 2", {0x8000 | 2, 0}, true, {2, 0.5f, 0}, None,
       {u"Automatic", u"Original"}, u"Original", true, false, 100, false, false, {}},
      {"transcoded at 0.75", {2 | 4, 4}, true, {4, 0.75f, 0}, None,
       {u"Original", u"Transcoded"}, u"Transcoded", true, true, 75, false, false, {}},
      {"transcoded without a quality", {2 | 4, 4}, true, {4, -1.0f, 0}, None,
       {u"Original", u"Transcoded"}, u"Transcoded", true, false, 100, false, false, {}},
      {"automatic chosen", {0x8000 | 2 | 4 | 1, 4}, false, {}, ChooseAutomatic,
       {u"Automatic", u"Original", u"Transcoded", u"Snapshots"}, u"-", false, false, 100, false, true,
       {{0x8000, 0.0f, 0}}},
      {"then automatic reported", {0x8000 | 2 | 4 | 1, 4}, true, {0x8000, 0.0f, 0}, None,
       {u"Automatic", u"Original", u"Transcoded", u"Snapshots"}, u"Automatic", false, false, 100, true, false, {}},
      {"snapshots only", {1, 0}, true, {1, 1.0f, 0}, None, {u"Snapshots"}, u"Snapshots", true, false, 100,
       false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with fresh settings. The cases named "then" carry nothing over from the one
    // before; they give the same masks again and apply the report that would follow.
    UIVideoControlImageSettings s;
    std::vector<Reported> got;
    s.qualityCallback_ = [&got](const video::StreamMode* m) { got.push_back({m->mode, m->tweakParam, m->flags}); };
    // The list stays disabled until it has been told the modes.
    EXPECT_FALSE(s.qualityList()->isEnabled());
    s.setAvailableModes(c.masks);
    EXPECT_TRUE(s.qualityList()->isEnabled());
    if (c.applied) s.applyStreamMode(&c.mode);
    UIDropDownList* list = s.qualityList().get();
    auto pick = [&](uint16_t bit) {
      for (uint32_t i = 0; i < list->getItemCount(); ++i) {
        if (list->getItem(i)->getTag() == bit) list->selectionChangedCallback_(list, list->getItem(i)->shared_from_this());
      }
    };
    if (c.action == ChooseOriginal) pick(2);
    if (c.action == ChooseAutomatic) pick(0x8000);
    EXPECT_EQ(itemTexts(*list), c.items);
    EXPECT_EQ(selectedText(*list), c.selected);
    EXPECT_EQ(!s.qualitySlider()->isHidden(), c.sliderShown);
    EXPECT_EQ(s.qualitySlider()->isEnabled(), c.sliderEnabled);
    EXPECT_FLOAT_EQ(s.qualitySlider()->getValue(), c.sliderValue);
    EXPECT_EQ(!s.automaticButton()->isHidden(), c.buttonShown);
    // The spinner and the button take turns: choosing Automatic shows the spinner, and the report
    // that Automatic is in force replaces it with the button. A hidden spinner must not go on
    // animating, so both states are compared with the same flag.
    EXPECT_EQ(!s.automaticIndicator()->isHidden(), c.spinnerShown);
    EXPECT_EQ(s.automaticIndicator()->isAnimating(), c.spinnerShown);
    EXPECT_EQ(got, c.reports);
  }
}

TEST_F(ImageSettingsTest, ThePresentedSliderGivesTheQualityAndItsMovesReportTheModeInForce) {
  const uint16_t masks[2] = {2 | 4, 4};
  settings.setAvailableModes(masks);
  const video::StreamMode transcoded{4, 0.75f, 2};
  settings.applyStreamMode(&transcoded);
  settings.present(anchor.get());
  h.settle();
  ASSERT_TRUE(settings.popover()->isPresented());
  EXPECT_TRUE(reports.empty());  // the reported mode is shown without a report back
  // Moving the slider reports the mode in force with its flags, here mode 4 with flags 2 and 40 /
  // 100 = 0.4. The pick of Original that follows takes the slider's 0.4 but has flags 0. In the
  // table above, where nothing is presented, the same pick reports 1.0.
  settings.qualitySlider()->setValue(40, false, true);
  choose(2);
  EXPECT_EQ(reports, (std::vector<Reported>{{4, 0.4f, 2}, {2, 0.4f, 0}}));

  // The analytics toggle is set quietly and reports the user's switch.
  settings.setVcaChecked(true);
  EXPECT_TRUE(vca.empty());
  panetest::click(h, settings.vcaToggle().get());
  EXPECT_EQ(vca, (std::vector<bool>{false}));
}

// The pane goes (its camera replaced, the wall changed) while its popover is up under the quality
// list's own: the popover stays with the button that restarts the automatic choice, and a press on
// it reaches nothing that has gone.
TEST_F(ImageSettingsTest, APopoverOutlivingItsSettingsUnderAnotherModalCallsNothing) {
  // Held by pointer so that the test can destroy the settings halfway while the harness and the
  // anchor live on.
  auto owned = std::make_unique<UIVideoControlImageSettings>();
  int calls = 0;
  owned->qualityCallback_ = [&calls](const video::StreamMode*) { ++calls; };
  const uint16_t masks[2] = {0x8000 | 2, 0};
  owned->setAvailableModes(masks);
  const video::StreamMode automatic{0x8000, 0.0f, 0};
  owned->applyStreamMode(&automatic);
  owned->present(anchor.get());
  h.settle();
  // This reference and the one to the button keep both objects alive after the settings are gone,
  // so the handlers can still be called below.
  std::shared_ptr<UIPopoverController> popover = owned->popover();
  ASSERT_TRUE(popover->isPresented());
  panetest::click(h, owned->qualityList().get());
  h.settle();
  // The quality list's own popover must be on top here, or the test would not reach the case it is
  // about.
  ASSERT_FALSE(h.manager->isTopModal(popover.get()));
  std::shared_ptr<UIButton> button = owned->automaticButton();
  ASSERT_FALSE(button->isHidden());

  owned.reset();
  h.settle();
  const UIInputEvent raw{};
  const UIEvent event(raw);
  // The handlers may be empty by now or still set; either passes as long as no call gets through
  // to the callback.
  if (button->onPress) button->onPress(button.get(), event);
  if (button->onClick) button->onClick(button.get(), event);
  EXPECT_EQ(calls, 0);
}

// A lens the view settings read: the mount and the image circle's radius.
video::DewarpLensState lens(int32_t mount, float radius) {
  // The other fields stay zero, so the mount and the radius alone make the difference: the tests
  // use 0.5 for a whole circle and 0.8 for a cropped one.
  video::DewarpLensState s{};
  s.mountType = mount;
  s.calibration.radius = radius;
  return s;
}

struct ViewSettingsTest : ::testing::Test {
  uitest::ViewManagerHarness h;
  std::shared_ptr<UIVideoControlViewSettings> list =
      std::make_shared<UIVideoControlViewSettings>(UIPoint{48, 15}, UISize{36, 19});
  std::vector<uint32_t> modes;
  std::vector<uint8_t> mounts;
  // The list gets this by pointer and reads it again later, so a test can change it in place.
  video::DewarpLensState lensState = lens(1, 0.5f);

  ViewSettingsTest() {
    h.manager->getContentLayer()->addSubview(list);
    list->viewModeCallback_ = [this](uint32_t mode, const video::ViewLayout* layout) {
      modes.push_back(mode);
      // The layout is compared inside the callback, so a number in modes also means that the
      // matching preset's layout came with it.
      EXPECT_TRUE(video::ViewLayout::equals(*layout, *UIVideoControlViewSettings::preset(mode).layout));
    };
    // Mount 3 reaches the lens as 1, the others unchanged, so the lens never holds 3.
    list->mountCallback_ = [this](uint8_t mount) {
      mounts.push_back(mount);
      // The pane hands the mount to the video view, whose lens the list reads.
      lensState.mountType = mount == 3 ? 1 : mount;
    };
  }
  ~ViewSettingsTest() override {
    h.manager->dismissAllModals();
    h.settle();
  }
  // A tag that no item has is passed over without a failure, so the caller must check what was
  // reported.
  void pickMount(uint8_t mount) {
    UIDropDownList* mountList = list->mountList().get();
    for (uint32_t i = 0; i < mountList->getItemCount(); ++i) {
      if (mountList->getItem(i)->getTag() == mount) {
        mountList->selectionChangedCallback_(mountList, mountList->getItem(i)->shared_from_this());
      }
    }
  }
  // The mode serves as the row index, which holds because the presets come first and in the order
  // of their numbers.
  void pickMode(uint32_t mode) { list->selectionChangedCallback_(list.get(), list->getItem(mode)->shared_from_this()); }
};

TEST_F(ViewSettingsTest, TheListHoldsTheSevenPresetsAndTheMountingsInTheirOwnSection) {
  EXPECT_EQ(itemTexts(*list), (std::vector<std::u16string>{u"Original", u"1x1 sector", u"2x2 sectors", u"Panorama",
                                                           u"Double panorama", u"Corridor mode", u"Combination"}));
  ASSERT_EQ(list->getItemCount(), 8u);
  EXPECT_EQ(list->getItem(7), list->mountList().get());
  EXPECT_EQ(itemTexts(*list->mountList()), (std::vector<std::u16string>{u"Automatic", u"Ceiling", u"Wall", u"Floor"}));
  // The mount list's own row, and any tag past the presets, picks no mode.
  list->selectionChangedCallback_(list.get(), list->mountList());
  EXPECT_TRUE(modes.empty());
}

TEST_F(ViewSettingsTest, AWallMountHidesTheCeilingPanoramasAndAModeThatGoesReportsOriginal) {
  video::ViewLayout original;
  video::buildPresetLayout(&original, 0, 3);
  list->setLayout(&original, &lensState);
  // pickMode leaves the selection alone, so the row is selected separately. Without this the index
  // would be 0 from the start, and the check for 0 further down would prove nothing.
  list->selectItemAt(4);  // the user's choice: Double panorama on a ceiling mount
  pickMode(4);
  EXPECT_EQ(modes, (std::vector<uint32_t>{4}));
  // The callback writes 0 to the lens, mode 4 is no longer offered, and as it was in force the
  // list reports 0 by itself.
  pickMount(0);
  EXPECT_EQ(mounts, (std::vector<uint8_t>{0}));
  EXPECT_EQ(itemTexts(*list, true), (std::vector<std::u16string>{u"Original", u"1x1 sector", u"2x2 sectors",
                                                                 u"Panorama", u"Combination"}));
  EXPECT_EQ(modes, (std::vector<uint32_t>{4, 0}));
  EXPECT_EQ(list->viewMode(), 0u);
  // The list shows the Original it reported, not the hidden mode the user had chosen.
  EXPECT_EQ(list->getSelectedIndex(), 0);
  // A cropped circle on a ceiling takes the corridor mode instead of the panoramas.
  lensState = lens(1, 0.8f);
  // The lens was changed directly, without a callback, so the list has to be told to read it
  // again.
  list->refreshAvailability();
  EXPECT_EQ(itemTexts(*list, true), (std::vector<std::u16string>{u"Original", u"1x1 sector", u"2x2 sectors",
                                                                 u"Corridor mode", u"Combination"}));
}

TEST_F(ViewSettingsTest, AStoredLayoutSelectsItsPresetAndMountAndAnyOtherShowsOriginal) {
  video::ViewLayout combination;
  video::buildPresetLayout(&combination, 6, 2);
  list->setLayout(&combination, &lensState);
  EXPECT_EQ(list->getSelectedIndex(), 6);
  // The mount comes from the layout, 2, and not from the lens, which still says 1.
  EXPECT_EQ(list->mountList()->getSelectedItem()->getTag(), 2u);
  video::ViewLayout odd;
  video::buildPresetLayout(&odd, 2, 0);
  // One entry short, the layout equals no preset. Only the mode falls back to Original; the mount
  // 0 is still taken from the layout.
  odd.entries.pop_back();
  list->setLayout(&odd, &lensState);
  EXPECT_EQ(list->getSelectedIndex(), 0);
  EXPECT_EQ(list->mountList()->getSelectedItem()->getTag(), 0u);
  EXPECT_TRUE(modes.empty());
}

// A mode the list was given (a favorite's stored layout) is the mode in force as much as one the
// user picked: a mount that no longer offers it reports Original, and the list shows Original.
TEST_F(ViewSettingsTest, AGivenLayoutThatAMountNoLongerOffersReportsOriginal) {
  video::ViewLayout doublePanorama;
  video::buildPresetLayout(&doublePanorama, 4, 1);
  list->setLayout(&doublePanorama, &lensState);
  ASSERT_EQ(list->getSelectedIndex(), 4);
  EXPECT_EQ(list->viewMode(), 4u);
  EXPECT_TRUE(modes.empty());
  pickMount(0);
  EXPECT_EQ(modes, (std::vector<uint32_t>{0}));
  EXPECT_EQ(list->viewMode(), 0u);
  EXPECT_EQ(list->getSelectedIndex(), 0);
  // A layout of no preset shows Original, the mode it stands for here.
  video::ViewLayout odd;
  video::buildPresetLayout(&odd, 2, 1);
  odd.entries.pop_back();
  list->setLayout(&odd, &lensState);
  EXPECT_EQ(list->viewMode(), 0u);
}

TEST(DewarpPresetIconView, CellsComeFromTheGridAndVirtualViewsAreOnlyOutlined) {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::RecordingDrawContext draw{&text, &graphics};
  const auto& combination = UIVideoControlViewSettings::preset(6);
  app::UIDewarpPresetIconView icon({0, 0}, {60, 19}, combination.text, combination.layout);
  const float columns = icon.columns(), rows = icon.rows();
  ASSERT_GT(columns, 0);
  // The grid fills a square as high as the view, 19 by 19, and the rest of the 60 is left for the
  // name.
  EXPECT_FLOAT_EQ(icon.cellWidth(), 19 / columns);
  EXPECT_FLOAT_EQ(icon.cellHeight(), 19 / rows);
  draw.beginFrame(60, 19, 1.0f);
  icon.onDraw(&draw);
  const size_t filled = draw.count(uitest::RecordingDrawContext::Op_FillRect);
  const size_t outlinedOnly = draw.count(uitest::RecordingDrawContext::Op_StrokeRect);
  size_t virtualViews = 0;
  for (const auto& e : combination.layout->entries) virtualViews += e.mode == 1;
  // Each entry is outlined, and filled too unless its mode is 1: with n entries and v virtual
  // ones, n - v fills and n outlines.
  EXPECT_EQ(filled, combination.layout->entries.size() - virtualViews);
  EXPECT_EQ(outlinedOnly, combination.layout->entries.size());
  UIRect bounds;
  icon.getContentBounds(&bounds);
  EXPECT_GT(bounds.width(), 19.0f);  // the icon and the name beside it
}

}  // namespace
