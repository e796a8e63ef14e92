#pragma once

#include <exception>

namespace xcmplus {

// Thrown by XcmInputStream when a read runs past the end of its bytes. The library catches it at
// every callback boundary, so it never unwinds into a library thread.
class Exception : public std::exception {
 public:
  explicit Exception(const char* what) : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};

}  // namespace xcmplus
