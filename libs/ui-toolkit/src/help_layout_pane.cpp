/*
 * Shows a help overlay: markers for the help found in a view tree, and a centred document with the
 * text of the chosen one. collectHelpItems gathers the entries, and placeMarkers uses a Voronoi
 * diagram of their anchors to find room for each marker. entries_ and cells_ share their indexes,
 * so hovered_ and selected_ name both. Releasing the pointer opens a text, closes it or asks the
 * owner to close the pane. markerOpacity_ runs opposite to the document's alpha as texts open and
 * close.
 */
#include "ui/help_layout_pane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/utils/heap.h"
#include "ui/button.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_controller.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_draw_context.h"
#include "ui/core/rendering/ui_paint.h"
#include "ui/core/rendering/ui_surface_cache.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/documentview.h"

namespace {

constexpr uint32_t kFadeOptions = UIAnimation::AO_Retarget | UIAnimation::AO_Controller;
constexpr EIcon kMarkerIcon = static_cast<EIcon>(55);
constexpr char16_t kDocumentHeader[] = u"[rev]:";
constexpr const char16_t* kNoHelpTitle = u"No help on this page";
constexpr const char16_t* kNoHelpText = u"This dialog has no additional help information in this state.";

bool contains(const UIRect& r, const UIPoint& p) {
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// Shared area, not only an edge.
bool overlaps(const UIRect& a, const UIRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A view with help whose shorter side is at most two markers and longer side at most six is a
// control (a button, a short field, a header): markers keep off it, so that it stays in sight.
bool isControl(const UIRect& frame) {
  const float w = frame.width(), h = frame.height();
  constexpr float size = UIHelpLayoutPane::kMarkerSize;
  return w > 0.0f && h > 0.0f && std::min(w, h) <= 2.0f * size && std::max(w, h) <= 6.0f * size;
}

// A text shorter than the header already differs at its terminator, so nothing beyond its end is
// read.
bool startsWithHeader(const char16_t* text) {
  for (size_t i = 0; kDocumentHeader[i]; ++i) {
    if (text[i] != kDocumentHeader[i]) return false;
  }
  return true;
}

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// A text opened directly closes the overlay with a tap anywhere; shown whole it has nothing to
// scroll, so the tap on it goes to the pane.
void passTapsWhenWhole(UIDocumentView& document) {
  const bool whole = document.getContentHeight(true) <= document.getSize()->height;
  document.setUserInteraction(whole ? UIView::UI_Ignore : UIView::UI_Self);
}

}  // namespace

UIHelpLayoutPane::UIHelpLayoutPane(UIPoint origin, UISize size)
    : UIView(origin, size), diagram_(utils::defaultHeap()) {
  document_ = std::make_shared<UIDocumentView>(utils::defaultHeap(), UIPoint{}, UISize{100, 100});
  document_->setUniformInset(10.0f);
  document_->setShadow({}, 6.0f, -3.0f, {0.0f, 0.0f, 0.0f, 0.25f});
}

// The animation callbacks capture this, so they must not outlive the pane.
UIHelpLayoutPane::~UIHelpLayoutPane() { UIAnimation::manager()->stopAnimationsOf(this); }

// The document object is kept while closed; being a child of the pane is what counts as shown,
// which includes the time it fades out.
bool UIHelpLayoutPane::documentShown() const { return document_->getParentView() == this; }

void UIHelpLayoutPane::requestClose() {
  if (closeRequest) closeRequest(this);
}

// Null takes the button away. The text is kept as a pointer, so it has to stay alive as long as
// the button can open it.
void UIHelpLayoutPane::setImprintText(const char16_t* text) {
  if (!text) {
    if (imprintButton_) imprintButton_->removeFromParent(false);
    imprintText_ = nullptr;
    return;
  }
  imprintText_ = text;
  if (!imprintButton_) {
    imprintButton_ = std::make_shared<UIButton>(u"Imprint", UIPoint{}, UISize{100, 30}, 0);
    UIRect bounds;
    imprintButton_->getContentBounds(&bounds);
    // At least 100 by 30, larger if the title needs more.
    imprintButton_->setSize({std::max(100.0f, bounds.width()), std::max(30.0f, bounds.height())});
    imprintButton_->setDrawFlags(DRF_Opaque, false, DFM_Self);
    imprintButton_->setBackgroundColor({0.0f, 0.0f, 0.0f, 0.25f}, UBS_All);
    imprintButton_->setTitleColor(UIStyle::WHITE, UBS_All);
    imprintButton_->onClick = [this](UIButton*, const UIEvent&) {
      // Makes openItem fade the button out along with the markers, even on a page without help.
      hasItems_ = true;
      openItem(imprintText_, nullptr, true);
    };
  }
  addSubview(imprintButton_);
}

// Adds the help of one view. A negative answer stops the whole walk, 0 skips the view together
// with its subviews, and 1 continues into them.
int UIHelpLayoutPane::visit(UIView* view) {
  if (entryCount_ > kEntryLimit) return -1;
  if (!view->isVisibleInHierarchy(false)) return 0;
  if (const ToolTipProvider& provider = view->getToolTipProvider()) {
    // Limits the count to the array, in case the provider reports more than was offered.
    const uint32_t count = std::min(provider(items_, UIHelpItem::kHelpCount), UIHelpItem::kHelpCount);
    for (uint32_t i = 0; i < count; ++i) {
      addItem(view, items_[i]);
      // Cleared so that a provider leaving fields unset does not pass on those of the previous
      // view.
      items_[i] = {};
    }
  }
  return 1;
}

// Depth first. The shared stop flag ends the outer levels too once visit has refused.
void UIHelpLayoutPane::visitSubtree(UIView* view, bool* stop) {
  for (const UISubviewEntry& entry : view->getSubviews()) {
    if (*stop) return;
    // Subviews with a negative sort index are left out with everything below them.
    if (entry.sort_index < 0) continue;
    const int answer = visit(entry.view.get());
    if (answer < 0) {
      *stop = true;
      return;
    }
    if (answer > 0) visitSubtree(entry.view.get(), stop);
  }
}

// Records one help item in pane coordinates. Anchors outside the pane are ignored, and help that
// is already listed is merged into its entry.
void UIHelpLayoutPane::addItem(UIView* view, const UIHelpItem& item) {
  const UIPoint& at = view->getWindowPosition();
  const UIPoint window{at.x + item.anchor.x, at.y + item.anchor.y};
  if (!contains(clipRect_, window)) return;
  const UIPoint anchor{window.x - clipRect_.left, window.y - clipRect_.top};
  UIRect frame;
  view->getWindowFrame(&frame);
  frame = {frame.left - clipRect_.left, frame.top - clipRect_.top, frame.right - clipRect_.left,
           frame.bottom - clipRect_.top};
  // Identity goes by the addresses of text and title, not by their characters. The combined key is
  // a quick first test; different pairs can share it, so the pointers are compared as well.
  const uint64_t key = reinterpret_cast<uintptr_t>(item.text) ^ reinterpret_cast<uintptr_t>(item.title);
  for (uint32_t i = 0; i < entryCount_; ++i) {
    Entry& e = entries_[i];
    if (e.key != key || e.text != item.text || e.title != item.title) continue;
    // The upper-left anchor of the same help wins.
    if (!(anchor.x >= e.anchor.x && anchor.y >= e.anchor.y)) {
      // Being further left or further up is enough: (40, 80) replaces (50, 50).
      e.anchor = anchor;
      e.viewFrame = frame;
    }
    return;
  }
  // Tested after the search for duplicates, so a full list can still move the anchor of a known
  // entry.
  if (entryCount_ >= kMaxEntries) return;
  entries_[entryCount_++] = {key, item.text, item.title, item.flags, anchor, frame};
}

// Rebuilds the overlay for the given root. With openFirst the root's own help opens at once, and a
// tap then closes the whole pane instead of returning to the markers.
void UIHelpLayoutPane::collectHelpItems(const std::shared_ptr<UIView>& root, bool openFirst) {
  entryCount_ = 0;
  openedDirectly_ = false;
  // Must precede the walk, because addItem tests and converts positions against this frame.
  getWindowFrame(&clipRect_);
  const float w = clipRect_.width(), h = clipRect_.height();
  if (imprintButton_) {
    const UISize& b = *imprintButton_->getSize();
    imprintButton_->setPosition({w - b.width - 10.0f, h - b.height - 10.0f});
    imprintButton_->setAutoresizingMask(AR_RightFixed | AR_BottomFixed);
  }
  if (root && visit(root.get()) > 0) {
    bool stop = false;
    visitSubtree(root.get(), &stop);
  }
  selected_ = -1;
  hovered_ = -1;
  // Set without animation, so that the fade below starts from invisible markers.
  markerOpacity_.setImmediate(0.0f);
  cells_.clear();

  if (entryCount_ == 0) {
    hasItems_ = false;
    // The entry has no view frame and no cell, so neither a marker nor an outline is drawn for it.
    // hasItems_ is false here, which keeps the imprint button visible beside the text.
    entries_[entryCount_++] = {0, kNoHelpText, kNoHelpTitle, 0, {w / 2.0f, h / 2.0f}, UIRect::none()};
    openItem(kNoHelpText, kNoHelpTitle, true);
    openedDirectly_ = true;
    // Has to follow openItem, which sizes the document and switches its interaction back on.
    passTapsWhenWhole(*document_);
    return;
  }
  hasItems_ = true;
  placeMarkers();
  UIAnimation::animate(
      UIAnimation::manager(), kFadeSeconds, [this](UIAnimationController*) { markerOpacity_ = 1.0f; }, {},
      UIEasing::quadOut, kFadeOptions, this);
  setNeedsDisplay(false);
  if (!openFirst || !root || !root->getToolTipProvider()) return;
  // The root is asked a second time and its answers are looked up among the entries. There may be
  // no match, since an anchor outside the pane was never recorded.
  UIHelpItem own[UIHelpItem::kHelpCount] = {};
  const uint32_t count = std::min(root->getToolTipProvider()(own, UIHelpItem::kHelpCount), UIHelpItem::kHelpCount);
  for (uint32_t i = 0; i < count; ++i) {
    if (!own[i].text) continue;
    const uint64_t key = reinterpret_cast<uintptr_t>(own[i].text) ^ reinterpret_cast<uintptr_t>(own[i].title);
    for (uint32_t k = 0; k < entryCount_; ++k) {
      if (entries_[k].key != key) continue;
      selected_ = static_cast<int32_t>(k);
      openItem(entries_[k].text, entries_[k].title, true);
      openedDirectly_ = true;
      passTapsWhenWhole(*document_);
      break;
    }
  }
}

// Receives the cell edges one by one and gathers, per site, the sum of the corners and the
// farthest triangle centre. Each edge forms a triangle with its site: site (0, 0) and edge (30, 0)
// to (0, 30) give the centre (10, 10).
void UIHelpLayoutPane::onCellEdge(void* context, int32_t pointIndex, const gfx::voronoi::Point& site,
                                  uint32_t edgeNumber, const gfx::voronoi::Point& from,
                                  const gfx::voronoi::Point& to) {
  auto* pane = static_cast<UIHelpLayoutPane*>(context);
  if (pointIndex < 0 || static_cast<size_t>(pointIndex) >= pane->siteCells_.size()) return;
  Cell& cell = pane->siteCells_[static_cast<size_t>(pointIndex)];
  // Edge 0 starts a cell, so the sums begin again.
  if (edgeNumber == 0) {
    cell.sumX = cell.sumY = 0.0f;
    cell.count = 0;
  }
  // Only the start is added: around a closed cell each corner starts one edge and so counts once.
  cell.sumX += from.x;
  cell.sumY += from.y;
  ++cell.count;
  const float cx = (site.x + from.x + to.x) / 3.0f;
  const float cy = (site.y + from.y + to.y) / 3.0f;
  const float d2 = (cx - site.x) * (cx - site.x) + (cy - site.y) * (cy - site.y);
  // The first edge is taken unconditionally, which replaces whatever distance the cell held
  // before.
  if (edgeNumber == 0 || d2 > cell.farDistance2) {
    cell.farX = cx;
    cell.farY = cy;
    cell.farDistance2 = d2;
  }
}

void UIHelpLayoutPane::placeMarkers() {
  // Coinciding anchors go to the diagram once and share its cell.
  sites_.clear();
  siteCells_.clear();
  for (uint32_t i = 0; i < entryCount_; ++i) {
    const UIPoint& a = entries_[i].anchor;
    // Assumes a new site; a match in the loop below replaces the number with that of the existing
    // one.
    uint32_t site = static_cast<uint32_t>(sites_.size());
    for (uint32_t s = 0; s < sites_.size(); ++s) {
      if (sites_[s].x == a.x && sites_[s].y == a.y) site = s;
    }
    if (site == sites_.size()) {
      sites_.push_back({a.x, a.y});
      // Needed before the diagram is walked, because onCellEdge writes by site index and ignores
      // indexes without a cell.
      siteCells_.push_back(Cell{});
    }
    siteOfEntry_[i] = site;
  }
  diagram_.compute(sites_.empty() ? nullptr : &sites_[0], static_cast<uint32_t>(sites_.size()),
                   {0.0f, 0.0f, clipRect_.width(), clipRect_.height()});
  diagram_.forEachCellEdge(&UIHelpLayoutPane::onCellEdge, this);

  for (uint32_t i = 0; i < entryCount_; ++i) {
    const Cell& sums = siteCells_[siteOfEntry_[i]];
    const UIPoint a = entries_[i].anchor;
    UIPoint p = a;
    // A cell without edges keeps its marker on its anchor.
    if (sums.count > 0) {
      // m is the mean of the cell's corners, f the centre of its farthest triangle.
      const UIPoint m{sums.sumX / sums.count, sums.sumY / sums.count};
      const UIPoint f{sums.farX, sums.farY};
      // An anchor near the middle of its cell would be hidden by a marker placed there, so the
      // marker moves from m towards the roomiest side. It goes three quarters of the way but at
      // most 40: a distance of 40 gives 30, a distance of 100 gives 40.
      if (std::fabs(a.x - m.x) <= 30.0f && std::fabs(a.y - m.y) <= 30.0f) {
        const float dx = f.x - m.x, dy = f.y - m.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        const float step = std::min(0.75f * length, 40.0f);
        p = length > 0.0f ? UIPoint{m.x + dx / length * step, m.y + dy / length * step} : m;
      } else {
        p = m;
        const float dx = m.x - a.x, dy = m.y - a.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // The middle of a large cell can be far away; the marker then stops 50 from its anchor in
        // that direction.
        if (length > 50.0f) p = {a.x + dx / length * 50.0f, a.y + dy / length * 50.0f};
      }
    }
    // Small offsets are dropped so that the leader line has no tiny kink: with the anchor at x =
    // 100, a marker at 105 moves to 100.
    if (std::fabs(p.x - a.x) < 8.0f) p.x = a.x;
    if (std::fabs(p.y - a.y) < 8.0f) p.y = a.y;
    Cell cell = sums;
    cell.marker = keepClear(p);
    cell.anchor = a;
    // One cell is pushed per entry and in the same order, which the shared indexes rely on.
    cells_.push_back(cell);
  }
}

bool UIHelpLayoutPane::coversControl(const UIRect& marker) const {
  for (uint32_t i = 0; i < entryCount_; ++i) {
    const UIRect& f = entries_[i].viewFrame;
    if (isControl(f) && overlaps(marker, f)) return true;
  }
  return false;
}

// Returns the marker square for a wanted centre, after pulling it into the pane and off the
// controls.
UIRect UIHelpLayoutPane::keepClear(UIPoint p) const {
  const float half = kMarkerSize / 2.0f;
  const float w = clipRect_.width(), h = clipRect_.height();
  const auto square = [half](UIPoint c) { return UIRect{c.x - half, c.y - half, c.x + half, c.y + half}; };
  // Wholly in the pane, where the pane is larger than a marker.
  if (w >= kMarkerSize) p.x = std::clamp(p.x, half, w - half);
  if (h >= kMarkerSize) p.y = std::clamp(p.y, half, h - half);
  if (!coversControl(square(p))) return square(p);
  // The nearest spot beside a control, moved along one axis so that a straight leader line stays
  // straight, in the pane and clear of every control; none leaves the marker where it is.
  UIPoint best = p;
  float bestMove = std::numeric_limits<float>::max();
  const auto consider = [&](UIPoint c) {
    const float move = std::fabs(c.x - p.x) + std::fabs(c.y - p.y);
    // Accepts a spot only if it is nearer than the best so far, so of two equal moves the first
    // one found stays.
    if (move >= bestMove || c.x < half || c.x > w - half || c.y < half || c.y > h - half) return;
    if (coversControl(square(c))) return;
    best = c;
    bestMove = move;
  };
  for (uint32_t i = 0; i < entryCount_; ++i) {
    const UIRect& f = entries_[i].viewFrame;
    if (!isControl(f)) continue;
    // Moving sideways helps only against a control whose height the marker crosses; the spots
    // leave kControlGap between the two edges. The next test does the same for moves up and down.
    if (f.top < p.y + half && p.y - half < f.bottom) {
      consider({f.left - kControlGap - half, p.y});
      consider({f.right + kControlGap + half, p.y});
    }
    if (f.left < p.x + half && p.x - half < f.right) {
      consider({p.x, f.top - kControlGap - half});
      consider({p.x, f.bottom + kControlGap + half});
    }
  }
  return square(best);
}

// Fills the document, fits it to its content, centres it and fades it in while the markers fade
// out.
void UIHelpLayoutPane::openItem(const char16_t* text, const char16_t* title, bool animated) {
  // Undoes passTapsWhenWhole, which may have switched interaction off for an earlier text.
  document_->setUserInteraction(UIView::UI_Self);
  const UISize& size = *getSize();
  // At most 400 by 600, with a margin of 10 on each side: a pane 300 wide gives a document 280
  // wide.
  UISize docSize{std::min(size.width - 20.0f, 400.0f), std::min(size.height - 20.0f, 600.0f)};
  document_->setSize(docSize);
  // The imprint is a document of the data folder, written in the line markup.
  if (text && (text == imprintText_ || startsWithHeader(text))) {
    document_->setDocument(text, -1, false);
  } else {
    document_->clear();
    if (title) document_->addHeading(title, false);
    if (text) document_->addParagraph(text, false);
  }
  // Measured once the size and text are set. A short text shrinks the document, which therefore
  // has to be positioned afterwards.
  const float content = document_->getContentHeight(true);
  if (content < docSize.height) {
    docSize.height = content;
    document_->setSize(docSize);
  }
  document_->setPosition({(size.width - docSize.width) / 2.0f, (size.height - docSize.height) / 2.0f});
  // Made transparent before it joins the pane, so that the fade starts from nothing.
  document_->setAlpha(0.0f);
  addSubview(document_);
  const bool fadeButton = hasItems_ && imprintButton_;
  UIAnimation::animate(
      UIAnimation::manager(), animated ? kFadeSeconds : 0.0f,
      [this, fadeButton](UIAnimationController* controller) {
        document_->setAlpha(1.0f);
        if (controller) controller->setEndFraction(0.5f);
        markerOpacity_ = 0.0f;
        if (fadeButton) imprintButton_->setAlpha(0.0f);
      },
      {}, UIEasing::quadOut, kFadeOptions, this);
  setNeedsDisplay(false);
}

void UIHelpLayoutPane::closeItem(bool animated) {
  // Nothing is open, so no fade is started.
  if (selected_ < 0 && !documentShown()) return;
  if (documentShown()) {
    // The completion may run after the pane is gone, so it holds a weak reference and gives up if
    // the pane cannot be locked.
    std::weak_ptr<UIView> weak = weak_from_this();
    UIAnimation::animate(
        UIAnimation::manager(), animated ? kFadeSeconds : 0.0f,
        [this](UIAnimationController* controller) {
          document_->setAlpha(0.0f);
          if (controller) controller->setEndFraction(0.5f);
          markerOpacity_ = 1.0f;
          if (imprintButton_) imprintButton_->setAlpha(1.0f);
        },
        [weak](uint32_t, UIAnimationController*) {
          std::shared_ptr<UIView> self = weak.lock();
          if (!self) return;
          auto* pane = static_cast<UIHelpLayoutPane*>(self.get());
          // Opened again meanwhile: the document stays.
          if (pane->document_->getAlpha() > 0.0f) return;
          pane->document_->clear();
          pane->document_->removeFromParent(false);
        },
        UIEasing::quadOut, kFadeOptions, this);
  }
  setNeedsDisplay(false);
  // Cleared at once, while the document stays a child until its fade ends; documentShown() keeps
  // hovering off until then.
  selected_ = -1;
}

// closeItem may send the markers back to full opacity, so the fade to 0 has to be started after
// it.
void UIHelpLayoutPane::close() {
  closeItem(true);
  UIAnimation::animate(
      UIAnimation::manager(), kFadeSeconds, [this](UIAnimationController*) { markerOpacity_ = 0.0f; }, {},
      UIEasing::quadOut, kFadeOptions, this);
}

int32_t UIHelpLayoutPane::markerAt(int32_t hint, const UIPoint& point) const {
  const int32_t count = static_cast<int32_t>(cells_.size());
  // The marker already hovered is tested first, so hovering does not jump where markers overlap.
  // Otherwise the lowest index wins.
  if (hint >= 0 && hint < count && contains(cells_[static_cast<size_t>(hint)].marker, point)) return hint;
  for (int32_t i = 0; i < count; ++i) {
    if (contains(cells_[static_cast<size_t>(i)].marker, point)) return i;
  }
  return -1;
}

// Does nothing while a text is selected or shown, because the markers are faded out then.
void UIHelpLayoutPane::updateHover(const UIInputEvent* form, bool redraw) {
  if (selected_ >= 0 || documentShown()) return;
  UIPoint local;
  isTouchInside(*form, &local, 0);
  const int32_t marker = markerAt(hovered_, local);
  if (marker == hovered_) return;
  hovered_ = marker;
  if (redraw) setNeedsDisplay(false);
}

bool UIHelpLayoutPane::onPointerDown(const UIInputEvent* form) {
  // Forgets an earlier hover, so that the release acts on the marker under this press. A press
  // outside the pane is not taken.
  hovered_ = -1;
  if (!isTouchInside(*form, nullptr, 0)) return false;
  updateHover(form, false);
  return true;
}

void UIHelpLayoutPane::onPointerDrag(const UIInputEvent* form) { updateHover(form, false); }

bool UIHelpLayoutPane::onPointerHover(const UIInputEvent* form) {
  updateHover(form, true);
  return true;
}

void UIHelpLayoutPane::onPointerUp(const UIInputEvent*) {
  // The owner may drop the pane inside closeRequest; this reference keeps it alive until hovered_
  // is reset at the end.
  std::shared_ptr<UIView> keep = shared_from_this();
  if (hovered_ >= 0 || selected_ >= 0 || documentShown()) {
    // A text opened directly has no marker view to return to, so a release closes the pane.
    // Otherwise a hovered marker opens its text, and a release without one closes the open text.
    if (openedDirectly_) {
      requestClose();
    } else if (hovered_ >= 0) {
      selected_ = hovered_;
      const Entry& e = entries_[static_cast<size_t>(hovered_)];
      openItem(e.text, e.title, true);
    } else {
      closeItem(true);
    }
  } else {
    // Released beside the markers with nothing open.
    requestClose();
  }
  hovered_ = -1;
}

void UIHelpLayoutPane::layoutSubviews(const UILayoutChange& change) {
  UIView::layoutSubviews(change);
  // The overlay closes when the window changes size.
  if ((change.flags & UILayoutChange::LC_Size) && !(change.oldSize == *getSize())) requestClose();
}

bool UIHelpLayoutPane::onEvent(const UIInputEvent* form) {
  if (form->type == UET_ScaleChanged) {
    // The picture is a bitmap made for the old scale; the next onDraw renders a new one.
    markerPicture_.reset();
    requestClose();
  } else if (form->type == UET_WindowGoingAway) {
    releaseResources();
  }
  return false;
}

void UIHelpLayoutPane::releaseResources() { markerPicture_.reset(); }

// Renders the marker once into a bitmap that onDraw then copies for each entry. On failure
// markerPicture_ stays empty, so onDraw uses plain discs and tries again at the next draw.
void UIHelpLayoutPane::drawMarkerPicture(UIDrawContext* ctx) {
  const UISize size{kMarkerSize, kMarkerSize};
  UINativeRenderTarget* target = ctx->createBitmapRenderTarget(size);
  if (!target) return;
  std::shared_ptr<UISurfaceCache> picture = ctx->createSurfaceCache(target);
  if (!picture) {
    // No cache was created to hold the target, so it is released here.
    ctx->releaseRenderTarget(target);
    return;
  }
  const UIColor clear{0.0f, 0.0f, 0.0f, 0.0f};
  ctx->beginDrawToBitmapRenderTarget(target, &clear);
  const UIPoint centre{20.0f, 20.0f};
  // Colour, radius and spread come from the document's shadow, so a change to that shadow also
  // changes the markers.
  const UIColor shadow = document_->getShadowColor();
  ctx->setPaint(UIPaint::radialGradient(shadow, clear, centre, 15.0f - document_->getShadowRadius(), 15.0f, 0.0f));
  ctx->fillRectPaint(UIRect::fromSize(size));
  const float disc = 15.0f + document_->getShadowSpread();
  ctx->fillEllipse({20.0f - disc, 20.0f - disc, 20.0f + disc, 20.0f + disc}, UIStyle::WHITE, 0.0f);
  ctx->drawText(iconGlyph(kMarkerIcon), 1, UIRect::fromSize(size), 8, palette(1), 2, 2);
  ctx->endDrawToBitmapRenderTarget();
  markerPicture_ = picture;
}

void UIHelpLayoutPane::onDraw(UIDrawContext* ctx) {
  // Made here because creating the bitmap needs a draw context.
  if (!markerPicture_) drawMarkerPicture(ctx);
  const float o = markerOpacity_.current();
  if (o > 0.0f) {
    const UIColor highlight = palette(1);
    for (size_t i = 0; i < cells_.size(); ++i) {
      const Cell& cell = cells_[i];
      const bool hovered = static_cast<int32_t>(i) == hovered_;
      const UIColor line = hovered ? UIColor{highlight.r, highlight.g, highlight.b, highlight.a * o}
                                   : UIColor{1.0f, 1.0f, 1.0f, o};
      const UIPoint c{(cell.marker.left + cell.marker.right) / 2.0f, (cell.marker.top + cell.marker.bottom) / 2.0f};
      const UIPoint& a = cell.anchor;
      // The leader line bends once, and its longer leg starts at the marker: from (10, 50) to the
      // anchor (30, 0) it turns at (10, 0).
      const UIPoint corner = std::fabs(c.x - a.x) <= std::fabs(c.y - a.y) ? UIPoint{c.x, a.y} : UIPoint{a.x, c.y};
      ctx->drawLine(c, corner, line, 1.0f);
      ctx->drawLine(corner, a, line, 1.0f);
      ctx->fillEllipse({a.x - 4.0f, a.y - 4.0f, a.x + 4.0f, a.y + 4.0f}, line, 0.0f);
      if (markerPicture_) {
        const UIRect source = UIRect::fromSize(markerPicture_->getSize());
        UIRect destination = cell.marker;
        // Without subpixel drawing the bitmap is aligned to whole pixels.
        if (!ctx->isSubpixel()) UIDrawContext::snapRect(cell.marker, &destination, ctx->getPixelSize());
        ctx->drawBitmap(markerPicture_->getRenderTarget(), &source, &destination, o, 1, nullptr);
      } else {
        ctx->fillEllipse(cell.marker, line, 0.0f);
      }
      if (hovered) {
        const float ring = 0.45f * kMarkerSize;
        ctx->strokeEllipse({c.x - ring, c.y - ring, c.x + ring, c.y + ring}, line, 1.0f);
      }
    }
  }
  if (selected_ >= 0 && static_cast<uint32_t>(selected_) < entryCount_) {
    const UIRect& f = entries_[static_cast<size_t>(selected_)].viewFrame;
    // The entry shown on a page without help has no view, hence no outline.
    if (!f.isEmpty() && f.width() > 0.0f && f.height() > 0.0f) {
      // The outline of the selected view appears as the markers fade: a marker opacity of 0.25
      // gives 0.75 * 0.6 = 0.45.
      ctx->strokeRect({f.left - 5.0f, f.top - 5.0f, f.right + 5.0f, f.bottom + 5.0f},
                      {1.0f, 1.0f, 1.0f, (1.0f - o) * 0.6f}, 3.0f);
    }
  }
  // Keep a cached surface moving while the markers fade.
  if (isCacheMode1() && markerOpacity_.current() != markerOpacity_.target()) setNeedsDisplay(false);
}
