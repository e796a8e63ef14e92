/*
 * Puts four scrolling or list-like controls side by side, filled with made-up data and brought
 * into states that normally need a user. The root view holds the data sources, and the table and
 * grid get plain pointers to them, so the lists must not be used after the root is gone. Table
 * rows and tiles are filled on request through the source interfaces, while the text box and
 * document get their content directly. The steps on the table depend on their order: load, edit
 * mode, row states, layout, then a simulated drag.
 */
#include "lists_scene.h"

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/utils/format_wide.h"
#include "foundation/utils/heap.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/documentview.h"
#include "ui/label.h"
#include "ui/scrollgridview.h"
#include "ui/tableview.h"
#include "ui/text_box.h"

namespace {

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

class CameraRows : public IUITableViewDataSource, public IUITableViewDelegate {
 public:
  uint64_t numberOfRowsInSection(uint64_t) override { return 30; }
  // Takes a cell from the table and sets its text, separator and indentation colour again on each
  // call, so nothing shown depends on the row the cell served before. Index 5 gives "Camera 6 -
  // Entrance 2", as 5 % 4 + 1 is 2.
  void cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t index, bool) override {
    table->dequeueReusableCell(out, 0);
    char16_t text[32];
    utils::snwprintf(text, 32, u"Camera %d - Entrance %d", static_cast<int>(index + 1), static_cast<int>(index % 4 + 1));
    UILabel* title = out->getTitleLabel();
    title->setText(text);
    out->setSeparator({palette(18), 1.0f, 8.0f, 0.0f});
    // The remove button's background; its glyph is drawn in palette colour 35 (white).
    out->setIndentationColor(palette(21));
  }
  float heightForRow(uint64_t) override { return 44.0f; }
  // Rows 0, 3, 6 and so on up to 27 get style 2, which is ten of the thirty rows.
  uint32_t editingStyleForRow(uint64_t index) override { return index % 3 == 0 ? 2 : 0; }
};

class Tiles : public ScrollGridViewDataSource {
 public:
  uint32_t numberOfTiles() override { return 14; }
  int32_t tileIdAtIndex(uint32_t index) override { return static_cast<int32_t>(index); }
  // Ids equal indexes here, so the mapping back is a range check; an id outside 0 to 13 gives
  // kNoTile.
  uint64_t indexOfTileId(int32_t id) override { return id >= 0 && id < 14 ? static_cast<uint64_t>(id) : kNoTile; }
  void configureTile(UIView* view, int32_t id) override {
    view->setBackgroundColor(palette(static_cast<int32_t>(8 + id % 6)));
    // Relies on createTileView having added the label as the first subview. The cast is unchecked,
    // so a view put in before the label would be treated as a UILabel.
    auto* label = static_cast<UILabel*>(view->getSubviews()[0].view.get());
    char16_t text[16];
    utils::snwprintf(text, 16, u"Site %d", static_cast<int>(id + 1));
    label->setText(text);
  }
  void tileWillBeRecycled(UIView*, int32_t) override {}
  // Makes the tile without text or background; configureTile supplies both from the id, which lets
  // one view serve different tiles.
  void createTileView(std::shared_ptr<UIView>& out) override {
    out = std::make_shared<UIView>(UIPoint{0, 0}, UISize{96, 96});
    auto label = std::make_shared<UILabel>(UIPoint{0, 0}, UISize{96, 96}, nullptr);
    label->setTextAlignment(2);
    label->setVerticalAlignment(2);
    label->setTextColor(UIStyle::WHITE);
    label->setAutoresizingMask(15);
    out->addSubview(label);
  }
  uint32_t maximumRows() override { return 3; }
  uint32_t layoutMode() override { return 2; }
};

// Owns the data sources of its lists.
class ListsRoot : public UIView {
 public:
  ListsRoot() : UIView({0, 0}, {1024, 600}) {}
  CameraRows rows;
  Tiles tiles;
};

// A 64 x 40 picture: a sky over a green field with a white frame.
std::shared_ptr<UIBitmap> landscape() {
  constexpr uint32_t w = 64;
  constexpr uint32_t h = 40;
  std::vector<uint32_t> pixels(w * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      // Packs alpha, red, green and blue from the high byte down. Addition binds tighter than the
      // shifts, so each channel is summed first. The sky ends at row 25, where red is 0x60 + 75 =
      // 0xAB and green 0x90 + 50 = 0xC2, so no sum spills into the next channel.
      const uint32_t sky = 0xFF000000u | (0x60u + y * 3) << 16 | (0x90u + y * 2) << 8 | 0xE0u;
      const uint32_t field = 0xFF2E8B3Cu;
      pixels[y * w + x] = frame ? 0xFFFFFFFFu : (y < h * 2 / 3 ? sky : field);
    }
  }
  // A view manager with a graphics context must exist by now, as both are used without a check.
  UIGraphicsContext* graphics = UIViewManager::instance()->getGraphicsContext();
  UINativeBitmap* native = graphics->createBitmap(w, h, w * 4, pixels.data(), 96.0f, 96.0f);
  // A failed creation gives a null picture, which the caller hands on to the document as it is.
  if (!native) return nullptr;
  std::shared_ptr<UIBitmap> bitmap = UIBitmap::create();
  bitmap->attach(native, graphics, {static_cast<float>(w), static_cast<float>(h)});
  return bitmap;
}

constexpr char16_t kDocument[] =
    u"\uFEFF[rev]:(3)\n"
    u"# Recording retention\n"
    u"Recordings are kept on the recorder until its disks are full.\n"
    u"## Before you change it\n"
    u"* Check the free space of every disk.\n"
    u"* Tell the operators:\n"
    u"  they will lose older footage.\n"
    u"\n"
    u"1. Open the recorder settings.\n"
    u"2. Choose a retention period.\n"
    u"---\n"
    u"The picture shows the camera's view.\n";

}  // namespace

std::shared_ptr<UIView> makeListsScene() {
  auto root = std::make_shared<ListsRoot>();
  root->setBackgroundColor(UIStyle::WHITE);

  // A table in edit mode: remove buttons on every third row, reorder handles, a highlighted and
  // a selected row, and row 5 being dragged one row down.
  auto table = std::make_shared<UITableView>(UIPoint{10, 10}, UISize{300, 580});
  table->setBackgroundColor(palette(6));
  root->addSubview(table);
  // One object serves as both data source and delegate; both are set before reloadData asks for
  // rows.
  table->setDataSource(&root->rows);
  table->setDelegate(&root->rows);
  table->reloadData();
  table->setEditing(true, false);
  table->selectRow(2, false, false);
  // A row without a visible cell gives null, and then the highlight is left out.
  if (UITableViewCell* cell = table->getVisibleCell(1)) cell->setSelectionState(UITableViewCell::SS_Highlighted, false);
  root->updateLayout(true);
  if (UITableViewCell* dragged = table->getVisibleCell(5)) {
    UIInputEvent press;
    press.type = UET_PointerDown;
    press.pointer.touchCount = 1;
    press.pointer.touches[0].x = 290;
    // The middle of row 5 in window coordinates: table top 10, five rows of 44 above it, and half
    // a row, which makes 252. The 44 must match heightForRow.
    press.pointer.touches[0].y = static_cast<int16_t>(10 + 5 * 44 + 22);
    table->beginRowDrag(dragged, &press);
    UIInputEvent over;
    over.type = UET_DragAndDrop;
    over.dragAndDrop.phase = DDP_Over;
    over.dragAndDrop.data = nullptr;
    // 30 points below the press, at y 282. Row 6 spans 274 to 318, so the pointer is now over the
    // next row.
    over.dragAndDrop.position = {150, 10 + 5 * 44 + 22 + 30};
    table->onDragAndDrop(&over);
  }

  // A text box whose text scrolls.
  auto box = std::make_shared<UITextBox>(
      UIPoint{320, 10}, UISize{340, 120},
      u"The text box wraps a text of any length. A short one stands in the middle of the box; this "
      u"one is longer than the box, so it starts 20 points below the top and scrolls. Drag it or "
      u"turn the wheel over it to read the rest of the explanation.");
  box->setBorder(15, palette(18), 1.0f);
  root->addSubview(box);

  // A honeycomb grid of site tiles: odd rows shifted by half a tile.
  auto grid = std::make_shared<ScrollGridView>(UIPoint{320, 140}, UISize{340, 450});
  grid->setBorder(15, palette(18), 1.0f);
  const UISize tile{100, 100};
  grid->setDataSource(&root->tiles);
  grid->setTileSize(&tile);
  grid->setTileSpacing({-4, -4});
  grid->setLayoutParameter(52);
  root->addSubview(grid);
  // Loaded last, once source, tile size, spacing and layout parameter are all in place.
  grid->reloadData(false);

  // A formatted document: headings, bullets, numbered items, a rule and a picture.
  auto document = std::make_shared<UIDocumentView>(utils::defaultHeap(), UIPoint{670, 10}, UISize{344, 580});
  document->setBorder(15, palette(18), 1.0f);
  document->setDocument(kDocument, -1, false);
  document->addImage(landscape(), u"Camera 5 at noon", 16, false);
  root->addSubview(document);
  return root;
}
