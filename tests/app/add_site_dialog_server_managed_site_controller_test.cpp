/*
 * Checks the page for adding a server-managed site: its starting state and layout, and how the
 * address's scheme and the secure toggle keep each other in step. The fixture loads the page on
 * its own over fake text, graphics and view managers. Changes are made with notification, as a
 * user's would be, except where the lack of one is the point.
 */
#include "app/siteselection/add_site_dialog_server_managed_site_controller.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/button.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/view/ui_view.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"
#include "ui/toggle_button.h"

namespace {

using app::AddSiteDialogServerManagedSiteController;

struct GatewayPageTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  std::shared_ptr<AddSiteDialogServerManagedSiteController> page =
      std::make_shared<AddSiteDialogServerManagedSiteController>(nullptr);
  std::shared_ptr<UIView> view;

  GatewayPageTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    page->loadViewIfNeeded(&view);
  }
  // The body runs before the members are destroyed, so the fake contexts are still alive while the
  // page, its view and the shared layouts are released.
  ~GatewayPageTest() override {
    page->unloadView();
    view.reset();
    page.reset();
    // The fields' shared selection layouts go with the window, here with the text context.
    UITextFieldSelectionHelper::releaseSharedResources();
  }
  std::u16string address() const { return page->addressField()->getText(); }
  // As the user types: the field tells its change.
  void type(const char16_t* address) { page->addressField()->setText(address, true); }
  // As the user clicks the toggle.
  void toggle(bool checked) { page->secureToggle()->setChecked(checked, true); }
};

TEST_F(GatewayPageTest, TheToggleStartsCheckedWithAnEmptyAddress) {
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(*view->getSize(), (UISize{400, 400}));
  EXPECT_TRUE(page->secureToggle()->isChecked());
  EXPECT_EQ(address(), u"");
  EXPECT_EQ(page->addressField()->getPlaceholder(), u"IP address");
  EXPECT_EQ(*page->addressField()->getSize(), (UISize{350, 30}));
  EXPECT_EQ(*page->scanButton()->getPosition(), (UIPoint{370, 0}));
  EXPECT_EQ(*page->scanButton()->getSize(), (UISize{30, 30}));
  EXPECT_EQ(page->scanButton()->getTitle(), iconGlyph(static_cast<EIcon>(13)));
  // Keyboard order: address, scan, toggle.
  std::shared_ptr<UIView> next;
  // The next view comes back through the pointer passed in, which is reused along the chain.
  page->addressField()->getNextFirstResponder(&next);
  EXPECT_EQ(next.get(), page->scanButton());
  page->scanButton()->getNextFirstResponder(&next);
  EXPECT_EQ(next.get(), page->secureToggle());
}

TEST_F(GatewayPageTest, TheSchemePrefixAndTheToggleFollowEachOther) {
  struct Step {
    const char16_t* typed;  // null: the toggle is set instead
    bool checked;           // the toggle's state after the step
    const char16_t* address;
  };
  const Step steps[] = {
      {u"http://h", false, u"http://h"},
      {u"https://h", true, u"https://h"},
      {nullptr, false, u"http://h"},
      {nullptr, true, u"https://h"},
      {u"HTTP://h", true, u"HTTP://h"},   // capitals change nothing
      {nullptr, false, u"HTTP://h"},
      {u"10.0.0.7", false, u"10.0.0.7"},  // no scheme: the toggle stays as it is
      {nullptr, true, u"10.0.0.7"},
      {u"http://", false, u"http://"},
      {nullptr, true, u"https://"},
      {u"http:/h", true, u"http:/h"},
  };
  int step = 0;
  for (const Step& s : steps) {
    // In a toggle step, checked is both the input and the expected state, so the address is the
    // real result; in a typed step it is the other way round.
    if (s.typed) {
      type(s.typed);
    } else {
      toggle(s.checked);
    }
    EXPECT_EQ(page->secureToggle()->isChecked(), s.checked) << step;
    EXPECT_EQ(address(), s.address) << step;
    ++step;
  }
}

TEST_F(GatewayPageTest, ATextSetWithoutNotificationLeavesTheToggle) {
  // With notification, the same prefix clears the toggle, as the first step of the table above
  // shows; here the toggle keeps its starting state.
  page->addressField()->setText(u"http://10.0.0.7", false);
  EXPECT_TRUE(page->secureToggle()->isChecked());
}

}  // namespace
