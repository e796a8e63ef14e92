#include "app/siteselection/add_site_dialog_server_managed_site_controller.h"

#include <string_view>

#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/label.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"

namespace app {

namespace {

constexpr std::u16string_view kHttp = u"http://";
constexpr std::u16string_view kHttps = u"https://";

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIView::ToolTipProvider helpText(uint32_t titleId, uint32_t textId) {
  return [titleId, textId](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    items[0].title = text(titleId);
    items[0].text = text(textId);
    return 1;
  };
}

}  // namespace

AddSiteDialogServerManagedSiteController::AddSiteDialogServerManagedSiteController() = default;

AddSiteDialogServerManagedSiteController::~AddSiteDialogServerManagedSiteController() = default;

void AddSiteDialogServerManagedSiteController::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIViewControllerRootView>(UIPoint{0.0f, 0.0f}, UISize{400.0f, 400.0f}, this);
  address_ = std::make_shared<UITextField>(UIPoint{0.0f, 0.0f}, UISize{350.0f, 30.0f}, UITextField::M_Plain,
                                           UITextField::B_Clear, UIRect{});
  address_->setPlaceholder(text(37));
  address_->setToolTipProvider(helpText(238, 237));
  address_->onChange = [this](UITextField*) { onUrlTextChanged(); };
  root->addSubview(address_);

  auto label = std::make_shared<UILabel>(UIPoint{0.0f, 50.0f}, UISize{150.0f, 30.0f}, text(36));
  label->setTextAlignment(2);
  root->addSubview(label);
  secure_ = std::make_shared<UIToggleButton>(UIPoint{150.0f, 50.0f}, UISize{30.0f, 30.0f}, 0u);
  secure_->setChecked(true, false);
  secure_->setToolTipProvider(helpText(240, 239));
  secure_->onChange = [this](UIToggleButton*, const UIInputEvent*) { onSslToggled(); };
  root->addSubview(secure_);
  *out = root;
}

void AddSiteDialogServerManagedSiteController::viewDidUnload() {
  address_.reset();
  secure_.reset();
}

void AddSiteDialogServerManagedSiteController::viewDidAppear() { address_->becomeFirstResponder(); }

void AddSiteDialogServerManagedSiteController::onUrlTextChanged() {
  const std::u16string_view address = address_->getText();
  if (address.starts_with(kHttp)) {
    secure_->setChecked(false, false);
  } else if (address.starts_with(kHttps)) {
    secure_->setChecked(true, false);
  }
}

void AddSiteDialogServerManagedSiteController::onSslToggled() {
  const std::u16string_view address = address_->getText();
  std::u16string replaced;
  if (secure_->isChecked() && address.starts_with(kHttp)) {
    replaced = std::u16string(kHttps) + std::u16string(address.substr(kHttp.size()));
  } else if (!secure_->isChecked() && address.starts_with(kHttps)) {
    replaced = std::u16string(kHttp) + std::u16string(address.substr(kHttps.size()));
  } else {
    return;
  }
  address_->setText(replaced.c_str(), false);
}

}  // namespace app
