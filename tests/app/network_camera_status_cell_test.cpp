/*
 * Runs a verification row through its states and reads back the text, spinner, log-on badge, icon
 * and tap report, with fake text and graphics in place of the real ones. The fixture wires the
 * fakes together and owns one device record. One cell goes through the whole state table, so each
 * configure must also undo what the state before it showed. The address and name texts come from
 * static functions, so their test changes only the record.
 */
#include "app/devicetree/configuration/network_camera_status_cell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/devicetree/configuration/config_verification_state.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "ui/activity_indicator_view.h"
#include "ui/button.h"
#include "ui/core/style/e_icon.h"
#include "ui/label.h"
#include "video/configuration/config_data.h"

namespace {

struct StatusCell : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::ScopedGraphicsContext scoped{&graphics};
  uitest::FakeViewManager manager;
  cfg::DeviceConfigRecord record{utils::defaultHeap()};
  StatusCell() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
  }
};

TEST_F(StatusCell, StateTextsAndTheLeftSquare) {
  struct Case {
    uint32_t state, detail;
    const char16_t* text;
    bool indicator, badge, icon;
  } cases[] = {
      {VS_Checking, VD_Started, u"Validating...", true, false, false},
      {VS_LogOn, VD_Started, u"Authentication required. Tap here to log on.", false, true, false},
      {VS_Unreachable, VD_Started, u"No connection to device. Tap to retry.", false, false, true},
      {VS_InSite, VD_Started, u"Device already in site", false, false, true},
      {VS_Passed, VD_None, u"Verified", false, false, true},
      {VS_Failed, VD_SeparateSite, u"Add device as separate site", false, false, true},
      {VS_Failed, VD_Firmware, u"Firmware version not supported", false, false, true},
      {VS_Failed, VD_UrlOtherDevice, u"Internet URL links to different device", false, false, true},
      {VS_Failed, VD_AddressOtherDevice, u"IP address links to different device", false, false, true},
      {VS_Failed, VD_NotInLan, u"Device not in local area network", false, false, true},
  };
  auto cell = std::make_shared<NetworkCameraStatusCell>();
  int taps = 0;
  uint32_t tappedState = 99;
  cell->onTap = [&](int32_t target, uint32_t state) {
    EXPECT_EQ(target, 3);
    tappedState = state;
    ++taps;
  };
  cell->tap();   // not configured yet
  // onTap is already set here, so the zero count shows that the cell holds a tap back until
  // configure has given it a target and a state.
  EXPECT_EQ(taps, 0);
  for (const Case& c : cases) {
    // The 3 is the target that onTap must get back together with the state.
    cell->configure(record, 3, c.state, c.detail);
    EXPECT_EQ(cell->stateLabel()->getText(), c.text);
    EXPECT_EQ(!cell->activityIndicator()->isHidden(), c.indicator) << c.state;
    EXPECT_EQ(cell->activityIndicator()->isAnimating(), c.indicator) << c.state;
    EXPECT_EQ(!cell->logOnBadge()->isHidden(), c.badge) << c.state;
    EXPECT_EQ(!cell->statusIcon()->isHidden(), c.icon) << c.state;
    cell->tap();
    EXPECT_EQ(tappedState, c.state);
  }
  // The loop ended on VS_Failed, so this is the failure's icon; the same label must switch to
  // another glyph for VS_Passed.
  EXPECT_EQ(cell->statusIcon()->getText(), iconGlyph(static_cast<EIcon>(45)));
  cell->configure(record, 3, VS_Passed, VD_None);
  EXPECT_EQ(cell->statusIcon()->getText(), iconGlyph(static_cast<EIcon>(5)));
}

TEST_F(StatusCell, AddressAndNameTexts) {
  // The top byte is the first number: 0A 00 00 05 gives 10.0.0.5.
  record.networkAccess.localIPv4 = 0x0A000005;
  EXPECT_EQ(NetworkCameraStatusCell::addressText(record), u"URL 10.0.0.5");
  // With this value the IPv4 address is passed over and the IPv6 address is shown.
  record.networkAccess.localIPv4 = 0xFFFFFFFF;
  const uint8_t v6[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::memcpy(record.networkAccess.localIPv6, v6, 16);
  EXPECT_EQ(NetworkCameraStatusCell::addressText(record), u"URL fe80::1");
  // With neither address left, the text falls back to the remote host.
  std::memset(record.networkAccess.localIPv6, 0, 16);
  std::memset(record.networkAccess.remoteHost, 'h', sizeof record.networkAccess.remoteHost - 1);
  const std::u16string host = NetworkCameraStatusCell::addressText(record);
  EXPECT_EQ(host.size(), 4u + 252u);
  EXPECT_EQ(host.substr(0, 5), u"URL h");

  std::snprintf(record.discovered.friendlyName, sizeof record.discovered.friendlyName, "%s", "Camera \xe9");
  EXPECT_EQ(NetworkCameraStatusCell::nameText(record), u"Camera \u00e9");
  // The unit name wins over the friendly name set above. Its bytes C3 BC are read as UTF-8, while
  // the lone E9 before was taken as Latin-1.
  std::snprintf(record.discovered.unitName, sizeof record.discovered.unitName, "%s", "Eingang \xc3\xbc");
  EXPECT_EQ(NetworkCameraStatusCell::nameText(record), u"Eingang \u00fc");
}

}  // namespace
