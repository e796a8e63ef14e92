/*
 * Adds the program's own parts to the platform's settings dialog: the version line, the support
 * page and a row for update checks. The row exists only with an updater; without one the row
 * methods return at once. The autoUpdate setting travels from the general record into the toggle
 * in refreshCustomRows and back in applyCustomSettings. From viewWillAppear to viewWillDisappear a
 * listener on the updater switches the button off while a check runs.
 */
#include "app/user_settings_dialog.h"

#include <cstdio>

#include "app/app_context.h"
#include "app/platform/app_services.h"
#include "app/settings/app_settings.h"
#include "app/update/auto_updater.h"
#include "app/user_settings.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/platform/open_url.h"
#include "foundation/utils/format_wide.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/style/ui_style.h"
#include "ui/toggle_button.h"
#include "ui/utils/layouting_forms.h"

namespace app {

namespace {

constexpr uint32_t TEXT_MAKER = 54;
constexpr uint32_t TEXT_VERSION = 75;
constexpr uint32_t TEXT_AUTO_UPDATE_HELP = 247;
constexpr uint32_t TEXT_CHECK_NOW_HELP = 248;
constexpr uint32_t TEXT_CHECK_NOW = 459;
constexpr uint32_t TEXT_CHECK_FOR_UPDATES = 460;

constexpr int VERSION[4] = {2, 2, 0, 36};
// The first two numbers of VERSION as text; change both together.
constexpr char SUPPORT_VERSION[] = "2.2";
constexpr size_t SUPPORT_ADDRESS_CAPACITY = 256;

// The update row: the toggle, the gap after it, and the button's style.
constexpr float TOGGLE_WIDTH = 40.0f;
constexpr float TOGGLE_GAP = 10.0f;
constexpr uint32_t CHECK_NOW_STYLE = 4;
constexpr uint32_t CHECK_NOW_STYLE_PARAMETER = 1;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

// A help text without a tooltip.
UIView::ToolTipProvider helpOf(uint32_t id) {
  // The lambda holds the id and not the text, so the language is the one current when the help is
  // asked for.
  return [id](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (!maxCount) return 0;
    items[0] = UIHelpItem{};
    items[0].text = text(id);
    return 1;
  };
}

// The constructor calls this while initialising its base class, so the context's user settings
// must be set before a dialog is made.
UserSettings& userSettings() {
  UserSettings* settings = getAppContext()->userSettings;
  FATAL_ASSERT(settings != nullptr);
  return *settings;
}

}  // namespace

// The base receives the address of host_ before host_ is constructed; its constructor may store
// that pointer but must not read through it.
UserSettingsDialog::UserSettingsDialog(AppServices* services, AutoUpdater* updater)
    : AppSettingsDialog(&userSettings().generalSettings(), &userSettings().appSettings(), &host_, SIZE),
      host_{this, services ? services->ioManager : nullptr},
      services_(services),
      updater_(updater) {
  setVersionText(versionLine());
  supportCallback_ = [] {
    char address[SUPPORT_ADDRESS_CAPACITY];
    // An address that does not fit is not opened at all, since a cut one would lead elsewhere.
    if (supportAddress(address, sizeof(address))) sys::openURLInShell(address);
  };
}

UserSettingsDialog::~UserSettingsDialog() = default;

std::u16string UserSettingsDialog::versionLine() {
  char16_t number[32];
  utils::snwprintf(number, 32, u"%d.%d.%d.%d", VERSION[0], VERSION[1], VERSION[2], VERSION[3]);
  return std::u16string(text(TEXT_MAKER)) + u"\n" + text(TEXT_VERSION) + u" " + number;
}

bool UserSettingsDialog::supportAddress(char* out, size_t capacity) {
  const int n = std::snprintf(out, capacity, "%s/support/redirect.php?id=%s&version=%s&locale=%s",
                              VIRESKA_SUPPORT_BASE_URL, VIRESKA_SUPPORT_PRODUCT_CODE, SUPPORT_VERSION,
                              sys::currentLanguageTag());
  // snprintf returns the full length without the NUL even when it cuts: with 256 bytes, 255 fits
  // and 256 is refused.
  return n > 0 && static_cast<size_t>(n) < capacity;
}

uint32_t UserSettingsDialog::checkModeFor(uint32_t modifiers) {
  // A mask test, so Ctrl together with other modifiers forces the check as well.
  return (modifiers & UIInputEvent::M_Ctrl) ? UCM_Forced : UCM_Manual;
}

void UserSettingsDialog::addCustomRows(UIFormLayouter& form) {
  if (!updater_) return;
  const float noInsets[4] = {};
  form.beginRow(text(TEXT_CHECK_FOR_UPDATES), 0, FormRowInfo{}, noInsets);
  const UISize row = form.getElementSize();

  autoUpdateToggle_ = std::make_shared<UIToggleButton>(UIPoint{}, UISize{TOGGLE_WIDTH, row.height}, 0u);
  autoUpdateToggle_->setTitleAlignment(0);
  autoUpdateToggle_->setToolTipProvider(helpOf(TEXT_AUTO_UPDATE_HELP));
  form.addElement(autoUpdateToggle_, TOGGLE_WIDTH, 0);

  // The button takes what the toggle and gap leave: a row 400 wide gives 350.
  const float buttonWidth = row.width - TOGGLE_WIDTH - TOGGLE_GAP;
  checkNowButton_ = std::make_shared<UIButton>(text(TEXT_CHECK_NOW), UIPoint{}, UISize{buttonWidth, row.height}, 0);
  UIStyle::styleButton(checkNowButton_.get(), CHECK_NOW_STYLE, CHECK_NOW_STYLE_PARAMETER);
  checkNowButton_->setToolTipProvider(helpOf(TEXT_CHECK_NOW_HELP));
  // Captures plain this; a shared pointer would make the dialog and its own button keep each other
  // alive.
  checkNowButton_->onClick = [this](UIButton*, const UIEvent& event) { checkNow(event); };
  form.addElement(checkNowButton_, buttonWidth, 0);
  form.endRow();
}

void UserSettingsDialog::checkNow(const UIEvent& event) {
  // A press by keyboard carries no pointer record and counts as a plain press.
  const UIInputEvent* pointer = event.getPointerEvent(false);
  // updater_ needs no test here, as the button is only made when there is one.
  updater_->checkNow(checkModeFor(pointer && pointer->isPointer() ? pointer->pointer.modifiers : 0));
}

void UserSettingsDialog::refreshCustomRows() {
  // The toggle is null before the row is built and after the view is unloaded.
  if (!updater_ || !autoUpdateToggle_) return;
  autoUpdateToggle_->setChecked(userSettings().generalSettings().autoUpdate != 0, false);
}

void UserSettingsDialog::applyCustomSettings() {
  if (!updater_ || !autoUpdateToggle_) return;
  userSettings().generalSettings().autoUpdate = autoUpdateToggle_->isChecked() ? 1 : 0;
}

void UserSettingsDialog::viewDidUnload() {
  AppSettingsDialog::viewDidUnload();
  autoUpdateToggle_.reset();
}

void UserSettingsDialog::viewWillAppear(UIViewController* other, AnyData* data) {
  AppSettingsDialog::viewWillAppear(other, data);
  if (!updater_) return;
  // A check that runs already keeps the button off until the updater reports its end.
  if (checkNowButton_) checkNowButton_->setEnabled(!updater_->isCheckPending());
  // Any event other than the start of a check switches the button on again.
  updater_->listener_ = [this](uint32_t event, const UpdateInfo&) {
    if (checkNowButton_) checkNowButton_->setEnabled(event != UE_CheckStarted);
  };
}

void UserSettingsDialog::viewWillDisappear(UIViewController* other) {
  AppSettingsDialog::viewWillDisappear(other);
  // The updater outlives the dialog, so a listener left behind would call into a destroyed object.
  if (updater_) updater_->listener_ = {};
}

}  // namespace app
