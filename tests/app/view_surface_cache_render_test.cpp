#include "build_paths.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "surface_fixture.h"
#include "ui/core/view/ui_view.h"

namespace {

class RotatedSurfaceTest : public ::testing::Test, public SurfaceFixture {
 protected:
  // Opaque rows of one device column.
  int columnHeight(int x) const {
    int rows = 0;
    for (int y = 0; y < height(); ++y) rows += alpha(x, y) > 127;
    return rows;
  }
};

// The projected y of a point of the view's plane, through the view's own matrix.
float projectY(const float m[16], float x, float y) {
  return (x * m[1] + y * m[5] + m[13]) / (x * m[3] + y * m[7] + m[15]);
}
float projectX(const float m[16], float x, float y) {
  return (x * m[0] + y * m[4] + m[12]) / (x * m[3] + y * m[7] + m[15]);
}

TEST_F(RotatedSurfaceTest, AQuarterTurnAboutYShowsTheEdgesTheMatrixGives) {
  auto root = std::make_shared<UIView>(UIPoint{0, 0}, UISize{400, 200});
  auto card = std::make_shared<UIView>(UIPoint{100, 50}, UISize{200, 100});
  card->setBackgroundColor({1, 1, 1, 1});
  card->setCacheMode(0x30000);
  card->setAnchorPoint({0.5f, 0.5f, 0.0f});
  card->setRotation({0.0f, static_cast<float>(M_PI / 4), 0.0f});
  root->addSubview(card);
  root->updateLayout(true);

  start(400, 200, 1.0f);
  root->updateSurfaceCaches(context_);
  context_->beginDisplay(UIRect::none());
  const UIPoint zero{};
  root->display(context_, &zero);
  context_->endDraw();
  const std::string png = std::string(VIRESKA_BINARY_DIR) + "/rotated_surface.png";
  EXPECT_EQ(cairo_surface_write_to_png(render_.getSurface(), png.c_str()), CAIRO_STATUS_SUCCESS);

  float m[16];
  UIView::perspectiveMatrix(m, card->getRotation(), card->getAnchorPoint(), *card->getSize());
  const float leftX = 100 + projectX(m, 0, 0);
  const float rightX = 100 + projectX(m, 200, 0);
  const float leftHeight = projectY(m, 0, 100) - projectY(m, 0, 0);
  const float rightHeight = projectY(m, 200, 100) - projectY(m, 200, 0);
  ASSERT_GT(leftHeight, rightHeight + 10.0f);  // the near edge is the taller one
  // Two pixels inside each edge, where the height has changed by a fraction of a pixel.
  EXPECT_NEAR(columnHeight(static_cast<int>(std::ceil(leftX)) + 2), leftHeight, 2.0f);
  EXPECT_NEAR(columnHeight(static_cast<int>(std::floor(rightX)) - 2), rightHeight, 2.0f);
  // Nothing outside the projected quad.
  EXPECT_EQ(columnHeight(static_cast<int>(std::floor(leftX)) - 2), 0);
  EXPECT_EQ(columnHeight(static_cast<int>(std::ceil(rightX)) + 2), 0);
  card->releaseCachedResources(true);
}

}  // namespace
