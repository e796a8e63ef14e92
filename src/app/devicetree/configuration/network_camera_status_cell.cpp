/*
 * Builds a verification row's views once and then refills them for whichever device and state
 * configure is given. Icon, log-on badge and activity indicator share one square, and the state
 * decides which of them is visible. Static helpers turn the state codes and the device record into
 * the row's texts, while layoutSubviews fits the text columns to the current width. A badge click
 * and a tap on the row both end in tap, which reports the target and state stored by the latest
 * configure.
 */
#include "app/devicetree/configuration/network_camera_status_cell.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "app/devicetree/configuration/config_record_text.h"
#include "app/devicetree/configuration/config_texts.h"
#include "app/devicetree/configuration/config_verification_state.h"
#include "ui/activity_indicator_view.h"
#include "ui/button.h"
#include "ui/core/gesture/ui_tap_gesture_recognizer.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "video/configuration/config_data.h"

namespace {

constexpr EIcon ICON_FAILED = static_cast<EIcon>(45);
constexpr EIcon ICON_VERIFIED = static_cast<EIcon>(5);
constexpr EIcon ICON_LOG_ON = static_cast<EIcon>(81);
constexpr uint32_t ICON_FONT_CLASS = 6;
constexpr uint32_t NAME_FONT_CLASS = 4;
constexpr uint32_t STATE_FONT_CLASS = 2;
constexpr int32_t ICON_COLOR = 36;
constexpr int32_t BADGE_BACKGROUND = 13;
constexpr int32_t BADGE_DISABLED_TITLE = 19;
constexpr int32_t RULE_COLOR = 17;
constexpr UIColor BADGE_TITLE{226.0f / 255.0f, 0.0f, 21.0f / 255.0f, 1.0f};

UIColor palette(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

bool hasIPv4(uint32_t address) { return address != 0 && address != 0xFFFFFFFFu; }

// The all-zero address is IPv6's unspecified address and counts as none.
bool hasIPv6(const uint8_t address[16]) {
  static const uint8_t zero[16] = {};
  return std::memcmp(address, zero, 16) != 0;
}

}  // namespace

NetworkCameraStatusCell::NetworkCameraStatusCell()
    : UITableViewCell(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight}, UIRect{}) {
  // Negative here: (44 - 48) / 2 = -2, so the icon's label starts at (28, 13) and sticks out of
  // the square by 2 on every side.
  const float iconInset = (kSquareSize - kIconBox) / 2.0f;
  icon_ = std::make_shared<UILabel>(UIPoint{kSquareX + iconInset, kSquareY + iconInset}, UISize{kIconBox, kIconBox},
                                    u"");
  icon_->setFont(ICON_FONT_CLASS, 0.0f);
  icon_->setTextAlignment(2);
  icon_->setVerticalAlignment(2);
  icon_->setTextColor(palette(ICON_COLOR));
  badge_ = std::make_shared<UIButton>(iconGlyph(ICON_LOG_ON), UIPoint{kSquareX, kSquareY},
                                      UISize{kSquareSize, kSquareSize}, 0);
  badge_->setBackgroundColor(palette(BADGE_BACKGROUND), UBS_All);
  badge_->setTitleColor(BADGE_TITLE, UBS_Highlighted);
  badge_->setTitleColor(BADGE_TITLE, UBS_Pressed);
  badge_->setTitleColor(palette(BADGE_DISABLED_TITLE), UBS_Disabled);
  // The callback holds a bare pointer to the cell, so the badge must not be clicked after the cell
  // is gone; the same goes for the recognizer below.
  badge_->onClick = [this](UIButton*, const UIEvent&) { tap(); };
  // 44 - 2 * 4 leaves an indicator of 36 by 36, placed at (34, 19).
  const float inner = kSquareSize - 2.0f * kIndicatorInset;
  indicator_ = std::make_shared<UIActivityIndicatorView>(UIPoint{kSquareX + kIndicatorInset, kSquareY + kIndicatorInset},
                                                         UISize{inner, inner}, UIActivityIndicatorView::AS_Circular);
  // The width of 1 is a placeholder here and in the views below; layoutSubviews sets the real one.
  name_ = std::make_shared<UILabel>(UIPoint{kTextLeft, kFirstLineY}, UISize{1.0f, kLineHeight}, u"");
  name_->setFont(NAME_FONT_CLASS, 0.0f);
  name_->setTextAlignment(0);
  address_ = std::make_shared<UILabel>(UIPoint{kTextLeft, kFirstLineY}, UISize{1.0f, kLineHeight}, u"");
  address_->setTextAlignment(0);
  rule_ = std::make_shared<UIView>(UIPoint{kTextLeft, kSecondLineY}, UISize{1.0f, 1.0f});
  rule_->setBackgroundColor(palette(RULE_COLOR));
  stateLabel_ = std::make_shared<UILabel>(UIPoint{kTextLeft, kSecondLineY}, UISize{1.0f, kLineHeight}, u"");
  stateLabel_->setFont(STATE_FONT_CLASS, 0.0f);
  stateLabel_->setTextAlignment(0);
  // The casts give the braced list one element type, without which the loop would not compile.
  for (const std::shared_ptr<UIView>& view : {std::static_pointer_cast<UIView>(icon_), std::static_pointer_cast<UIView>(badge_),
                                              std::static_pointer_cast<UIView>(indicator_), std::static_pointer_cast<UIView>(name_),
                                              std::static_pointer_cast<UIView>(address_), rule_,
                                              std::static_pointer_cast<UIView>(stateLabel_)}) {
    addSubview(view);
  }
  badge_->setHidden(true);
  indicator_->setHidden(true);
  recognizer_ = std::make_shared<UITapGestureRecognizer>([this](UIEventRecognizer*, const UIInputEvent*) { tap(); }, 1);
  addGestureRecognizer(recognizer_);
  // Replaces the placeholder widths at once, so a new cell has usable columns before its first
  // regular layout.
  layoutSubviews(UILayoutChange{});
}

// A row can go away while its device is still being checked, and apart from this only configure
// stops the animation.
NetworkCameraStatusCell::~NetworkCameraStatusCell() { indicator_->stopAnimating(); }

void NetworkCameraStatusCell::layoutSubviews(const UILayoutChange& change) {
  UITableViewCell::layoutSubviews(change);
  // At the default width 500 - 94 - 30 leaves 376: the name gets 225.6 and the address the
  // remaining 150.4, starting at x = 319.6. The lower bound of 1 keeps the widths positive in a
  // very narrow cell.
  const float width = std::max(getSize()->width - kTextLeft - kTextRight, 1.0f);
  const float nameWidth = width * kNameShare;
  name_->setPosition({kTextLeft, kFirstLineY});
  name_->setSize({nameWidth, kLineHeight});
  address_->setPosition({kTextLeft + nameWidth, kFirstLineY});
  address_->setSize({std::max(width - nameWidth, 1.0f), kLineHeight});
  rule_->setPosition({kTextLeft, kSecondLineY});
  rule_->setSize({width, 1.0f});
  stateLabel_->setPosition({kTextLeft, kSecondLineY});
  stateLabel_->setSize({width, kLineHeight});
}

// The detail matters only for VS_Failed. Unknown states and details give an empty text instead of
// null, so the row shows no reason for them.
const char16_t* NetworkCameraStatusCell::stateText(uint32_t state, uint32_t detail) {
  using namespace configtext;
  switch (state) {
    case VS_Checking: return text(VALIDATING);
    case VS_LogOn: return text(LOG_ON_REQUIRED);
    case VS_Unreachable: return text(NO_CONNECTION);
    case VS_InSite: return text(ALREADY_IN_SITE);
    case VS_Passed: return text(VERIFIED);
    case VS_Failed:
      switch (detail) {
        case VD_SeparateSite: return text(SEPARATE_SITE);
        case VD_Firmware: return text(FIRMWARE_NOT_SUPPORTED);
        case VD_UrlOtherDevice: return text(URL_OTHER_DEVICE);
        case VD_AddressOtherDevice: return text(IP_OTHER_DEVICE);
        case VD_NotInLan: return text(NOT_IN_LAN);
        default: return u"";
      }
    default: return u"";
  }
}

// The first usable address wins: local IPv4, then local IPv6, then the remote host, which is taken
// even when it is empty.
std::u16string NetworkCameraStatusCell::addressText(const cfg::DeviceConfigRecord& record) {
  const video::NetworkAccess& access = record.networkAccess;
  std::u16string where;
  if (hasIPv4(access.localIPv4)) {
    where = configrecord::ipv4Text(access.localIPv4);
  } else if (hasIPv6(access.localIPv6)) {
    // INET6_ADDRSTRLEN has room for the longest IPv6 text and its terminator.
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, access.localIPv6, text, sizeof text);
    where = configrecord::widen(text, sizeof text);
  } else {
    where = configrecord::widen(access.remoteHost, sizeof access.remoteHost);
  }
  // The limit applies before the prefix is added, so the whole text has at most 4 + 252 = 256
  // characters.
  return u"URL " + where.substr(0, kMaxAddressCharacters);
}

std::u16string NetworkCameraStatusCell::nameText(const cfg::DeviceConfigRecord& record) {
  // The unit name is preferred and decoded as UTF-8; the friendly name stands in only when the
  // unit name's first byte is zero.
  std::u16string name = record.discovered.unitName[0]
                            ? configrecord::fromUtf8(record.discovered.unitName, sizeof record.discovered.unitName)
                            : configrecord::widen(record.discovered.friendlyName, sizeof record.discovered.friendlyName);
  return name.substr(0, kMaxNameCharacters);
}

// Every call sets the visibility of all three square views and starts or stops the indicator,
// because a reused cell still carries the look of its previous row.
void NetworkCameraStatusCell::configure(const cfg::DeviceConfigRecord& record, uint32_t targetId, uint32_t state,
                                        uint32_t detail) {
  // An id above 2147483647 turns negative here, and tap then ignores the row.
  targetId_ = static_cast<int32_t>(targetId);
  state_ = state;
  stateLabel_->setText(stateText(state, detail));
  const bool checking = state == VS_Checking;
  const bool logOn = state == VS_LogOn;
  icon_->setHidden(checking || logOn);
  // Only VS_Passed gets the verified glyph; unreachable, already in the site, failed and unknown
  // states all share the failed one.
  icon_->setText(iconGlyph(state == VS_Passed ? ICON_VERIFIED : ICON_FAILED));
  badge_->setHidden(!logOn);
  indicator_->setHidden(!checking);
  if (checking) {
    indicator_->startAnimating();
  } else {
    indicator_->stopAnimating();
  }
  address_->setText(addressText(record));
  name_->setText(nameText(record));
}

void NetworkCameraStatusCell::tap() {
  // The id is -1 until the first configure, so a cell without a device reports nothing, nor does
  // one without a callback.
  if (onTap && targetId_ >= 0) onTap(targetId_, state_);
}
