#pragma once

#include "foundation/utils/heap.h"

namespace video {

class ViewInstance;
class ViewInstanceData;
struct ViewInstanceDescription;

// Makes the instances of a list: a region-of-interest instance for kind 2, else the plain
// fitted picture. Instances come from the factory's heap and go back to it. Main thread only.
class DefaultViewInstanceFactory {
 public:
  explicit DefaultViewInstanceFactory(utils::IHeap* heap = utils::defaultHeap()) : heap_(heap) {}
  virtual ~DefaultViewInstanceFactory() = default;
  DefaultViewInstanceFactory(const DefaultViewInstanceFactory&) = delete;
  DefaultViewInstanceFactory& operator=(const DefaultViewInstanceFactory&) = delete;

  // Applies stateData when given; null when the heap has no room.
  virtual ViewInstance* create(const ViewInstanceDescription& description,
                               ViewInstanceData* stateData);
  // Ignores null.
  virtual void destroy(ViewInstance* instance);

  // The process-wide factory that lists made without one use, made on first use.
  static DefaultViewInstanceFactory* shared();

 protected:
  utils::IHeap* heap_;
};

}  // namespace video
