#pragma once

#include <cstdint>
#include <memory>

#include "foundation/graphics/voronoi/voronoi_diagram.h"
#include "foundation/utils/callback.h"
#include "foundation/utils/inline_vector.h"
#include "ui/core/animation/animatable.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/core/view/ui_view.h"

class UIButton;
class UIDocumentView;
class UISurfaceCache;

// The help overlay's view: collects the help items of every visible view, marks each anchor with
// a dot, spreads one marker per item over the free space (a Voronoi partition of the anchors)
// with a right-angled leader line to its dot, keeps the markers in the pane and off the small
// views that carry help, and shows a tapped marker's text in a document view. Main thread only;
// made with std::make_shared.
class UIHelpLayoutPane : public UIView {
 public:
  static constexpr uint32_t kMaxEntries = 128;
  // The collection stops once more entries than this exist.
  static constexpr uint32_t kEntryLimit = 124;
  static constexpr float kMarkerSize = 40.0f;
  static constexpr float kFadeSeconds = 0.3f;
  // Between a marker and a control it is moved off.
  static constexpr float kControlGap = 4.0f;

  struct Entry {
    uint64_t key;  // text pointer XOR title pointer
    const char16_t* text;
    const char16_t* title;
    uint32_t flags;
    UIPoint anchor;    // relative to the clip rectangle's origin
    UIRect viewFrame;  // the item's view, relative to the clip rectangle's origin
  };
  struct Cell {
    UIRect marker;
    UIPoint anchor;
    float sumX, sumY;
    uint32_t count;
    float farX, farY, farDistance2;
  };

  UIHelpLayoutPane(UIPoint origin, UISize size);
  ~UIHelpLayoutPane() override;

  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;
  bool onEvent(const UIInputEvent* form) override;
  bool onPointerDown(const UIInputEvent* form) override;
  void onPointerDrag(const UIInputEvent* form) override;
  void onPointerUp(const UIInputEvent* form) override;
  bool onPointerHover(const UIInputEvent* form) override;
  void releaseResources() override;

  void collectHelpItems(const std::shared_ptr<UIView>& root, bool openFirst);
  void openItem(const char16_t* text, const char16_t* title, bool animated);
  void closeItem(bool animated);
  // Closes the open item and fades the markers out.
  void close();
  // Null removes the imprint button.
  void setImprintText(const char16_t* text);
  // The hinted marker when it holds point, else the first that does, else -1.
  int32_t markerAt(int32_t hint, const UIPoint& point) const;

  uint32_t getEntryCount() const { return entryCount_; }
  const Entry& getEntry(uint32_t index) const { return entries_[index]; }
  const Cell& getCell(uint32_t index) const { return cells_[index]; }
  uint32_t getCellCount() const { return static_cast<uint32_t>(cells_.size()); }
  bool hasItems() const { return hasItems_; }
  bool wasOpenedDirectly() const { return openedDirectly_; }
  int32_t getSelected() const { return selected_; }
  int32_t getHovered() const { return hovered_; }
  float getMarkerOpacity() const { return markerOpacity_.current(); }
  const std::shared_ptr<UIDocumentView>& getDocument() const { return document_; }
  const std::shared_ptr<UIButton>& getImprintButton() const { return imprintButton_; }

  // Installed by the overlay; dismisses it.
  utils::Callback<void(UIHelpLayoutPane*)> closeRequest;

 private:
  // 1 descend, 0 skip the subtree, -1 stop.
  int visit(UIView* view);
  void visitSubtree(UIView* view, bool* stop);
  void addItem(UIView* view, const UIHelpItem& item);
  void placeMarkers();
  // The marker square centred on p, moved into the pane and off the controls that carry help.
  UIRect keepClear(UIPoint p) const;
  bool coversControl(const UIRect& marker) const;
  static void onCellEdge(void* context, int32_t pointIndex, const gfx::voronoi::Point& site, uint32_t edgeNumber,
                         const gfx::voronoi::Point& from, const gfx::voronoi::Point& to);
  void requestClose();
  bool documentShown() const;
  void drawMarkerPicture(UIDrawContext* ctx);
  void updateHover(const UIInputEvent* form, bool redraw);

  UIHelpItem items_[UIHelpItem::kHelpCount];
  Entry entries_[kMaxEntries];
  uint32_t entryCount_ = 0;
  UIRect clipRect_;
  utils::InlineVector<gfx::voronoi::Point, kMaxEntries> sites_;
  uint32_t siteOfEntry_[kMaxEntries] = {};  // coinciding anchors share one site
  utils::InlineVector<Cell, kMaxEntries> cells_;
  utils::InlineVector<Cell, kMaxEntries> siteCells_;  // the sums per site
  gfx::VoronoiDiagram diagram_;
  bool openedDirectly_ = false;
  bool hasItems_ = false;
  std::shared_ptr<UIDocumentView> document_;
  int32_t selected_ = -1;
  int32_t hovered_ = -1;
  animatable<float> markerOpacity_;
  std::shared_ptr<UISurfaceCache> markerPicture_;
  std::shared_ptr<UIButton> imprintButton_;
  const char16_t* imprintText_ = nullptr;
};
