/*
 * Chooses the class of a view instance by the description's kind, creates it on the factory's heap
 * and frees it there.
 */
#include "video/view/default_view_instance_factory.h"

#include "video/view/default_view_instance.h"
#include "video/view/video_view_roi_state.h"
#include "video/view/view_instance_description.h"

namespace video {

ViewInstance* DefaultViewInstanceFactory::create(const ViewInstanceDescription& description,
                                                 ViewInstanceData* stateData) {
  ViewInstance* instance;
  if (description.kind == ViewInstanceDescription::Kind_RegionOfInterest) {
    instance = utils::heapNew<VideoViewROIState>(heap_, description);
  } else {
    instance = utils::heapNew<DefaultViewInstance>(heap_, description);
  }
  // State data is optional, and a failed allocation is returned as null.
  if (instance && stateData) instance->restoreState(stateData);
  return instance;
}

void DefaultViewInstanceFactory::destroy(ViewInstance* instance) {
  // The instance must come from the same heap.
  utils::heapDelete(heap_, instance);
}

DefaultViewInstanceFactory* DefaultViewInstanceFactory::shared() {
  // Built on the first call; C++ guarantees a single initialisation even with several threads.
  static DefaultViewInstanceFactory factory;
  return &factory;
}

}  // namespace video
