#include "status_cover_scene.h"

#include <string>

#include "app/video/ui_video_view_status_cover_view.h"
#include "ui/label.h"
#include "video/session/video_status_event.h"

namespace {

struct Row {
  uint32_t kind;
  uint32_t first;
  uint32_t second;
  const char16_t* caption;
};

// The rows that show the cover, then those that hide it or leave it hidden.
constexpr Row kShown[] = {
    {0, 0, 0, u"kind 0"},          {1, 0, 0, u"kind 1"},      {3, 0, 0, u"kind 3"},  {5, 0, 0, u"kind 5"},
    {6, 0, 0, u"kind 6"},          {7, 0, 0, u"kind 7"},      {8, 0, 0, u"kind 8"},  {11, 0, 0, u"kind 11, flag clear"},
    {16, 0, 0, u"kind 16, values (0, 0)"}, {17, 0, 0, u"kind 17"}, {19, 0, 0, u"kind 19"}, {20, 0, 0, u"kind 20"},
    {22, 0, 0, u"kind 22"},        {24, 1, 0, u"kind 24, flag set (the picture shows through)"},
};
constexpr Row kHidden[] = {
    {9, 0, 0, u"9"},    {11, 1, 0, u"11 set"}, {16, 0, 1, u"16 (0, 1)"},
    {23, 0, 0, u"23"},  {24, 0, 0, u"24 clear"}, {2, 0, 0, u"2 (no row)"},
};

// A stand-in for the picture, bluish green so that a transparent cover shows it, with a caption
// strip above it and a cover fed the row's event.
void addPane(UIView& root, const Row& row, UIPoint at, UISize picture, uint32_t captionFont) {
  auto caption = std::make_shared<UILabel>(at, UISize{picture.width, 18}, row.caption);
  caption->setFont(captionFont, 0.0f);
  caption->setTextColor({0.85f, 0.85f, 0.85f, 1.0f});
  root.addSubview(caption);
  auto pane = std::make_shared<UIView>(UIPoint{at.x, at.y + 18}, picture);
  pane->setBackgroundColor({0.18f, 0.42f, 0.45f, 1.0f});
  root.addSubview(pane);
  auto cover = std::make_shared<app::UIVideoViewStatusCoverView>(UIPoint{0, 0}, picture);
  pane->addSubview(cover);
  const video::VideoStatusEvent event =
      video::VideoStatusEvent::make(row.kind).put<uint32_t>(0, row.first).put<uint32_t>(4, row.second);
  cover->updateStatusText(&event);
}

}  // namespace

std::shared_ptr<UIView> makeStatusCoverScene() {
  auto root = std::make_shared<UIView>(UIPoint{}, UISize{1024, 600});
  root->setBackgroundColor({0.1f, 0.1f, 0.1f, 1.0f});
  constexpr float w = 336;
  constexpr float h = 100;
  int index = 0;
  for (const Row& row : kShown) {
    addPane(*root, row, {4 + static_cast<float>(index % 3) * (w + 4), 2 + static_cast<float>(index / 3) * (h + 20)},
            {w, h}, 2);
    ++index;
  }
  // The last cell: the rows that leave nothing but the picture, as six small panes.
  const UIPoint cell{4 + 2 * (w + 4), 2 + 4 * (h + 20)};
  for (int i = 0; i < 6; ++i) {
    addPane(*root, kHidden[i], {cell.x + static_cast<float>(i % 3) * 113, cell.y + static_cast<float>(i / 3) * 50},
            {110, 30}, 2);
  }
  return root;
}
