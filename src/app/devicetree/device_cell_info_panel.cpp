/*
 * Shows a single device's severity as a coloured glyph and offers a fixed help text as tool tip.
 * Each update sets both colour and glyph anew, so nothing of the device shown before remains.
 */
#include "app/devicetree/device_cell_info_panel.h"

#include "app/devicetree/device_data.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/label.h"

namespace {

// Glyphs of severities 0 to 3.
constexpr uint32_t kSeverityGlyphs[4] = {53, 9, 45, 45};

}  // namespace

DeviceCellInfoPanel::DeviceCellInfoPanel(UIPoint origin, UISize size) : TreeCellInfoPanel(origin, size) {
  label_->setFont(kFontClass, 0.0f);
  setToolTipProvider([](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    // Looked up on each request, so the tip follows the current language.
    items[0].text = sys::localizedText(sys::currentLanguage(), kHelpText);
    return 1;
  });
}

void DeviceCellInfoPanel::update(const TreeCellAggregate& aggr) {
  FATAL_ASSERT_MSG(aggr.deviceEntries.size() == 1, "aggr.deviceEntries.size() == 1");
  const tree::DeviceData* device = aggr.deviceEntries[0].device;
  // An entry without a device is shown like severity 0.
  const uint32_t severity = device ? device->status_.severity : 0;
  UIColor color;
  UIStyle::color(&color, 35);
  if (severity == 3) color = kRed;
  label_->setTextColor(color);
  // Severities 2 and 3 share a glyph and differ only by the red; 4 and above would overrun the
  // table and clear the label instead.
  label_->setText(severity < 4 ? iconGlyph(static_cast<EIcon>(kSeverityGlyphs[severity])) : u"");
}
