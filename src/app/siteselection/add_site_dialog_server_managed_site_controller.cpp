/*
 * Builds the gateway page's controls and keeps the scheme in the address text and the secure
 * toggle in step. Typing runs onUrlTextChanged, which sets the toggle; switching the toggle runs
 * onSslToggled, which rewrites the scheme. The two settle after one step, because the text written
 * by one already agrees with the state the other would set. The scan button leads through
 * showNetworkScan to a popover whose chosen item comes back through onScanItemSelected. loadView
 * has to run before these handlers, as they use the controls without a null test.
 */
#include "app/siteselection/add_site_dialog_server_managed_site_controller.h"

#include <string_view>

#include "app/help_text.h"
#include "app/siteselection/network_scan_view_controller.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/label.h"
#include "ui/popover_style.h"
#include "ui/popovercontroller.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"

namespace app {

namespace {

constexpr std::u16string_view kHttp = u"http://";
constexpr std::u16string_view kHttps = u"https://";
constexpr EIcon kScanIcon = static_cast<EIcon>(13);
constexpr uint32_t kIconFontClass = 8;
constexpr uint32_t kAllDeviceClasses = 15;
constexpr UISize kScanMinimumSize{150.0f, 200.0f};

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

}  // namespace

AddSiteDialogServerManagedSiteController::AddSiteDialogServerManagedSiteController(AppServices* services)
    : services_(services) {}

AddSiteDialogServerManagedSiteController::~AddSiteDialogServerManagedSiteController() = default;

// The callbacks set here capture this, so the controls must not call them once the controller is
// gone.
void AddSiteDialogServerManagedSiteController::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIViewControllerRootView>(UIPoint{0.0f, 0.0f}, UISize{400.0f, 400.0f}, this);
  address_ = std::make_shared<UITextField>(UIPoint{0.0f, 0.0f}, UISize{350.0f, 30.0f}, UITextField::M_Plain,
                                           UITextField::B_Clear, UIRect{});
  address_->setPlaceholder(text(37));
  address_->setToolTipProvider(helpText(238, 237));
  address_->onChange = [this](UITextField*) { onUrlTextChanged(); };
  // The field keeps the focus after Return, for an address the dialog refuses; Escape ends the
  // editing.
  address_->onReturn = [this](UITextField*, const UIEvent& e) {
    if (e.pointerForm->key.keyCode != UIK_Enter) return true;
    // onSubmit may be unset; Return then does nothing but keep the focus.
    if (onSubmit) onSubmit();
    return false;
  };
  root->addSubview(address_);

  scan_ = std::make_shared<UIButton>(iconGlyph(kScanIcon), UIPoint{370.0f, 0.0f}, UISize{30.0f, 30.0f}, 0);
  UIStyle::styleButton(scan_.get(), 0, kIconFontClass);
  scan_->setToolTipProvider(helpText(155, 154));
  scan_->onClick = [this](UIButton*, const UIEvent&) { showNetworkScan(); };
  root->addSubview(scan_);

  auto label = std::make_shared<UILabel>(UIPoint{0.0f, 50.0f}, UISize{150.0f, 30.0f}, text(36));
  label->setTextAlignment(2);
  root->addSubview(label);
  secure_ = std::make_shared<UIToggleButton>(UIPoint{150.0f, 50.0f}, UISize{30.0f, 30.0f}, 0u);
  secure_->setChecked(true, false);
  secure_->setToolTipProvider(helpText(240, 239));
  secure_->onChange = [this](UIToggleButton*, const UIInputEvent*) { onSslToggled(); };
  root->addSubview(secure_);

  // The focus chain runs address, scan button, secure toggle; the local gives each link the
  // base-class pointer type.
  std::shared_ptr<UIView> next = scan_;
  address_->setNextFirstResponder(next);
  next = secure_;
  scan_->setNextFirstResponder(next);
  *out = root;
}

// After this the accessors return null, and networkScan does too, even if the popover still
// exists.
void AddSiteDialogServerManagedSiteController::viewDidUnload() {
  scanList_.reset();
  address_.reset();
  scan_.reset();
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
  // The new text was built in its own string, since address merely views the field's text, which
  // this call replaces.
  address_->setText(replaced.c_str(), false);
}

void AddSiteDialogServerManagedSiteController::showNetworkScan() {
  auto list = std::make_shared<NetworkScanViewController>(services_, 1, 0);
  list->setKindFilter(kAllDeviceClasses);
  list->setRefreshOnAppear(1);
  list->onItemSelected = [this](const std::u16string& ipText) { onScanItemSelected(ipText); };
  std::shared_ptr<UIView> view;
  list->getView(&view);

  UIPopoverStyle style;
  // The list's view gives the popover its size, so getView has to come first.
  style.preferredSize = *view->getSize();
  style.minimumSize = kScanMinimumSize;
  style.sourceView = scan_.get();
  auto popover = std::make_shared<UIPopoverController>();
  popover->setContentViewController(list, &style);
  // The page keeps the list past the popover: the choice that closes the popover comes from
  // inside the list's table.
  scanList_ = list;
  // Held weakly, so that this page does not keep a closed popover alive and can tell whether it
  // still exists.
  scanPopover_ = popover;
  // Presenting takes the focus; it goes back where it was once the list closes, however it closes.
  IUIViewManager* manager = UIViewManager::instance();
  // Read before present, which moves the focus. The view is kept as a weak pointer because it may
  // be destroyed while the list is open.
  UIView* focused = manager ? manager->getFirstResponder() : nullptr;
  std::weak_ptr<UIView> former;
  if (focused) former = focused->weak_from_this();
  popover->dismissCallback_ = [former](uint32_t) {
    std::shared_ptr<UIView> view = former.lock();
    // A view that has been hidden, disabled or destroyed meanwhile does not get the focus back.
    if (view && view->isVisibleInHierarchy(true) && view->isEnabled()) view->becomeFirstResponder();
  };
  popover->present(nullptr);
}

// The address is taken even if the popover is already gone; just the dismissal depends on it.
void AddSiteDialogServerManagedSiteController::onScanItemSelected(const std::u16string& ipText) {
  address_->setText(ipText.c_str(), false);
  if (std::shared_ptr<UIPopoverController> popover = scanPopover_.lock()) {
    popover->dismiss(UIPopoverControllerBase::DR_Accepted);
  }
}

// scanList_ stays set after the popover closes, so the popover's lifetime decides whether the list
// counts as open.
NetworkScanViewController* AddSiteDialogServerManagedSiteController::networkScan() const {
  return scanPopover_.expired() ? nullptr : scanList_.get();
}

}  // namespace app
