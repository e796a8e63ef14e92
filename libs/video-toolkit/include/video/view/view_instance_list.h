#pragma once

#include "foundation/utils/inline_vector.h"

namespace video {

class DefaultViewInstanceFactory;
class ViewInstance;
class ViewInstanceData;
struct ViewInstanceDescription;

// The view instances of one video view control in creation order, which is also the order of
// hit tests and drawing. Owns its instances and destroys them through its factory. Main thread
// only.
class ViewInstanceList {
 public:
  // Without a factory the shared default factory is taken.
  explicit ViewInstanceList(DefaultViewInstanceFactory* factory = nullptr);
  ~ViewInstanceList();
  ViewInstanceList(const ViewInstanceList&) = delete;
  ViewInstanceList& operator=(const ViewInstanceList&) = delete;

  // Null when the factory made none.
  ViewInstance* createInstance(const ViewInstanceDescription& description,
                               ViewInstanceData* stateData);
  void destroyAll();

  ViewInstance* const* begin() const { return instances_.begin(); }
  ViewInstance* const* end() const { return instances_.end(); }
  size_t size() const { return instances_.size(); }
  ViewInstance* operator[](size_t index) const { return instances_[index]; }
  DefaultViewInstanceFactory* factory() const { return factory_; }

 private:
  utils::InlineVector<ViewInstance*, 16> instances_;
  DefaultViewInstanceFactory* factory_;
};

}  // namespace video
