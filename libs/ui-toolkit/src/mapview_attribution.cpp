// The map view's attribution, info button and connection-error cover.
#include <algorithm>
#include <cstdlib>

#include "foundation/map/tile_attribution.h"
#include "foundation/map/tile_data_provider.h"
#include "foundation/platform/fatal_assert.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_bitmap_holder.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/map/map_view_connection_error_cover_view.h"
#include "ui/mapview_rhi.h"

namespace {

// Keeps the view in step with the state of its tile server by showing an info button, a text or
// logo attribution, or a cover over the whole map. onProviderUpdate passes the status and
// attribution to setMapServerState, which sets the button and then has updateAttribution build or
// refresh the attribution. If that has nothing to show, the offline cover goes up; a newly made
// label or logo takes it down again. mapServerState_ ties the parts together: it filters out
// repeated states and picks the text of the dialog behind the button.
constexpr EIcon INFO_ICON = static_cast<EIcon>(44);
constexpr UISize INFO_BUTTON_SIZE{33.0f, 33.0f};
// Both distances run from the view's right and bottom edges to the button's top left corner. In an
// 800 by 600 view the 33 by 33 button starts at 752, 562, which leaves 15 free to its right and 5
// below.
constexpr float INFO_BUTTON_RIGHT = 48.0f;
constexpr float INFO_BUTTON_BOTTOM = 38.0f;
constexpr uint32_t INFO_FONT_CLASS = 8;
constexpr int32_t INFO_TITLE_COLOR = 23;

constexpr const char16_t* LIMITED_TITLE = u"Limited map server availability";
constexpr const char16_t* LIMITED_MESSAGE =
    u"You have reached your daily map tile contingent. Only cached tiles will be displayed.";
constexpr const char16_t* UNAVAILABLE_TITLE = u"Map server not available.";
constexpr const char16_t* UNAVAILABLE_MESSAGE =
    u"The map provider server is temporarily unavailable. Only cached tiles are displayed.";
constexpr const char16_t* REFUSED_COVER =
    u"Connection to map server failed. This service is not available in your area.";
constexpr const char16_t* OFFLINE_COVER =
    u"Connection to map server failed. Make sure you have an Internet connection.";

// The cover stops the map's own handling; views placed on the map (a page's controls) still
// take events.
constexpr uint8_t SUBVIEWS_ONLY = 0;
constexpr uint8_t OWN_EVENTS = 1;
constexpr UISize LABEL_SIZE{100.0f, 40.0f};
constexpr UISize LOGO_SIZE{30.0f, 24.0f};
constexpr uint32_t LOGO_CONTENT_MODE = 3;
constexpr uint32_t TYPE_TEXT = 0;
constexpr uint32_t TYPE_LOGO = 1;

UIColor rgba(uint32_t c) {
  // Red sits in the highest byte and alpha in the lowest: 0xFF800040 gives red 1.0, green about
  // 0.5, blue 0.0 and alpha about 0.25.
  return {static_cast<float>(c >> 24 & 0xFF) / 255.0f, static_cast<float>(c >> 16 & 0xFF) / 255.0f,
          static_cast<float>(c >> 8 & 0xFF) / 255.0f, static_cast<float>(c & 0xFF) / 255.0f};
}

// The record's text ends at its terminator or at the end of its array.
std::u16string attributionText(const map::TileAttributionRecord& record) {
  // Without a terminator std::find returns the array's end, so a completely filled array yields
  // its full length and nothing beyond it is read.
  const char16_t* end = std::find(std::begin(record.text), std::end(record.text), u'\0');
  return std::u16string(std::begin(record.text), end);
}

// The size equal to wanted, else the nearest, a tie going to the smaller; false without sizes.
bool chooseLogoSize(const map::TileAttributionRecord& record, uint32_t wanted, uint32_t* out) {
  // The record is packed: its fields are read by value.
  const uint32_t numSizes = record.numLogoSizes;
  // The count is data from the record, so it is capped before it serves as an index bound for
  // logoSizes.
  const uint32_t count = std::min(numSizes, map::MAX_TILE_LOGOS);
  bool found = false;
  uint32_t best = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = record.logoSizes[i];
    // The difference is taken in signed 64 bits; in uint32_t a size below the wanted one would
    // wrap to a huge distance.
    const int64_t distance = std::llabs(static_cast<int64_t>(size) - wanted);
    const int64_t bestDistance = std::llabs(static_cast<int64_t>(best) - wanted);
    // The first size is taken whatever its distance, because best still holds 0, which is no real
    // entry. Wanted 150 with sizes 200 and 100: 200 goes in first, then 100 is equally far at 50
    // and replaces it as the smaller.
    if (!found || distance < bestDistance || (distance == bestDistance && size < best)) best = size;
    found = true;
  }
  *out = best;
  return found;
}

}  // namespace

void UIMapView::createInfoButton() {
  const UISize& size = *getSize();
  infoButton_ = std::make_shared<UIButton>(iconGlyph(INFO_ICON),
                                           UIPoint{size.width - INFO_BUTTON_RIGHT, size.height - INFO_BUTTON_BOTTOM},
                                           INFO_BUTTON_SIZE, 1);
  infoButton_->setDebugName("mapview0-3#UIButton");
  infoButton_->setAutoresizingMask(AR_RightFixed | AR_BottomFixed);
  infoButton_->setBackgroundColor({1.0f, 1.0f, 1.0f, 0.5f}, UBS_All);
  infoButton_->setBackgroundColor(UIStyle::WHITE, UBS_Highlighted);
  infoButton_->setBackgroundColor(UIStyle::WHITE, UBS_Pressed);
  infoButton_->setBackgroundColor({1.0f, 1.0f, 1.0f, 0.2f}, UBS_Disabled);
  UIColor title;
  infoButton_->setTitleStyle(*UIStyle::color(&title, INFO_TITLE_COLOR), INFO_FONT_CLASS, 0.0f, UBS_All);
  // Stays hidden until setMapServerState meets a state that has something to explain.
  infoButton_->setHidden(true);
  // The handler holds a bare pointer to the view, so the button must not deliver clicks once the
  // view is destroyed.
  infoButton_->onClick = [this](UIButton*, const UIEvent&) { showServerStateInfo(); };
  addSubview(infoButton_);
}

// Before createInfoButton has run this does nothing, and the position is not remembered for later.
void UIMapView::setButtonPosition(const UIPoint& position) {
  if (infoButton_) infoButton_->setPosition(position);
}

// Needs an existing infoButton_; setMapServerState checks for it before calling. The provider
// keeps only the pointer, so the text must outlive the button, as the string literals passed here
// do.
void UIMapView::setInfoHelp(const char16_t* text) {
  infoButton_->setToolTipProvider([text](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    // The provider writes at most one item and returns how many it wrote, so an array without room
    // is left untouched.
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    items[0].title = text;
    items[0].text = u"";
    return 1;
  });
}

// The attribution may be null: updateAttribution answers false for it, which leads to the offline
// cover.
void UIMapView::setMapServerState(uint32_t state, const map::TileAttribution* attribution) {
  if (state == mapServerState_) return;
  mapServerState_ = state;
  switch (state) {
    case MS_Reachable:
    case MS_NewPeriod:
      if (infoButton_) infoButton_->setHidden(true);
      break;
    case MS_Limited:
      if (infoButton_) {
        setInfoHelp(LIMITED_TITLE);
        infoButton_->setHidden(false);
      }
      break;
    case MS_Refused:
      if (infoButton_) infoButton_->setHidden(true);
      showConnectionErrorCover(1);
      // A refusal leaves before the attribution step, so the refused text is on the cover first
      // and the offline text cannot take its place.
      return;
    case MS_Unavailable:
      if (infoButton_) {
        setInfoHelp(UNAVAILABLE_TITLE);
        infoButton_->setHidden(false);
      }
      break;
    default:
      break;
  }
  if (!updateAttribution(attribution, false)) {
    // Recorded as unavailable whatever state was reported. If MS_Reachable arrived without a
    // usable attribution, a later MS_Reachable then differs from the stored state, gets past the
    // check at the top and tries the attribution again.
    mapServerState_ = MS_Unavailable;
    showConnectionErrorCover(0);
  }
}

// The context must be the UIMapView pointer itself, since it is cast back from void without a
// check. The state is applied before updateTiles runs, so the tiles are refreshed with the new
// mapServerState_ in place.
void UIMapView::onProviderUpdate(void* context, const void* event, const utils::CallbackList::Entry&) {
  auto* view = static_cast<UIMapView*>(context);
  const auto* update = static_cast<const map::ProviderUpdateEvent*>(event);
  view->setMapServerState(update->status, update->attribution);
  view->updateTiles(false);
}

void UIMapView::showServerStateInfo() {
  // The state is read at the moment of the click, and every state other than MS_Limited gets the
  // unavailable text.
  const bool limited = mapServerState_ == MS_Limited;
  auto alert = std::make_shared<UIAlertDialog>(limited ? LIMITED_TITLE : UNAVAILABLE_TITLE,
                                               limited ? LIMITED_MESSAGE : UNAVAILABLE_MESSAGE, DDB_OK, DDB_Cancel,
                                               nullptr);
  alert->setButtonTitle(DDB_OK, u"OK");
  alert->setConfirmCallback([](UIDialog* dialog, AnyData*) { dialog->dismiss({}); });
  alert->show(nullptr);
}

void UIMapView::showConnectionErrorCover(uint32_t kind) {
  // The first cover wins: while one is up, a call with the other kind changes neither its text nor
  // the interaction mode.
  if (errorCover_) return;
  FATAL_ASSERT_MSG(kind == 0 || kind == 1, "errMsg");
  const UISize& size = *getSize();
  errorCover_ = std::make_shared<UIMapViewConnectionErrorCoverView>(UIPoint{0.0f, 0.0f}, size,
                                                                    kind == 1 ? REFUSED_COVER : OFFLINE_COVER);
  errorCover_->setDebugName("mapview0-4#UIMapViewConnectionErrorCoverView");
  errorCover_->setAutoresizingMask(15);
  setUserInteraction(SUBVIEWS_ONLY);
  addSubview(errorCover_);
}

void UIMapView::hideConnectionErrorCover() {
  if (!errorCover_) return;
  // Undoes the SUBVIEWS_ONLY mode set with the cover; without this the map would stay deaf to its
  // own gestures after the cover is gone.
  setUserInteraction(OWN_EVENTS);
  errorCover_->removeFromParent(true);
  errorCover_.reset();
}

void UIMapView::releaseAttributionLabel() {
  if (!attributionLabel_) return;
  attributionLabel_->removeFromParent(true);
  attributionLabel_.reset();
}

void UIMapView::releaseAttributionLogo() {
  if (!attributionLogo_) return;
  attributionLogo_->removeFromParent(true);
  attributionLogo_.reset();
}

// The caller has already ruled out empty text. LABEL_SIZE is only a starting size, as
// updateAttribution fits and places the label right after this.
bool UIMapView::createAttributionLabel(const map::TileAttribution* attribution) {
  const std::u16string text = attributionText(attribution->record);
  attributionLabel_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, LABEL_SIZE, text.c_str());
  attributionLabel_->setDebugName("mapview0-5#UILabel");
  attributionLabel_->setTextAlignment(2);
  attributionLabel_->setVerticalAlignment(2);
  addSubview(attributionLabel_);
  return true;
}

bool UIMapView::createAttributionLogo(const map::TileAttribution* attribution) {
  const map::TileAttributionRecord& record = attribution->record;
  IUIViewManager* manager = UIViewManager::instance();
  // The wanted logo size is the window scale in percent, so a scale of 1.5 asks for 150. Without a
  // manager the scale counts as 1.0 and 100 is asked for.
  const float scale = manager ? manager->getWindowScale() : 1.0f;
  uint32_t size = 0;
  // The record comes from the tile proxy: a table without the wanted logo is no attribution.
  if (!chooseLogoSize(record, static_cast<uint32_t>(scale * 100.0f), &size)) return false;
  // The key joins the chosen size in the upper 16 bits with a lowest bit that is set from
  // aerialLevel_ upwards. Size 150 at such a zoom level gives 150 * 65536 + 1 = 9830401.
  const uint32_t key = size << 16 | (zoomLevel_ >= aerialLevel_ ? 1u : 0u);
  const uint64_t numSizes = record.numLogoSizes;
  const uint64_t numColors = record.numLogoColors;
  // There is one entry per colour and size, so 2 colours at 3 sizes mean 6 entries, subject to the
  // cap. The 64-bit product of a full 32-bit colour count and the capped size count does not wrap
  // before the outer minimum limits it.
  const uint64_t tableSize = std::min<uint64_t>(numColors * std::min<uint64_t>(numSizes, map::MAX_TILE_LOGOS),
                                                map::MAX_TILE_LOGOS);
  const map::TileLogo* logo = nullptr;
  for (uint64_t i = 0; i < tableSize && !logo; ++i) {
    if (attribution->logos[i].logoId == key) logo = &attribution->logos[i];
  }
  UIBitmapHolder image = UIBitmap::makeEmpty();
  // The conditions run left to right: the pointer checks guard the reads after them, and the byte
  // count must lie in its range before it is narrowed to 32 bits for the decoder.
  const bool decoded = logo && logo->bytes && logo->byteCount > 0 && logo->byteCount <= map::TILE_LOGO_BYTES &&
                       UIBitmap::loadFromMemory(image, logo->bytes, static_cast<uint32_t>(logo->byteCount), 0);
  if (!decoded) {
    releaseAttributionLogo();
    return false;
  }
  attributionLogo_ = std::make_shared<UIImageView>(image, UIPoint{0.0f, 0.0f}, LOGO_SIZE);
  attributionLogo_->setDebugName("mapview0-6#UIImageView");
  attributionLogo_->setContentMode(LOGO_CONTENT_MODE);
  addSubview(attributionLogo_);
  return true;
}

// Reads the view's current size, so anything that resizes the view has to happen first. For an 800
// by 600 map, a 100 by 40 view and offsets 10 and 5, anchor 6 gives 800 - 10 - 100 = 690 and 600 -
// 5 - 40 = 555.
void UIMapView::placeAttribution(const map::TileAttribution* attribution, UIView* view) {
  const map::TileAttributionRecord& record = attribution->record;
  const UISize& size = *getSize();
  const UISize& own = *view->getSize();
  const float ox = static_cast<float>(record.offsetX);
  const float oy = static_cast<float>(record.offsetY);
  const float centreX = size.width / 2.0f - own.width / 2.0f;
  const float right = size.width - ox - own.width;
  const float bottom = size.height - oy - own.height;
  UIPoint at;
  uint32_t mask = 0;
  // Position and mask go together: left anchors add 1 to the mask, right ones 2, top ones 4 and
  // bottom ones 8, while centred ones add nothing sideways and ignore offsetX. An unknown anchor
  // leaves the view where it is, with its old mask.
  switch (record.anchor) {
    case 1: at = {ox, oy}, mask = 5; break;
    case 2: at = {centreX, oy}, mask = 4; break;
    case 3: at = {right, oy}, mask = 6; break;
    case 4: at = {ox, bottom}, mask = 9; break;
    case 5: at = {centreX, bottom}, mask = 8; break;
    case 6: at = {right, bottom}, mask = 10; break;
    default: return;
  }
  view->setPosition(at);
  view->setAutoresizingMask(mask);
}

// Returns true when an attribution is on the view afterwards. Each known type first releases the
// other type's view, so label and logo do not stand side by side.
bool UIMapView::updateAttribution(const map::TileAttribution* attribution, bool force) {
  if (!attribution) return false;
  const map::TileAttributionRecord& record = attribution->record;
  if (record.type == TYPE_TEXT) {
    releaseAttributionLogo();
    if (attributionText(record).empty()) {
      releaseAttributionLabel();
      return false;
    }
    if (!attributionLabel_) {
      createAttributionLabel(attribution);
      hideConnectionErrorCover();
    }
    const float insetX = static_cast<float>(record.insetX);
    const float insetY = static_cast<float>(record.insetY);
    const float insets[4] = {insetX, insetY, insetX, insetY};
    // The fit moves the label by the insets; only the anchor places it.
    const UIPoint at = *attributionLabel_->getPosition();
    attributionLabel_->setFrameInsets(true, insets);
    attributionLabel_->setPosition(at);
    placeAttribution(attribution, attributionLabel_.get());
    attributionLabel_->setTextColor(rgba(record.foregroundColor));
    attributionLabel_->setBackgroundColor(rgba(record.backgroundColor));
    return true;
  }
  if (record.type == TYPE_LOGO) {
    releaseAttributionLabel();
    // Window scale and zoom level are read only while a logo is being created, so a change of
    // scale needs force to drop the old image and choose again.
    if (force) releaseAttributionLogo();
    if (!attributionLogo_) {
      if (!createAttributionLogo(attribution)) return false;
      hideConnectionErrorCover();
    }
    attributionLogo_->setBackgroundColor(rgba(record.backgroundColor));
    placeAttribution(attribution, attributionLogo_.get());
    return true;
  }
  return false;
}
