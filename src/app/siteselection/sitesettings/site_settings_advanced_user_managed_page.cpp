#include "app/siteselection/sitesettings/site_settings_advanced_user_managed_page.h"

#include <cstring>
#include <string>
#include <string_view>

#include "app/platform/app_services.h"
#include "app/siteselection/logon_credentials.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/text_conversion.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/style/e_icon.h"
#include "ui/label.h"
#include "ui/scrollview.h"
#include "ui/text_field.h"
#include "ui/utils/layouting_forms.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

constexpr UISize kFormSize{500.0f, 350.0f};
constexpr float kFormInsets[4] = {20.0f, 10.0f, 20.0f, 10.0f};
constexpr float kLabelFraction = 0.382f;
constexpr float kMarkWidth = 30.0f;
constexpr float kZeroInsets[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr uint32_t kIconFontClass = 8;
constexpr uint32_t kAlignCentre = 2;
constexpr UIColor kMarkColor{0.886f, 0.0f, 0.082f, 1.0f};
constexpr uint32_t kKeychainValueBytes = sys::MAX_VALUE_LENGTH;

FormRowInfo helpRow(uint32_t textId) {
  FormRowInfo info;
  info.help.text = text(textId);
  return info;
}

// Characters, not UTF-16 units: a surrogate pair counts once.
uint32_t characterCount(const char16_t* text) {
  uint32_t count = 0;
  for (; text && *text; ++text) {
    if (*text < 0xDC00 || *text > 0xDFFF) ++count;
  }
  return count;
}

bool isEmpty(const UITextField* field) { return field->getTextLength() == 0; }

}  // namespace

SiteSettingsAdvancedUserManagedPage::SiteSettingsAdvancedUserManagedPage(AppServices* services)
    : services_(services) {
  setTitle(text(306));
}

SiteSettingsAdvancedUserManagedPage::~SiteSettingsAdvancedUserManagedPage() { cancelPendingCheck(); }

void SiteSettingsAdvancedUserManagedPage::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIViewControllerRootView>(UIPoint{0.0f, 0.0f}, kFormSize, this);
  UIFormLayouter form;
  std::shared_ptr<UIScrollView> view = form.begin({0.0f, 0.0f}, kFormSize, kFormInsets, kLabelFraction, 0.0f);

  form.addSectionTitle(text(309));
  forgetButton_ = form.addButton(text(278), 0, helpRow(315), text(308));
  forgetButton_->setToolTipProvider([](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    items[0].title = text(203);
    items[0].text = text(202);
    return 1;
  });
  forgetButton_->onClick = [this](UIButton* button, const UIEvent&) {
    button->setEnabled(false);
    forgetRequested_ = 1;
  };

  form.addSectionTitle(text(304));
  auto passwordRow = [&form](const char16_t* label, const char16_t* placeholder, std::shared_ptr<UITextField>* field,
                             std::shared_ptr<UILabel>* mark) {
    form.beginRow(label, 0, FormRowInfo{}, kZeroInsets);
    const UISize size = form.getElementSize();
    const float fieldWidth = size.width - kMarkWidth - form.getSpacing();
    *field = std::make_shared<UITextField>(UIPoint{}, UISize{fieldWidth, size.height}, UITextField::M_Password,
                                           UITextField::B_Clear, UIRect{});
    (*field)->setPlaceholder(placeholder);
    form.addElement(*field, fieldWidth, 0);
    *mark = std::make_shared<UILabel>(UIPoint{}, UISize{kMarkWidth, size.height}, iconGlyph(static_cast<EIcon>(6)));
    (*mark)->setFont(kIconFontClass, 0.0f);
    (*mark)->setTextColor(kMarkColor);
    (*mark)->setTextAlignment(kAlignCentre);
    (*mark)->setVerticalAlignment(kAlignCentre);
    (*mark)->setUserInteraction(UIView::UI_Ignore);
    // Shown while the form lays out, so that its row gives it its place beside the field; the
    // checks hide it before the page is seen.
    form.addElement(*mark, kMarkWidth, 0);
    form.endRow();
  };
  passwordRow(text(313), text(314), &oldField_, &oldMark_);
  passwordRow(text(310), text(65), &newField_, &newMark_);
  // The repeat row has an empty label so that its field lines up under the new one.
  passwordRow(u"", text(311), &repeatField_, &repeatMark_);
  oldField_->onChange = [this](UITextField*) { onOldPasswordChanged(); };
  newField_->onChange = [this](UITextField*) { onNewPasswordChanged(); };
  repeatField_->onChange = [this](UITextField*) { onNewPasswordChanged(); };

  form.addPlainText(text(307), true);
  form.end();

  view->setAutoresizingMask(15);
  root->addSubview(view);
  *out = root;
}

// The focus chain starts at the forget button and goes on to the old password: a tap reaches a
// field only from inside the chain, so the old field takes the focus through the button.
void SiteSettingsAdvancedUserManagedPage::viewDidAppear() {
  if (!forgetButton_ || !oldField_) return;
  forgetButton_->becomeFirstResponder();
  oldField_->becomeFirstResponder();
}

void SiteSettingsAdvancedUserManagedPage::viewDidUnload() {
  cancelPendingCheck();
  oldField_.reset();
  newField_.reset();
  repeatField_.reset();
}

void SiteSettingsAdvancedUserManagedPage::fill(const lby::LobbyInfo* site) {
  cancelPendingCheck();
  siteId_ = site->siteId;
  site_ = site;
  oldVerified_ = passwordsMatch_ = newPasswordConfirmed_ = forgetRequested_ = 0;
  std::shared_ptr<UIView> view;
  loadViewIfNeeded(&view);

  char16_t remembered[kKeychainValueBytes / 2] = {};
  bool found = false;
  if (services_->keychain) {
    found = services_->keychain->get(siteId_.bytes, sizeof(siteId_.bytes), remembered, sizeof(remembered), nullptr, 0)
                .found != 0;
    std::memset(remembered, 0, sizeof(remembered));
  }
  forgetButton_->setEnabled(found);

  // What an earlier showing left typed belongs to that showing (perhaps another site).
  oldField_->setEnabled(true);
  oldField_->setText(u"", false);
  newField_->setText(u"", false);
  repeatField_->setText(u"", false);
  checkOldPassword();
}

void SiteSettingsAdvancedUserManagedPage::onOldPasswordChanged() {
  cancelPendingCheck();
  // Until the pause has passed, a typed old password counts as unverified.
  oldVerified_ = 0;
  checkNewPassword();
  checkHandle_ = UIAnimation::animate(
      UIAnimation::manager(), kCheckDelaySeconds, [](UIAnimationController*) {},
      [this](uint32_t result, UIAnimationController*) {
        if (result != EAS_Finished) return;
        checkHandle_ = 0;
        checkOldPassword();
      },
      UIEasing::linear, 0, this);
}

void SiteSettingsAdvancedUserManagedPage::onNewPasswordChanged() { checkNewPassword(); }

void SiteSettingsAdvancedUserManagedPage::cancelPendingCheck() {
  const uint64_t handle = checkHandle_;
  checkHandle_ = 0;
  if (handle) UIAnimation::manager()->cancel(handle);
}

void SiteSettingsAdvancedUserManagedPage::runPendingOldPasswordCheck() {
  if (!checkHandle_) return;
  cancelPendingCheck();
  checkOldPassword();
}

void SiteSettingsAdvancedUserManagedPage::checkOldPassword() {
  if (!site_) return;
  if (!site_->hasPassword && isEmpty(oldField_.get())) {
    oldVerified_ = 1;
  } else {
    // Changing the password to itself only opens the site file with it.
    const LogonCredentials old = makeLogonCredentials(nullptr, oldField_->getText());
    oldVerified_ = services_->lobbyManager->changeLobbyPassword(siteId_, old.password, old.password) == 0 ? 1 : 0;
  }
  // Verified with nothing typed: the site has no personal password to enter.
  if (oldVerified_ && isEmpty(oldField_.get())) oldField_->setEnabled(false);
  oldMark_->setHidden(oldVerified_ != 0);
  checkNewPassword();
}

void SiteSettingsAdvancedUserManagedPage::checkNewPassword() {
  if (oldVerified_) {
    const bool valid = isEmpty(newField_.get()) || characterCount(newField_->getText()) >= kMinimumPasswordLength;
    newMark_->setHidden(valid);
    if (valid) {
      passwordsMatch_ = std::u16string_view(newField_->getText()) == std::u16string_view(repeatField_->getText());
      repeatMark_->setHidden(passwordsMatch_ != 0);
    } else {
      passwordsMatch_ = 0;
      repeatMark_->setHidden(true);
    }
  } else {
    newMark_->setHidden(true);
    repeatMark_->setHidden(true);
  }
  // A new password counts as given once it was typed twice alike, in whichever order the old one
  // was verified; empty new fields never set one.
  newPasswordConfirmed_ = passwordsMatch_ && !isEmpty(newField_.get()) ? 1 : 0;
  // With nothing typed the page changes nothing and never holds OK back; anything typed must
  // verify and match, since apply would drop it otherwise.
  const bool nothingTyped = isEmpty(oldField_.get()) && isEmpty(newField_.get()) && isEmpty(repeatField_.get());
  setOkEnabled(nothingTyped || (oldVerified_ && passwordsMatch_));
}

void SiteSettingsAdvancedUserManagedPage::setOkEnabled(bool enabled) {
  okEnabled_ = enabled;
  if (onOkEnabledChanged) onOkEnabledChanged(enabled);
}

bool SiteSettingsAdvancedUserManagedPage::apply() {
  runPendingOldPasswordCheck();
  bool success = true;
  if (site_ && oldVerified_ && passwordsMatch_) {
    const LogonCredentials old = makeLogonCredentials(nullptr, oldField_->getText());
    if (newPasswordConfirmed_) {
      const LogonCredentials changed = makeLogonCredentials(nullptr, newField_->getText());
      success = services_->lobbyManager->changeLobbyPassword(siteId_, old.password, changed.password) == 0;
      if (success && forgetButton_->isEnabled() && services_->keychain) {
        // Remembered as the site file took it, so the next logon opens it.
        char16_t remembered[LogonCredentials::PASSWORD_BYTES] = {};
        utils::utf8ToWide(changed.password, remembered, LogonCredentials::PASSWORD_BYTES);
        const uint32_t bytes = static_cast<uint32_t>((std::char_traits<char16_t>::length(remembered) + 1) * 2);
        services_->keychain->set(siteId_.bytes, sizeof(siteId_.bytes), remembered, bytes, nullptr);
        std::memset(remembered, 0, sizeof(remembered));
      }
    } else if (isEmpty(newField_.get()) && !isEmpty(oldField_.get()) && site_->hasPassword) {
      // The old password typed and verified with the new fields left empty removes it.
      success = services_->lobbyManager->changeLobbyPassword(siteId_, old.password, nullptr) == 0;
      if (success && services_->keychain) services_->keychain->remove(siteId_.bytes, sizeof(siteId_.bytes));
    }
  }
  if (forgetRequested_ && services_->keychain) services_->keychain->remove(siteId_.bytes, sizeof(siteId_.bytes));
  return success;
}

}  // namespace app
