/*
 * Runs the whole site selection screen, grid page and map page together, and checks its layout,
 * page changes, search, handling of site list changes and what it passes to its owner. show()
 * builds the screen on its first call and on later calls only makes it appear again, so hide()
 * followed by show() tests a return to the same screen. The helpers act as the user would:
 * choose() presses a page toggle, type() fills the search bar and click() fires a button. Each is
 * followed by settle() where the outcome depends on a finished page change. Sites are named by
 * their index in the lobby manager, which shifts when a site is deleted.
 */
#include "app/siteselection/site_selection_view_controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/site_selection_screen.h"
#include "app/user_settings.h"
#include "app/siteselection/mapview/map_site_layer.h"
#include "app/siteselection/mapview/map_view_controller.h"
#include "app/siteselection/mapview/map_view_sidebar_controller.h"
#include "app/siteselection/mapview/site_selection_map_view_controller.h"
#include "app/siteselection/site_section_onboarding_view_controller.h"
#include "app/siteselection/site_selection_grid_view_controller.h"
#include "app/siteselection/site_selection_site_view.h"
#include "app/siteselection/site_selection_transition_data.h"
#include "site_map_fixture.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/navigation/ui_navigation.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/search_bar.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"
#include "ui/toggle_button.h"

namespace {

using app::SiteSelectionTransitionData;
using app::SiteSelectionViewController;

// The site selection screen with both of its pages over the map fixture's lobby manager and tile
// provider; what it hands to the root is recorded.
class SiteSelectionScreenTest : public sitemaptest::SiteMapFixture {
 protected:
  // The order matters. Animations and modal pages are ended while the screen still exists, the
  // screen goes before the settings it holds a plain pointer to, and the base fixture with its
  // services goes last.
  void TearDown() override {
    UITextFieldSelectionHelper::releaseInstance();
    UIAnimation::manager()->cancelAll();
    views_.dismissAllModals();
    screen_.reset();
    screenView_.reset();
    settings_.reset();
    SiteMapFixture::TearDown();
  }

  // The callbacks store into this fixture, which outlives the screen. Only the first call creates
  // settings and screen; a later one sends AS_DidAppear to the existing screen.
  void show() {
    if (!screen_) {
      settings_ = std::make_unique<UserSettings>((root_ / "user.settings").c_str());
      app::StartScreenCallbacks callbacks;
      callbacks.siteChosen = [this](const std::shared_ptr<AnyData>& data) {
        // Data of another type is recorded as a null pointer, which is why tests check an entry
        // for null before they read it.
        chosen_.push_back(std::dynamic_pointer_cast<SiteSelectionTransitionData>(data));
      };
      callbacks.settingsRequested = [this] { ++settingsRequests_; };
      screen_ = std::dynamic_pointer_cast<SiteSelectionViewController>(
          app::makeSiteSelectionScreen(&services_, settings_.get(), callbacks));
      ASSERT_NE(screen_, nullptr);
      screen_->getView(&screenView_);
    }
    screen_->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
    settle();
  }

  void hide() {
    screen_->setAppearanceState(UIViewController::AS_DidDisappear, nullptr, nullptr);
    settle();
  }

  // As a tap on a toggle does it: the group checks it and reports it (the grid's is first).
  void choose(uint32_t page) { screen_->pageToggles().select(page, true); }

  // Calls the handler directly with an empty event, so the position and visibility of the button
  // do not matter.
  static void click(UIButton* button) { button->onClick(button, UIEvent(UIInputEvent())); }

  // The animation of the page change under way.
  static uint32_t runningAnimation(UIViewController* page) {
    UINavigation* navigation = page->getNavigation();
    // ~0u stands for no page change under way. Call this before settle(), while the change is
    // still at the front of the queue.
    if (!navigation || navigation->getTransitionQueue().empty()) return ~0u;
    return navigation->getTransitionQueue().front().animation;
  }

  // Passing true makes the field report the new text, so the page on show filters by it as it
  // would for typed text.
  void type(const char16_t* text) { screen_->searchBar()->getTextField()->setText(text, true); }

  // tileOrder() holds lobby manager indices, so the labels are looked up there. The result keeps
  // the order of the grid, and comparing it checks both the filter and the order.
  std::vector<std::u16string> gridLabels() {
    std::vector<std::u16string> out;
    for (uint32_t index : screen_->gridPage()->tileOrder()) {
      out.emplace_back(lobbies_->getLobbyInfo(static_cast<int>(index)).label);
    }
    return out;
  }

  // Looks at the direct children of the screen's view and no deeper. A subclass of View matches
  // too.
  template <typename View>
  std::vector<View*> rootViews() {
    std::vector<View*> out;
    for (const UISubviewEntry& entry : screenView_->getSubviews()) {
      if (auto* view = dynamic_cast<View*>(entry.view.get())) out.push_back(view);
    }
    return out;
  }

  // Declared before the screen, because members are destroyed in reverse order and the screen uses
  // the settings.
  std::unique_ptr<UserSettings> settings_;
  std::shared_ptr<SiteSelectionViewController> screen_;
  std::shared_ptr<UIView> screenView_;
  std::vector<std::shared_ptr<SiteSelectionTransitionData>> chosen_;
  int settingsRequests_ = 0;
};

TEST_F(SiteSelectionScreenTest, PageBuildPutsTheHeaderAndFooterAroundTheGrid) {
  addSite(u"North", 50.0, 8.0);
  show();
  // The insets keep the pages clear of the header, 61 high, and the footer, 60 high, in a window
  // of 1024 x 600.
  const UIRect insets = screen_->getContentInsets();
  EXPECT_EQ(insets.left, 0.0f);
  EXPECT_EQ(insets.top, 61.0f);
  EXPECT_EQ(insets.right, 0.0f);
  EXPECT_EQ(insets.bottom, 60.0f);
  EXPECT_EQ(screen_->getTopViewController(), screen_->gridPage());

  const UIView& settings = *screen_->settingsButton();
  EXPECT_EQ(*settings.getPosition(), (UIPoint{1024.0f - 300.0f, 18.0f}));
  EXPECT_EQ(*settings.getSize(), (UISize{100.0f, 25.0f}));
  EXPECT_EQ(screen_->settingsButton()->getTitle(), u"Settings");
  click(screen_->settingsButton().get());
  EXPECT_EQ(settingsRequests_, 1);

  const UIView& search = *screen_->searchBar();
  // The search bar starts 46 above the bottom and is 32 high, which leaves 14 below it.
  EXPECT_EQ(*search.getPosition(), (UIPoint{10.0f, 600.0f - 46.0f}));
  EXPECT_EQ(*search.getSize(), (UISize{250.0f, 32.0f}));

  struct Label {
    UIPoint origin;
    UISize size;
    std::u16string text;
  };
  // The three header labels run from left to right, and the last two meet exactly: 81 + 55 = 136.
  const Label labels[] = {
      {{0.0f, 0.0f}, {61.0f, 61.0f}, u"\uE3F8"},
      {{81.0f, 0.0f}, {55.0f, 60.0f}, u"Video"},
      {{136.0f, 0.0f}, {125.0f, 60.0f}, u"Security"},
  };
  const std::vector<UILabel*> shown = rootViews<UILabel>();
  // Labels are found by their text, so the order in which the screen adds its children is free to
  // change.
  for (const Label& expected : labels) {
    bool found = false;
    for (UILabel* label : shown) {
      if (label->getText() != expected.text) continue;
      found = true;
      EXPECT_EQ(*label->getPosition(), expected.origin);
      EXPECT_EQ(*label->getSize(), expected.size);
    }
    // Each char16_t is narrowed for the failure message only; the two words stay readable and the
    // icon character does not.
    EXPECT_TRUE(found) << std::string(expected.text.begin(), expected.text.end());
  }
  const std::vector<UIImageView*> logos = rootViews<UIImageView>();
  ASSERT_EQ(logos.size(), 1u);
  // With a size of 108 x 24 this leaves 22 to the right of the logo and 16.5 below it.
  EXPECT_EQ(*logos[0]->getPosition(), (UIPoint{1024.0f - 130.0f, 600.0f - 40.5f}));
  EXPECT_EQ(*logos[0]->getSize(), (UISize{108.0f, 24.0f}));

  ASSERT_EQ(screen_->pageToggles().size(), 2u);
  std::shared_ptr<UIToggleButton> selected = screen_->pageToggles().getSelected();
  ASSERT_NE(selected, nullptr);
  // The tag of a toggle is the number of its page. The grid's toggle is on from the start.
  EXPECT_EQ(selected->getTag(), SiteSelectionViewController::kGridPage);
  const UIView* strip = selected->getParentView();
  // The strip is centred, (1024 - 120) / 2 = 452, and ends 10 above the bottom edge.
  EXPECT_EQ(*strip->getPosition(), (UIPoint{(1024.0f - 120.0f) / 2.0f, 600.0f - 60.0f}));
  EXPECT_EQ(*strip->getSize(), (UISize{120.0f, 50.0f}));
}

TEST_F(SiteSelectionScreenTest, TogglesSwitchPagesAndTheSearchTextFollows) {
  addSite(u"North", 50.0, 8.0);
  addSite(u"South", 40.0, 9.0);
  show();
  // The text is in lower case and still finds North, so the filter ignores case.
  type(u"nor");
  EXPECT_EQ(gridLabels(), (std::vector<std::u16string>{u"North"}));

  choose(SiteSelectionViewController::kMapPage);
  EXPECT_EQ(screen_->getTopViewController(), screen_->mapPage());
  // Read before settle(), while the slide is still queued. The map comes in from the right and the
  // grid returns from the left.
  EXPECT_EQ(runningAnimation(screen_->mapPage().get()), NTA_FromRight);
  settle();
  // The map got the text when it came up; what is typed now goes to the map only.
  EXPECT_EQ(screen_->mapPage()->sidebar()->filteredSites().size(), 1u);
  type(u"");
  EXPECT_EQ(screen_->mapPage()->sidebar()->filteredSites().size(), 2u);
  type(u"sou");
  // The grid is off screen and did not get "sou", so it still lists the result of "nor".
  EXPECT_EQ(gridLabels(), (std::vector<std::u16string>{u"North"}));

  choose(SiteSelectionViewController::kGridPage);
  EXPECT_EQ(screen_->getTopViewController(), screen_->gridPage());
  EXPECT_EQ(runningAnimation(screen_->gridPage().get()), NTA_FromLeft);
  settle();
  // The grid lists the sites afresh and filters them with the text kept in the search bar.
  EXPECT_EQ(gridLabels(), (std::vector<std::u16string>{u"South"}));
  type(u"");
  EXPECT_EQ(gridLabels(), (std::vector<std::u16string>{u"North", u"South"}));

  // Any other page changes nothing.
  screen_->switchPage(7, nullptr);
  EXPECT_EQ(screen_->getTopViewController(), screen_->gridPage());
}

// Toggles pressed faster than the pages slide: the page shown at the end is the one whose toggle
// is on, in every order.
TEST_F(SiteSelectionScreenTest, QuickTogglesEndOnThePageOfTheCheckedToggle) {
  using Screen = SiteSelectionViewController;
  const std::vector<std::vector<uint32_t>> cases = {
      {Screen::kMapPage, Screen::kGridPage, Screen::kMapPage},
      {Screen::kMapPage, Screen::kGridPage},
      {Screen::kMapPage, Screen::kGridPage, Screen::kMapPage, Screen::kGridPage},
  };
  addSite(u"North", 50.0, 8.0);
  show();
  for (const std::vector<uint32_t>& presses : cases) {
    SCOPED_TRACE(testing::PrintToString(presses));
    for (uint32_t page : presses) {
      choose(page);
      // Lets only 0.1 pass, so the next press arrives while the pages are still sliding.
      settle(0.1f);
    }
    settle();
    const uint32_t last = presses.back();
    EXPECT_EQ(screen_->pageToggles().getSelected()->getTag(), last);
    const std::shared_ptr<UIViewController> shown = screen_->getTopViewController();
    // The casts give both branches one pointer type, which the conditional operator needs.
    EXPECT_EQ(shown.get(), last == Screen::kMapPage ? static_cast<UIViewController*>(screen_->mapPage().get())
                                                    : static_cast<UIViewController*>(screen_->gridPage().get()));
    // Goes back to the grid, so that the first press of the next sequence, which is the map in
    // each of them, is a real page change.
    choose(Screen::kGridPage);
    settle();
  }
}

TEST_F(SiteSelectionScreenTest, ASiteListChangeWhileTheMapIsShownKeepsEveryPinOnItsSite) {
  addSite(u"North", 50.0, 8.0);
  addSite(u"South", 40.0, 9.0);
  addSite(u"West", 45.0, 2.0);
  show();
  choose(SiteSelectionViewController::kMapPage);
  settle();
  // This is a reference to the live layer, so the checks after the deletion see its updated pins.
  const app::UIMapSiteLayer& pins = screen_->mapPage()->map()->getSiteLayer();
  ASSERT_EQ(pins.getSiteCount(), 3u);

  // The first site goes: every later one moves down by one in the numbering.
  ASSERT_EQ(lobbies_->deleteLobby(lobbies_->getLobbyInfo(0).siteId), 0);
  // The test posts the removal event itself; drain() and settle() then let it reach the pages
  // before the pins are read.
  lobbies_->postEvent(lby::makeLobbyEvent(lby::LEK_SitesRemoved, nullptr));
  drain();
  settle();
  ASSERT_EQ(pins.getSiteCount(), 2u);
  const int count = lobbies_->getLobbyCount();
  for (uint64_t i = 0; i < pins.getSiteCount(); ++i) {
    const app::MapSiteRecord& pin = pins.getSites()[i];
    // Stops the test before an index out of range is used for the lookup on the next line.
    ASSERT_LT(pin.lobbyIndex, static_cast<uint64_t>(count));
    EXPECT_EQ(std::u16string(pin.label), std::u16string(lobbies_->getLobbyInfo(static_cast<int>(pin.lobbyIndex)).label));
  }
  for (uint64_t index : screen_->mapPage()->sidebar()->filteredSites()) EXPECT_LT(index, static_cast<uint64_t>(count));
  EXPECT_EQ(screen_->mapPage()->sidebar()->filteredSites().size(), 2u);
}

// Three ways lead to siteChosen: a tile of the grid, a logon from the map and a request for a new
// site. The first two carry the site's id and no request; the third carries an empty id and the
// full request.
TEST_F(SiteSelectionScreenTest, PickedSitesCarryTheirIdAndAddedSitesTheirRequest) {
  addSite(u"North", 50.0, 8.0);
  show();
  ASSERT_FALSE(screen_->gridPage()->configuredTiles().empty());
  app::SiteSelectionSiteView* tile = screen_->gridPage()->configuredTiles()[0];
  tile->tileAction(tile, nullptr, app::STA_Open);
  const sys::UUID north = lobbies_->getLobbyInfo(0).siteId;
  // The map page exists and reports although it has not been shown yet.
  screen_->mapPage()->onLogOnToSite(north);

  app::SiteRequest request;
  request.kind = app::SiteRequest::K_NewSite;
  // sizeof counts bytes including the terminator: six char16_t values, 12 bytes.
  std::memcpy(request.name, u"Depot", sizeof(u"Depot"));
  std::strcpy(request.password, "depot-pass");
  request.rememberPassword = 1;
  screen_->gridPage()->newSiteRequested(request);

  ASSERT_EQ(chosen_.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(chosen_[i], nullptr);
    EXPECT_EQ(chosen_[i]->siteId, north) << i;
    EXPECT_EQ(chosen_[i]->request.kind, app::SiteRequest::K_None) << i;
  }
  ASSERT_NE(chosen_[2], nullptr);
  EXPECT_EQ(chosen_[2]->siteId, sys::UUID{});
  EXPECT_EQ(chosen_[2]->request.kind, app::SiteRequest::K_NewSite);
  EXPECT_EQ(std::u16string(chosen_[2]->request.name), u"Depot");
  EXPECT_STREQ(chosen_[2]->request.password, "depot-pass");
  EXPECT_EQ(chosen_[2]->request.rememberPassword, 1);
}

TEST_F(SiteSelectionScreenTest, ShownAgainTheGridListsTheSitesAfreshUnderTheSearchText) {
  addSite(u"North", 50.0, 8.0);
  show();
  type(u"n");
  hide();
  // Both sites arrive while the screen is hidden. After the second show() the kept text "n" lets
  // Northeast in and leaves West out.
  addSite(u"Northeast", 51.0, 9.0);
  addSite(u"West", 45.0, 2.0);
  show();
  EXPECT_EQ(gridLabels(), (std::vector<std::u16string>{u"North", u"Northeast"}));
}

TEST_F(SiteSelectionScreenTest, TheWelcomePageHidesSettings) {
  // No site is added first, unlike in the other tests, so the screen opens with the welcome page.
  show();
  EXPECT_TRUE(screen_->settingsButton()->isHidden());
  std::shared_ptr<app::SiteSectionOnboardingViewController> page;
  // The welcome page is a modal request, so it is found by its type among the recorded ones.
  for (const auto& request : views_.modalRequests) {
    if (auto onboarding = std::dynamic_pointer_cast<app::SiteSectionOnboardingViewController>(request.controller)) {
      page = onboarding;
    }
  }
  ASSERT_NE(page, nullptr);
  click(page->cloudButton());
  EXPECT_FALSE(screen_->settingsButton()->isHidden());
}

}  // namespace
