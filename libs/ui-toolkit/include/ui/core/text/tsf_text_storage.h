#pragma once

class IUITextFieldStorage;
class UITextField;

namespace utils {
class IHeap;
}  // namespace utils

// Makes and destroys the storage of a text field. Both are defined by the platform's text input,
// whose storage class implements IUITextFieldStorage.
class TSFTextStorage {
 public:
  TSFTextStorage() = delete;

  static IUITextFieldStorage* create(utils::IHeap* heap, UITextField* field);
  // Ignores null.
  static void destroy(IUITextFieldStorage* storage);
};
