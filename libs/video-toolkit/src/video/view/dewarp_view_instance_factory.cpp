/*
 * Creates the dewarp view that matches the kind in a description, on the factory's heap and
 * sharing its compositing state.
 */
#include "video/view/dewarp_view_instance_factory.h"

#include "video/view/dewarp_view_instance_original.h"
#include "video/view/dewarp_view_instance_panorama.h"
#include "video/view/dewarp_view_instance_ptz.h"
#include "video/view/view_instance_description.h"

namespace video {

ViewInstance* DewarpViewInstanceFactory::create(const ViewInstanceDescription& description,
                                                ViewInstanceData* stateData) {
  DewarpViewInstance* instance = nullptr;
  switch (description.kind) {
    case ViewInstanceDescription::Kind_VirtualPtz:
      instance = utils::heapNew<DewarpViewInstancePTZ>(heap_, description, compositing_);
      break;
    case ViewInstanceDescription::Kind_Panorama:
      instance = utils::heapNew<DewarpViewInstancePanorama>(heap_, description, compositing_);
      break;
    case ViewInstanceDescription::Kind_Original:
      instance = utils::heapNew<DewarpViewInstanceOriginal>(heap_, description, compositing_);
      break;
    // An unknown kind yields null, so callers have to check the result.
    default:
      return nullptr;
  }
  // Restoring goes through the new view's own setPtzPosition, so it can only happen after
  // construction. Without saved data the view keeps its initial position.
  if (instance && stateData) instance->restoreState(stateData);
  return instance;
}

}  // namespace video
