#include "video/view/default_view_instance_factory.h"

#include "video/view/default_view_instance.h"
#include "video/view/view_instance_description.h"

namespace video {

ViewInstance* DefaultViewInstanceFactory::create(const ViewInstanceDescription& description,
                                                 ViewInstanceData* stateData) {
  ViewInstance* instance = utils::heapNew<DefaultViewInstance>(heap_, description);
  if (instance && stateData) instance->restoreState(stateData);
  return instance;
}

void DefaultViewInstanceFactory::destroy(ViewInstance* instance) {
  utils::heapDelete(heap_, instance);
}

DefaultViewInstanceFactory* DefaultViewInstanceFactory::shared() {
  static DefaultViewInstanceFactory factory;
  return &factory;
}

}  // namespace video
