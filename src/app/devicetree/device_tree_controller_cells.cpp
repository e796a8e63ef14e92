/*
 * Fills the table's cells from the model's items. fillCell branches on the item's type, sets
 * indentation and texts, then gives the row its background and separator. Device rows go through
 * fillDeviceCell, which also settles the preview picture, the status button and the address line.
 * A device cell's shownImage holds one counted reference to an image cache entry, so the old one
 * is given back through releaseShownImage before another takes its place. Open devices with
 * reachable video join previewDevices_, from which the run-loop refresh takes its turns.
 */
#include <cstdio>
#include <string>

#include "app/devicetree/category_data.h"
#include "app/devicetree/category_tree_cell.h"
#include "app/devicetree/device_cell_info_panel.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/device_tree_cell.h"
#include "app/devicetree/device_tree_controller.h"
#include "app/devicetree/favorite_data.h"
#include "app/devicetree/favorite_tree_cell.h"
#include "app/devicetree/group_data.h"
#include "app/devicetree/group_tree_cell.h"
#include "app/devicetree/badge_view.h"
#include "app/devicetree/info_tree_cell.h"
#include "app/devicetree/node_cell_info_panel.h"
#include "app/devicetree/tree_cell_style.h"
#include "app/devicetree/tree_data_model.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/text_conversion.h"
#include "ui/core/style/e_icon.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/status_button.h"
#include "video/device/device.h"

namespace {

constexpr uint32_t TEXT_HIDE = 438;
constexpr uint32_t TEXT_SHOW = 439;
constexpr uint32_t TEXT_AUTO = 441;
constexpr uint32_t TEXT_STREAM = 442;
constexpr uint32_t kCamerasGlyph = 58;
constexpr uint32_t kFavoritesGlyph = 61;
constexpr float kIndentUnit = 3.0f;  // the style's metric3
constexpr float kClosedIconAlpha = 0.5f;
constexpr uint32_t kUrlBytes = 256;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

std::u16string ascii(const char* value) {
  std::u16string out;
  for (const char* p = value; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

}  // namespace

void DeviceTreeController::fillCell(UITableViewCell* cell, tree::Data* item, TreeNode* node, bool heightChanging) {
  // Without a node the row counts as depth 0 and collapsed, so the cell can still be filled from
  // the item alone.
  const int32_t depth = node ? static_cast<int32_t>(node->getDepth()) : 0;
  const bool expanded = node && node->isExpanded();
  int32_t rowOffset = 0;
  switch (item->dataType) {
    case tree::CT_Device: {
      auto* device = static_cast<tree::DeviceData*>(item);
      // With an offset of -1, a device whose groupId is 0 sits one level further left than the
      // others: at depth 3 it gets (3 - 2) * 3 = 3 units, one with another groupId (3 - 1) * 3 =
      // 6.
      rowOffset = indentOffset_ == -1 && device->entry.groupId == 0 ? -2 : indentOffset_;
      cell->setIndentation(static_cast<float>(depth + rowOffset) * kIndentUnit);
      fillDeviceCell(static_cast<DeviceTreeCell*>(cell), device, node, heightChanging);
      break;
    }
    case tree::CT_Group: {
      auto* group = static_cast<tree::GroupData*>(item);
      auto* groupCell = static_cast<GroupTreeCell*>(cell);
      rowOffset = indentOffset_;
      cell->setIndentation(static_cast<float>(depth + rowOffset) * kIndentUnit);
      groupCell->setName(group->name);
      BadgeView* badge = groupCell->getBadge();
      badge->setCount(group->deviceCount);
      UIColor color = treecell::palette(20);
      // A collapsed group hides its devices' own rows, so a single device with a severity other
      // than 0 turns the badge red. An expanded group keeps the plain color.
      if (!expanded) {
        for (const tree::StatusEntry& entry : group->statusEntries.all()) {
          if (entry.device && entry.device->status_.severity != 0) {
            color = treecell::kRed;
            break;
          }
        }
      }
      badge->setColor(color);
      groupCell->getArrow()->setExpanded(expanded);
      break;
    }
    case tree::CT_Category: {
      auto* category = static_cast<tree::CategoryData*>(item);
      auto* categoryCell = static_cast<CategoryTreeCell*>(cell);
      cell->setIndentation(0.0f);
      categoryCell->getTitleLabelView()->setText(category->title ? category->title : u"");
      // Kinds other than 0 and 1 give glyph 0, which becomes an empty text below.
      const uint32_t glyph = category->kind == 0 ? kCamerasGlyph : category->kind == 1 ? kFavoritesGlyph : 0;
      categoryCell->getIconLabel()->setText(glyph ? iconGlyph(static_cast<EIcon>(glyph)) : u"");
      categoryCell->getHintLabel()->setText(text(expanded ? TEXT_HIDE : TEXT_SHOW));
      TreeCellAggregate aggregate;
      aggregate.deviceEntries = category->statusEntries.all();
      categoryCell->getArrow()->update(aggregate);
      categoryCell->getArrow()->setExpanded(expanded);
      break;
    }
    case tree::CT_Favorite:
      cell->setIndentation(0.0f);
      // This offset moves only the separator, as the indentation is fixed at 0: for a favorite at
      // depth 1 the line starts at (1 - 1) * 3 = 0.
      rowOffset = -1;
      static_cast<FavoriteTreeCell*>(cell)->setName(static_cast<tree::FavoriteData*>(item)->name);
      break;
    case tree::CT_Info: {
      auto* info = static_cast<tree::InfoData*>(item);
      cell->setIndentation(0.0f);
      static_cast<InfoTreeCell*>(cell)->setText(info->text);
      static_cast<InfoTreeCell*>(cell)->setDetailText(info->detail);
      break;
    }
    default:
      // Leaves before the background and separator are set, so the cell keeps those it had.
      return;
  }
  cell->setCellBackgroundColor(treecell::rowColor(depth));
  UITableViewCell::Separator separator;
  separator.color = treecell::separatorColor(depth);
  separator.width = 1.0f;
  separator.leftInset = static_cast<float>(depth + rowOffset) * kIndentUnit;
  separator.rightInset = 0.0f;
  cell->setSeparator(separator);
}

void DeviceTreeController::fillDeviceCell(DeviceTreeCell* cell, tree::DeviceData* d, TreeNode* node,
                                          bool heightChanging) {
  const bool open = node && node->isInfoExpanded();
  // While the height changes, the parts of a closing row stay visible; didReloadRow hides the
  // preview of a closed row.
  const bool hideParts = !open && !heightChanging;
  video::Device* device = d->device;
  cell->getNameLabel()->setText(device && device->getName() ? device->getName() : u"");

  const bool previewHidden = hideParts || !d->videoReachable;
  cell->getPreviewImage()->setHidden(previewHidden);
  cell->getPlaceholderLabel()->setHidden(previewHidden);
  if (d->videoReachable && open) {
    // A picture up to 60 seconds old will do here, as the refresh brings newer ones. A hit carries
    // a reference that the cell must keep or give back.
    if (HTTPImageCache::CachedImage* entry = imageCache_->lookup(d->serial, kFillMaxAgeMs)) {
      if (cell->shownImage == entry) {
        // The cell already holds a reference to this entry, and releaseShownImage gives back just
        // one, so the second must go now.
        imageCache_->release(entry);
      } else {
        releaseShownImage(cell);
        cell->shownImage = entry;
      }
      cell->setPreviewImage(entry->picture);
    } else if (!cell->shownImage || cell->shownImage->key != d->serial) {
      // Reached with no picture or with another device's. A picture of the same serial stays on
      // screen, though too old for the lookup, until a newer one arrives.
      releaseShownImage(cell);
      cell->clearPreview();
    }
    addPreviewDevice(d);
  } else {
    // The download is cancelled below even when the cell shows no picture yet, since one may still
    // be pending.
    if (cell->shownImage) {
      releaseShownImage(cell);
      removePreviewDevice(d);
    }
    imageCache_->cancelRequest(d->serial);
  }

  TreeCellAggregate aggregate;
  aggregate.deviceEntries.push_back(tree::StatusEntry{0, d, u""});
  cell->getStatusIcon()->update(aggregate);
  cell->setInfoPanelAlpha(d->status_.severity == 0 && !open ? kClosedIconAlpha : 1.0f, true);
  // Must follow the call above, as editing overrides both the half and the full alpha.
  if (editing_) cell->setInfoPanelAlpha(0.0f, false);

  UIStatusButton* button = cell->getStatusButton();
  if (d->status_.text_ && d->status_.text_[0]) {
    button->setHidden(hideParts);
    button->setStatus(d->status_.text_, static_cast<int32_t>(d->status_.kind));
  } else {
    button->setHidden(true);
  }

  std::u16string line;
  char url[kUrlBytes];
  if (device && device->getUrl(url, sizeof url, false)) {
    char16_t wide[kUrlBytes];
    utils::utf8ToWide(url, wide, kUrlBytes);
    line = wide;
    line += u" ";
    line += text(TEXT_STREAM);
    line += u" ";
    // Stream 0 is shown as the automatic choice, any other by its number: stream 2 ends the line
    // in "2".
    if (d->entry.stream != 0) {
      char number[16];
      std::snprintf(number, sizeof number, "%d", static_cast<int>(d->entry.stream));
      line += ascii(number);
    } else {
      line += text(TEXT_AUTO);
    }
  }
  cell->getStatusLine()->setText(line);
  cell->getStatusLine()->setHidden(hideParts);

  // Set by toggleInfoPanel and used up here, so the name starts scrolling once per opening and not
  // at each later fill.
  if (d->infoOpened) {
    cell->startNameScrolling();
    d->infoOpened = 0;
  }
}
