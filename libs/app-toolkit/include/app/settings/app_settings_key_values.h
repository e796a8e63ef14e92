#pragma once

#include <cstdint>

#include "foundation/utils/inline_vector.h"

namespace io {
class Archiver;
class TaggedUnarchiver;
}  // namespace io

namespace app {

// A 16-byte identifier of a remembered answer.
struct AppSettingsKey {
  uint8_t bytes[16];
  bool operator==(const AppSettingsKey&) const = default;
};

// Remembered answers of dialogs that the user asked not to show again: a u32 value per 16-byte
// key, in two parallel arrays of the same length. Main thread only; a value owned by the user
// settings.
class AppSettingsKeyValues {
 public:
  AppSettingsKeyValues();

  // False when the key is unknown; value is then untouched.
  bool get(const AppSettingsKey& key, uint32_t* value) const;
  // Replaces the value of a known key, or appends the pair.
  void set(const AppSettingsKey& key, uint32_t value);
  // A missing key changes nothing.
  void remove(const AppSettingsKey& key);
  void clear();
  bool isEmpty() const { return keys_.empty(); }
  uint32_t size() const { return static_cast<uint32_t>(keys_.size()); }

  // Both arrays or none: a missing, damaged or mismatched pair of arrays leaves both empty and
  // returns false.
  bool read(io::TaggedUnarchiver& reader);
  bool write(io::Archiver& writer) const;

 private:
  static constexpr size_t INLINE_COUNT = 10;
  static constexpr size_t FIRST_GROWTH = 16;

  int find(const AppSettingsKey& key) const;
  // The arrays leave their inline storage for FIRST_GROWTH entries, then double.
  bool reserveFor(size_t count);

  utils::InlineVector<AppSettingsKey, INLINE_COUNT> keys_;
  utils::InlineVector<uint32_t, INLINE_COUNT> values_;
};

}  // namespace app
