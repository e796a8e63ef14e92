#pragma once

// The base of payloads handed between view controllers and carried by drag and drop; always
// held by shared pointers, and read back by a dynamic cast to the type the receiver expects.
class AnyData {
 public:
  virtual ~AnyData() = default;
};
