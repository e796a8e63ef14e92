/*
 * Builds the start form with two large buttons and passes their clicks on through the host. One
 * click pushes a new device selection page, the other asks the result delegate for a new group.
 * The page edits no record itself, so it leaves commit empty and gives the action button no title
 * and no action.
 */
#include "app/devicetree/configuration/config_start_controller_devices.h"

#include "app/devicetree/configuration/config_context.h"
#include "app/devicetree/configuration/config_device_selection_controller.h"
#include "app/devicetree/configuration/config_texts.h"
#include "app/devicetree/configuration/i_config_page_host.h"
#include "app/devicetree/i_config_result_delegate.h"
#include "ui/button.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/utils/layouting_forms.h"

ConfigStartControllerDevices::ConfigStartControllerDevices(IConfigPageHost* host, app::AppServices* services)
    : ConfigPageBaseController(host), services_(services) {
  setTitle(configtext::text(configtext::DEVICES));
}

ConfigStartControllerDevices::~ConfigStartControllerDevices() = default;

void ConfigStartControllerDevices::begin(ConfigContext&) { host_->refreshActionButton(false); }

void ConfigStartControllerDevices::getActionButton(ConfigPageAction& out) {
  out.title = u"";
  out.action = {};
}

const char16_t* ConfigStartControllerDevices::getDescription() {
  return configtext::text(configtext::DEVICES_DESCRIPTION);
}

void ConfigStartControllerDevices::buildForm(UIFormLayouter& form) {
  static const float noInsets[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Both buttons are added between beginRow and endRow, which makes them share one row.
  form.beginRow(nullptr, 0, FormRowInfo{}, noInsets);
  addCamera_ = form.addActionLargeToRow(configtext::text(configtext::ADD_CAMERA), static_cast<EIcon>(kAddCameraIcon));
  // The handler keeps a bare this, so the page has to outlive clicks on its buttons.
  addCamera_->onClick = [this](UIButton*, const UIEvent&) { addCamera(); };
  addSubgroup_ =
      form.addActionLargeToRow(configtext::text(configtext::ADD_SUBGROUP), static_cast<EIcon>(kAddSubgroupIcon));
  addSubgroup_->onClick = [this](UIButton*, const UIEvent&) { addSubgroup(); };
  form.endRow();
}

void ConfigStartControllerDevices::viewDidUnload() {
  // Releases this page's references; the button getters return null until buildForm runs again.
  addCamera_.reset();
  addSubgroup_.reset();
}

void ConfigStartControllerDevices::addCamera() {
  host_->pushViewController(std::make_shared<ConfigDeviceSelectionController>(host_, services_), NTA_FromRight, nullptr);
}

// Without a result delegate the click has no effect.
void ConfigStartControllerDevices::addSubgroup() {
  // The name is taken now, in the language of the moment.
  if (IConfigResultDelegate* delegate = host_->getResultDelegate()) delegate->addGroup(configtext::text(configtext::NEW_GROUP));
}
