/*
 * Fills one configuration record from a tree item, lets the location section edit it and leaves
 * the saving to a pushed verification page. The record belongs to the context's data and
 * cfgDevice_ only points to it; null means there is nothing to edit, and commit and viewWillAppear
 * then do nothing. The first begin builds the record, while a begin after going back keeps it and
 * only renews the device pointer.
 */
#include "app/devicetree/configuration/config_remote_device_properties_controller.h"

#include <memory>

#include "app/devicetree/configuration/config_context.h"
#include "app/devicetree/configuration/config_device_record.h"
#include "app/devicetree/configuration/config_texts.h"
#include "app/devicetree/configuration/config_verify_device_selection_controller.h"
#include "app/devicetree/configuration/i_config_page_host.h"
#include "app/devicetree/device_data.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "video/configuration/config_data.h"
#include "video/device/device.h"

ConfigRemoteDevicePropertiesController::ConfigRemoteDevicePropertiesController(IConfigPageHost* host,
                                                                               app::CameraPinModel* pinModel,
                                                                               video::Device* device,
                                                                               app::AppServices* services)
    : ConfigPageBaseController(host), services_(services), locationSection_(pinModel, services), device_(device) {
  setTitle(configtext::text(configtext::DEVICE_PROPERTIES));
}

ConfigRemoteDevicePropertiesController::~ConfigRemoteDevicePropertiesController() = default;

void ConfigRemoteDevicePropertiesController::begin(ConfigContext& context) {
  if (!context.targetData) return;
  auto* devData = static_cast<tree::DeviceData*>(context.targetData);
  // This path must come before the clear below: the record and cfgDevice_ from the first pass stay
  // in use after the return.
  if (host_->wentBack()) {
    // Back from the verification, whose update may have made the item's device again.
    device_ = devData->device;
    locationSection_.setDevice(device_);
    // "Save" as it stood before the verification hid it.
    host_->refreshActionButton(cfgDevice_ && cfgDevice_->geolocationSupport == kChangeableGeolocation);
    return;
  }
  // The list is emptied first so that the one record added below has index 0, where commit expects
  // it.
  context.data->clear();
  video::Device* device = devData->device;
  if (!device || device->getConnectionRoute(nullptr) != kDirectRoute) {
    cfgDevice_ = nullptr;
    host_->refreshActionButton(false);
    return;
  }
  cfg::DeviceConfigRecord* record = context.data->addRecord();
  FATAL_ASSERT_MSG(record, "record");
  configrecord::fillFromEntry(record, devData->entry);
  locationSection_.setConfigDevice(record);
  locationSection_.begin(devData, context.lobby);
  cfgDevice_ = record;
  host_->refreshActionButton(record->geolocationSupport == kChangeableGeolocation);
}

void ConfigRemoteDevicePropertiesController::commit(ConfigContext& context) {
  if (!cfgDevice_) return;
  // Catches a context whose records were rebuilt after begin took the pointer, since the section
  // would then work on a record that is no longer the current one.
  FATAL_ASSERT_MSG(cfgDevice_ == context.data->getRecord(0), "cfgDevice_ == ctx->data->getDevice(0)");
  locationSection_.commit();
  locationSection_.end();
}

void ConfigRemoteDevicePropertiesController::getActionButton(ConfigPageAction& out) {
  out.title = configtext::text(configtext::SAVE);
  // The action holds a bare this, so it must not be called once the page is gone.
  out.action = [this] { save(); };
}

const char16_t* ConfigRemoteDevicePropertiesController::getDescription() {
  return configtext::text(configtext::REMOTE_DEVICE_DESCRIPTION);
}

void ConfigRemoteDevicePropertiesController::viewWillAppear(UIViewController*, AnyData*) {
  if (cfgDevice_) locationSection_.refresh(cfgDevice_);
}

void ConfigRemoteDevicePropertiesController::viewDidUnload() { locationSection_.releaseViews(); }

void ConfigRemoteDevicePropertiesController::buildForm(UIFormLayouter& form) {
  locationSection_.buildSection(form, device_);
}

void ConfigRemoteDevicePropertiesController::save() {
  // No data is handed to the new page; it reads the records from the context its own begin
  // receives.
  auto verification = std::make_shared<ConfigVerifyDeviceSelectionController>(host_, services_);
  // The device being saved is already in the site. With the duplicate check on, the verification
  // would find it by its MAC and stop at "in site" before it reaches the update.
  verification->setCheckDuplicates(false);
  host_->pushViewController(verification, NTA_FromRight, nullptr);
}
