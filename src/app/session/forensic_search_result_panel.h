#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/video/camera_key.h"
#include "foundation/utils/callback.h"
#include "ui/core/view/ui_view.h"
#include "ui/net/http_image_cache.h"

class UILabel;
class UIScrollView;
class UITextLayout;

namespace app {

class ForensicSearchResultHistogram;
class IPlaybackDataProvider;

// The red line at the shown playback time over the search span.
class UIHairline : public UIView {
 public:
  static constexpr UIColor HAIRLINE_RED{1.0f, 0.259f, 0.259f, 1.0f};

  UIHairline(const UIPoint& origin, const UISize& size, IPlaybackDataProvider* provider)
      : UIView(origin, size), provider(provider) {}
  void onDraw(UIDrawContext* ctx) override;

  uint64_t spanStart = 0;
  uint64_t spanEnd = 0;
  IPlaybackDataProvider* provider;  // not owned
};

// The hits of a forensic search: one histogram per camera (at most two) under a time axis of the
// span, with the red hairline at the playback time, or a hint when there is nothing to show.
// Snapshots of the cameras come through its image cache by address record and path. Main thread
// only; made with std::make_shared by the forensic controller.
class ForensicSearchResultPanel : public UIView {
 public:
  static constexpr uint32_t MAX_HISTOGRAMS = 2;
  static constexpr uint32_t MAX_TICKS = 8;
  static constexpr uint32_t AXIS_TEXT = 64;
  static constexpr float AXIS_LEFT = 217.0f;
  static constexpr float AXIS_MARGINS = 282.0f;

  struct AxisLabel {
    char16_t upper[AXIS_TEXT] = {};
    char16_t lower[AXIS_TEXT] = {};
    std::shared_ptr<UITextLayout> upperLayout;
    UISize upperSize;
    std::shared_ptr<UITextLayout> lowerLayout;
    UISize lowerSize;
  };
  struct AxisLevel {
    const char16_t* upper;  // null for none
    const char16_t* lower;
    uint64_t minimumSpan;
  };

  ForensicSearchResultPanel(const UIPoint& origin, const UISize& size, IPlaybackDataProvider* provider);
  ~ForensicSearchResultPanel() override;

  void onDraw(UIDrawContext* ctx) override;
  void layoutSubviews(const UILayoutChange& change) override;

  // Null when two exist.
  std::shared_ptr<ForensicSearchResultHistogram> addHistogram();
  bool hasHistogram(const CameraKey& camera) const;
  // Counts a hit of the camera; a new histogram asks for the camera's snapshot.
  void addResult(uint64_t start, uint64_t end, const CameraKey& camera, const CameraKey& shown);
  void highlightCamera(const CameraKey& camera);
  // A camera that leaves the site keeps its histogram's bars and title; the histogram no longer
  // names the camera, so neither a tap nor a late snapshot reaches it.
  void forgetDevice(const video::Device* device);
  // Back to the hint, without histograms or span.
  void clear();
  // A new span: every histogram reset to it, the axis and hairline shown.
  void startSpan(uint64_t start, uint64_t end);
  void searchFinished(uint32_t count);
  void layoutAxis();
  // The ticks of the axis as laid out; 0 without a span.
  uint32_t tickCount() const { return tickCount_; }
  // The row of the axis patterns in use.
  uint32_t axisRow() const { return axisRow_; }
  const AxisLabel& axisLabel(uint32_t i) const { return axisLabels[i]; }

  utils::Callback<void(uint64_t start, uint64_t end)> onBinsSelected;
  utils::Callback<void(const CameraKey& camera)> onHistogramTapped;

  uint64_t spanStart = 0;
  uint64_t spanEnd = 0;
  std::shared_ptr<UIView> header;
  std::shared_ptr<UIScrollView> scrollView;
  std::shared_ptr<UILabel> hintLabel;
  std::shared_ptr<UIHairline> hairline;
  std::vector<std::shared_ptr<ForensicSearchResultHistogram>> histograms;  // room for MAX_HISTOGRAMS
  AxisLabel axisLabels[MAX_TICKS];
  AxisLevel axisLevels[4];
  HTTPImageCache thumbnails;

 private:
  bool onThumbnail(HTTPImageCache::CachedImage* image);
  void fitHeading();
  float tickSpacing_ = 0;
  uint32_t tickCount_ = 0;
  uint32_t axisRow_ = 0;
  float contentHeight_ = 0;
  UILabel* searchLabel_ = nullptr;   // in header
  UILabel* resultsLabel_ = nullptr;  // in header
  bool headingFitted_ = false;
};

// Whether two keys name the same camera stream.
bool sameCamera(const CameraKey& a, const CameraKey& b);

}  // namespace app
