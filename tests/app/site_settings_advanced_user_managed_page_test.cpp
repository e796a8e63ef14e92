/*
 * Drives the personal-password page without its dialog: a test creates a site, fills the page with
 * the site's record, types into the fields, then reads the marks and the OK state or calls
 * apply(). What apply() did is read from outside the page, by trying a password on the site file
 * and by looking in the keychain. The old password is checked only after a pause in typing, so the
 * tests move time by hand through the manual clock.
 */
#include "app/siteselection/sitesettings/site_settings_advanced_user_managed_page.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/platform/app_services.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/manual_clock.h"
#include "scratch_home_test.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/label.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace fs = std::filesystem;

namespace {

using app::SiteSettingsAdvancedUserManagedPage;

// The personal-password page over a real lobby manager and keychain on a scratch home.
class UserManagedPageTest : public ScratchHomeTest {
 protected:
  void SetUp() override {
    ScratchHomeTest::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so without this check the page
    // would be built on services that were not fully set up.
    if (HasFatalFailure()) return;

    graphics_.textContext = &text_;
    views_.graphicsContext = &graphics_;
    views_.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 768});

    // A new site arrives opened in its event 2; the test closes it again.
    lobbies_->addListener(
        [](void* context, lby::LobbyManager*, const lby::LobbyEvent& event) {
          if (event.kind == lby::LEK_Loaded && event.object) static_cast<UserManagedPageTest*>(context)->opened_ = event.object;
        },
        this);

    page_ = std::make_shared<SiteSettingsAdvancedUserManagedPage>(&services_);
    page_->onOkEnabledChanged = [this](bool enabled) { okEnabled_ = enabled; };
  }

  void TearDown() override {
    // The page goes first because it was built with a pointer to services_, and the base class is
    // torn down last. Animations are cancelled and given one more frame before the subviews are
    // removed, and the task queue is drained before the base class teardown.
    page_.reset();
    UITextFieldSelectionHelper::releaseInstance();
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
    views_.contentLayer->removeAllSubviews(true);
    drain();
    ScratchHomeTest::TearDown();
  }

  // A new user-managed site; a null or empty password leaves it without a personal one.
  sys::UUID makeSite(const char* password) {
    // The count before creation doubles as the index of the new site: with 2 sites in the list,
    // the new one is read at index 2. This relies on new sites being added at the end.
    const int before = lobbies_->getLobbyCount();
    EXPECT_EQ(lobbies_->createLobby(u"Depot", password), 0);
    drain();
    if (opened_) lobbies_->destroyLobby(opened_);
    opened_ = nullptr;
    EXPECT_EQ(lobbies_->getLobbyCount(), before + 1);
    return lobbies_->getLobbyInfo(before).siteId;
  }

  void remember(const sys::UUID& siteId, const std::u16string& password) {
    // The length is in bytes and includes the terminating zero: "secret" has 6 characters, so (6 +
    // 1) * 2 = 14 bytes are stored.
    ASSERT_TRUE(keychain_->set(siteId.bytes, sizeof(siteId.bytes), password.c_str(),
                               static_cast<uint32_t>((password.size() + 1) * 2), u""));
  }

  bool remembered(const sys::UUID& siteId, std::u16string* password = nullptr) {
    // Zeroed, so that the buffer reads as an empty string when nothing is written to it. It has
    // room for 127 characters and the terminator.
    char16_t value[128] = {};
    const bool found = keychain_->get(siteId.bytes, sizeof(siteId.bytes), value, sizeof(value), nullptr, 0).found != 0;
    if (password) *password = value;
    return found;
  }

  // Whether the site file opens with the password (empty: its default protection).
  bool opensWith(const sys::UUID& siteId, const char* password) {
    // Old and new password are the same, so a successful call proves that the password fits and
    // leaves it in force.
    return lobbies_->changeLobbyPassword(siteId, password, password) == 0;
  }

  void fill(const sys::UUID& siteId) { page_->fill(lobbies_->findLobbyInfo(siteId)); }

  void pressForget() {
    const UIInputEvent raw{};
    const UIEvent event(raw);
    page_->forgetButton()->onClick(page_->forgetButton(), event);
  }

  void type(UITextField* field, const char16_t* text) { field->setText(text, true); }

  // Types the old password and lets typing pause long enough for its check.
  void typeOld(const char16_t* text) {
    type(page_->oldField(), text);
    clock_.advance(SiteSettingsAdvancedUserManagedPage::kCheckDelaySeconds + 0.05f);
    clock_.advance(0.0f);  // an animation that reached its end completes in the next frame
  }

  uitest::FakeTextContext text_;
  uitest::FakeGraphicsContext graphics_;
  uitest::FakeViewManager views_;
  uitest::ManualClock clock_;
  std::shared_ptr<SiteSettingsAdvancedUserManagedPage> page_;
  // The value the page last reported. It starts as true, so the first row that expects OK to be
  // off passes only if the page really called back.
  bool okEnabled_ = true;
  lby::Lobby* opened_ = nullptr;
};

// One page serves all rows, each with a new site, so a row also shows that fill() resets what the
// previous one left: "2 characters" ends with OK off, and "nothing typed" then expects it on. A
// new password needs 3 characters, counted as code points: "a" plus an emoji is 3 UTF-16 units but
// only 2 characters, so it is marked.
TEST_F(UserManagedPageTest, FieldsMarksAndOkFollowWhatIsTyped) {
  struct Case {
    const char* name;
    bool personal;  // the site has the personal password "secret"
    const char16_t* old;
    const char16_t* fresh;
    const char16_t* repeat;
    bool verified, oldMark, newMark, repeatMark, ok;
  } cases[] = {
      {"no personal password", false, u"", u"", u"", true, false, false, false, true},
      {"no personal password, new set", false, u"", u"abc", u"abc", true, false, false, false, true},
      {"no personal password, 2 characters", false, u"", u"ab", u"ab", true, false, true, false, false},
      {"nothing typed", true, u"", u"", u"", false, true, false, false, true},
      {"wrong old password", true, u"wrong", u"", u"", false, true, false, false, false},
      {"new typed without the old", true, u"", u"abcd", u"abcd", false, true, false, false, false},
      {"old verified", true, u"secret", u"", u"", true, false, false, false, true},
      {"1 new character", true, u"secret", u"a", u"a", true, false, true, false, false},
      {"2 new characters", true, u"secret", u"ab", u"", true, false, true, false, false},
      {"3 new characters", true, u"secret", u"abc", u"abc", true, false, false, false, true},
      {"3 characters, one a pair", true, u"secret", u"a\U0001F600", u"a\U0001F600", true, false, true, false, false},
      {"repeat differs in case", true, u"secret", u"Garden", u"garden", true, false, false, true, false},
      {"repeat missing", true, u"secret", u"garden", u"", true, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sys::UUID siteId = makeSite(c.personal ? "secret" : nullptr);
    fill(siteId);
    // An empty old password is not typed at all, so these rows check the state that fill() itself
    // leaves.
    if (*c.old) typeOld(c.old);
    type(page_->newField(), c.fresh);
    type(page_->repeatField(), c.repeat);
    EXPECT_EQ(page_->isOldVerified(), c.verified);
    EXPECT_EQ(!page_->oldMark()->isHidden(), c.oldMark);
    EXPECT_EQ(!page_->newMark()->isHidden(), c.newMark);
    // The repeat is judged only once the new password is long enough: "ab" with an empty repeat
    // marks just the new field, while "garden" with an empty repeat marks the repeat field.
    EXPECT_EQ(!page_->repeatMark()->isHidden(), c.repeatMark);
    EXPECT_EQ(page_->isOkEnabled(), c.ok);
    EXPECT_EQ(okEnabled_, c.ok);
    // A site without a personal password has no old one to type.
    EXPECT_EQ(page_->oldField()->isEnabled(), c.personal);
  }
}

// Shown, the page focuses the old field; from there taps reach the new and then the repeat field.
TEST_F(UserManagedPageTest, ShownThePageTakesTapsOnItsFields) {
  std::shared_ptr<UIView> view;
  page_->loadViewIfNeeded(&view);
  page_->viewDidAppear();
  EXPECT_TRUE(views_.isFirstResponder(page_->oldField()));
  EXPECT_TRUE(page_->newField()->becomeFirstResponder());
  EXPECT_TRUE(page_->repeatField()->becomeFirstResponder());
  // Each mark stands right of its field, also once it shows.
  const std::pair<UITextField*, UILabel*> rows[] = {{page_->oldField(), page_->oldMark()},
                                                    {page_->newField(), page_->newMark()},
                                                    {page_->repeatField(), page_->repeatMark()}};
  for (const auto& [field, mark] : rows) {
    EXPECT_GE(mark->getPosition()->x, field->getPosition()->x + field->getSize()->width);
    EXPECT_EQ(mark->getPosition()->y, field->getPosition()->y);
  }
}

// Each edit restarts the wait. The second edit comes at 0.2 s, and at 0.4 s the check is still
// pending; at 0.55 s, which is 0.35 s after the last edit, it has run. The steps therefore hold
// only while kCheckDelaySeconds lies between 0.2 and 0.35 s.
TEST_F(UserManagedPageTest, OldPasswordIsTriedOnlyOnceTypingPauses) {
  const sys::UUID siteId = makeSite("secret");
  fill(siteId);
  type(page_->oldField(), u"secre");
  clock_.advance(0.2f);
  type(page_->oldField(), u"secret");
  EXPECT_TRUE(page_->isOldPasswordCheckPending());
  // While the check waits, a typed old password counts as unverified and holds OK back.
  EXPECT_FALSE(page_->isOldVerified());
  EXPECT_FALSE(okEnabled_);
  clock_.advance(0.2f);
  EXPECT_TRUE(page_->isOldPasswordCheckPending());
  EXPECT_FALSE(page_->isOldVerified());
  clock_.advance(0.15f);
  clock_.advance(0.0f);
  EXPECT_FALSE(page_->isOldPasswordCheckPending());
  EXPECT_TRUE(page_->isOldVerified());
  EXPECT_TRUE(page_->oldMark()->isHidden());
  EXPECT_TRUE(okEnabled_);
}

// A verified old password with an empty new one removes the personal password and its remembered
// copy. A change updates a remembered copy but does not create one. A forget request wins over
// that update: in "forget with a change" the file opens with "garden", yet nothing is remembered.
TEST_F(UserManagedPageTest, ApplyChangesRemovesAndForgets) {
  struct Case {
    const char* name;
    const char* personal;  // the site's password, null for none
    bool rememberIt;
    const char16_t* old;
    const char16_t* fresh;
    bool forget;
    const char* opensWith;           // the password the site file takes afterwards ("" default)
    const char16_t* rememberedAfter;  // null: nothing remembered
  } cases[] = {
      {"change while remembered", "secret", true, u"secret", u"garden", false, "garden", u"garden"},
      {"change while not remembered", "secret", false, u"secret", u"garden", false, "garden", nullptr},
      {"old typed, new left empty", "secret", true, u"secret", u"", false, "", nullptr},
      {"forget alone", "secret", true, u"", u"", true, "secret", nullptr},
      {"forget with a change", "secret", true, u"secret", u"garden", true, "garden", nullptr},
      {"nothing typed", "secret", true, u"", u"", false, "secret", u"secret"},
      {"nothing typed, no personal password", nullptr, true, u"", u"", false, "", u"secret"},
      {"set a first password", nullptr, false, u"", u"garden", false, "garden", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sys::UUID siteId = makeSite(c.personal);
    if (c.rememberIt) remember(siteId, u"secret");
    fill(siteId);
    // The button follows the keychain alone: it is also enabled for the site that has no personal
    // password but does have a remembered entry.
    EXPECT_EQ(page_->forgetButton()->isEnabled(), c.rememberIt);
    if (*c.old) typeOld(c.old);
    type(page_->newField(), c.fresh);
    type(page_->repeatField(), c.fresh);
    if (c.forget) {
      pressForget();
      EXPECT_FALSE(page_->forgetButton()->isEnabled());
    }
    ASSERT_TRUE(page_->isOkEnabled());
    EXPECT_TRUE(page_->apply());
    EXPECT_TRUE(opensWith(siteId, c.opensWith)) << c.opensWith;
    std::u16string password;
    EXPECT_EQ(remembered(siteId, &password), c.rememberedAfter != nullptr);
    // The guard keeps a null pointer from being compared as a string.
    if (c.rememberedAfter) {
      EXPECT_EQ(password, c.rememberedAfter);
    }
  }
}

TEST_F(UserManagedPageTest, ApplyRunsAWaitingOldPasswordCheck) {
  const sys::UUID siteId = makeSite("secret");
  fill(siteId);
  type(page_->oldField(), u"secret");
  type(page_->newField(), u"garden");
  type(page_->repeatField(), u"garden");
  // The clock is not moved in this test, so the check is still waiting and apply() has to run it
  // itself before it can change the password.
  ASSERT_TRUE(page_->isOldPasswordCheckPending());
  EXPECT_TRUE(page_->apply());
  EXPECT_TRUE(opensWith(siteId, "garden"));
}

TEST_F(UserManagedPageTest, RefillingStartsAgainFromEmptyFields) {
  const sys::UUID first = makeSite("secret");
  const sys::UUID second = makeSite(nullptr);
  fill(first);
  typeOld(u"secret");
  type(page_->newField(), u"garden");
  type(page_->repeatField(), u"garden");
  pressForget();
  // The dialog was cancelled; the next showing is for another site.
  fill(second);
  EXPECT_EQ(std::u16string(page_->oldField()->getText()), u"");
  EXPECT_EQ(std::u16string(page_->newField()->getText()), u"");
  EXPECT_FALSE(page_->isForgetRequested());
  EXPECT_TRUE(page_->isOldVerified());
  // Nothing has been typed for the second site, so this apply() must change neither file: the
  // first keeps "secret" and the second its default protection.
  EXPECT_TRUE(page_->apply());
  EXPECT_TRUE(opensWith(first, "secret"));
  EXPECT_TRUE(opensWith(second, ""));
}

}  // namespace
