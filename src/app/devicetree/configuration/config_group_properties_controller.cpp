/*
 * Edits the name of the group chosen in the tree and offers to add elements below it. begin takes
 * the group from the context and asks the result delegate whether a subgroup is allowed; it has to
 * run before buildForm, which creates the subgroup button by that answer. The name goes from the
 * group into the field in viewWillAppear and back in saveName. The host's action button follows
 * the editing: typing shows it, saving hides it.
 */
#include "app/devicetree/configuration/config_group_properties_controller.h"

#include "app/devicetree/configuration/config_context.h"
#include "app/devicetree/configuration/config_device_selection_controller.h"
#include "app/devicetree/configuration/config_texts.h"
#include "app/devicetree/configuration/i_config_page_host.h"
#include "app/devicetree/group_data.h"
#include "app/devicetree/i_config_result_delegate.h"
#include "app/devicetree/tree_data.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/text_field.h"
#include "ui/utils/layouting_forms.h"

ConfigGroupPropertiesController::ConfigGroupPropertiesController(IConfigPageHost* host, app::AppServices* services)
    : ConfigPageBaseController(host), services_(services) {
  setTitle(configtext::text(configtext::EDIT_GROUP));
}

ConfigGroupPropertiesController::~ConfigGroupPropertiesController() = default;

void ConfigGroupPropertiesController::begin(ConfigContext& context) {
  // Only a group is taken: the selection page sets no target, and any other item is none of ours.
  if (context.targetData && context.targetData->dataType == tree::CT_Group) {
    group_ = static_cast<tree::GroupData*>(context.targetData);
    // Without a result delegate nobody could create the subgroup, so the answer is false.
    canAddSubgroup_ = context.resultDelegate && context.resultDelegate->canAddSubgroup(group_);
  }
  host_->refreshActionButton(false);
}

void ConfigGroupPropertiesController::getActionButton(ConfigPageAction& out) {
  out.title = configtext::text(configtext::SAVE);
  // The action holds this page by raw pointer and may run only while the page exists.
  out.action = [this] { saveName(); };
}

const char16_t* ConfigGroupPropertiesController::getDescription() {
  return configtext::text(configtext::GROUP_DESCRIPTION);
}

void ConfigGroupPropertiesController::buildForm(UIFormLayouter& form) {
  nameField_ = form.addTextField(configtext::text(configtext::NAME), 0, FormRowInfo{}, UITextField::M_Plain,
                                 UITextField::B_Clear);
  nameField_->setPlaceholder(configtext::text(configtext::NEW_GROUP));
  nameField_->setMaxTextLength(kNameLength);
  nameField_->onChange = [this](UITextField*) { host_->refreshActionButton(true); };
  nameField_->onReturn = [this](UITextField*, const UIEvent& event) {
    if (event.pointerForm && event.pointerForm->key.keyCode == UIK_Enter) saveName();
    return true;
  };
  form.addSpacer(kSpacer);
  form.addSectionTitle(configtext::text(configtext::ADD_ELEMENTS));
  static const float noInsets[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  form.beginRow(nullptr, 0, FormRowInfo{}, noInsets);
  addCamera_ = form.addActionLargeToRow(configtext::text(configtext::ADD_CAMERA), static_cast<EIcon>(kAddCameraIcon));
  addCamera_->onClick = [this](UIButton*, const UIEvent&) { addCamera(); };
  // When subgroups are not allowed the button is never made, and addSubgroupButton() returns null.
  if (canAddSubgroup_) {
    addSubgroup_ =
        form.addActionLargeToRow(configtext::text(configtext::ADD_SUBGROUP), static_cast<EIcon>(kAddSubgroupIcon));
    addSubgroup_->onClick = [this](UIButton*, const UIEvent&) { addSubgroup(); };
  }
  form.endRow();
}

void ConfigGroupPropertiesController::viewWillAppear(UIViewController*, AnyData*) {
  if (!group_ || !nameField_) return;
  nameField_->setText(group_->name, false);
  nameField_->becomeFirstResponder();
  // The whole name is selected so that typing replaces it. This must follow setText, because the
  // length is read from the field.
  nameField_->setSelection(0, nameField_->getTextLength());
}

// Only the controls are released. group_ stays, so a view that is loaded again can show the same
// group.
void ConfigGroupPropertiesController::viewDidUnload() {
  nameField_.reset();
  addCamera_.reset();
  addSubgroup_.reset();
}

void ConfigGroupPropertiesController::saveName() {
  // Hidden before the checks, so the button also goes away when the field is empty. The group then
  // keeps its old name, and the next change of the text brings the button back through onChange.
  host_->refreshActionButton(false);
  if (!group_ || !nameField_ || nameField_->isEmpty()) return;
  group_->setName(nameField_->getText());
}

void ConfigGroupPropertiesController::addCamera() {
  host_->pushViewController(std::make_shared<ConfigDeviceSelectionController>(host_, services_), NTA_FromRight, nullptr);
}

// Hands only the default name to the delegate, which does the creating; without a delegate the
// click has no effect.
void ConfigGroupPropertiesController::addSubgroup() {
  // The name is taken now, in the language of the moment.
  if (IConfigResultDelegate* delegate = host_->getResultDelegate()) delegate->addGroup(configtext::text(configtext::NEW_GROUP));
}
