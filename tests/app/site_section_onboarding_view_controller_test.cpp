/*
 * Checks the welcome page for its contents, its layout and the order in which its buttons act. The
 * fixture connects the fake text and graphics contexts to the fake view manager before a page is
 * made. Each test builds its own page and calls loadView directly, so no window or presentation is
 * involved. A button press is a direct call of its click handler, and its effect is read from the
 * view manager's request list.
 */
#include "app/siteselection/site_section_onboarding_view_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/label.h"

namespace {

using app::SiteSectionOnboardingViewController;

// The members are declared in the order in which they refer to each other. They are destroyed in
// reverse, so the manager goes before the graphics context it points to, and that before the text
// context.
struct OnboardingTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;

  OnboardingTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
  }
};

TEST_F(OnboardingTest, PageHoldsTitleMessageAndTwoButtons) {
  auto page = std::make_shared<SiteSectionOnboardingViewController>();
  std::shared_ptr<UIView> view;
  page->loadView(&view);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(*view->getSize(), (UISize{300, 350}));
  EXPECT_EQ(view->getAutoresizingMask(), 63);
  ASSERT_EQ(view->getSubviews().size(), 4u);
  // The tests rely on the order of the subviews: title at 0, message at 1, and the two buttons
  // after them.
  auto* title = dynamic_cast<UILabel*>(view->getSubviews()[0].view.get());
  auto* message = dynamic_cast<UILabel*>(view->getSubviews()[1].view.get());
  ASSERT_NE(title, nullptr);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(title->getText(), u"WELCOME");
  EXPECT_EQ(title->getSize()->height, 80.0f);
  EXPECT_GT(title->getSize()->width, 0.0f);
  // Twice the left edge plus the width equals the page's width when both margins are equal: a
  // title 200 wide has to start at 50.
  EXPECT_NEAR(title->getPosition()->x * 2.0f + title->getSize()->width, 300.0f, 1e-3f);
  // U+E20A is a private use character inside the message; the check fails if it gets lost on the
  // way from the text table to the label.
  EXPECT_NE(message->getText().find(u'\uE20A'), std::u16string::npos);
  EXPECT_EQ(message->getText(), sys::localizedText(sys::currentLanguage(), 397));
  EXPECT_EQ(page->addSiteButton()->getTitle(), u"Let's go");
  EXPECT_EQ(page->cloudButton()->getTitle(), sys::localizedText(sys::currentLanguage(), 394));
  EXPECT_EQ(page->cloudButton()->getDrawFlags() & UIView::DRF_Opaque, 0);
}

TEST_F(OnboardingTest, NothingOnThePageOverlapsAndTheMessageFitsItsFrame) {
  auto page = std::make_shared<SiteSectionOnboardingViewController>();
  std::shared_ptr<UIView> view;
  page->loadView(&view);
  const auto& views = view->getSubviews();
  ASSERT_EQ(views.size(), 4u);
  for (size_t i = 0; i < views.size(); ++i) {
    UIRect a;
    views[i].view->getFrame(&a);
    EXPECT_GE(a.top, 0.0f);
    EXPECT_LE(a.bottom, 350.0f);
    for (size_t j = i + 1; j < views.size(); ++j) {
      UIRect b;
      views[j].view->getFrame(&b);
      // Touching edges count as apart. One separating side is enough, so the four comparisons are
      // joined by "or"; with four views the loops compare six pairs.
      const bool apart = a.bottom <= b.top || b.bottom <= a.top || a.right <= b.left || b.right <= a.left;
      EXPECT_TRUE(apart) << "views " << i << " and " << j << " overlap";
    }
  }
  auto* message = dynamic_cast<UILabel*>(views[1].view.get());
  ASSERT_NE(message, nullptr);
  UIRect needed;
  // Measures the text wrapped at the label's own width, so a longer message fails here instead of
  // being cut off on the page.
  message->measureTextBounds(needed, true, message->getSize()->width);
  EXPECT_GT(needed.height(), 0.0f);
  EXPECT_LE(needed.height(), message->getSize()->height);
}

TEST_F(OnboardingTest, EachButtonDismissesThePageBeforeReportingItsChoice) {
  for (uint32_t choice : {0u, 1u}) {
    // The manager serves both rounds, so the first round's dismissal must go before the second is
    // counted.
    manager.modalRequests.clear();
    auto page = std::make_shared<SiteSectionOnboardingViewController>();
    std::shared_ptr<UIView> view;
    page->loadView(&view);
    std::vector<std::pair<uint32_t, size_t>> reports;  // the choice and the requests seen by then
    // Noting the number of requests at the moment of the report makes the order visible: 1 means
    // the dismissal was already made, 0 would mean that the choice came first.
    page->choiceMade = [&](uint32_t c) { reports.emplace_back(c, manager.modalRequests.size()); };
    UIButton* button = choice == 0 ? page->addSiteButton() : page->cloudButton();
    UIInputEvent raw;
    raw.type = UET_PointerUp;
    const UIEvent event(raw);
    button->onClick(button, event);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, choice);
    ASSERT_EQ(reports[0].second, 1u);
    EXPECT_EQ(manager.modalRequests[0].controller, nullptr);  // a dismissal
    EXPECT_EQ(manager.modalRequests[0].mode, 1u);
  }
}

}  // namespace
