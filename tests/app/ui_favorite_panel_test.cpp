// The favorite panel over the real favorite manager under the real view manager: its states, its
// star, the edit popover's actions and the notices they post.
#include "app/favorites/ui_favorite_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/favorites/favorite.h"
#include "app/favorites/favorite_manager.h"
#include "kit/view_manager_harness.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/notificationcenter.h"
#include "ui/popovercontroller.h"
#include "ui/text_field.h"

namespace {

// Fixture with one panel in the content layer of the harness's view manager. The panel starts
// without a favorite manager. A test that needs one fills manager_, passes its address to
// setFavoriteManager and then drives the panel by taps, keys or direct calls.
class FavoritePanelTest : public testing::Test {
 protected:
  void SetUp() override {
    panel_ = std::make_shared<UIFavoritePanel>(UIPoint{1.0f, 1.0f}, UISize{430.0f, 40.0f});
    harness_.manager->getContentLayer()->addSubview(panel_);
    // One layout pass and one drawing come before each test body, so the star test can read points
    // and label position without further calls.
    harness_.root->updateLayout(true);
    draw();
  }
  void TearDown() override {
    // Settling comes first, while the panel is still in the view tree, so animations a test left
    // running finish on a live panel. Only then is it detached and the fixture's reference
    // dropped.
    harness_.settle();
    panel_->removeFromParent(false);
    panel_.reset();
  }
  void draw() { panel_->onDraw(&harness_.draw); }
  std::u16string name() { return panel_->getNameLabel()->getText(); }
  // A tap at x, y in the panel.
  void tap(float x, float y = 20.0f) {
    // The panel's origin is (1, 1), so 1 is added to get from panel to view manager coordinates: a
    // tap at 15 is sent at 16. The cast drops fractions.
    const auto wx = static_cast<int16_t>(x + 1.0f);
    const auto wy = static_cast<int16_t>(y + 1.0f);
    harness_.send(uitest::press(wx, wy));
    harness_.send(uitest::release(wx, wy));
    harness_.settle();
  }
  bool popoverOpen() { return panel_->getPopover() && panel_->getPopover()->isPresented(); }
  // Gives the text of the newest notice, the back of the queue, or an empty string when there is
  // none. In that case kind is not written, which is why callers set it to 0 beforehand.
  std::u16string lastNotice(uint32_t* kind = nullptr) {
    UINotificationCenter* center = harness_.manager->getNotificationCenter();
    if (!center || center->getQueue().empty()) return u"";
    if (kind) *kind = center->getQueue().back().kind;
    return center->getQueue().back().text;
  }
  // Searches by index and returns the handle at the same index. The first match wins if names
  // repeat, and ~0u means no match.
  uint32_t handleNamed(const char16_t* text) {
    for (int i = 0; i < manager_.getNumFavorites(); ++i) {
      if (std::u16string(manager_.favoriteAt(i).name) == text) return manager_.handleAt(i);
    }
    return ~0u;
  }
  // Calls the click handler directly, without hit testing, so the handler runs even for a disabled
  // button. The test with sixteen favorites relies on this.
  void press(UIButton* button) {
    UIInputEvent record = uitest::press(0, 0);
    button->onClick(button, UIEvent(record));
    harness_.settle();
  }

  // Members are destroyed in reverse order: the panel before the manager whose address it was
  // given, and the harness last. Keep this order when adding members.
  uitest::ViewManagerHarness harness_;
  FavoriteManager manager_;
  std::shared_ptr<UIFavoritePanel> panel_;
};

TEST_F(FavoritePanelTest, StatesFollowTheManagerAndTheWall) {
  EXPECT_EQ(panel_->getState(), UIFavoritePanel::FS_None);
  ASSERT_TRUE(manager_.addFavorite(u"Entrance"));
  const uint32_t entrance = handleNamed(u"Entrance");
  panel_->setFavoriteManager(&manager_);
  EXPECT_EQ(panel_->getState(), UIFavoritePanel::FS_Shown);
  EXPECT_EQ(name(), u"Entrance");
  // No pane is really altered; the call alone moves the panel from FS_Shown to FS_Changed, and the
  // name gains " *" while the favorite in the manager stays as it is.
  panel_->onPanesChanged();
  EXPECT_EQ(panel_->getState(), UIFavoritePanel::FS_Changed);
  EXPECT_EQ(name(), u"Entrance *");
  panel_->reset();
  EXPECT_EQ(panel_->getState(), UIFavoritePanel::FS_None);
  EXPECT_EQ(name(), u"");
  panel_->applyFavorite(entrance);
  EXPECT_EQ(panel_->getState(), UIFavoritePanel::FS_Shown);
  EXPECT_EQ(name(), u"Entrance");
  // A handle the manager doesn't know empties the panel instead of leaving the previous favorite
  // on show.
  panel_->applyFavorite(entrance + 100);  // unknown
  EXPECT_EQ(panel_->getState(), UIFavoritePanel::FS_None);
  EXPECT_EQ(name(), u"");
}

TEST_F(FavoritePanelTest, TheStarSitsLeftOfTheName) {
  const UIPoint* points = panel_->getStarPoints();
  // Point 5 is the top one; the centre lies between the top and the bottom point's inner twin.
  EXPECT_NEAR(points[5].x, 18.0f, 1e-3f);
  EXPECT_NEAR(points[5].y, 10.0f, 1e-3f);
  EXPECT_NEAR(points[0].x, 18.0f, 1e-3f);
  EXPECT_NEAR(points[0].y, 24.0f, 1e-3f);  // inner point below the centre (18, 20)
  // Odd indices are the outer tips, 10 from the centre (18, 20), so point 5 is at y 20 - 10 = 10.
  // Point 0 is an inner one, 4 from the centre, at y 24.
  for (int i = 1; i < 10; i += 2) EXPECT_NEAR(std::hypot(points[i].x - 18.0f, points[i].y - 20.0f), 10.0f, 1e-3f);
  // The area ends at the centre plus the outer radius, 18 + 10 = 28, and the label follows after a
  // gap of 4.
  EXPECT_FLOAT_EQ(panel_->getStarArea().right, 28.0f);
  EXPECT_FLOAT_EQ(panel_->getNameLabel()->getPosition()->x, 32.0f);
  EXPECT_FLOAT_EQ(panel_->getNameLabel()->getPosition()->y, 5.0f);
}

TEST_F(FavoritePanelTest, OnlyTheStarAndTheNamesTextOpenThePopover) {
  ASSERT_TRUE(manager_.addFavorite(u"Entrance"));
  panel_->setFavoriteManager(&manager_);
  harness_.root->updateLayout(true);
  const UIRect* metrics = panel_->getNameLabel()->getTextMetrics();
  ASSERT_NE(metrics, nullptr);
  // The tappable width is measured from the text, not from the label's box. The label starts at
  // 32, so limit + 20 lies 16 beyond the end of the text.
  const float limit = panel_->getStarArea().right + metrics->width();
  tap(limit + 20.0f);
  EXPECT_FALSE(popoverOpen());
  tap(15.0f);
  ASSERT_TRUE(popoverOpen());
  EXPECT_EQ(std::u16string(panel_->getNameField()->getText()), u"Entrance");
  EXPECT_EQ(harness_.responder(), panel_->getNameField());
}

TEST_F(FavoritePanelTest, ASecondOpeningDuringTheFirstsAnimationKeepsOneWorkingForm) {
  ASSERT_TRUE(manager_.addFavorite(u"Entrance"));
  panel_->setFavoriteManager(&manager_);
  panel_->showEditPopover();
  // The clock moves only a little and nothing is settled, so the second call meets an opening
  // still under way.
  harness_.clock.advance(0.05f);
  // Holding the first controller keeps it alive after the panel replaces it. It can then be asked
  // whether it is presented, and its address can't be reused by the second one.
  const std::shared_ptr<UIPopoverController> first = panel_->getPopover();
  panel_->showEditPopover();
  harness_.settle();
  ASSERT_TRUE(popoverOpen());
  EXPECT_NE(panel_->getPopover(), first);
  EXPECT_FALSE(first->isPresented());
  EXPECT_TRUE(panel_->getNameField()->isVisibleInHierarchy(true));
  EXPECT_EQ(harness_.responder(), panel_->getNameField());
  // Typing and pressing Enter shows that the field belongs to the popover now open and still leads
  // to a save.
  panel_->getNameField()->setText(u"Gate", false);
  harness_.key(UIK_Enter);
  harness_.settle();
  EXPECT_FALSE(popoverOpen());
  EXPECT_EQ(name(), u"Gate");
}

TEST_F(FavoritePanelTest, AddingWithAnEmptyFieldNamesItFavoriteAndNumbersTheNext) {
  panel_->setFavoriteManager(&manager_);
  panel_->reset();
  tap(15.0f);
  ASSERT_TRUE(popoverOpen());
  EXPECT_FALSE(panel_->getRemoveButton()->isEnabled());
  panel_->getNameField()->setText(u"", false);
  press(panel_->getAddButton());
  EXPECT_FALSE(popoverOpen());
  EXPECT_EQ(name(), u"Favorite");
  EXPECT_EQ(panel_->getState(), UIFavoritePanel::FS_Shown);
  uint32_t kind = 0;
  EXPECT_EQ(lastNotice(&kind), u"New favorite added");
  EXPECT_EQ(kind, 1u);
  // The first favorite is already called "Favorite", so the second empty field collides with it
  // and gets the suffix " (1)".
  tap(15.0f);
  panel_->getNameField()->setText(u"", false);
  press(panel_->getAddButton());
  EXPECT_EQ(name(), u"Favorite (1)");
  EXPECT_EQ(manager_.getNumFavorites(), 2);
}

TEST_F(FavoritePanelTest, SavingKeepsAnEmptyFieldsNameAndClearsTheMark) {
  ASSERT_TRUE(manager_.addFavorite(u"Entrance"));
  panel_->setFavoriteManager(&manager_);
  panel_->onPanesChanged();
  ASSERT_EQ(name(), u"Entrance *");
  tap(15.0f);
  // An empty field means "keep the name" when saving, whereas adding replaces it with "Favorite".
  panel_->getNameField()->setText(u"", false);
  press(panel_->getSaveButton());
  EXPECT_EQ(name(), u"Entrance");
  EXPECT_EQ(panel_->getState(), UIFavoritePanel::FS_Shown);
  EXPECT_EQ(lastNotice(), u"Favorite updated");
  tap(15.0f);
  panel_->getNameField()->setText(u"Gate", false);
  press(panel_->getSaveButton());
  EXPECT_EQ(name(), u"Gate");
  // The count of 1 shows that saving under a new name renames the entry in place rather than
  // adding a second.
  EXPECT_EQ(manager_.getNumFavorites(), 1);
  EXPECT_EQ(std::u16string(manager_.favoriteAt(0).name), u"Gate");
}

TEST_F(FavoritePanelTest, SixteenFavoritesRefuseAdding) {
  // Creates "Fa" to "Fp". Each call is asserted, so the sixteenth is still accepted and the limit
  // is exactly reached.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(manager_.addFavorite((u"F" + std::u16string(1, u'a' + i)).c_str()));
  panel_->setFavoriteManager(&manager_);
  panel_->reset();
  tap(15.0f);
  EXPECT_FALSE(popoverOpen());
  uint32_t kind = 0;
  EXPECT_EQ(lastNotice(&kind), u"Maximum number of favorites reached");
  EXPECT_EQ(kind, 3u);

  // With a favorite on show the popover opens despite the full list, since saving into it needs no
  // free place.
  panel_->applyFavorite(handleNamed(u"Fc"));
  tap(15.0f);
  ASSERT_TRUE(popoverOpen());
  EXPECT_FALSE(panel_->getAddButton()->isEnabled());
  // The button is disabled, but press() reaches its handler anyway, so this checks the handler's
  // own refusal.
  press(panel_->getAddButton());
  EXPECT_TRUE(popoverOpen());  // stays open with the notice
  EXPECT_EQ(manager_.getNumFavorites(), 16);
  // Enter saves into the shown favorite.
  panel_->getNameField()->setText(u"Yard", false);
  harness_.key(UIK_Enter);
  harness_.settle();
  EXPECT_FALSE(popoverOpen());
  EXPECT_EQ(name(), u"Yard");
  EXPECT_EQ(lastNotice(), u"Favorite updated");
  EXPECT_EQ(manager_.getNumFavorites(), 16);
}

TEST_F(FavoritePanelTest, RemovingTheShownFavoriteElsewhereEmptiesThePanel) {
  ASSERT_TRUE(manager_.addFavorite(u"Entrance"));
  ASSERT_TRUE(manager_.addFavorite(u"Gate"));
  panel_->setFavoriteManager(&manager_);
  panel_->applyFavorite(handleNamed(u"Entrance"));
  // Both removals go straight to the manager with no call to the panel in between, so the panel
  // has to learn of them from the manager.
  manager_.removeFavorite(handleNamed(u"Gate"));  // not the shown one
  EXPECT_EQ(name(), u"Entrance");
  manager_.removeFavorite(handleNamed(u"Entrance"));
  EXPECT_EQ(panel_->getState(), UIFavoritePanel::FS_None);
  EXPECT_EQ(name(), u"");
}

TEST_F(FavoritePanelTest, RemovingFromThePanelAsksFirst) {
  ASSERT_TRUE(manager_.addFavorite(u"Entrance"));
  panel_->setFavoriteManager(&manager_);
  // With true the removal waits for an answer and locks the actions meanwhile; with false it
  // happens at once, provided nothing is locked.
  panel_->removeCurrentFavorite(true);
  EXPECT_TRUE(panel_->areActionsLocked());
  panel_->storeFavorite(true);  // locked: nothing
  EXPECT_EQ(manager_.getNumFavorites(), 1);
  panel_->removeCurrentFavorite(false);  // locked as well
  EXPECT_EQ(manager_.getNumFavorites(), 1);
  // The question has to be fully presented before Escape is sent, and its closing has to finish
  // before the lock is checked.
  harness_.settle();
  harness_.key(UIK_Escape);  // closes the question unanswered
  harness_.settle();
  EXPECT_FALSE(panel_->areActionsLocked());
  EXPECT_EQ(manager_.getNumFavorites(), 1);
  panel_->removeCurrentFavorite(false);
  EXPECT_EQ(manager_.getNumFavorites(), 0);
  EXPECT_EQ(panel_->getState(), UIFavoritePanel::FS_None);
  EXPECT_EQ(lastNotice(), u"Favorite removed");
}

TEST_F(FavoritePanelTest, EscapeWithThePopoverClosedRefreshesTheName) {
  ASSERT_TRUE(manager_.addFavorite(u"Entrance"));
  panel_->setFavoriteManager(&manager_);
  panel_->onPanesChanged();
  // The label is overwritten behind the panel's back. Getting "Entrance *" afterwards shows that
  // Escape rebuilds the text from the favorite and the state, and keeps the mark.
  panel_->getNameLabel()->setText(u"stale");
  UIInputEvent escape = uitest::keyRecord(UET_KeyDown, UIK_Escape);
  EXPECT_TRUE(panel_->onKeyDown(&escape));
  EXPECT_EQ(name(), u"Entrance *");
  EXPECT_EQ(panel_->getState(), UIFavoritePanel::FS_Changed);
  UIInputEvent other = uitest::keyRecord(UET_KeyDown, UIK_Enter);
  EXPECT_FALSE(panel_->onKeyDown(&other));
}

}  // namespace
