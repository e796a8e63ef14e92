/*
 * Offers two ways to add a site, by gateway address or as a new user-managed site, and turns the
 * input into a SiteRequest. Two tiles in a toggle group choose the page; showPage records the
 * choice in page_ and swaps the page inside a nested navigation controller. getRequest follows
 * page_ to read the fields of the matching page. When input is missing or too short it focuses the
 * field concerned and returns false, leaving the request untouched.
 */
#include "app/siteselection/add_site_dialog.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/siteselection/add_site_dialog_server_managed_site_controller.h"
#include "app/siteselection/add_site_dialog_user_managed_site_controller.h"
#include "app/siteselection/site_selection_transition_data.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/text_conversion.h"
#include "ui/core/navigation/ui_navigation_bar.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/ui_contrast.h"
#include "ui/label.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"

namespace app {

namespace {

constexpr uint32_t kButtons = DDB_OK | DDB_Cancel;
constexpr uint32_t kDialogKind = 0;
constexpr uint32_t TEXT_TITLE = 31;
constexpr uint32_t TEXT_GATEWAY_TILE = 30;
constexpr uint32_t TEXT_USER_MANAGED_TILE = 29;
constexpr EIcon kGatewayIcon = static_cast<EIcon>(36);
constexpr EIcon kUserManagedIcon = static_cast<EIcon>(43);
constexpr uint32_t kTileGlyphFontClass = 6;  // the large icons
constexpr float kTileTitleInset = 40.0f;
constexpr float kTileLabelMargin = 10.0f;
constexpr uint32_t kTileLabelFontClass = 2;
constexpr uint32_t kAlignCentre = 2;
constexpr int32_t kShownLabelColour = 36;
constexpr int32_t kOtherLabelColour = 37;
constexpr UIRect kPageInsets{20.0f, 20.0f, 20.0f, 0.0f};
// The address text narrowed to 8 bits, as the address parser takes it.
constexpr uint32_t kAddressBytes = 256;
// Counted in text units, and checked just while the password section is shown.
constexpr uint32_t kMinimumPasswordLength = 3;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

}  // namespace

AddSiteDialog::AddSiteDialog(AppServices* services)
    : UIDialog(UISize{kWidth, kHeight}, kButtons, kDialogKind, nullptr, 0),
      pages_(std::make_shared<UINavigationController>(UINavigationBar::NBS_None)),
      gatewayPage_(std::make_shared<AddSiteDialogServerManagedSiteController>(services)),
      userManagedPage_(std::make_shared<AddSiteDialogUserManagedSiteController>()) {
  setTitle(text(TEXT_TITLE));
  // The nested controller serves merely to swap pages, so its bar takes no height; the tiles above
  // do the navigating.
  pages_->setBarHeight(0.0f);
  pages_->setContentInsets(kPageInsets);
  std::shared_ptr<UIViewController> child = pages_;
  addChildViewController(child);
  // Submitting from within a page takes the same path as a press of the OK button.
  gatewayPage_->onSubmit = [this] { onButtonPressed(DDB_OK, nullptr, false); };
  userManagedPage_->onSubmit = [this] { onButtonPressed(DDB_OK, nullptr, false); };
}

AddSiteDialog::~AddSiteDialog() = default;

void AddSiteDialog::viewDidUnload() {
  // The group lets go of the tiles before the dialog drops its own references. The pages are kept,
  // since the constructor alone creates them.
  tileGroup_.removeAll();
  for (std::shared_ptr<UILabel>& label : tileLabels_) label.reset();
  for (std::shared_ptr<UIToggleButton>& tile : tiles_) tile.reset();
  UIDialog::viewDidUnload();
}

void AddSiteDialog::buildContent(std::shared_ptr<UIView>& contentView) {
  const float W = contentView->getSize()->width;
  const float H = contentView->getSize()->height;
  const float tileWidth = W / 2.0f;
  const EIcon icons[2] = {kGatewayIcon, kUserManagedIcon};
  const uint32_t texts[2] = {TEXT_GATEWAY_TILE, TEXT_USER_MANAGED_TILE};
  for (uint32_t i = 0; i < 2; ++i) {
    auto tile = std::make_shared<UIToggleButton>(UIPoint{tileWidth * static_cast<float>(i), 0.0f},
                                                 UISize{tileWidth, kTileHeight}, iconGlyph(icons[i]));
    // The loop index doubles as the page number: it is stored in the tag, handed to showPage by
    // the group's handler, and indexes tiles_ and tileLabels_.
    tile->setTag(i);
    tile->setFontClass(kTileGlyphFontClass);
    // The bottom 40 units of the tile are kept free of the icon, and the label below is placed in
    // exactly that strip.
    tile->setTitleInsets(UIRect{0.0f, 0.0f, 0.0f, kTileTitleInset});
    auto label = std::make_shared<UILabel>(UIPoint{kTileLabelMargin, kTileHeight - kTileTitleInset},
                                           UISize{tileWidth - 2.0f * kTileLabelMargin, kTileTitleInset},
                                           text(texts[i]));
    label->setFont(kTileLabelFontClass, 0.0f);
    label->setWordWrap(true);
    label->setTextAlignment(kAlignCentre);
    label->setVerticalAlignment(kAlignCentre);
    tile->addSubview(label);
    contentView->addSubview(tile);
    tileGroup_.addButton(tile);
    tiles_[i] = tile;
    tileLabels_[i] = label;
  }
  // The group's handler is not set yet, so checking this tile shows no page; the explicit showPage
  // at the end does that.
  tiles_[P_Gateway]->setChecked(true, false);
  std::shared_ptr<UIView> next = tiles_[P_UserManaged];
  tiles_[P_Gateway]->setNextFirstResponder(next);
  tileGroup_.onChange = [this](UIToggleButton* tile) { showPage(static_cast<uint32_t>(tile->getTag())); };

  std::shared_ptr<UIView> pagesView;
  pages_->getView(&pagesView);
  pagesView->setPosition({0.0f, kTileHeight});
  // The pages get the full width and whatever height the row of tiles leaves.
  pagesView->setSize({W, H - kTileHeight});
  contentView->addSubview(pagesView);
  showPage(P_Gateway);
}

void AddSiteDialog::showPage(uint32_t page) {
  // Set before the transition starts, so a press of OK right after a tile change already refers to
  // the new page.
  page_ = page;
  if (page == P_Gateway) {
    pages_->replaceTopViewController(gatewayPage_, NTA_FromLeft, nullptr);
  } else if (page == P_UserManaged) {
    pages_->replaceTopViewController(userManagedPage_, NTA_FromRight, nullptr);
  }
  // The other tile's label stays lighter than the shown one's, but readable on the white tile.
  for (uint32_t i = 0; i < 2; ++i) {
    // The labels exist from buildContent until viewDidUnload; outside that span just the page
    // changes.
    if (!tileLabels_[i]) continue;
    const UIColor colour = paletteColor(i == page ? kShownLabelColour : kOtherLabelColour);
    // The palette colour is passed through the contrast helper, so the palette entries can change
    // without a fixed colour here having to follow.
    tileLabels_[i]->setTextColor(UIContrast::readableOn(UIStyle::WHITE, colour));
  }
}

bool AddSiteDialog::getRequest(SiteRequest* request) {
  if (page_ == P_Gateway) return getGatewayRequest(request);
  if (page_ == P_UserManaged) return getUserManagedRequest(request);
  return true;
}

bool AddSiteDialog::getGatewayRequest(SiteRequest* request) {
  UITextField* address = gatewayPage_->addressField();
  // The checks come before the first write to the request, so a refused press of OK changes
  // nothing in it.
  if (address->isEmpty()) {
    address->becomeFirstResponder();
    return false;
  }
  request->kind = SiteRequest::K_Address;
  request->typeCode = 0;
  char narrowed[kAddressBytes] = {};
  utils::narrowToASCII(address->getText(), narrowed, sizeof(narrowed));
  request->address.parseURL(narrowed);
  // The toggle decides, whatever scheme the text names.
  request->address.flags = gatewayPage_->secureToggle()->isChecked() ? static_cast<uint32_t>(net::NAF_Secure) : 0u;
  return true;
}

bool AddSiteDialog::getUserManagedRequest(SiteRequest* request) {
  AddSiteDialogUserManagedSiteController* page = userManagedPage_.get();
  // OK may come before the page's transition has loaded its view.
  std::shared_ptr<UIView> pageView;
  page->loadViewIfNeeded(&pageView);
  UITextField* name = page->nameField();
  UITextField* password = page->passwordField();
  if (name->isEmpty()) {
    name->becomeFirstResponder();
    return false;
  }
  // A folded section skips this check, as focus would otherwise go to a field the user cannot see.
  if (page->isPasswordSectionShown() && password->getTextLength() < kMinimumPasswordLength) {
    password->becomeFirstResponder();
    return false;
  }
  request->kind = SiteRequest::K_NewSite;
  const std::u16string_view typed(name->getText(), name->getTextLength());
  // A longer name is cut to kMaxNameLength units. request->name needs room for one more, because
  // the terminator goes at index length.
  const size_t length = std::min<size_t>(typed.size(), AddSiteDialogUserManagedSiteController::kMaxNameLength);
  typed.copy(request->name, length);
  // string_view::copy writes no terminator, so it is added here.
  request->name[length] = 0;
  // A typed password counts even when its section has been folded away.
  if (!password->isEmpty()) {
    // The auto-logon choice counts just when there is a password to remember; without one the
    // branch below sets the flag to 1 and stores an empty password, so no earlier value stays in
    // the request.
    request->rememberPassword = page->autoLogonToggle()->isChecked() ? 1 : 0;
    utils::wideToUtf8(password->getText(), request->password, sizeof(request->password));
  } else {
    request->rememberPassword = 1;
    request->password[0] = 0;
  }
  return true;
}

}  // namespace app
