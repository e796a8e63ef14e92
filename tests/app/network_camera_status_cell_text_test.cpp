// The verification row's status icon measured with the program's own fonts: the kit's fake text
// gives every text a fixed width and cannot tell whether the glyph fits its label, which cuts a
// glyph too wide for it to an ellipsis.
#include "build_paths.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/devicetree/configuration/config_verification_state.h"
#include "app/devicetree/configuration/network_camera_status_cell.h"
#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/rendering/ui_text_context_impl.h"
#include "foundation/utils/heap.h"
#include "kit/fake_window.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"
#include "video/configuration/config_data.h"

namespace {

class StatusCellTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    text_ = UITextContextImpl::createWithDataFolder(utils::defaultHeap(), VIRESKA_BINARY_DIR "/data", nullptr);
    ASSERT_NE(text_, nullptr);
    render_.resize(500, 100, 96.0f, 96.0f);
    graphics_ = UIGraphicsContextImpl::create(&render_, text_);
    draw_ = UIDrawContextImpl::create(utils::defaultHeap(), text_);
    draw_->attachTarget(render_, graphics_.get());
    window_ = std::make_unique<uitest::FakeWindow>(draw_, graphics_.get());
    manager_ = std::make_unique<UIViewManager>(root_);
    manager_->initialize(graphics_.get(), &runLoop_, window_.get());
  }
  void TearDown() override {
    UIAnimation::manager()->cancelAll();
    manager_.reset();
    root_.reset();
    if (draw_) UIDrawContextImpl::destroy(draw_);
    graphics_.reset();
    if (text_) UITextContextImpl::destroy(text_);
  }

  UITextContextImpl* text_ = nullptr;
  RenderSystem render_;
  std::shared_ptr<UIGraphicsContextImpl> graphics_;
  UIDrawContextImpl* draw_ = nullptr;
  std::unique_ptr<uitest::FakeWindow> window_;
  UIRunLoop runLoop_;
  std::shared_ptr<UIView> root_ = std::make_shared<UIView>(UIPoint{0, 0}, UISize{500, 100});
  std::unique_ptr<UIViewManager> manager_;
};

// "Verified" and the failures show their glyph whole, centred on the row's square (the glyph of
// the icon class is wider than the square: cut, it showed as "...").
TEST_F(StatusCellTextTest, TheStateIconShowsWholeCentredOnTheSquare) {
  auto cell = std::make_shared<NetworkCameraStatusCell>();
  root_->addSubview(cell);
  cfg::DeviceConfigRecord record{utils::defaultHeap()};
  for (uint32_t state : {VS_Passed, VS_Unreachable, VS_Failed}) {
    cell->configure(record, 0, state, VD_Firmware);
    root_->updateLayout(false);
    UILabel* icon = cell->statusIcon();
    UIRect glyph;
    icon->measureTextBounds(glyph, false, 0.0f);
    SCOPED_TRACE(testing::Message() << "state " << state << " glyph " << glyph.width() << " x " << glyph.height()
                                    << " in " << icon->getSize()->width << " x " << icon->getSize()->height);
    EXPECT_GT(glyph.width(), 0.0f);
    EXPECT_GE(icon->getSize()->width, glyph.width());
    EXPECT_GE(icon->getSize()->height, glyph.height());
    const float half = NetworkCameraStatusCell::kSquareSize / 2.0f;
    EXPECT_FLOAT_EQ(icon->getPosition()->x + icon->getSize()->width / 2.0f, NetworkCameraStatusCell::kSquareX + half);
    EXPECT_FLOAT_EQ(icon->getPosition()->y + icon->getSize()->height / 2.0f, NetworkCameraStatusCell::kSquareY + half);
  }
}

}  // namespace
