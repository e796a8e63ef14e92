/*
 * Turns the records of a network scan into the sorted, filtered rows of a table. all_ keeps the
 * items accepted since the last setFilter, listed_ the ones shown, in row order, and chosen_ the
 * ones the user picked. New records are inserted as single rows, while a new search text rebuilds
 * listed_ from all_. Thumbnails are requested when a row is first drawn and may arrive later
 * through a listener, matched by request number. The items are shared between the three lists, so
 * a picture or selection set through one is seen in the others.
 */
#include "app/siteselection/network_scan_data_provider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "app/siteselection/network_scan_cell_default.h"
#include "foundation/utils/casing.h"
#include "foundation/utils/text_conversion.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_bitmap_holder.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/style/ui_style.h"
#include "ui/tableview.h"

namespace app {

namespace {

constexpr uint32_t kReuseIdentifier = 1;
constexpr uint16_t kSnapshotLine = 1;
constexpr uint8_t kFirstSnapshotProduct = 16;
constexpr uint32_t kJpeg = 2;

// A higher number puts the device nearer the top of the list; insertionIndex compares it before
// the name.
uint16_t priorityOf(uint32_t deviceClass) {
  if (deviceClass == 4) return 100;
  if (deviceClass == 2 || deviceClass == 3) return 10;
  return 0;
}

// Turns the filter's bits into a mask with one bit per device class. The two orders differ: filter
// bits 1, 2, 4 and 8 stand for classes 2, 1, 3 and 4. A filter of 5 gives 4 + 8 = 12, which admits
// classes 2 and 3.
uint32_t classMaskOf(uint32_t kindFilter) {
  if (kindFilter == NetworkScanDataProvider::kAllKinds) return 0xFFFFFFFF;
  uint32_t mask = 0;
  if (kindFilter & 1) mask |= 1u << 2;
  if (kindFilter & 2) mask |= 1u << 1;
  if (kindFilter & 4) mask |= 1u << 3;
  if (kindFilter & 8) mask |= 1u << 4;
  return mask;
}

// Room for any UTF-16 text in UTF-8: 3 bytes per unit and the terminator.
std::string lowerUtf8(const std::u16string& text) {
  std::string out(text.size() * 3 + 1, '\0');
  const uint64_t written = utils::wideToUtf8Lower(text.c_str(), out.data(), out.size());
  out.resize(written);
  return out;
}

std::u16string macText(const uint8_t mac[6]) {
  char text[18];
  std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return std::u16string(text, text + 17);
}

std::u16string ipTextOf(uint32_t ipv4) {
  char text[16];
  const int length = std::snprintf(text, sizeof(text), "%d.%d.%d.%d", int(ipv4 >> 24),
                                   int((ipv4 >> 16) & 0xFF), int((ipv4 >> 8) & 0xFF), int(ipv4 & 0xFF));
  return std::u16string(text, text + length);
}

void colorRow(UITableViewCell* cell, uint64_t index) {
  UIColor color;
  UIStyle::color(&color, index % 2 == 1 ? 16 : 6);
  cell->setCellBackgroundColor(color);
}

// A record's text field: at most its size less one, with or without a terminator.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
  return std::string(field, std::find(field, field + N - 1, '\0'));
}

}  // namespace

NetworkScanDataProvider::NetworkScanDataProvider(UITableView* table, uint32_t rowLayout,
                                                 cfg::DeviceDiscoveryManager* thumbnailSource,
                                                 CellFactory makeCell)
    : table_(table), rowLayout_(rowLayout), discovery_(thumbnailSource), makeCell_(std::move(makeCell)) {
  // A circle of radius 18 around (20, 20), the middle of the 40 x 40 thumbnail. Point 0 lies at
  // (38, 20), and no point comes nearer than 2 to an edge.
  for (int32_t i = 0; i < kMaskPointCount; ++i) {
    const double angle = 2.0 * std::numbers::pi * i / kMaskPointCount;
    mask_[i] = UIPoint{static_cast<float>(20.0 + 18.0 * std::cos(angle)),
                       static_cast<float>(20.0 + 18.0 * std::sin(angle))};
  }
  if (discovery_) discovery_->addThumbnailListener(&thumbnailReport, this);
}

NetworkScanDataProvider::~NetworkScanDataProvider() {
  // Unregistered before the lists are emptied, so that no report comes in for a provider being
  // torn down.
  if (discovery_) discovery_->removeThumbnailListener(&thumbnailReport, this);
  all_.clear();
  listed_.clear();
  chosen_.clear();
  exclude_ = ExcludeFilter();
}

// Starts over: found items and choices are dropped without calling the deselection callback, and
// the list stays empty until new records are added. A null minimumFirmware means 0, which admits
// any version.
void NetworkScanDataProvider::setFilter(uint32_t kindFilter, const uint32_t* minimumFirmware,
                                        ExcludeFilter exclude) {
  classMask_ = classMaskOf(kindFilter);
  minimumFirmware_ = minimumFirmware ? *minimumFirmware : 0;
  exclude_ = std::move(exclude);
  all_.clear();
  // Must go back to 0 together with all_, because foundByAnEarlierScan uses it as a range inside
  // that list.
  earlierScanItems_ = 0;
  listed_.clear();
  chosen_.clear();
  table_->reloadData();
}

void NetworkScanDataProvider::setSelectionCallbacks(SelectionCallback selected,
                                                    SelectionCallback deselected) {
  onSelected_ = std::move(selected);
  onDeselected_ = std::move(deselected);
}

// The records from firstNew up to count are the ones not handed over before; a firstNew of 0
// starts a new scan. Example: calls with (count 3, firstNew 0) and (5, 3) add five items to an
// empty provider. The next call with firstNew 0 sets earlierScanItems_ to 5, and records matching
// those five are skipped.
void NetworkScanDataProvider::addScanRecords(const cfg::DiscoveredDevice* records, uint32_t count,
                                             uint32_t firstNew) {
  if (firstNew == 0) earlierScanItems_ = all_.size();
  std::vector<uint64_t> inserted;
  for (uint32_t i = firstNew; i < count; ++i) {
    const cfg::DiscoveredDevice& record = records[i];
    if (foundByAnEarlierScan(record)) continue;
    auto item = std::make_shared<NetworkScanItem>();
    const std::string unitName = fieldText(record.unitName);
    const std::string friendlyName = fieldText(record.friendlyName);
    char16_t wide[64] = {};
    utils::utf8ToWide(unitName.c_str(), wide, 64);
    item->name = wide;
    // Cleared between the two uses, so that nothing of the unit name is left behind a shorter
    // friendly name.
    std::fill(std::begin(wide), std::end(wide), u'\0');
    utils::widenASCII(friendlyName.c_str(), wide, 64);
    item->friendlyName = wide;
    item->ipText = ipTextOf(record.ipv4);
    std::copy(record.mac, record.mac + 6, item->mac);
    item->firmwareVersion = record.firmwareVersion;
    item->deviceClass = record.capabilities.deviceType;
    item->sortPriority = priorityOf(item->deviceClass);
    item->record = record;
    // Kept before the filters are applied: a later search text may list the item, and the next
    // scan must recognize it.
    all_.push_back(item);
    if (exclude_ && exclude_(item)) continue;
    if (!isListable(*item)) continue;
    const size_t at = insertionIndex(*item);
    listed_.insert(listed_.begin() + static_cast<ptrdiff_t>(at), item);
    // Rows listed earlier in this batch move down behind the new one.
    for (uint64_t& row : inserted) {
      // Example: row 2 is noted and a new item goes in at 1. The noted row becomes 3, and the
      // batch ends as 1 and 3, the final positions.
      if (row >= at) ++row;
    }
    inserted.push_back(at);
  }
  if (inserted.empty()) return;
  // The numbers are final positions, so they are inserted from the top down: each row then finds
  // the ones above it already in place.
  std::sort(inserted.begin(), inserted.end());
  table_->beginUpdates();
  for (uint64_t row : inserted) table_->insertRow(row, 0);
  table_->endUpdates();
}

// Compares UTF-16 units, so capitals come before small letters ("Z" before "a"), and a name comes
// before its own extensions ("Cam" before "Cam 2").
int NetworkScanDataProvider::compareNames(const std::u16string& a, const std::u16string& b) {
  const size_t shorter = std::min(a.size(), b.size());
  for (size_t i = 0; i < shorter; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Looks for the search text anywhere in the fields that searchFields_ enables. Both sides are
// lower case, search_ since textChanged, so "1a-2b" finds the MAC text "00-1A-2B-3C-4D-5E".
bool NetworkScanDataProvider::matchesSearch(const NetworkScanItem& item) const {
  if (search_.empty()) return true;
  auto contains = [this](const std::u16string& text) {
    return lowerUtf8(text).find(search_) != std::string::npos;
  };
  if ((searchFields_ & SF_IPText) && contains(item.ipText)) return true;
  if ((searchFields_ & SF_MAC) && contains(macText(item.mac))) return true;
  if ((searchFields_ & SF_Name) && contains(item.name)) return true;
  return (searchFields_ & SF_FriendlyName) && contains(item.friendlyName);
}

// MAC address and port must both match, so one device answering on two ports gives two items.
// Records of the current scan are not compared with each other.
bool NetworkScanDataProvider::foundByAnEarlierScan(const cfg::DiscoveredDevice& record) const {
  return std::any_of(all_.begin(), all_.begin() + static_cast<ptrdiff_t>(earlierScanItems_),
                     [&](const ItemPtr& item) {
                       return std::equal(record.mac, record.mac + 6, item->record.mac) &&
                              item->record.protocolPort == record.protocolPort;
                     });
}

bool NetworkScanDataProvider::isListable(const NetworkScanItem& item) const {
  if (item.firmwareVersion < minimumFirmware_) return false;
  // A shift by 32 or more is undefined for this type, so such classes get no bit and pass only
  // when the mask admits all classes.
  const uint32_t bit = item.deviceClass < 32 ? 1u << item.deviceClass : 0;
  if (classMask_ != 0xFFFFFFFF && !(classMask_ & bit)) return false;
  // A selected item stays listed whatever the search text, but the firmware and class limits above
  // still apply to it.
  return item.selected || matchesSearch(item);
}

// Keeps listed_ ordered by falling priority, then by rising name. With 100 "B", 10 "A" and 10 "C"
// listed, a new 10 "B" passes the first two and goes in at index 2. An item equal in both goes in
// front of the existing one.
size_t NetworkScanDataProvider::insertionIndex(const NetworkScanItem& item) const {
  for (size_t i = 0; i < listed_.size(); ++i) {
    const NetworkScanItem& other = *listed_[i];
    if (other.sortPriority < item.sortPriority) return i;
    if (other.sortPriority == item.sortPriority && compareNames(other.name, item.name) >= 0) return i;
  }
  return listed_.size();
}

void NetworkScanDataProvider::textChanged(const std::u16string& text, bool committed) {
  search_ = text.empty() ? std::string() : lowerUtf8(text);
  // Built again from all_, since a changed text can bring hidden items back as well as remove
  // listed ones.
  listed_.clear();
  for (const ItemPtr& item : all_) {
    if (exclude_ && exclude_(item)) continue;
    if (!isListable(*item)) continue;
    listed_.insert(listed_.begin() + static_cast<ptrdiff_t>(insertionIndex(*item)), item);
  }
  table_->reloadData();
}

void NetworkScanDataProvider::createCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseIdentifier) {
  if (makeCell_) {
    out = makeCell_(mask_, rowLayout_);
  } else {
    out = std::make_shared<NetworkScanCellDefault>(rowLayout_, mask_, kMaskPointCount);
  }
  // Odd and even rows alternate their backgrounds, also when inserted rows shift them.
  out->onIndexChanged = [](UITableViewCell* cell, uint64_t newIndex) { colorRow(cell, newIndex); };
}

// Cells are recycled, so the texts, background and selection are set again on each call. The index
// must be below listed_.size(); it is not checked here.
void NetworkScanDataProvider::cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table,
                                         uint64_t index, bool heightChanged) {
  table->dequeueReusableCell(out, kReuseIdentifier);
  const ItemPtr& item = listed_[index];
  auto* cell = static_cast<NetworkScanCellBase*>(out.get());
  cell->setItem(item);
  colorRow(out.get(), index);
  if (discovery_) {
    // Takes away the picture a recycled cell may still show from another row.
    if (!item->thumbnail) cell->showClassIcon();
    // The request number is 0xFFFFFFFF until the item's first request; the status stored below
    // replaces it, so that redrawing the row does not ask again. A picture available at once comes
    // back in the result, a later one through onThumbnailReport.
    if (item->record.productCode >= kFirstSnapshotProduct && item->thumbnailRequest == 0xFFFFFFFF &&
        item->record.jpegThumbnails) {
      cfg::ThumbnailResult result{};
      discovery_->getThumbnail(result, item->mac, kSnapshotLine, false);
      item->thumbnailRequest = result.status;
      if (result.count > 0) item->thumbnail = decodeThumbnail(result.bytes, result.count);
    }
    if (item->thumbnail) cell->setThumbnail(item->thumbnail);
  }
  // The item, not the cell or the row number, remembers the selection, so it survives scrolling,
  // inserted rows and a rebuilt list.
  if (item->selected) {
    table->selectRow(index, true, false);
  } else {
    table->deselectRow(index, true);
  }
}

// Returns null for data that cannot be decoded and for pictures too large on either side. The
// count is tested first because the loader takes a 32-bit size.
std::shared_ptr<UIBitmap> NetworkScanDataProvider::decodeThumbnail(const uint8_t* bytes, uint64_t count) {
  UIBitmapHolder holder;
  if (count > UINT32_MAX || !UIBitmap::loadFromMemory(holder, bytes, static_cast<uint32_t>(count), kJpeg)) {
    return nullptr;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  holder.bitmap->getOwner()->getPixelSize(holder.bitmap->getHandle(), &width, &height);
  if (width > kMaxThumbnailSide || height > kMaxThumbnailSide) return nullptr;
  return holder.bitmap;
}

void NetworkScanDataProvider::thumbnailReport(void* context, uint16_t requestId, const uint8_t* bytes,
                                              uint64_t count) {
  static_cast<NetworkScanDataProvider*>(context)->onThumbnailReport(requestId, bytes, count);
}

// Searches all_ rather than listed_, so an item hidden by the search text still gets its picture
// and shows it when listed again. Report numbers have 16 bits and so cannot match the 0xFFFFFFFF
// of an item that has made no request. After setFilter the dropped items are no longer found.
void NetworkScanDataProvider::onThumbnailReport(uint32_t requestId, const uint8_t* bytes, uint64_t count) {
  if (count == 0) return;
  auto item = std::find_if(all_.begin(), all_.end(),
                           [&](const ItemPtr& i) { return i->thumbnailRequest == requestId; });
  if (item == all_.end()) return;
  (*item)->thumbnail = decodeThumbnail(bytes, count);
  if (!(*item)->thumbnail) return;
  auto row = std::find(listed_.begin(), listed_.end(), *item);
  // Redrawing goes through cellForRow, which puts the stored thumbnail into the cell.
  if (row != listed_.end()) table_->reloadRow(static_cast<uint64_t>(row - listed_.begin()), false);
}

void NetworkScanDataProvider::didSelectRow(uint64_t index) {
  if (index >= listed_.size()) return;
  const ItemPtr& item = listed_[index];
  item->selected = 1;
  // chosen_ holds one entry per IP text, even when two items share an address; the callback is
  // called in either case.
  const bool known = std::any_of(chosen_.begin(), chosen_.end(),
                                 [&](const ItemPtr& c) { return c->ipText == item->ipText; });
  if (!known) chosen_.push_back(item);
  if (onSelected_) onSelected_(item->ipText);
}

void NetworkScanDataProvider::didDeselectRow(uint64_t index) {
  if (index >= listed_.size()) return;
  const ItemPtr& item = listed_[index];
  // The row stays for now even if it does not match the search text; the next textChanged drops
  // it.
  item->selected = 0;
  auto chosen = std::find_if(chosen_.begin(), chosen_.end(),
                             [&](const ItemPtr& c) { return c->ipText == item->ipText; });
  if (chosen != chosen_.end()) chosen_.erase(chosen);
  if (onDeselected_) onDeselected_(item->ipText);
}

}  // namespace app
