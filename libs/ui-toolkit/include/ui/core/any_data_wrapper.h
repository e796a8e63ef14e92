#pragma once

#include "ui/core/any_data.h"

// A payload of a plain value type, read back with a dynamic cast to AnyDataWrapper<T>.
template <typename T>
class AnyDataWrapper : public AnyData {
 public:
  explicit AnyDataWrapper(const T& value) : value(value) {}

  T value;
};
