/*
 * Checks the configuration pages shown in the pane: the two start pages, the group page and the
 * step from a page to the external browser. Pages are reached through the pane's stack, and their
 * buttons are pressed by calling onClick directly. Addresses to open go to a recorder instead of a
 * real browser. For a group, a typed name stays in the text field until Enter or "Save" writes it
 * to the group, which then reports the change to its data host; the tests follow that path and the
 * ways of leaving it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/devicetree/configuration/config_browser.h"
#include "app/devicetree/configuration/config_device_selection_controller.h"
#include "app/devicetree/configuration/config_group_properties_controller.h"
#include "app/devicetree/configuration/config_start_controller_devices.h"
#include "app/devicetree/configuration/config_start_controller_remote.h"
#include "app/devicetree/group_data.h"
#include "config_pane_fixture.h"
#include "foundation/platform/language.h"
#include "ui/button.h"
#include "ui/core/navigation/ui_navigation_bar.h"
#include "ui/core/text/i_ui_text_field_storage.h"
#include "ui/text_box.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/label.h"
#include "ui/text_field.h"
#include "video/lobby/lobby_entries.h"

namespace {

using configtest::Log;

// Global because the opener is installed as a plain function, which has no fixture to write to. It
// outlives a single test, so the fixture's constructor empties it.
std::vector<std::string> gOpened;
bool recordOpen(const char* url) {
  gOpened.emplace_back(url);
  // Reports success every time, so a false result from configbrowser::open has to come from its
  // own check of the address.
  return true;
}

struct ConfigPages : configtest::ConfigPaneFixture {
  ConfigPages() {
    gOpened.clear();
    configbrowser::setOpener(&recordOpen);
  }
  // The opener is shared by the whole process, so it is reset here to keep the recorder from
  // staying installed after the test.
  ~ConfigPages() override { configbrowser::setOpener(nullptr); }

  // Gives null when a page of another type is on top, so the tests use it both to check which page
  // is shown and to reach it.
  template <typename Page>
  Page* top() {
    return dynamic_cast<Page*>(pane->getTopViewController().get());
  }
};

TEST_F(ConfigPages, DevicesStartPageAddsCamerasAndGroupsButOffersNoAction) {
  makePane();
  pane->startDeviceSiteConfiguration(nullptr);
  settle();
  auto* start = top<ConfigStartControllerDevices>();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(pane->getNavigationBar()->getTitleLabel()->getText(), u"Devices");
  EXPECT_EQ(pane->descriptionText()->getLabel()->getText(),
            u"Add a new device or group.\n\nDrag an item to reorder the tree or tap the trash icon to remove it.");
  EXPECT_TRUE(pane->actionButton()->isHidden());
  // Even when asked to show the button, the pane keeps it hidden, because this page offers no
  // action.
  pane->refreshActionButton(true);
  EXPECT_TRUE(pane->actionButton()->isHidden());

  // The name is taken in the language of the moment of each press.
  ASSERT_NE(start->addSubgroupButton(), nullptr);
  start->addSubgroupButton()->onClick(start->addSubgroupButton(), UIEvent(UIInputEvent()));
  // The language is a process-wide setting, so it is saved and put back. The third press then
  // shows that the name follows the switch in both directions and was not fixed when the page was
  // built.
  const uint32_t language = sys::currentLanguage();
  sys::setCurrentLanguage(sys::LANGUAGE_GERMAN);
  start->addSubgroupButton()->onClick(start->addSubgroupButton(), UIEvent(UIInputEvent()));
  sys::setCurrentLanguage(language);
  start->addSubgroupButton()->onClick(start->addSubgroupButton(), UIEvent(UIInputEvent()));
  EXPECT_EQ(results.groups, (std::vector<std::u16string>{u"New group", u"Neue Gruppe", u"New group"}));

  start->addCameraButton()->onClick(start->addCameraButton(), UIEvent(UIInputEvent()));
  settle();
  EXPECT_NE(top<ConfigDeviceSelectionController>(), nullptr);
  // Two controllers mean that the selection page was pushed over the start page, which stays below
  // it for the way back.
  EXPECT_EQ(pane->getPendingCount(), 2u);
}

TEST_F(ConfigPages, RemoteStartPageNotesAndBrowserButton) {
  // A note belongs to just two of the pairs, 1 with 3 and 2 with 0; swapping the modes gives none.
  // The button depends on the address alone. The last row repeats the first pair without an
  // address, and then even its note is gone.
  struct Case {
    uint32_t accessKind;
    int32_t mode;
    const char16_t* url;
    bool button;
    const char16_t* note;
  } cases[] = {
      {1, 3, u"https://gw.example/config", true, u"You will be redirected to the configuration Web pages of the gateway."},
      {2, 0, u"https://gw.example/config", true,
       u"In order to edit this site, you need to access the gateway from within the same local network to open its "
       u"configuration Web pages."},
      {2, 3, u"https://gw.example/config", true, u""},
      {1, 0, u"https://gw.example/config", true, u""},
      {1, 3, u"", false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.accessKind << " " << c.mode);
    makePane();
    pane->startRemoteSiteConfiguration(c.accessKind, c.mode, c.url, nullptr);
    settle();
    auto* remote = top<ConfigStartControllerRemote>();
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(pane->getNavigationBar()->getTitleLabel()->getText(), u"Remote site configuration");
    EXPECT_TRUE(pane->actionButton()->isHidden());
    EXPECT_EQ(remote->openButton() != nullptr, c.button);
    EXPECT_EQ(remote->note(), c.note);
    // An empty note must leave out the label altogether, not create one with no text.
    EXPECT_EQ(remote->noteLabel() != nullptr, c.note[0] != 0);
    if (remote->openButton()) {
      EXPECT_EQ(remote->openButton()->getTitle(), u"Open in browser...");
      remote->openButton()->onClick(remote->openButton(), UIEvent(UIInputEvent()));
      ASSERT_EQ(gOpened.size(), 1u);
      EXPECT_EQ(gOpened[0], "https://gw.example/config");
      // Emptied for the next row, whose check expects exactly one entry.
      gOpened.clear();
    }
    paneView->removeFromParent(true);
  }
}

// Only an http or https address with a host is handed on.
TEST_F(ConfigPages, BrowserOpensOnlyWebAddressesWithAHost) {
  // The host may be a name, an IPv4 address with a port or a bracketed IPv6 address, and a user
  // part may precede it. Refused are other schemes, a scheme in capitals or missing, an empty
  // host, a host with a leading hyphen, a space or a non-ASCII letter, and a line break even in
  // the path.
  struct Case {
    const char16_t* url;
    bool opened;
  } cases[] = {
      {u"https://gw.example/config", true}, {u"http://10.0.0.5:8080/", true},   {u"https://[fe80::1]/", true},
      {u"https://user@gw.example/", true},  {u"file:///etc/passwd", false},     {u"javascript:alert(1)", false},
      {u"https://", false},                 {u"https:///path", false},          {u"http://-x/", false},
      {u"https://a b/", false},             {u"HTTPS://gw.example/", false},    {u"gw.example", false},
      {u"https://g\u00e9.example/", false}, {u"https://gw.example/\npath", false},
  };
  for (const Case& c : cases) {
    gOpened.clear();
    // The message narrows each UTF-16 unit to one char, which is enough to recognise the row when
    // it fails.
    EXPECT_EQ(configbrowser::open(c.url), c.opened) << std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url));
    // The return value alone would not show that a refused address never reached the opener, so
    // the calls are counted too.
    EXPECT_EQ(gOpened.size(), c.opened ? 1u : 0u);
  }
}

struct RecordingDataHost : tree::IDataHost {
  void dataChanged(tree::Data*) override { ++changes; }
  int changes = 0;
};

// The group keeps a pointer to the host, so the host is declared first and is destroyed after it.
struct GroupPage : ConfigPages {
  RecordingDataHost host;
  std::unique_ptr<tree::GroupData> group;

  void showGroup(const char16_t* name) {
    lby::LobbyGroupEntry entry{};
    // The entry's name is an array of fixed size, so the copy is given its capacity in UTF-16
    // units.
    lby::copyText(entry.name, lby::LOBBY_LABEL_UNITS, name);
    entry.groupId = 7;
    entry.parentId = 1;
    group = std::make_unique<tree::GroupData>(entry, &host);
    makePane();
    // Needed before the item is shown: a new pane is set to a remote site, where a group leads to
    // the remote start page and not to its properties.
    pane->startDeviceSiteConfiguration(nullptr);
    settle();
    pane->showItemProperties(group.get(), 0, true);
    settle();
  }
  ConfigGroupPropertiesController* groupPage() { return top<ConfigGroupPropertiesController>(); }
  // Requires the group page on top; groupPage() is null otherwise, so tests that change the stack
  // check it first.
  UITextField* field() { return groupPage()->nameField(); }
  void enter() { harness.key(UIK_Enter); }
};

TEST_F(GroupPage, ShowsTheNameSelectedWithTheFocusAndNoSave) {
  showGroup(u"Entrance");
  ASSERT_NE(groupPage(), nullptr);
  EXPECT_EQ(pane->getNavigationBar()->getTitleLabel()->getText(), u"Edit group");
  EXPECT_EQ(pane->descriptionText()->getLabel()->getText(),
            u"Change the name of the selected group or add cameras or subgroups.");
  EXPECT_EQ(std::u16string(field()->getText()), u"Entrance");
  EXPECT_EQ(harness.responder(), field());
  EXPECT_EQ(field()->getStorage()->getSelectionStart(), 0u);
  // "Entrance" has 8 units, so 0 to 8 selects the whole name and the first typed character would
  // replace it.
  EXPECT_EQ(field()->getStorage()->getSelectionEnd(), 8u);
  EXPECT_TRUE(pane->actionButton()->isHidden());
  EXPECT_EQ(field()->getPlaceholder(), u"New group");
  ASSERT_NE(groupPage()->addSubgroupButton(), nullptr);
}

TEST_F(GroupPage, TypingShowsSaveAndEnterRenames) {
  showGroup(u"Entrance");
  // End drops the initial selection and moves the caret behind the name. Without it the typed
  // character would replace "Entrance" and leave just "2".
  harness.send(uitest::keyRecord(UET_KeyDown, UIK_End));
  UIInputEvent c;
  c.type = UET_Character;
  c.character.unit = u'2';
  harness.send(c);
  EXPECT_EQ(std::u16string(field()->getText()), u"Entrance2");
  EXPECT_FALSE(pane->actionButton()->isHidden());
  EXPECT_EQ(pane->actionButton()->getTitle(), u"Save");
  // Typing alone must not touch the group; its name changes when the edit is committed.
  EXPECT_EQ(std::u16string(group->name), u"Entrance");
  enter();
  EXPECT_EQ(std::u16string(group->name), u"Entrance2");
  // One committed edit gives exactly one notification; typing gave none.
  EXPECT_EQ(host.changes, 1);
  EXPECT_TRUE(pane->actionButton()->isHidden());

  // "Save" does the same.
  field()->setText(u"Lobby", true);
  pane->actionButton()->onClick(pane->actionButton(), UIEvent(UIInputEvent()));
  EXPECT_EQ(std::u16string(group->name), u"Lobby");
  EXPECT_TRUE(pane->actionButton()->isHidden());
}

// "Save" of a typed name belongs to the group page: the selection page pushed over it, and a
// favorite picked that empties the pane, take the button away with the page it would run.
TEST_F(GroupPage, SaveLeavesWithThePage) {
  showGroup(u"Entrance");
  field()->setText(u"Lobby", true);
  ASSERT_FALSE(pane->actionButton()->isHidden());
  groupPage()->addCamera();
  settle();
  ASSERT_NE(top<ConfigDeviceSelectionController>(), nullptr);
  EXPECT_TRUE(pane->actionButton()->isHidden());
  // Calling onClick directly gets past the hidden state, so this proves that the button no longer
  // runs the group page's action while another page is on top.
  pane->actionButton()->onClick(pane->actionButton(), UIEvent(UIInputEvent()));
  EXPECT_EQ(std::u16string(group->name), u"Entrance");
  pane->popViewController(NTA_FromLeft, nullptr);
  settle();
  ASSERT_NE(groupPage(), nullptr);
  field()->setText(u"Yard", true);
  pane->refreshActionButton(true);
  ASSERT_FALSE(pane->actionButton()->isHidden());
  const std::u16string before = group->name;
  // A weak pointer watches the page without keeping it alive. That it has expired further down
  // shows that the pane let go of the page, so the press after it must not reach into a destroyed
  // object.
  std::weak_ptr<UIViewController> shown = pane->getTopViewController();
  // On a device site a favorite has no page, so selecting it empties the whole stack.
  tree::Data favorite(tree::CT_Favorite);
  pane->showItemProperties(&favorite, 0, true);
  settle();
  ASSERT_TRUE(shown.expired());
  EXPECT_TRUE(pane->actionButton()->isHidden());
  // Even pressed, it runs nothing of the page that went.
  pane->actionButton()->onClick(pane->actionButton(), UIEvent(UIInputEvent()));
  EXPECT_EQ(std::u16string(group->name), before);
}

TEST_F(GroupPage, EmptyNameEscapeAndLeavingKeepTheOldName) {
  showGroup(u"Entrance");
  field()->setText(u"", true);
  // Clearing the field counts as an edit and offers "Save", although Enter then discards the empty
  // name and the host hears of no change.
  EXPECT_FALSE(pane->actionButton()->isHidden());
  enter();
  EXPECT_TRUE(pane->actionButton()->isHidden());
  EXPECT_EQ(std::u16string(group->name), u"Entrance");
  EXPECT_EQ(host.changes, 0);

  // Escape goes to the view that has the focus, so the field is given it again before the second
  // edit.
  harness.focus(std::static_pointer_cast<UIView>(field()->shared_from_this()));
  field()->setText(u"Typed", true);
  harness.key(UIK_Escape);
  EXPECT_NE(harness.responder(), field());
  // Escape gives up the focus but not the text: the edit is still pending, so "Save" stays while
  // the group keeps its old name.
  EXPECT_FALSE(pane->actionButton()->isHidden());
  EXPECT_EQ(std::u16string(group->name), u"Entrance");

  // Another selection drops the unsaved name.
  tree::Data category(tree::CT_Category);
  pane->showItemProperties(&category, 0, true);
  settle();
  EXPECT_EQ(std::u16string(group->name), u"Entrance");
  EXPECT_EQ(host.changes, 0);
}

TEST_F(GroupPage, SubgroupButtonOnlyWhereTheModelAllowsOne) {
  // Set before the page is shown, so that the model's refusal is known when the page makes its
  // buttons; the subgroup button is then not created at all, while the camera button still is.
  results.subgroupsAllowed = false;
  showGroup(u"Deep");
  ASSERT_NE(groupPage(), nullptr);
  EXPECT_FALSE(groupPage()->canAddSubgroup());
  EXPECT_EQ(groupPage()->addSubgroupButton(), nullptr);
  ASSERT_NE(groupPage()->addCameraButton(), nullptr);

  // Coming back from the selection page keeps the group and hides "Save".
  groupPage()->addCameraButton()->onClick(groupPage()->addCameraButton(), UIEvent(UIInputEvent()));
  settle();
  ASSERT_NE(top<ConfigDeviceSelectionController>(), nullptr);
  EXPECT_EQ(pane->context().targetData, nullptr);
  pane->popViewController(NTA_FromLeft, nullptr);
  settle();
  ASSERT_NE(groupPage(), nullptr);
  // The context held no target while the selection page was on top, yet the group page still has
  // its group after the pop.
  EXPECT_EQ(groupPage()->group(), group.get());
  EXPECT_TRUE(pane->actionButton()->isHidden());
  EXPECT_EQ(std::u16string(field()->getText()), u"Deep");
}

// A target that is no group is not taken as one.
TEST_F(GroupPage, BeginIgnoresATargetThatIsNoGroup) {
  makePane();
  tree::Data info(tree::CT_Info);
  auto page = std::make_shared<ConfigGroupPropertiesController>(pane.get(), &services);
  // Put into the context before the page is shown, because begin runs at the start of the
  // transition and reads the target there. The pointer has the base type, so the page has to check
  // the item's kind before it treats it as a group.
  pane->context().targetData = &info;
  pane->replaceTopViewController(page, NTA_None, nullptr);
  settle();
  EXPECT_EQ(page->group(), nullptr);
}

}  // namespace
