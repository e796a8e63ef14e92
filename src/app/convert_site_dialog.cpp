/*
 * Builds the form for converting a site: an explanation, a name field, a collapsible password
 * section and an auto-logon toggle. The constructor keeps a copy of the proposed name,
 * buildContent puts it into the field, and viewDidAppear moves the input focus there. The
 * section's own callback and setPasswordSectionOpen both write passwordSectionOpen_, which callers
 * read to learn whether the section is open.
 */
#include "app/convert_site_dialog.h"

#include "app/siteselection/lobby_transition_data.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/view/ui_view.h"
#include "ui/scrollview.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"

namespace app {

namespace {

constexpr UISize DIALOG_SIZE{500.0f, 420.0f};
constexpr uint32_t DIALOG_KIND = 1;
constexpr float EXPLANATION_HEIGHT = 100.0f;
constexpr float FORM_INSETS[4] = {20.0f, 10.0f, 20.0f, 10.0f};
constexpr float LABEL_FRACTION = 0.382f;

constexpr uint32_t TEXT_TITLE = 138;
constexpr uint32_t TEXT_EXPLANATION = 137;
constexpr uint32_t TEXT_NAME = 62;
constexpr uint32_t TEXT_NAME_PLACEHOLDER = 35;
constexpr uint32_t TEXT_NAME_HELP = 236;
constexpr uint32_t TEXT_NAME_DESCRIPTION = 235;
constexpr uint32_t TEXT_PERSONAL_PASSWORD = 68;
constexpr uint32_t TEXT_PERSONAL_PASSWORD_HELP = 69;
constexpr uint32_t TEXT_PASSWORD_PLACEHOLDER = 65;
constexpr uint32_t TEXT_PASSWORD_DESCRIPTION = 156;
constexpr uint32_t TEXT_AUTO_LOGON = 73;
constexpr uint32_t TEXT_AUTO_LOGON_HELP = 234;
constexpr char16_t PASSWORD_HELP[] = u"Set encryption password";

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

// A row without a description shows its title as the help text too, as the password section and
// the auto-logon row do by passing null.
FormRowInfo rowHelp(const char16_t* title, const char16_t* description) {
  FormRowInfo info;
  info.help.title = title;
  info.help.text = description ? description : title;
  return info;
}

}  // namespace

ConvertSiteDialog::ConvertSiteDialog(std::shared_ptr<LobbyTransitionData> transitionData, const char16_t* siteName)
    : UIDialog(DIALOG_SIZE, DDB_OK | DDB_Cancel, DIALOG_KIND, nullptr, 0),
      transitionData_(std::move(transitionData)) {
  setTitle(text(TEXT_TITLE));
  // Copies at most 64 UTF-16 units, the same limit the name field gets, and stops at the
  // terminator. A null name leaves the field empty.
  if (siteName) {
    for (uint32_t i = 0; i < MAX_NAME_LENGTH && siteName[i]; ++i) siteName_.push_back(siteName[i]);
  }
}

ConvertSiteDialog::~ConvertSiteDialog() = default;

void ConvertSiteDialog::viewDidUnload() {
  passwordField_.reset();
  autoLogonToggle_.reset();
  UIDialog::viewDidUnload();
}

void ConvertSiteDialog::viewDidAppear() {
  UIDialog::viewDidAppear();
  // The field exists once buildContent has run; before that there is nothing to focus.
  if (nameField_) nameField_->becomeFirstResponder();
}

void ConvertSiteDialog::createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) {
  *out = std::make_shared<UITextBox>(UIPoint{0.0f, 0.0f}, UISize{contentSize->width, EXPLANATION_HEIGHT},
                                     text(TEXT_EXPLANATION));
}

void ConvertSiteDialog::buildContent(std::shared_ptr<UIView>& contentView) {
  UIFormLayouter form;
  std::shared_ptr<UIScrollView> view =
      form.begin({0.0f, 0.0f}, *contentView->getSize(), FORM_INSETS, LABEL_FRACTION, 0.0f);

  nameField_ = form.addTextField(text(TEXT_NAME), 0, rowHelp(text(TEXT_NAME_HELP), text(TEXT_NAME_DESCRIPTION)),
                                 UITextField::M_Plain, 0);
  nameField_->setPlaceholder(text(TEXT_NAME_PLACEHOLDER));
  nameField_->setMaxTextLength(MAX_NAME_LENGTH);
  nameField_->setText(siteName_.c_str(), false);

  // Every build makes a new panel, so the flag starts again at false instead of carrying over the
  // state of an earlier one.
  passwordSectionOpen_ = false;
  passwordSection_ = form.beginCollapsibleColumn(text(TEXT_PERSONAL_PASSWORD),
                                                 rowHelp(text(TEXT_PERSONAL_PASSWORD_HELP), nullptr), true);
  passwordSection_->expandedChangedCallback = [this](UIFormLayouter::UIColumnPanel*, bool shown) {
    passwordSectionOpen_ = shown;
  };
  passwordField_ = form.addUnlabeledTextField(UITextField::M_Password, UITextField::B_Clear);
  passwordField_->setPlaceholder(text(TEXT_PASSWORD_PLACEHOLDER));
  passwordField_->setToolTipProvider([](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    // With no room the array is left untouched. Otherwise one item is written, and the return
    // value is the number of items filled in.
    if (!maxCount) return 0;
    items[0] = UIHelpItem{};
    items[0].title = PASSWORD_HELP;
    items[0].text = text(TEXT_PASSWORD_DESCRIPTION);
    return 1;
  });
  form.endColumn();

  autoLogonToggle_ = form.addToggle(text(TEXT_AUTO_LOGON), 0, rowHelp(text(TEXT_AUTO_LOGON_HELP), nullptr));
  form.end();
  contentView->addSubview(view);
}

void ConvertSiteDialog::setPasswordSectionOpen(bool open) {
  // Without a panel the call does nothing, and the flag keeps its value.
  if (!passwordSection_) return;
  passwordSection_->setExpanded(open, false, true);
  // Written here as well, so the flag is right whether or not setExpanded runs the change
  // callback.
  passwordSectionOpen_ = open;
}

}  // namespace app
