// The device tree's search on the real table: what it hides by name and address, what always
// stays, the one batch it gives the table and what it reports.
#include <algorithm>

#include "app/devicetree/favorite_data.h"
#include "device_tree_fixture.h"
#include "foundation/utils/casing.h"
#include "video/configuration/config_data.h"
#include "video/lobby/lobby_entries.h"

namespace {

// Notes the configuration's start among the table's row changes.
struct OrderedConfigDelegate : IConfigDelegate {
  // The list belongs to the test and must outlive the delegate. Tests pass the fixture's ops_, so
  // the configuration's place can be compared with the batch's.
  explicit OrderedConfigDelegate(std::vector<std::string>* ops) : ops(ops) {}
  void startDeviceSiteConfiguration(lby::Lobby*) override { ops->push_back("configuration"); }
  std::vector<std::string>* ops;
};

class DeviceTreeSearchTest : public DeviceTreeTest {
 protected:
  // Cameras > Lobby (Camera 1 at 10.0.0.6, Entrance at 10.0.0.5), Yard (Camera 7 at 10.0.1.7), and
  // Gate outside any group; one favorite.
  void site() {
    // The second number is the parent group, so 2 and 3 lie under 1. A camera names its group
    // first and its own number second.
    group(1, 0);
    group(2, 1, u"Lobby");
    group(3, 1, u"Yard");
    camera(2, 1, u"Camera 1", "10.0.0.6");
    camera(2, 2, u"Entrance", "10.0.0.5");
    camera(3, 7, u"Camera 7", "10.0.1.7");
    camera(1, 4, u"Gate", "10.0.2.4");
    start();
    ASSERT_TRUE(favorites_.addFavorite(u"Parking"));
    // toggleExpansion flips the state, so only a collapsed group is toggled; an open one would be
    // closed and its cameras would have no rows.
    for (tree::Data* item : {static_cast<tree::Data*>(groupItem(2)), static_cast<tree::Data*>(groupItem(3))}) {
      if (!node(item)->isExpanded()) controller_->toggleExpansion(node(item));
    }
    // The list is copied, so matches_ still holds the last report after the search has returned.
    // The final clear drops the row changes made while the tree was built.
    controller_->searchResultCallback_ = [this](const std::vector<video::Device*>& devices) { matches_ = devices; };
    settle();
    ops_.clear();
  }
  // The log is emptied first, so afterwards ops_ holds what this one search did and nothing older.
  void search(const char16_t* text) {
    ops_.clear();
    controller_->textChanged(text, false);
  }
  // A negative row means the item has none. That also holds for an item below a collapsed group,
  // so false alone does not prove that the search hid it.
  bool shown(tree::Data* item) { return rowOf(item) >= 0; }
  // Entries start with a letter: b and e frame a batch, d deletes, i inserts, s scrolls. The order
  // within the log is kept.
  std::vector<std::string> ofKind(char what) {
    std::vector<std::string> out;
    for (const std::string& entry : ops_) {
      if (entry[0] == what) out.push_back(entry);
    }
    return out;
  }
  // Goes through the model's items and not the rows, so it finds the favorite even when its
  // category is hidden. The result is the first one, or null when there is none.
  tree::Data* favoriteItem() {
    for (size_t i = 0; i < model_->itemCount(); ++i) {
      if (model_->item(i)->dataType == tree::CT_Favorite) return model_->item(i);
    }
    return nullptr;
  }
  std::vector<video::Device*> matches_;
};

TEST_F(DeviceTreeSearchTest, NamesThenAddressesMatchWhateverTheCase) {
  site();
  tree::Data* camera1 = deviceItem(1);
  tree::Data* entrance = deviceItem(2);
  char url[256];
  // The address search further down relies on the host being part of the device's URL, so that is
  // established before anything is searched.
  ASSERT_TRUE(deviceItem(2)->device->getUrl(url, sizeof url, false));
  ASSERT_NE(std::string(url).find("10.0.0.5"), std::string::npos) << url;

  search(u"cam");
  EXPECT_TRUE(shown(camera1));
  EXPECT_FALSE(shown(entrance));
  EXPECT_FALSE(shown(deviceItem(4)));
  EXPECT_TRUE(shown(deviceItem(7)));
  // Vectors compare in order, so the report must give Camera 1 before Camera 7 and nothing else.
  EXPECT_EQ(matches_, (std::vector<video::Device*>{deviceItem(1)->device, deviceItem(7)->device}));
  const std::vector<tree::Data*> lower = rows();
  EXPECT_EQ(table_->getNumberOfRows(), lower.size());

  // The same letters in the other case must give the very same rows in the same order.
  search(u"CAM");
  EXPECT_EQ(rows(), lower);
  EXPECT_TRUE(ops_.empty());  // nothing changed: no batch, no scroll

  search(u"10.0.0");
  EXPECT_TRUE(shown(camera1));
  EXPECT_TRUE(shown(entrance));
  EXPECT_FALSE(shown(deviceItem(7)));
  EXPECT_EQ(table_->getNumberOfRows(), rows().size());
}

TEST_F(DeviceTreeSearchTest, OneBatchDeletesFromTheHighestAndInsertsFromTheLowestThenScrollsToTheTop) {
  site();
  // Both rows are read before the search, because the expected deletes use the numbering from
  // before the batch.
  const int32_t entrance = rowOf(deviceItem(2));
  const int32_t gate = rowOf(deviceItem(4));
  search(u"cam");
  // Guards the indexing below: size() - 2 must be a valid place in the log.
  ASSERT_GE(ops_.size(), 4u);
  EXPECT_EQ(ops_.front(), "b");
  EXPECT_EQ(ops_.back(), "e");
  std::vector<std::string> deletes = ofKind('d');
  // Highest first keeps the remaining numbers valid. With rows 5 and 8, deleting 8 leaves 5 where
  // it was, while deleting 5 first would turn 8 into 7.
  std::vector<std::string> expected = {op('d', std::max(entrance, gate), 3), op('d', std::min(entrance, gate), 3)};
  // The favorite "Parking" goes as well.
  EXPECT_EQ(deletes.size(), 3u);
  EXPECT_TRUE(std::find(deletes.begin(), deletes.end(), expected[0]) < std::find(deletes.begin(), deletes.end(), expected[1]));
  // The scroll is the last entry before the closing one, so it belongs to the batch.
  EXPECT_EQ(ops_[ops_.size() - 2], op('s', 0, 0));

  // An empty text lifts the search. Inserting from the lowest row up lets each row be named by its
  // final number: with 5 and 8, row 5 is back in place before 8 is counted. So the numbers read at
  // the start are expected again.
  search(u"");
  EXPECT_TRUE(ofKind('d').empty());
  const std::vector<std::string> inserts = ofKind('i');
  ASSERT_EQ(inserts.size(), 3u);
  EXPECT_EQ(inserts[0], op('i', std::min(entrance, gate), 4));
  EXPECT_EQ(inserts[1], op('i', std::max(entrance, gate), 4));
  EXPECT_EQ(matches_.size(), 4u);  // every device
  EXPECT_EQ(table_->getNumberOfRows(), rows().size());
}

TEST_F(DeviceTreeSearchTest, GroupsStayForTheirNameOrAMatchBelowCategoriesAndTheHintAlways) {
  group(1, 0);
  group(2, 1, u"Lobby");
  group(3, 1, u"Yard");
  camera(3, 7, u"Camera 7", "10.0.1.7");
  camera(1, 4, u"Gate", "10.0.2.4");
  start();
  // Yard collapsed: its matching camera keeps it.
  if (node(groupItem(3))->isExpanded()) controller_->toggleExpansion(node(groupItem(3)));
  settle();
  // Lobby has no camera in this tree, so its own name is all that can keep it. Yard has neither a
  // fitting name nor a fitting camera.
  search(u"lob");
  EXPECT_TRUE(shown(groupItem(2)));
  EXPECT_FALSE(shown(groupItem(3)));
  EXPECT_TRUE(shown(model_->cameras()));
  EXPECT_TRUE(shown(model_->favorites()));
  EXPECT_TRUE(shown(model_->info()));
  search(u"xyz");
  EXPECT_FALSE(shown(groupItem(2)));
  EXPECT_TRUE(shown(model_->info()));
  // "Yard" does not contain the text, so the group stays for Camera 7 alone, although that camera
  // has no row at this point.
  search(u"camera");
  EXPECT_TRUE(shown(groupItem(3)));
  EXPECT_FALSE(shown(deviceItem(7)));  // still under the collapsed group
  // No new search is made: opening the group must be enough to list the camera that matched.
  controller_->toggleExpansion(node(groupItem(3)));
  EXPECT_TRUE(shown(deviceItem(7)));
  EXPECT_EQ(table_->getNumberOfRows(), rows().size());
}

TEST_F(DeviceTreeSearchTest, AHiddenSelectedRowRestartsTheConfigurationBeforeTheBatch) {
  site();
  // It writes to the fixture's own log, which puts the configuration's start and the table's
  // changes in one sequence.
  OrderedConfigDelegate config(&ops_);
  model_->setConfigDelegate(&config);
  controller_->setEditing(true, false);
  // rowOf is signed because of its negative answer for a missing row; the selection call takes an
  // unsigned row. Entrance has a row here, so the cast keeps the value.
  const uint64_t row = static_cast<uint64_t>(rowOf(deviceItem(2)));
  controller_->didSelectRow(row);
  // The rest means something only if Entrance is selected, as "cam" has to hide the selected row.
  ASSERT_EQ(model_->selectedItem(), deviceItem(2));
  search(u"cam");
  const auto configuration = std::find(ops_.begin(), ops_.end(), "configuration");
  ASSERT_NE(configuration, ops_.end());
  // Both distances count from the start of the log, so the smaller one happened first. "b" opens
  // the batch.
  EXPECT_LT(configuration - ops_.begin(), std::find(ops_.begin(), ops_.end(), "b") - ops_.begin());
  // The selection moves to the cameras' category, a row that the search does not hide.
  EXPECT_EQ(model_->selectedItem(), model_->cameras());
  // The local delegate dies with this scope, so the model has to point at the fixture's one again
  // by then.
  model_->setConfigDelegate(&config_);
}

TEST_F(DeviceTreeSearchTest, AFavoriteInTheHiddenCategoryNeverReachesTheTable) {
  site();
  // Taken while the category still has its row; afterwards it serves as the upper limit for the
  // rows the table may be told about.
  const int32_t favorites = rowOf(model_->favorites());
  controller_->setCategoryHidden(1, 1);
  settle();
  const uint64_t rowsShown = table_->getNumberOfRows();
  search(u"gate");  // hides Parking among others
  // Camera 1, Entrance, Camera 7 and their groups; nothing at or past the hidden category's place.
  EXPECT_EQ(ofKind('d').size(), 5u);
  // An entry is a letter, one separator and the row, so the number starts at the third character,
  // and stoi stops at the first character that is no digit.
  for (const std::string& entry : ofKind('d')) EXPECT_LT(std::stoi(entry.substr(2)), favorites) << entry;
  // Parking is judged although it has no row: the flag on its node is set while the search hides
  // it and cleared with the search.
  EXPECT_TRUE(node(favoriteItem())->getStateFlag1());
  search(u"");
  EXPECT_EQ(ofKind('i').size(), 5u);
  EXPECT_FALSE(node(favoriteItem())->getStateFlag1());
  EXPECT_EQ(table_->getNumberOfRows(), rowsShown);
  // With the category back, Parking counts as a row again, and the table has to agree with the
  // tree.
  controller_->setCategoryHidden(1, 0);
  EXPECT_EQ(table_->getNumberOfRows(), rows().size());
}

TEST_F(DeviceTreeSearchTest, ACameraAddedWhileASearchIsSetIsJudgedAfterTheModelsBatch) {
  site();
  search(u"cam");
  // Drops the search's own batch, so the first insert found below comes from adding the camera.
  ops_.clear();
  cfg::DeviceConfigRecord record(utils::defaultHeap());
  record.networkAccess.init();
  const uint8_t mac[6] = {2, 0, 0, 0, 0, 9};
  std::memcpy(record.discovered.mac, mac, 6);
  std::snprintf(record.discovered.unitName, sizeof record.discovered.unitName, "%s", "Door");
  // The highest byte is the first part of the address: 0x0A, 0x00, 0x03, 0x09.
  record.networkAccess.localIPv4 = 0x0A000309;  // 10.0.3.9
  record.networkAccess.localHttpPort = 80;
  model_->addDevice(record, 1);
  // The item is looked up by the key made from the same hardware address and line number 1 that
  // the record was added with.
  tree::DeviceData* door = model_->findDeviceDataById(lby::DeviceKey(mac, 1).id);
  ASSERT_NE(door, nullptr);
  EXPECT_FALSE(shown(door));
  EXPECT_EQ(table_->getNumberOfRows(), rows().size());
  // The table saw the row come and go, the search's batch after the model's.
  const auto inserted = std::find_if(ops_.begin(), ops_.end(), [](const std::string& s) { return s[0] == 'i'; });
  ASSERT_NE(inserted, ops_.end());
  // The scan starts at the insert, so a delete logged before it would not count.
  EXPECT_NE(std::find_if(inserted, ops_.end(), [](const std::string& s) { return s[0] == 'd'; }), ops_.end());
}

TEST_F(DeviceTreeSearchTest, RowsAddedWhileTheTableIsNotUpdatedAreJudgedWhenItIsAgain) {
  site();
  search(u"cam");
  // From here to startUpdates the model changes while the table is told nothing, so both additions
  // have to be judged later.
  controller_->stopUpdates();
  // A favorite saved and a camera added while the sidebar is hidden, neither matching.
  ASSERT_TRUE(favorites_.addFavorite(u"Yard"));
  cfg::DeviceConfigRecord record(utils::defaultHeap());
  record.networkAccess.init();
  const uint8_t mac[6] = {2, 0, 0, 0, 0, 9};
  std::memcpy(record.discovered.mac, mac, 6);
  std::snprintf(record.discovered.unitName, sizeof record.discovered.unitName, "%s", "Door");
  record.networkAccess.localIPv4 = 0x0A000309;  // 10.0.3.9
  record.networkAccess.localHttpPort = 80;
  model_->addDevice(record, 1);
  tree::DeviceData* door = model_->findDeviceDataById(lby::DeviceKey(mac, 1).id);
  ASSERT_NE(door, nullptr);
  tree::Data* yard = nullptr;
  for (size_t i = 0; i < model_->itemCount(); ++i) {
    tree::Data* item = model_->item(i);
    // The type is tested first for two reasons: the cast is valid for favorites only, and a group
    // is called Yard too.
    if (item->dataType == tree::CT_Favorite && static_cast<tree::FavoriteData*>(item)->name == u"Yard") yard = item;
  }
  ASSERT_NE(yard, nullptr);
  controller_->startUpdates();
  layout();
  EXPECT_FALSE(shown(door));
  EXPECT_FALSE(shown(yard));
  EXPECT_TRUE(shown(deviceItem(1)));  // Camera 1 still matches
  EXPECT_EQ(table_->getNumberOfRows(), rows().size());
  // Cleared, both come back.
  search(u"");
  EXPECT_TRUE(shown(door));
  EXPECT_TRUE(shown(yard));
  EXPECT_EQ(table_->getNumberOfRows(), rows().size());
}

// An item added below a collapsed category has no row yet; the search judges it all the same, and
// it does not come up when the category is opened.
TEST_F(DeviceTreeSearchTest, ItemsAddedBelowACollapsedCategoryAreJudgedWhenItOpens) {
  site();
  search(u"cam");
  // The first row is taken as the category that holds the devices; the next check confirms that it
  // is a category at all.
  tree::Data* devices = model_->itemAtRow(0);
  ASSERT_EQ(devices->dataType, tree::CT_Category);
  controller_->toggleExpansion(node(devices));
  ASSERT_FALSE(node(devices)->isExpanded());
  // The number goes into the hardware address, the name and the IP address, so the two doors get
  // different keys. For 10 the address is 0x0A00030A, which is 10.0.3.10.
  const auto addDoor = [this](uint8_t n) {
    cfg::DeviceConfigRecord record(utils::defaultHeap());
    record.networkAccess.init();
    const uint8_t mac[6] = {2, 0, 0, 0, 0, n};
    std::memcpy(record.discovered.mac, mac, 6);
    std::snprintf(record.discovered.unitName, sizeof record.discovered.unitName, "Door %u", n);
    record.networkAccess.localIPv4 = 0x0A000300u + n;  // 10.0.3.n
    record.networkAccess.localHttpPort = 80;
    model_->addDevice(record, 1);
    tree::DeviceData* door = model_->findDeviceDataById(lby::DeviceKey(mac, 1).id);
    // An ASSERT returns without a value and cannot be used in a function that returns one, so null
    // is passed on and caught by the caller.
    EXPECT_NE(door, nullptr);
    return door;
  };
  tree::DeviceData* door = addDoor(9);  // the sidebar shown
  controller_->stopUpdates();
  tree::DeviceData* other = addDoor(10);  // and hidden
  controller_->startUpdates();
  settle();
  ASSERT_TRUE(door && other);
  EXPECT_FALSE(shown(door));
  controller_->toggleExpansion(node(devices));
  settle();
  EXPECT_FALSE(shown(door));
  EXPECT_FALSE(shown(other));
  EXPECT_TRUE(shown(deviceItem(1)));
  EXPECT_EQ(table_->getNumberOfRows(), rows().size());
  // Checks each listed row's ancestors. The walk ends before the node without a parent, so the
  // root itself is not tested.
  for (tree::Data* item : rows()) {
    // Every row stands below rows.
    for (TreeNode* up = node(item)->getParent(); up && up->getParent(); up = up->getParent()) {
      EXPECT_TRUE(up->isListed() && up->isExpanded());
    }
  }
  // Cleared, both come back.
  search(u"");
  EXPECT_TRUE(shown(door));
  EXPECT_TRUE(shown(other));
  EXPECT_EQ(table_->getNumberOfRows(), rows().size());
}

// Names beyond ASCII, the casing locale and the cut at the name buffer's 64 bytes give what the
// full lower-casing gives, whichever way a text is cased.
TEST_F(DeviceTreeSearchTest, TextsBeyondAsciiTheLocaleAndTheCutMatchAsTheFullCasing) {
  // All letters are one byte each. The buffer keeps 63 of them, so "aaaa" finds the group while
  // "az" does not.
  const std::u16string longName = std::u16string(63, u'a') + u"z";  // the "z" is byte 64
  group(1, 0);
  group(2, 1, u"ÉCOLE");
  group(3, 1, longName.c_str());
  group(4, 1, u"Depot");
  camera(4, 1, u"IRMAK", "10.0.0.1");
  camera(4, 2, u"Café Nord", "10.0.0.2");
  start();
  settle();
  struct Case {
    const char16_t* text;
    const char* locale;
    bool school, longGroup, river, cafe;
  };
  const Case cases[] = {
      {u"éc", "en_US", true, false, false, false},
      {u"ÉCO", "en_US", true, false, false, false},
      {u"aaaa", "en_US", false, true, false, false},
      {u"az", "en_US", false, false, false, false},
      {u"É N", "en_US", false, false, false, true},
      {u"caf", "en_US", false, false, false, true},
      {u"irmak", "en_US", false, false, true, false},
      {u"irmak", "tr_TR", false, false, false, false},
      {u"ırmak", "tr_TR", false, false, true, false},
      {u"10.0.0.2", "tr_TR", false, false, false, true},
  };
  for (const Case& c : cases) {
    // The locale is set before the text. Two neighbouring cases search "irmak" in different
    // locales, so the second must be judged afresh although its text is the same.
    utils::setCasingLocale(c.locale);
    search(c.text);
    // c refers to an element of the array, so the pointer difference is the case's index.
    const std::string label = std::string(c.locale) + " " + std::to_string(&c - cases);
    EXPECT_EQ(shown(groupItem(2)), c.school) << label;
    EXPECT_EQ(shown(groupItem(3)), c.longGroup) << label;
    EXPECT_EQ(shown(deviceItem(1)), c.river) << label;
    EXPECT_EQ(shown(deviceItem(2)), c.cafe) << label;
    EXPECT_EQ(table_->getNumberOfRows(), rows().size()) << label;
    settle();
  }
  // The locale is not tied to the fixture and would stay Turkish for later tests in the same
  // process.
  utils::setCasingLocale("en_US");
}

}  // namespace
