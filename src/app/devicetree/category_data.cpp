/*
 * Keeps a top row's problem devices and device count in step with the groups attached to it.
 * attachGroup subscribes and copies the status entries the group already has; later changes arrive
 * through onGroupEvent, which updates the category and then notifies the host.
 */
#include "app/devicetree/category_data.h"

#include "app/devicetree/device_data.h"
#include "app/devicetree/group_data.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"

namespace tree {

namespace {

constexpr uint32_t TEXT_CAMERAS = 436;
constexpr uint32_t TEXT_FAVORITES = 437;

}  // namespace

CategoryData::CategoryData(uint8_t kind, IDataHost* host, uint64_t position)
    : Data(CT_Category),
      host(host),
      title(kind == 0   ? sys::localizedText(sys::currentLanguage(), TEXT_CAMERAS)
            : kind == 1 ? sys::localizedText(sys::currentLanguage(), TEXT_FAVORITES)
                        : u""),
      kind(kind) {
  index = position;
}

void CategoryData::attachGroup(GroupData* group) {
  group->addObserver(&CategoryData::onGroupEvent, this);
  for (const StatusEntry& entry : group->statusEntries.all()) statusEntries.set(entry.device);
}

void CategoryData::detachGroup(GroupData* group) {
  group->removeObserver(&CategoryData::onGroupEvent, this);
  for (const StatusEntry& entry : group->statusEntries.all()) statusEntries.erase(entry.device);
}

void CategoryData::onGroupEvent(const ChangeEvent& event, void* context) {
  auto* category = static_cast<CategoryData*>(context);
  if (event.sourceKind != 0) return;
  DeviceData* device = event.device();
  // Codes 1 to 3 maintain the status entries, and 4 and 5 move the count. Other codes change
  // nothing here, but the host is still notified.
  switch (event.code) {
    case 1: category->statusEntries.set(device); break;
    case 2: category->statusEntries.update(device); break;
    case 3: category->statusEntries.erase(device); break;
    case 4: ++category->deviceCount; break;
    case 5: --category->deviceCount; break;
    default: break;
  }
  category->host->dataChanged(category);
}

}  // namespace tree
