/*
 * Holds a fixed number of map pins, merges those close together on screen into groups, and draws
 * badges, group counts and move arrows. Pins carry map coordinates, used for bounds and zooming,
 * and view positions, used for distances and hit tests. groupViewPins marks the grouped view pins
 * and fills groups_, which the hit tests and drawGroupCounts read afterwards. update sets the
 * rects that clampPointToRect uses while a pin is dragged. Text layouts and arrow geometry belong
 * to the context that made them and are released through it.
 */
#include "ui/map/map_pin_layer.h"

#include <algorithm>
#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/logger.h"
#include "foundation/utils/format_wide.h"
#include "foundation/utils/heap.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/rendering/ui_paint.h"
#include "ui/core/rendering/ui_text_context.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/mapview_rhi.h"

namespace {

constexpr uint32_t COUNT_FONT_CLASS = 4;
constexpr int32_t COUNT_COLOR = 35;
// Shifts are distances below the badge's original place, and values scale its HSV brightness.
constexpr float DARKEST_SHIFT = 4.0f;
constexpr float DARKEST_VALUE = 0.25f;
constexpr float DARK_SHIFT = 2.0f;
constexpr float DARK_VALUE = 0.65f;

// up, down, right, left
constexpr UIPoint ARROWS[4][3] = {
    {{-6, 0}, {0, -6}, {6, 0}},
    {{-6, 0}, {0, 6}, {6, 0}},
    {{0, -6}, {6, 0}, {0, 6}},
    {{-6, 0}, {0, -6}, {0, 6}},
};

// One block: a u64 element count, then the records, zeroed.
template <typename T>
T* allocateArray(utils::IHeap* heap, uint64_t count) {
  const uint64_t bytes = sizeof(uint64_t) + count * sizeof(T);
  auto* block = static_cast<uint8_t*>(heap->allocate(bytes, alignof(uint64_t)));
  std::memset(block, 0, bytes);
  std::memcpy(block, &count, sizeof(count));
  // The pointer handed out lies past the count, so it must go back through freeArray, which steps
  // back by the same eight bytes before deallocating.
  return reinterpret_cast<T*>(block + sizeof(uint64_t));
}

template <typename T>
void freeArray(utils::IHeap* heap, T* records) {
  if (records) heap->deallocate(reinterpret_cast<uint8_t*>(records) - sizeof(uint64_t));
}

// Spares the square root; callers compare the result with a squared radius.
float distanceSquared(const UIPoint& a, const UIPoint& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

UITextContext* textContext() {
  IUIViewManager* manager = UIViewManager::instance();
  UIGraphicsContext* graphics = manager ? manager->getGraphicsContext() : nullptr;
  return graphics ? graphics->getTextContext() : nullptr;
}

// The crossing of segment a-b with segment c-d, both parameters in [0, 1]; parallel segments do
// not cross.
bool cross(const UIPoint& a, const UIPoint& b, const UIPoint& c, const UIPoint& d, UIPoint* out) {
  const float rx = b.x - a.x, ry = b.y - a.y;
  const float sx = d.x - c.x, sy = d.y - c.y;
  const float denominator = rx * sy - ry * sx;
  if (denominator == 0.0f) return false;
  const float qx = c.x - a.x, qy = c.y - a.y;
  const float t = (qx * sy - qy * sx) / denominator;
  const float u = (qx * ry - qy * rx) / denominator;
  if (t < 0.0f || t > 1.0f || u < 0.0f || u > 1.0f) return false;
  *out = {a.x + t * rx, a.y + t * ry};
  return true;
}

}  // namespace

UIMapPinLayer::UIMapPinLayer(utils::IHeap* heap, int32_t capacity)
    : heap_(heap), capacity_(capacity > 0 ? static_cast<uint64_t>(capacity) : 0) {
  pins_ = allocateArray<UIMapPin>(heap_, capacity_);
  // A group has at least two pins, so half the capacity is enough: 5 pins can form 2 groups at
  // most.
  groups_ = allocateArray<UIMapPinGroup>(heap_, capacity_ / 2);
  viewPins_ = allocateArray<UIMapViewPin>(heap_, capacity_);
  list_ = allocateArray<ListedPin>(heap_, capacity_);
  members_ = allocateArray<uint32_t>(heap_, capacity_);
}

UIMapPinLayer::~UIMapPinLayer() {
  // Must come before the arrays are freed, because it walks groups_ to release the count layouts.
  clearGroups();
  freeArray(heap_, pins_);
  freeArray(heap_, groups_);
  freeArray(heap_, viewPins_);
  freeArray(heap_, list_);
  freeArray(heap_, members_);
  releaseArrows();
}

// The arrows are released through arrowContext_, so call this before that pointer changes.
// Clearing the entries lets drawMoveArrows build them again.
void UIMapPinLayer::releaseArrows() {
  for (UINativeGeometry*& arrow : arrows_) {
    if (arrow && arrowContext_) arrowContext_->releaseResource(arrow);
    arrow = nullptr;
  }
}

// Returns false so that appendPin can pass it straight on. The flag keeps the warning to one per
// layer, however many pins are turned away.
bool UIMapPinLayer::noteOverflow() {
  if (!overflowLogged_) {
    overflowLogged_ = true;
    static const char kWarning[] = "Map pin layer full: pins past its capacity are left out";
    sys::Logger::instance()->log(sys::LOG_WARNING, kWarning, sizeof(kWarning) - 1);
  }
  return false;
}

bool UIMapPinLayer::appendPin(const UIMapPin& pin) {
  if (pinCount_ >= capacity_) return noteOverflow();
  pins_[pinCount_++] = pin;
  return true;
}

void UIMapPinLayer::getBoundingRect(UIMapViewRectF64* out) {
  if (pinCount_ == 0) {
    *out = UIMapViewRectF64::empty();
    return;
  }
  // Starts inverted so that the first pin replaces all four sides, which holds for coordinates
  // between 0 and 1. Pins with x at 0.3 and 0.6 give left = 0.3 and right = 0.6.
  UIMapViewRectF64 r{1.0, 1.0, 0.0, 0.0};
  for (uint64_t i = 0; i < pinCount_; ++i) {
    r.left = std::min(r.left, pins_[i].x);
    r.top = std::min(r.top, pins_[i].y);
    r.right = std::max(r.right, pins_[i].x);
    r.bottom = std::max(r.bottom, pins_[i].y);
  }
  *out = r;
}

void UIMapPinLayer::update(UIMapView*, const UIMapViewRectF64*, const UIRect* viewport, int64_t zoomLevel) {
  zoomLevel_ = zoomLevel;
  const float w = viewport->width();
  const float h = viewport->height();
  const float r = hitRadius_;
  bounds_ = {0.0f, 0.0f, w, h};
  // The inner rect keeps a pin's whole hit circle inside the viewport; the band marks where the
  // pointer starts to scroll the map.
  innerRect_ = {r, r, w - r, h - r};
  band_ = {kAutoScrollBand, w - kAutoScrollBand, kAutoScrollBand, h - kAutoScrollBand};
}

void UIMapPinLayer::releaseCountLayout(UIMapPinGroup& group) {
  if (!group.countLayout) return;
  // The context that laid the counts out, which may outlive the view manager.
  if (UITextContext* text = countText_ ? countText_ : textContext()) text->releaseTextLayout(group.countLayout);
  group.countLayout = nullptr;
}

// Splits the list from one index on into members_ and a compacted remainder, both in their old
// order, and returns the number taken. For far, near, far starting at 0, the second pin is written
// to list[1] without being counted there, and the third overwrites it; listEnd_ becomes 2.
// Compacting in place works because kept never passes k.
uint64_t UIMapPinLayer::takeNearPins(uint64_t from, uint64_t end, const UIPoint& seed, float squaredRadius) {
  // Without branches: every pin is written to both lists and counted in one of them, one store
  // each. The arrays are held in locals, which the compiler would otherwise reload after every
  // store.
  ListedPin* const list = list_;
  uint32_t* const members = members_;
  uint64_t kept = from, taken = 0;
  for (uint64_t k = from; k < end; ++k) {
    const ListedPin pin = list[k];
    // Written as a negated >= so that it matches the pairwise scan in groupPins even for a
    // distance that is not a number.
    const bool near = !(distanceSquared(UIPoint{pin.x, pin.y}, seed) >= squaredRadius);
    members[taken] = pin.index;
    taken += near;
    list[kept] = pin;
    kept += !near;
  }
  listEnd_ = kept;
  return taken;
}

// Goes through the pins in order, and each ungrouped one becomes a seed that takes the later
// ungrouped pins within the radius. Distance is measured from the seed, not from pins that joined
// it. With x at 0, 8 and 14 and a squared radius of 100, the first takes the second (64) but not
// the third (196), and the centre is at 4. Returns the number of groups, which fill the slots from
// 0 without gaps.
uint64_t UIMapPinLayer::groupPins(UIMapViewPin* pins, uint64_t count, float squaredRadius, UIMapPinGroup* groups,
                                  uint64_t groupCapacity, uint64_t previousGroupCount) {
  // The ungrouped pins from the seed on, in order, with their view positions beside them: a seed
  // compares only the pins still ungrouped and takes its members out of the list in the order of
  // a scan over every later pin, so the groups, their members and their bounds stay the same.
  const bool listed = count <= capacity_;
  uint64_t head = 0, listedCount = 0;
  if (listed) {
    ListedPin* const list = list_;
    for (uint64_t i = 0; i < count; ++i) {
      list[listedCount] = {pins[i].viewPosition.x, pins[i].viewPosition.y, static_cast<uint32_t>(i), 0};
      // Pins already grouped on entry are written but not counted, so the next pin overwrites
      // them.
      listedCount += pins[i].grouped == 0;
    }
  }
  listEnd_ = listedCount;
  uint64_t index = 0;
  for (uint64_t i = 0; i < count && index < groupCapacity; ++i) {
    UIMapViewPin& seed = pins[i];
    if (seed.grouped) continue;
    int16_t members = 1;
    float minVX = seed.viewPosition.x, maxVX = minVX, minVY = seed.viewPosition.y, maxVY = minVY;
    double minX = seed.x, maxX = seed.x, minY = seed.y, maxY = seed.y;
    const auto join = [&](UIMapViewPin& other) {
      other.grouped = 1;
      minVX = std::min(minVX, other.viewPosition.x);
      maxVX = std::max(maxVX, other.viewPosition.x);
      minVY = std::min(minVY, other.viewPosition.y);
      maxVY = std::max(maxVY, other.viewPosition.y);
      minX = std::min(minX, other.x);
      maxX = std::max(maxX, other.x);
      minY = std::min(minY, other.y);
      maxY = std::max(maxY, other.y);
      // The count is 16 bits wide and stays at INT16_MAX once reached; further pins still join and
      // widen the bounds.
      if (members < INT16_MAX) ++members;
    };
    if (listed) {
      // The list keeps pin order and loses members as they join, so the next ungrouped pin must be
      // its head. A mismatch means the list and the grouped flags have drifted apart.
      FATAL_ASSERT(head < listEnd_ && list_[head].index == i);
      ++head;
      const uint64_t taken = takeNearPins(head, listEnd_, seed.viewPosition, squaredRadius);
      for (uint64_t m = 0; m < taken; ++m) join(pins[members_[m]]);
    } else {
      // Pins from outside the layer, more than its scratch holds.
      for (uint64_t j = i + 1; j < count; ++j) {
        UIMapViewPin& other = pins[j];
        if (other.grouped || distanceSquared(other.viewPosition, seed.viewPosition) >= squaredRadius) continue;
        join(other);
      }
    }
    UIMapPinGroup& group = groups[index];
    // A lone seed makes no group. Its slot is emptied of an earlier grouping's count, and index
    // stays put so the next seed can use the slot.
    if (members < 2) {
      if (group.count > 0) {
        releaseCountLayout(group);
        group.count = 0;
      }
      continue;
    }
    group.centre = {(minVX + maxVX) / 2.0f, (minVY + maxVY) / 2.0f};
    group.minX = minX;
    group.minY = minY;
    group.maxX = maxX;
    group.maxY = maxY;
    // The laid-out number is kept across groupings while the count is the same, which spares a new
    // text layout when only the position moves.
    if (group.count != members) {
      group.count = members;
      releaseCountLayout(group);
    }
    // Set late, so a seed that found no neighbour stays ungrouped and can still be hit by
    // hitTestPins.
    seed.grouped = 1;
    ++index;
  }
  // Slots used by the previous grouping but not by this one would otherwise hold on to their text
  // layouts.
  for (uint64_t k = index; k < previousGroupCount && k < groupCapacity; ++k) {
    releaseCountLayout(groups[k]);
    groups[k].count = 0;
  }
  return index;
}

uint64_t UIMapPinLayer::groupViewPins(float radius) {
  // groupCount_ goes in as the previous count and is replaced by the new one, so groupPins knows
  // which old slots to empty.
  groupCount_ = groupPins(viewPins_, viewPinCount_, radius * radius, groups_, capacity_ / 2, groupCount_);
  return groupCount_;
}

void UIMapPinLayer::clearGroupLayouts() {
  for (uint64_t i = 0; i < capacity_ / 2; ++i) releaseCountLayout(groups_[i]);
}

void UIMapPinLayer::clearGroups() {
  clearGroupLayouts();
  groupCount_ = 0;
}

// Returns an index into groups_, or -1. The first match wins where hit circles overlap, and a
// point exactly on the radius counts as a hit.
int64_t UIMapPinLayer::hitTestGroups(const UIPoint* p) const {
  const float r2 = hitRadius_ * hitRadius_;
  for (uint64_t i = 0; i < groupCount_; ++i) {
    if (distanceSquared(groups_[i].centre, *p) <= r2) return static_cast<int64_t>(i);
  }
  return -1;
}

// Returns the pin's pinId, unlike hitTestGroups, which returns an index. Grouped pins are skipped
// because their group stands in for them.
int64_t UIMapPinLayer::hitTestPins(const UIPoint* p) const {
  const float r2 = hitRadius_ * hitRadius_;
  for (uint64_t i = 0; i < viewPinCount_; ++i) {
    const UIMapViewPin& pin = viewPins_[i];
    if (!pin.grouped && distanceSquared(pin.viewPosition, *p) <= r2) return pin.pinId;
  }
  return -1;
}

// Looks by map bounds and not by membership, so a pin inside a group's box matches even if it did
// not join. The first matching group wins.
int64_t UIMapPinLayer::findGroupOfPin(const UIMapPin* pin) const {
  for (uint64_t i = 0; i < groupCount_; ++i) {
    const UIMapPinGroup& g = groups_[i];
    if (pin->x >= g.minX && pin->x <= g.maxX && pin->y >= g.minY && pin->y <= g.maxY) return static_cast<int64_t>(i);
  }
  return -1;
}

bool UIMapPinLayer::isBeyondDragThreshold(const UIPoint* a, const UIPoint* b) {
  return distanceSquared(*a, *b) >= kDragThresholdSquared;
}

bool UIMapPinLayer::isWithinRadius(const UIPoint* a, const UIPoint* b, float r) {
  return distanceSquared(*a, *b) <= r * r;
}

// Needs a valid selectedPin_. Ends the drag, the pointer tracking and the auto-scroll, so that
// none of them keeps moving the map against the new centre.
void UIMapPinLayer::centerOnSelectedPin(UIMapView* view) {
  FATAL_ASSERT(selectedPin_ >= 0 && static_cast<uint64_t>(selectedPin_) < pinCount_);
  draggingPin_ = false;
  view->cancelPointerTracking();
  const UIMapPin& pin = pins_[selectedPin_];
  const UIMapViewPoint centre{pin.x, pin.y, 0};
  view->setCenter(&centre, true, nullptr);
  const UIPoint stop{0.0f, 0.0f};
  view->setAutoScrollVelocity(&stop);
}

void UIMapPinLayer::zoomToMapRect(UIMapView* view, const UIMapPinGroup* group, float factor, bool animated) {
  UIMapViewMapRect rect{{group->minX, group->minY, 0}, {group->maxX, group->maxY, 0}};
  UIMapView::inflateMapRect(&rect, factor);
  view->zoomToRect(rect, animated);
}

void UIMapPinLayer::setMapAutoScroll(UIMapView* view, const UIPoint* velocity) { view->setAutoScrollVelocity(velocity); }

void UIMapPinLayer::autoScrollWhileDragging(const UIPoint* pointer, const UIPoint* pinPosition, UIPoint* clamped,
                                            UIMapView* view) {
  if (clampPointToRect(pinPosition, pointer, clamped)) {
    // The velocity is the vector from the pin to the pointer, so the map scrolls faster the
    // further the pointer is ahead. clamped is filled in both branches.
    const UIPoint velocity{pointer->x - pinPosition->x, pointer->y - pinPosition->y};
    view->setAutoScrollVelocity(&velocity);
  } else {
    const UIPoint stop{0.0f, 0.0f};
    view->setAutoScrollVelocity(&stop);
  }
}

// Writes the point where a dragged pin should stay and returns whether the map should scroll. A
// target within the inner rect is used as it is. Otherwise the half of the view holding the start
// picks one vertical and one horizontal side, and the path is cut there. In a 400 by 300 view with
// radius 20, a move from (300, 150) to (500, 150) is cut at x = 380 and stays at (380, 150).
bool UIMapPinLayer::clampPointToRect(const UIPoint* fromPoint, const UIPoint* toPoint, UIPoint* out) const {
  const UIPoint from = *fromPoint;
  const UIPoint to = *toPoint;
  const UIRect& in = innerRect_;
  if (to.x >= in.left && to.x <= in.right && to.y >= in.top && to.y <= in.bottom) {
    *out = to;
    return false;
  }
  const float w = bounds_.width();
  const float h = bounds_.height();
  const bool right = from.x > w / 2.0f;
  const bool lower = from.y > h / 2.0f;
  // V: the vertical side, H: the horizontal side, C: the inner corner on both.
  const float innerVX = right ? in.right : in.left;
  const float viewVX = right ? w : 0.0f;
  const float innerHY = lower ? in.bottom : in.top;
  const float viewHY = lower ? h : 0.0f;
  const UIPoint C{innerVX, innerHY};
  // The corner is the default, since cross leaves P alone when the path misses the side.
  UIPoint P = C;
  cross(from, to, {innerVX, in.top}, {innerVX, in.bottom}, &P);
  out->x = P.x;
  UIPoint viewCross;
  if (cross(from, to, {viewVX, 0.0f}, {viewVX, h}, &viewCross)) {
    // Where the path leaves the view sets the height along the inner side; past the ends of that
    // side the corner is used.
    out->y = viewCross.y >= in.top && viewCross.y <= in.bottom ? viewCross.y : C.y;
  } else {
    out->y = P.y;
    const bool innerSide = lower ? P.y < in.bottom : P.y > in.top;
    if (!innerSide) {
      UIPoint Q = C;
      cross(from, to, {in.left, innerHY}, {in.right, innerHY}, &Q);
      UIPoint viewHCross;
      if (cross(from, to, {0.0f, viewHY}, {w, viewHY}, &viewHCross)) {
        out->x = viewHCross.x >= in.left && viewHCross.x <= in.right ? viewHCross.x : C.x;
        out->y = Q.y;
      } else {
        *out = Q;
      }
    }
  }
  const float x = to.x, y = to.y;
  const float dx = to.x - from.x, dy = to.y - from.y;
  const Band& b = band_;
  // Scrolling needs the pointer outside the band and moving further outward. In a corner, outward
  // movement along one axis is enough, so dragging back towards the middle stops the scroll.
  if (x >= b.minX && x <= b.maxX && y >= b.minY && y <= b.maxY) return false;
  if (x > b.minX && x < b.maxX && y < b.minY) return dy < 0.0f;
  if (x > b.minX && x < b.maxX && y > b.maxY) return dy > 0.0f;
  if (x < b.minX && y > b.minY && y < b.maxY) return dx < 0.0f;
  if (x > b.maxX && y > b.minY && y < b.maxY) return dx > 0.0f;
  if (x < b.minX && y < b.minY) return dy < 0.0f || dx < 0.0f;
  if (x > b.maxX && y < b.minY) return dy < 0.0f || dx > 0.0f;
  if (x < b.minX && y > b.maxY) return dy > 0.0f || dx < 0.0f;
  if (x > b.maxX && y > b.maxY) return dy > 0.0f || dx > 0.0f;
  return false;
}

// Draws the shape three times, from the lowest and darkest copy up to the plain one, so each
// covers part of the last. The points are moved in place by 4, -2 and -2, which puts them 4, then
// 2, then 0 below their start, so the caller gets them back where they were, up to rounding.
void UIMapPinLayer::drawPinBadges(UIDrawContext* ctx, const UIColor* color, UIPoint* points, uint64_t count) {
  if (count < 2) return;
  UIHSV hsv;
  UIColor::toHSV(&hsv, *color);
  const auto pass = [&](float shift, float value, const UIColor* plain) {
    for (uint64_t i = 0; i < count; ++i) points[i].y += shift;
    UIColor fill = *color;
    if (!plain) {
      UIHSV darker = hsv;
      darker.v *= value;
      fill = UIColor::fromHSV(darker);
      // The darker copies are opaque even when the badge colour is not; the top pass keeps the
      // caller's alpha.
      fill.a = 1.0f;
    }
    if (UINativeGeometry* g = ctx->createPolygonGeometry(points, static_cast<uint32_t>(count), 1.0f)) {
      ctx->setPaint(UIPaint::solid(fill, 1.0f));
      ctx->fillGeometry(g);
      ctx->releaseResource(g);
    }
  };
  pass(DARKEST_SHIFT, DARKEST_VALUE, nullptr);
  pass(DARK_SHIFT - DARKEST_SHIFT, DARK_VALUE, nullptr);
  pass(-DARK_SHIFT, 1.0f, color);
}

void UIMapPinLayer::drawGroupCounts(UIDrawContext* ctx, float offsetY, float offsetX) {
  UITextContext* text = ctx->getTextContext();
  if (!text) return;
  // Layouts from another text context cannot be reused. They are cleared before countText_
  // changes, because releaseCountLayout releases them through the old one.
  if (countText_ != text) {
    clearGroupLayouts();
    countText_ = text;
  }
  UIColor color;
  UIStyle::color(&color, COUNT_COLOR);
  for (uint64_t i = 0; i < groupCount_; ++i) {
    UIMapPinGroup& group = groups_[i];
    if (!group.countLayout) {
      // Five digits and the terminator: the largest count, 32767, just fits.
      char16_t digits[6];
      const int length = utils::snwprintf(digits, 6, u"%d", static_cast<int>(group.count));
      if (length <= 0) continue;
      UITextLayoutParams params;
      params.horizontalAlignment = 2;
      params.verticalAlignment = 2;
      // The number is centred in a square of twice the hit radius, so offsets equal to hitRadius_
      // put it right on the group's centre.
      params.maxWidth = 2.0f * hitRadius_;
      params.maxHeight = 2.0f * hitRadius_;
      group.countLayout = text->createTextLayout(digits, static_cast<uint32_t>(std::min(length, 5)),
                                                 text->getTextFormat(COUNT_FONT_CLASS, 0.0f), &params);
    }
    if (group.countLayout) {
      ctx->drawTextLayout(group.countLayout, {group.centre.x - offsetX, group.centre.y - offsetY}, color);
    }
  }
}

// Draws four triangles at the given distance around the centre. They are kept between draws and
// rebuilt when the context changes. The centre goes to setTranslation without the current origin
// added, so it must be given in that same space.
void UIMapPinLayer::drawMoveArrows(UIDrawContext* ctx, const UIPoint* centre, const UIColor* color, float distance) {
  if (arrowContext_ != ctx) {
    releaseArrows();
    arrowContext_ = ctx;
  }
  for (int i = 0; i < 4; ++i) {
    if (!arrows_[i]) arrows_[i] = ctx->createPolygonGeometry(ARROWS[i], 3, 1.0f);
  }
  const UIPoint previous = *ctx->getOrigin();
  const float cx = centre->x, cy = centre->y, d = distance;
  // The order must match ARROWS: up, down, right, left.
  const UIPoint at[4] = {{cx, cy - d}, {cx, cy + d}, {cx + d, cy}, {cx - d, cy}};
  for (int i = 0; i < 4; ++i) {
    if (!arrows_[i]) continue;
    ctx->setTranslation(at[i]);
    ctx->drawGeometry(arrows_[i], *color, *color, 1.0f);
  }
  // Later drawing with this context counts on the origin it had before.
  ctx->setTranslation(previous);
}
