/*
 * Owns its view instances, each created and destroyed through the same factory.
 */
#include "video/view/view_instance_list.h"

#include "video/view/default_view_instance_factory.h"
#include "video/view/view_instance.h"

namespace video {

ViewInstanceList::ViewInstanceList(DefaultViewInstanceFactory* factory)
    : factory_(factory ? factory : DefaultViewInstanceFactory::shared()) {}

ViewInstanceList::~ViewInstanceList() { destroyAll(); }

ViewInstance* ViewInstanceList::createInstance(const ViewInstanceDescription& description,
                                               ViewInstanceData* stateData) {
  ViewInstance* instance = factory_->create(description, stateData);
  // destroyAll reaches only stored instances, so one that could not be stored goes back to the
  // factory at once and the caller gets null.
  if (instance && !instances_.push_back(instance)) {
    factory_->destroy(instance);
    return nullptr;
  }
  return instance;
}

void ViewInstanceList::destroyAll() {
  for (ViewInstance* instance : instances_) factory_->destroy(instance);
  instances_.clear();
}

}  // namespace video
