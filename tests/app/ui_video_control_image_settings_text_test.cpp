// The image settings' quality list measured with the program's own fonts: the kit's fake text
// gives every text a fixed width and cannot tell whether an option fits.
#include "build_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "app/platform/render_system.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/rendering/ui_text_context_impl.h"
#include "app/video/ui_video_control_image_settings.h"
#include "foundation/utils/heap.h"
#include "kit/fake_window.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/runloop/ui_run_loop.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/button.h"
#include "ui/dropdown_list.h"
#include "ui/label.h"
#include "video/session/stream_mode.h"

namespace {

// Sets up the real text, graphics and draw contexts with the fonts of the build's data folder;
// only the window is a fake. The text and draw contexts are raw pointers with destroy functions of
// their own, so TearDown has to release them by hand.
class ImageSettingsTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    text_ = UITextContextImpl::createWithDataFolder(utils::defaultHeap(), VIRESKA_BINARY_DIR "/data", nullptr);
    // A failure here skips the test body but not TearDown, which therefore checks both raw
    // pointers for null.
    ASSERT_NE(text_, nullptr);
    render_.resize(400, 300, 96.0f, 96.0f);
    graphics_ = UIGraphicsContextImpl::create(&render_, text_);
    draw_ = UIDrawContextImpl::create(utils::defaultHeap(), text_);
    draw_->attachTarget(render_, graphics_.get());
    window_ = std::make_unique<uitest::FakeWindow>(draw_, graphics_.get());
    manager_ = std::make_unique<UIViewManager>(root_);
    manager_->initialize(graphics_.get(), &runLoop_, window_.get());
  }
  void TearDown() override {
    // The order is the reverse of the setup: the settings' views first, then running animations,
    // then the manager and the root. The text context goes last because the graphics and draw
    // contexts were created with it.
    settings_.reset();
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
  std::shared_ptr<UIView> root_ = std::make_shared<UIView>(UIPoint{0, 0}, UISize{400, 300});
  std::unique_ptr<UIViewManager> manager_;
  std::unique_ptr<app::UIVideoControlImageSettings> settings_;
};

TEST_F(ImageSettingsTextTest, EveryQualityOptionShowsWholeBesideTheTitle) {
  settings_ = std::make_unique<app::UIVideoControlImageSettings>();
  root_->addSubview(settings_->contentView());
  // All four modes are offered, so the loop tries each option the list can show.
  const uint16_t masks[2] = {0x8000 | 1 | 2 | 4, 4};
  settings_->setAvailableModes(masks);
  UIDropDownList* list = settings_->qualityList().get();
  const float listWidth = list->getSize()->width;
  UIRect title;
  list->getTitleLabel()->measureTextBounds(title, false, 0.0f);
  for (uint32_t i = 0; i < list->getItemCount(); ++i) {
    const std::shared_ptr<UIView> item = list->getItem(i)->shared_from_this();
    list->setSelectedItem(item, false);
    // The shown label has its new place and size only after a layout, so this must come before
    // they are read.
    root_->updateLayout(false);
    auto* label = dynamic_cast<UILabel*>(list->getShownView().get());
    ASSERT_NE(label, nullptr);
    UIRect text;
    label->measureTextBounds(text, false, 0.0f);
    const float left = label->getPosition()->x;
    const float right = left + label->getSize()->width;
    SCOPED_TRACE(testing::Message() << "option " << i << " text " << text.width() << " in " << label->getSize()->width);
    // The option starts after the title, holds its text and ends before the button.
    EXPECT_GE(left, title.width());
    // The measured text is the width the option needs; a narrower label would cut it off.
    EXPECT_GE(label->getSize()->width, text.width());
    // Half a unit is allowed for rounding: with the button at 150, a right edge of 150.4 passes
    // and 151 fails.
    EXPECT_LE(right, list->getButton()->getPosition()->x + 0.5f);
    EXPECT_LE(list->getButton()->getPosition()->x + list->getButton()->getSize()->width, listWidth + 0.5f);
  }
}

}  // namespace
