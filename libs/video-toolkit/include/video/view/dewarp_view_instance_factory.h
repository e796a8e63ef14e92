#pragma once

#include "video/view/default_view_instance_factory.h"

namespace video {

class DewarpVideoViewStateCompositing;

// Makes the sub-views of a dewarp state (kind 4 virtual PTZ, 8 panorama, 16 the original
// picture; nothing for other kinds), each bound to the state's compositing target.
class DewarpViewInstanceFactory final : public DefaultViewInstanceFactory {
 public:
  explicit DewarpViewInstanceFactory(DewarpVideoViewStateCompositing* compositing,
                                     utils::IHeap* heap = utils::defaultHeap())
      : DefaultViewInstanceFactory(heap), compositing_(compositing) {}

  ViewInstance* create(const ViewInstanceDescription& description,
                       ViewInstanceData* stateData) override;

 private:
  DewarpVideoViewStateCompositing* compositing_;
};

}  // namespace video
