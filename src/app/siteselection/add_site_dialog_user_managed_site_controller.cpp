/*
 * Builds the page for a user-managed site as a scrolling form: a name field, then a foldable
 * section with the password field and the logon toggle. The form layouter creates the controls and
 * the controller keeps shared pointers to them for its accessors. Return in either text field goes
 * to onSubmit, while the fold state is followed through the section's callback. loadView has to
 * run before viewDidAppear, which uses the name field without a null test.
 */
#include "app/siteselection/add_site_dialog_user_managed_site_controller.h"

#include "app/help_text.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/scrollview.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"
#include "ui/utils/layouting_forms.h"

namespace app {

namespace {

constexpr float kPageSize = 400.0f;
constexpr float kLabelFraction = 0.382f;
constexpr float kFormInsets[4] = {0.0f, 0.0f, 0.0f, 0.0f};

constexpr uint32_t TEXT_NAME_PLACEHOLDER = 35;
constexpr uint32_t TEXT_NAME_HELP_TITLE = 236;
constexpr uint32_t TEXT_NAME_HELP = 235;
constexpr uint32_t TEXT_SECTION = 68;
constexpr uint32_t TEXT_SECTION_HELP = 69;
constexpr uint32_t TEXT_PASSWORD_PLACEHOLDER = 65;
constexpr uint32_t TEXT_PASSWORD_HELP_TITLE = 157;
constexpr uint32_t TEXT_PASSWORD_HELP = 156;
constexpr uint32_t TEXT_AUTO_LOGON = 73;
constexpr uint32_t TEXT_AUTO_LOGON_HELP = 234;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

}  // namespace

AddSiteDialogUserManagedSiteController::AddSiteDialogUserManagedSiteController() = default;

AddSiteDialogUserManagedSiteController::~AddSiteDialogUserManagedSiteController() = default;

// Rows appear in the order they are added, between begin and end. What is added between
// beginCollapsibleColumn and endColumn belongs to the foldable section, so moving a row across
// those calls changes whether it folds away.
void AddSiteDialogUserManagedSiteController::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIViewControllerRootView>(UIPoint{0.0f, 0.0f}, UISize{kPageSize, kPageSize}, this);
  UIFormLayouter form;
  std::shared_ptr<UIScrollView> scroll =
      form.begin({0.0f, 0.0f}, {kPageSize, kPageSize}, kFormInsets, kLabelFraction, 0.0f);

  name_ = form.addUnlabeledTextField(UITextField::M_Plain, UITextField::B_Clear);
  name_->setPlaceholder(text(TEXT_NAME_PLACEHOLDER));
  name_->setMaxTextLength(kMaxNameLength);
  name_->setToolTipProvider(helpText(TEXT_NAME_HELP_TITLE, TEXT_NAME_HELP));

  FormRowInfo sectionInfo;
  sectionInfo.help.text = text(TEXT_SECTION_HELP);
  std::shared_ptr<UIFormLayouter::UIColumnPanel> section =
      form.beginCollapsibleColumn(text(TEXT_SECTION), sectionInfo, false);
  // Set on each load, as the flag may still hold the fold state of an earlier section.
  sectionShown_ = true;
  // isPasswordSectionShown reads this flag and not the panel, so a lost callback would leave it
  // stale.
  section->expandedChangedCallback = [this](UIFormLayouter::UIColumnPanel*, bool shown) { sectionShown_ = shown; };
  section_ = section;
  password_ = form.addUnlabeledTextField(UITextField::M_Password, UITextField::B_Clear);
  password_->setPlaceholder(text(TEXT_PASSWORD_PLACEHOLDER));
  password_->setToolTipProvider(helpText(TEXT_PASSWORD_HELP_TITLE, TEXT_PASSWORD_HELP));
  autoLogon_ = form.addToggle(text(TEXT_AUTO_LOGON), 0, FormRowInfo{});
  autoLogon_->setChecked(false, false);
  autoLogon_->setToolTipProvider(helpText(0, TEXT_AUTO_LOGON_HELP));
  form.endColumn();
  form.end();
  // The fields keep the focus after Return, for an entry the dialog refuses; Escape ends the
  // editing.
  const auto submit = [this](UITextField*, const UIEvent& e) {
    // Enter submits and returns false; any other key that ends the editing returns true and
    // submits nothing.
    if (e.pointerForm->key.keyCode != UIK_Enter) return true;
    if (onSubmit) onSubmit();
    return false;
  };
  // Each field gets its own copy of the handler, which captures nothing but this.
  name_->onReturn = submit;
  password_->onReturn = submit;

  scroll->setAutoresizingMask(15);
  root->addSubview(scroll);
  *out = root;
}

// The accessors return null from here on; sectionShown_ keeps its last value until the next load.
void AddSiteDialogUserManagedSiteController::viewDidUnload() {
  name_.reset();
  password_.reset();
  autoLogon_.reset();
  section_.reset();
}

void AddSiteDialogUserManagedSiteController::viewDidAppear() { name_->becomeFirstResponder(); }

}  // namespace app
