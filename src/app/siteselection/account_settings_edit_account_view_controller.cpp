/*
 * Builds and fills the form for one account: a drop-down list of types above a user name and a
 * password field. The owner calls prepare and then pushes the page; viewWillAppear clears the form
 * and copies in the prepared account, if there is one. Choosing a type updates chosenType_ through
 * the list's callback, while the texts stay in the fields until the owner reads them. The fields
 * exist from loadView to viewDidUnload, so their accessors return null outside that span.
 */
#include "app/siteselection/account_settings_edit_account_view_controller.h"

#include "app/siteselection/account_types.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/text_conversion.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_bitmap_holder.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/dropdown_list.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/notificationcenter.h"
#include "ui/text_field.h"
#include "video/lobby/lobby_account.h"
#include "video/lobby/lobby_info.h"

namespace app {

namespace {

constexpr uint32_t TEXT_TITLE = 15;
constexpr uint32_t TEXT_ACCOUNT_TYPE = 16;
constexpr uint32_t TEXT_USER_NAME = 74;
constexpr uint32_t TEXT_PASSWORD = 66;
constexpr uint32_t TEXT_DUPLICATE_USER = 19;
constexpr uint32_t TEXT_EMPTY_PASSWORD = 20;
constexpr uint32_t kHintKind = 1;
constexpr float kWidth = 400.0f;
constexpr float kHeight = 400.0f;
constexpr UIPoint kTypeListOrigin{20.0f, 15.0f};
constexpr UISize kTypeListSize{360.0f, 50.0f};
constexpr UISize kLogoSize{40.0f, 50.0f};
constexpr float kFrameTop = 80.0f;
constexpr float kMargin = 20.0f;
constexpr float kRowHeight = 30.0f;
constexpr float kLabelWidth = 120.0f;
constexpr uint32_t kTopEdge = 2;
constexpr uint32_t kUserUnits = 64;      // 63 characters and the terminator
constexpr uint32_t kPasswordUnits = 44;  // 43 characters and the terminator

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// A type's option: its logo with the display name to its right.
std::shared_ptr<UIView> makeTypeItem(const AccountTypeEntry& type) {
  auto item = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, kTypeListSize);
  // The type code travels in the tag, which chooseType reads back when the option is selected.
  item->setTag(type.typeCode);
  float x = 0.0f;
  if (type.logoPath) {
    auto logo = std::make_shared<UIImageView>(UIPoint{0.0f, 0.0f}, kLogoSize);
    logo->setContentMode(UIImageView::CM_AspectFit);
    UIBitmapHolder image;
    // If the image cannot be loaded, the empty view is still added and keeps its width, so the
    // names stay aligned.
    if (UIBitmap::loadNamed(image, type.logoPath, 1)) logo->setImage(image);
    item->addSubview(logo);
    x = kLogoSize.width;
  }
  // With a logo x is 40, so the name starts at 45 and is 360 - 40 - 5 = 315 wide; without one it
  // starts at 5 and is 355 wide.
  auto name = std::make_shared<UILabel>(UIPoint{x + 5.0f, 0.0f}, UISize{kTypeListSize.width - x - 5.0f, kLogoSize.height},
                                        type.displayName);
  name->setFont(1, 0.0f);
  name->setVerticalAlignment(2);
  item->addSubview(name);
  return item;
}

}  // namespace

AccountSettingsEditAccountViewController::AccountSettingsEditAccountViewController()
    : chosenType_(lby::LOBBY_ACCOUNT_CLOUD) {
  setTitle(text(TEXT_TITLE));
}

AccountSettingsEditAccountViewController::~AccountSettingsEditAccountViewController() = default;

void AccountSettingsEditAccountViewController::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIViewControllerRootView>(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight}, this);

  typeList_ = std::make_shared<UIDropDownList>(kTypeListOrigin, kTypeListSize);
  typeList_->setTitle(text(TEXT_ACCOUNT_TYPE), 0.0f);
  for (const AccountTypeEntry& type : accountTypes) typeList_->insertItem(makeTypeItem(type), 99);
  typeList_->selectionChangedCallback_ = [this](UIDropDownList*, const std::shared_ptr<UIView>& item) {
    chooseType(item);
  };
  root->addSubview(typeList_);

  auto frame = std::make_shared<UIView>(UIPoint{0.0f, kFrameTop}, UISize{kWidth, kHeight - kFrameTop});
  frame->setBorder(kTopEdge, paletteColor(17), 1.0f);
  // The fields start at 20 + 120 = 140 and are 400 - 140 - 20 = 240 wide, which leaves the same
  // margin of 20 on the right.
  const float fieldX = kMargin + kLabelWidth;
  const float fieldWidth = kWidth - fieldX - kMargin;
  auto userLabel = std::make_shared<UILabel>(UIPoint{kMargin, kMargin}, UISize{kLabelWidth, kRowHeight},
                                             text(TEXT_USER_NAME));
  userLabel->setVerticalAlignment(2);
  frame->addSubview(userLabel);
  user_ = std::make_shared<UITextField>(UIPoint{fieldX, kMargin}, UISize{fieldWidth, kRowHeight},
                                        UITextField::M_Plain, UITextField::B_Clear, UIRect{});
  frame->addSubview(user_);
  // The second row lies one margin below the first: 2 * 20 + 30 = 70 from the top of the frame.
  auto passwordLabel = std::make_shared<UILabel>(UIPoint{kMargin, 2.0f * kMargin + kRowHeight},
                                                 UISize{kLabelWidth, kRowHeight}, text(TEXT_PASSWORD));
  passwordLabel->setVerticalAlignment(2);
  frame->addSubview(passwordLabel);
  password_ = std::make_shared<UITextField>(UIPoint{fieldX, 2.0f * kMargin + kRowHeight},
                                            UISize{fieldWidth, kRowHeight}, UITextField::M_Password,
                                            UITextField::B_Clear, UIRect{});
  frame->addSubview(password_);
  // The two fields name each other as next responder, so moving on from the password leads back to
  // the user name.
  std::shared_ptr<UIView> next = password_;
  user_->setNextFirstResponder(next);
  next = user_;
  password_->setNextFirstResponder(next);
  root->addSubview(frame);
  *out = root;
}

void AccountSettingsEditAccountViewController::viewDidUnload() {
  typeList_.reset();
  user_.reset();
  password_.reset();
}

void AccountSettingsEditAccountViewController::viewWillAppear(UIViewController*, AnyData*) {
  // The page object is reused between showings, so the type and both texts are reset before an
  // account is filled in.
  chosenType_ = lby::LOBBY_ACCOUNT_CLOUD;
  typeList_->selectItemAt(0);
  user_->setText(u"", false);
  password_->setText(u"", false);
  user_->becomeFirstResponder();
  // The pointer is taken once and cleared. A later appearance without a new prepare therefore
  // starts empty and does not touch a record that may have been removed since.
  const lby::LobbyAccount* account = prepared_;
  prepared_ = nullptr;
  if (!account) return;
  // This follows the reset selection above, whose callback writes chosenType_ as well; set
  // earlier, the account's own type could be overwritten.
  chosenType_ = account->type;
  if (account->type == lby::LOBBY_ACCOUNT_CLOUD) typeList_->selectItemAt(0);
  // A UTF-8 byte never yields more than one UTF-16 unit: a three-byte character gives one unit, a
  // four-byte character two. A name of up to 63 bytes therefore fits in 63 units and the
  // terminator, and the same holds for 43 in the password below.
  char16_t user[kUserUnits] = {};
  utils::utf8ToWide(account->user, user, kUserUnits);
  user_->setText(user, false);
  char16_t password[kPasswordUnits] = {};
  utils::utf8ToWide(account->password, password, kPasswordUnits);
  password_->setText(password, false);
}

void AccountSettingsEditAccountViewController::prepare(const lby::LobbyAccount* account) { prepared_ = account; }

void AccountSettingsEditAccountViewController::chooseType(const std::shared_ptr<UIView>& item) {
  // With no item selected the type becomes the invalid code, so a previous choice does not linger.
  chosenType_ = item ? static_cast<uint32_t>(item->getTag()) : lby::LOBBY_TYPE_INVALID;
}

void AccountSettingsEditAccountViewController::showError(uint32_t code) {
  std::shared_ptr<UIView> target;
  uint32_t textId = 0;
  if (code == E_DuplicateUser) {
    target = user_;
    textId = TEXT_DUPLICATE_USER;
  } else if (code == E_EmptyPassword) {
    target = password_;
    textId = TEXT_EMPTY_PASSWORD;
  } else {
    return;
  }
  IUIViewManager* manager = UIViewManager::instance();
  UINotificationCenter* center = manager ? manager->getNotificationCenter() : nullptr;
  // The target is null while the view is unloaded, and the centre is null without a view manager;
  // in both cases the hint is dropped silently.
  if (center && target) center->showInteractionHint(target, text(textId), kHintKind);
}

}  // namespace app
