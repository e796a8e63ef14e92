/*
 * Feeds hand-made discovery records to the scan list's provider and checks what it lists, in which
 * order, and what the table's rows show. Records go in through deliver, pass the kind, firmware
 * and exclude filters, are sorted by priority and name, and are then narrowed by the search text;
 * chosen items are kept apart from that search. A filter must be set before the records it should
 * apply to, because setting one empties the results. The cell and the name comparison are also
 * tested alone, without a provider.
 */
#include "app/siteselection/network_scan_data_provider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/siteselection/network_scan_cell_default.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/label.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/table_view_cell.h"
#include "ui/tableview.h"

namespace {

using app::NetworkScanCellDefault;
using app::NetworkScanDataProvider;

// UIStyle::color writes through a pointer; returning the colour by value lets the checks compare
// it in one expression.
UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// The defaults let a case name only the fields it is about. Devices left with the default MAC and
// port differ in their IPv4 address, and the tests expect them to be listed as separate devices.
struct Device {
  const char* name;
  uint32_t deviceClass;
  uint32_t ipv4;
  uint32_t firmware = 0x05400000;
  uint8_t mac[6] = {0x00, 0x40, 0x8C, 0xAB, 0xCD, 0x01};
  uint16_t protocolPort = 0;
};

// The record starts zeroed, so copying at most size - 1 bytes leaves the unit name terminated. The
// friendly name contains the unit name, which the search cases rely on: "lobby" is found in both
// fields.
cfg::DiscoveredDevice makeRecord(const Device& device) {
  cfg::DiscoveredDevice record{};
  std::strncpy(record.unitName, device.name, sizeof(record.unitName) - 1);
  std::snprintf(record.friendlyName, sizeof(record.friendlyName), "Friendly %s", device.name);
  record.ipv4 = device.ipv4;
  record.firmwareVersion = device.firmware;
  record.capabilities.deviceType = device.deviceClass;
  std::memcpy(record.mac, device.mac, 6);
  record.protocolPort = device.protocolPort;
  return record;
}

// Cuts each UTF-16 unit to one char, which is right for ASCII only. Names with other characters
// are therefore compared as UTF-16 or told apart by their address.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// A 300 x 450 table served by the provider, as the scan page holds it.
struct NetworkScanDataProviderTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  std::shared_ptr<UIView> root = std::make_shared<UIView>(UIPoint{0, 0}, UISize{300, 500});
  std::shared_ptr<UITableView> table = std::make_shared<UITableView>(UIPoint{0, 50}, UISize{300, 450});
  // Takes a raw pointer to the table, so the table has to be declared before it.
  NetworkScanDataProvider provider{table.get(), 0};
  std::vector<cfg::DiscoveredDevice> records;

  NetworkScanDataProviderTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    manager.rootView = root;
    root->addSubview(table);
    // The provider is both data source and delegate, and both are set before reloadData so that
    // the table can ask it for rows and heights. Nothing has been delivered yet, so the table
    // starts empty.
    table->setDataSource(&provider);
    table->setDelegate(&provider);
    table->reloadData();
    root->updateLayout(true);
  }
  ~NetworkScanDataProviderTest() override {
    // This body runs before the members are destroyed, so animations end while the table and its
    // cells still exist.
    UIAnimation::manager()->cancelAll();
    UIAnimation::manager()->advance(0.0f);
  }
  // One batch, as the discovery manager hands it over: the whole array and the first new index.
  void deliver(const std::vector<Device>& devices) {
    const uint32_t first = static_cast<uint32_t>(records.size());
    for (const Device& device : devices) records.push_back(makeRecord(device));
    // The pointer is taken after the pushes, since they may move the array. After a batch of
    // three, a batch of two passes 5 records with first index 3.
    provider.addScanRecords(records.data(), static_cast<uint32_t>(records.size()), first);
  }
  std::vector<std::string> listedNames() const {
    std::vector<std::string> names;
    for (const auto& item : provider.listedItems()) names.push_back(narrow(item->name));
    return names;
  }
  std::vector<std::string> listedIps() const {
    std::vector<std::string> ips;
    for (const auto& item : provider.listedItems()) ips.push_back(narrow(item->ipText));
    return ips;
  }
};

// Priority decides before the name: cam-a comes last although its name sorts before cam-b, because
// class 1 has the lowest priority here.
TEST_F(NetworkScanDataProviderTest, RecordersListFirstThenByNameAndAnEqualNameGoesBeforeTheEarlier) {
  deliver({{"cam-b", 2, 0x7F000102}, {"nvr-z", 4, 0x7F000103}, {"cam-a", 1, 0x7F000104}});
  // A later batch: a second recorder and a camera named like one already listed.
  deliver({{"cam-b", 3, 0x7F000105}, {"nvr-a", 4, 0x7F000106}});
  // Classes 2 and 3 share a priority above class 1.
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"nvr-a", "nvr-z", "cam-b", "cam-b", "cam-a"}));
  EXPECT_EQ(listedIps()[2], "127.0.1.5");
  EXPECT_EQ(listedIps()[3], "127.0.1.2");
  EXPECT_EQ(provider.listedItems()[0]->sortPriority, 100u);
  EXPECT_EQ(provider.listedItems()[2]->sortPriority, 10u);
  EXPECT_EQ(provider.listedItems()[4]->sortPriority, 0u);
  // The table's rows follow the list; the backgrounds alternate, also for rows shifted down.
  root->updateLayout(true);
  // Five rows of 70 take 350 of the table's 450, so every row has a visible cell to look at.
  ASSERT_EQ(table->getNumberOfRows(), 5u);
  for (uint64_t row = 0; row < 5; ++row) {
    auto* cell = dynamic_cast<NetworkScanCellDefault*>(table->getVisibleCell(row));
    ASSERT_NE(cell, nullptr) << row;
    EXPECT_EQ(narrow(cell->titleLabel()->getText()), listedNames()[row]) << row;
    EXPECT_EQ(narrow(cell->detailLabel()->getText()), "Friendly " + listedNames()[row]) << row;
    // The second batch moved nvr-z from row 0 to row 1, so its cell must change from colour 6 to
    // 16.
    EXPECT_EQ(cell->getNormalColor(), palette(row % 2 == 1 ? 16 : 6)) << row;
  }
  EXPECT_EQ(provider.heightForRow(0), 70.0f);
}

// The record still has the friendly name "Friendly ", so an empty unit name is replaced by the
// address and not by the friendly name. 0xC0A80001 reads C0.A8.00.01, or 192.168.0.1.
TEST_F(NetworkScanDataProviderTest, AnUnnamedDeviceShowsItsAddress) {
  deliver({{"", 2, 0xC0A80001}});
  root->updateLayout(true);
  auto* cell = dynamic_cast<NetworkScanCellDefault*>(table->getVisibleCell(0));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(narrow(cell->titleLabel()->getText()), "192.168.0.1");
}

TEST_F(NetworkScanDataProviderTest, TheKindFilterListsTheClassesOfItsBits) {
  struct Case {
    uint32_t kindFilter;
    std::vector<std::string> listed;
  };
  // Bit 4 lists class 3, bit 8 class 4, and bits 1 and 2 together the classes 1 and 2. Class 0 has
  // no bit among the lowest four: it is missing under 15 and listed under 0xFFFFFFFF.
  const Case cases[] = {
      {3, {"c2", "c1"}},
      {15, {"c4", "c2", "c3", "c1"}},
      {0xFFFFFFFF, {"c4", "c2", "c3", "c0", "c1"}},
      {4, {"c3"}},
      {8, {"c4"}},
      {0, {}},
  };
  for (const Case& c : cases) {
    provider.setFilter(c.kindFilter, nullptr, {});
    // setFilter has emptied the provider; clearing the array too makes the next batch start at
    // index 0 again.
    records.clear();
    deliver({{"c0", 0, 1}, {"c1", 1, 2}, {"c2", 2, 3}, {"c3", 3, 4}, {"c4", 4, 5}});
    EXPECT_EQ(listedNames(), c.listed) << c.kindFilter;
    EXPECT_EQ(table->getNumberOfRows(), c.listed.size()) << c.kindFilter;
  }
}

TEST_F(NetworkScanDataProviderTest, AFirmwareBelowTheMinimumIsNotListed) {
  const uint32_t minimum = 0x053C0000;
  provider.setFilter(0xFFFFFFFF, &minimum, {});
  // One below the minimum is dropped and the minimum itself is kept. 0xF0000000 has its top bit
  // set, so it passes only if the versions are compared as unsigned numbers.
  deliver({{"old", 2, 1, 0x053BFFFF}, {"equal", 2, 2, 0x053C0000}, {"new", 2, 3, 0xF0000000}});
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"equal", "new"}));
}

TEST_F(NetworkScanDataProviderTest, TheExcludeFilterKeepsAResultOutOfTheList) {
  // Returning true keeps the item out.
  provider.setFilter(0xFFFFFFFF, nullptr, [](const NetworkScanDataProvider::ItemPtr& item) {
    return item->name == u"hidden";
  });
  deliver({{"hidden", 2, 1}, {"shown", 2, 2}});
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"shown"}));
  // A search change rebuilds the list, and an empty search matches everything, so this shows that
  // the excluded item does not come back that way.
  provider.textChanged(u"", false);
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"shown"}));
}

TEST_F(NetworkScanDataProviderTest, TheSearchMatchesTheChosenFieldsWithoutRegardToCase) {
  Device camera{"lobby-cam", 2, 0x0A000107};
  const uint8_t mac[6] = {0xAC, 0xCC, 0x8E, 0x1F, 0x2B, 0x3C};
  std::memcpy(camera.mac, mac, 6);
  deliver({camera});
  struct Case {
    const char16_t* search;
    uint32_t fields;
    bool matches;
  };
  // Field bit 1 is the unit name, 2 the friendly name and 4 the address; the MAC needs a bit above
  // these, so 7 does not find it. An empty search matches even with no field chosen.
  const Case cases[] = {
      {u"LOBBY", 0xFFFFFFFF, true},
      {u"friendly lob", 0xFFFFFFFF, true},
      {u"10.0.1.7", 0xFFFFFFFF, true},
      {u"1f-2b", 0xFFFFFFFF, true},
      {u"1F-2B-3C", 0xFFFFFFFF, true},
      {u"8e1f", 0xFFFFFFFF, false},  // the MAC is matched in its written form only
      {u"1f-2b", 7, false},
      {u"lobby", 2, true},           // the friendly name holds it too
      {u"friendly", 1, false},
      {u"FRIENDLY", 2, true},
      {u"10.0", 1, false},
      {u"10.0", 4, true},
      {u"garage", 0xFFFFFFFF, false},
      {u"", 0, true},
  };
  for (const Case& c : cases) {
    provider.setSearchFields(c.fields);
    // The one delivered item is filtered anew for each search, so it must return after a search
    // that missed it.
    provider.textChanged(c.search, false);
    EXPECT_EQ(provider.listedItems().size(), c.matches ? 1u : 0u) << narrow(c.search) << " " << c.fields;
    EXPECT_EQ(table->getNumberOfRows(), c.matches ? 1u : 0u) << narrow(c.search);
  }
}

TEST_F(NetworkScanDataProviderTest, ASearchKeepsTheOrderAndANonAsciiTextFitsTheSearchBuffer) {
  deliver({{"Zürich-cam", 2, 1}, {"Aarau-cam", 2, 2}, {"nvr", 4, 3}, {"Zug", 1, 4}});
  provider.setSearchFields(1);
  provider.textChanged(u"ZU", false);
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"Zug"}));  // "ü" is no "u"
  provider.textChanged(u"ZÜRICH", false);
  ASSERT_EQ(provider.listedItems().size(), 1u);
  EXPECT_EQ(provider.listedItems()[0]->name, u"Zürich-cam");
  provider.textChanged(u"cam", false);
  EXPECT_EQ(listedIps(), (std::vector<std::string>{"0.0.0.2", "0.0.0.1"}));
  // Three-byte characters (CJK) throughout: the lower-cased text is kept whole.
  provider.textChanged(u"監視監視監視", false);
  EXPECT_TRUE(provider.listedItems().empty());
}

TEST_F(NetworkScanDataProviderTest, AChosenRowStaysListedAndIsChosenOnce) {
  std::vector<std::u16string> events;
  provider.setSelectionCallbacks([&events](const std::u16string& ip) { events.push_back(u"+" + ip); },
                                 [&events](const std::u16string& ip) { events.push_back(u"-" + ip); });
  deliver({{"alpha", 2, 0x7F000102}, {"beta", 2, 0x7F000103}});
  provider.didSelectRow(1);
  provider.textChanged(u"alpha", false);
  // beta does not match "alpha" but stays because it is chosen.
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"alpha", "beta"}));
  provider.textChanged(u"", false);
  provider.didDeselectRow(1);
  provider.didSelectRow(1);
  provider.didSelectRow(1);
  ASSERT_EQ(provider.selectedItems().size(), 1u);
  EXPECT_EQ(provider.selectedItems()[0]->name, u"beta");
  // Choosing a row that is already chosen calls the callback again, hence two "+" at the end, but
  // adds no second entry to selectedItems.
  EXPECT_EQ(events, (std::vector<std::u16string>{u"+127.0.1.3", u"-127.0.1.3", u"+127.0.1.3", u"+127.0.1.3"}));
  // Deselected, it falls out under the search again.
  provider.didDeselectRow(1);
  EXPECT_TRUE(provider.selectedItems().empty());
  provider.textChanged(u"alpha", false);
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"alpha"}));
}

// Another user of the discovery manager (a device lookup, the host search) starts a scan while
// the list is shown: the manager hands over its new array from index 0.
TEST_F(NetworkScanDataProviderTest, AScanStartedElsewhereAddsOnlyTheDevicesNotListedYet) {
  auto device = [](const char* name, uint8_t macTail, uint16_t port) {
    // The tail goes into both the address and the MAC, so two devices with the same tail differ in
    // their port alone.
    Device d{name, 2, 0x7F000100u + macTail};
    d.mac[5] = macTail;
    d.protocolPort = port;
    return d;
  };
  deliver({device("alpha", 1, 3001), device("beta", 2, 3001)});
  provider.didSelectRow(1);
  ASSERT_EQ(provider.selectedItems().size(), 1u);
  // Holding the item itself lets the loop check that later scans keep the same object and do not
  // put an equal copy in its place.
  const auto beta = provider.selectedItems()[0];
  for (int scan = 0; scan < 2; ++scan) {
    SCOPED_TRACE(scan);
    records.clear();
    // In two batches: known devices in both, a new one, and a known MAC at another port.
    deliver({device("beta", 2, 3001), device("gamma", 3, 3001)});
    deliver({device("alpha", 1, 3001), device("alpha", 1, 3002)});
    // The second alpha has the known MAC and address but port 3002, so it counts as a new device.
    // The second pass brings nothing new and the list stays at four.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"alpha", "alpha", "beta", "gamma"}));
    root->updateLayout(true);
    EXPECT_EQ(table->getNumberOfRows(), 4u);
    // The chosen device keeps its item and its choice.
    ASSERT_EQ(provider.selectedItems().size(), 1u);
    EXPECT_EQ(provider.selectedItems()[0].get(), beta.get());
    EXPECT_EQ(provider.listedItems()[2].get(), beta.get());
    EXPECT_TRUE(beta->selected);
  }
}

TEST_F(NetworkScanDataProviderTest, ANewFilterEmptiesTheResultsAndTheChosen) {
  deliver({{"alpha", 2, 1}, {"beta", 2, 2}});
  provider.didSelectRow(0);
  // Filter 15 would admit both devices, which are of class 2, yet the list is emptied: only
  // records delivered afterwards fill it.
  provider.setFilter(15, nullptr, {});
  EXPECT_TRUE(provider.listedItems().empty());
  EXPECT_TRUE(provider.selectedItems().empty());
  EXPECT_EQ(table->getNumberOfRows(), 0u);
  // Rows out of range of a stale table answer nothing.
  provider.didSelectRow(0);
  EXPECT_TRUE(provider.selectedItems().empty());
}

TEST_F(NetworkScanDataProviderTest, ARecordsTextFieldsNeedNoTerminator) {
  cfg::DiscoveredDevice record{};
  std::memset(record.unitName, 'u', sizeof(record.unitName));
  std::memset(record.friendlyName, 0xE9, sizeof(record.friendlyName));  // Latin-1 é
  records.push_back(record);
  provider.addScanRecords(records.data(), 1, 0);
  ASSERT_EQ(provider.listedItems().size(), 1u);
  // Every byte of the field is filled, so the reader has to stop by length, after 63 characters.
  // The E9 bytes are no valid UTF-8 and are each read as Latin-1.
  EXPECT_EQ(provider.listedItems()[0]->name, std::u16string(63, u'u'));
  EXPECT_EQ(provider.listedItems()[0]->friendlyName, std::u16string(63, u'é'));
}

TEST(NetworkScanCellDefaultTest, TheLayoutsAndTheClassGlyphs) {
  struct Case {
    uint32_t layout;
    uint32_t deviceClass;
    const char16_t* title;
    const char16_t* detail;
    uint32_t glyph;
  };
  // Layout 0 shows the unit name over the friendly name; layout 1 shows the friendly name over the
  // MAC, written as upper-case pairs that keep their leading zeros. Classes 0 and 1 share a glyph.
  const Case cases[] = {
      {0, 2, u"door-cam", u"Front door", 40},
      {0, 3, u"door-cam", u"Front door", 42},
      {0, 4, u"door-cam", u"Front door", 35},
      {0, 1, u"door-cam", u"Front door", 58},
      {0, 0, u"door-cam", u"Front door", 58},
      {1, 2, u"Front door", u"MAC: 0A-BC-00-FF-12-E0", 40},
  };
  for (const Case& c : cases) {
    auto item = std::make_shared<app::NetworkScanItem>();
    item->name = u"door-cam";
    item->friendlyName = u"Front door";
    item->ipText = u"127.0.1.9";
    const uint8_t mac[6] = {0x0A, 0xBC, 0x00, 0xFF, 0x12, 0xE0};
    std::memcpy(item->mac, mac, 6);
    item->deviceClass = c.deviceClass;
    NetworkScanCellDefault cell(c.layout);
    cell.setItem(item);
    EXPECT_EQ(cell.titleLabel()->getText(), c.title) << c.layout << " " << c.deviceClass;
    EXPECT_EQ(cell.detailLabel()->getText(), c.detail) << c.layout;
    EXPECT_EQ(cell.ipLabel()->getText(), u"IP 127.0.1.9");
    EXPECT_EQ(cell.glyphLabel()->getText(), iconGlyph(static_cast<EIcon>(c.glyph))) << c.deviceClass;
  }
}

TEST(NetworkScanCellDefaultTest, TheStateColoursTheLabelsAndTheSeparator) {
  struct Case {
    uint32_t state;
    int32_t text;
    int32_t separator;
  };
  // One cell takes the states in this order, so Normal, coming last, must bring back its own
  // colours. It is the only state whose separator differs from its text.
  const Case cases[] = {
      {UITableViewCell::SS_Highlighted, 21, 21},
      {UITableViewCell::SS_Selected, 37, 37},
      {UITableViewCell::SS_Normal, 36, 17},
  };
  NetworkScanCellDefault cell(0);
  for (const Case& c : cases) {
    cell.setSelectionState(c.state, false);
    for (UILabel* label : {cell.titleLabel(), cell.ipLabel(), cell.detailLabel(), cell.glyphLabel()}) {
      EXPECT_EQ(*label->getTextColor(), palette(c.text)) << c.state;
    }
    EXPECT_EQ(cell.detailLabel()->getBorderColor(), palette(c.separator)) << c.state;
    EXPECT_EQ(cell.detailLabel()->getBorderWidths()[1], 1.0f);  // the top edge
  }
}

TEST(NetworkScanCompareNames, UnitsDecideThenTheLength) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int result;
  };
  // UTF-16 units are compared by value, so case counts: "B" (0x42) sorts before "a" (0x61), and
  // "é" (0xE9) after "z" (0x7A). When one name begins the other, the shorter comes first.
  const Case cases[] = {
      {u"", u"", 0},       {u"abc", u"abc", 0}, {u"abc", u"abd", -1}, {u"abd", u"abc", 1},
      {u"ab", u"abc", -1}, {u"abc", u"ab", 1},  {u"B", u"a", -1},     {u"é", u"z", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NetworkScanDataProvider::compareNames(c.a, c.b), c.result)
        << narrow(c.a) << " " << narrow(c.b);
  }
}

}  // namespace
