/*
 * Fits a picture centred into the view's rectangle at its own aspect ratio, keeps the fitted
 * rectangle and draws through the given style.
 */
#include "video/view/default_view_instance.h"

#include "video/view/video_draw_record.h"
#include "video/view/video_view_draw_style.h"

namespace video {

int32_t DefaultViewInstance::draw(VideoViewDrawStyle* style, const VideoDrawRecord& record) {
  const UIRect& r = rect_;
  const float w = r.right - r.left;
  const float h = r.bottom - r.top;
  const UISize picture = record.pictureSize;
  // Written as negated comparisons so that NaN sizes are caught too.
  if (!(picture.width > 0) || !(picture.height > 0) || !(w > 0) || !(h > 0)) {
    // A frame without a size is drawn over the whole rectangle.
    fittedRect_ = r;
  } else {
    const float a = picture.height / picture.width;
    // The view is at least as wide as the picture needs: full height, space at the sides. A square
    // picture in 400 by 200 becomes 200 wide and starts 100 from the left.
    if (h / w <= a) {
      const float left = r.left + (w - h / a) * 0.5f;
      fittedRect_ = {left, r.top, left + h / a, r.bottom};
    } else {
      const float top = r.top + (h - w * a) * 0.5f;
      fittedRect_ = {r.left, top, r.right, top + w * a};
    }
  }
  if (style) style->drawVideo(record, fittedRect_);
  return 0;
}

}  // namespace video
