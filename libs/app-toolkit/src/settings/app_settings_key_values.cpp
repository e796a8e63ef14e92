/*
 * Keeps setting keys and their 32-bit values in two parallel arrays, where the value for the key
 * at one index sits at the same index in the other array. Lookup is a linear scan, and both set
 * and remove find the index first and then change the two arrays alike. Reading and writing move
 * them through an archive as two tagged blocks, "deke" for the keys and "deva" for the values, so
 * the tags and the shared entry order make up the stored format.
 */
#include "app/settings/app_settings_key_values.h"

#include "foundation/io/archive_types.h"
#include "foundation/io/archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/platform/fatal_assert.h"

namespace app {

namespace {

// Reads an array of fixed-size entries whose payload is exactly count entries; the vector takes
// the count first, so that a count the payload does not back is refused before anything grows.
template <typename T, size_t N>
bool readEntries(io::TaggedUnarchiver& reader, uint32_t key, utils::InlineVector<T, N>& out) {
  uint32_t length = 0;
  uint8_t type = 0;
  uint32_t count = 0;
  if (!reader.findTag(key, &length, &type, &count) || !(type & io::ADT_Counted)) return false;
  // Multiplied in 64 bits so that a huge count cannot wrap to a small size; three 4-byte entries
  // need a length of exactly 12.
  const uint64_t bytes = uint64_t(count) * sizeof(T);
  if (uint64_t(length) != bytes || !out.reserve(count)) return false;
  const T zero{};
  while (out.size() < count) out.push_back(zero);
  uint64_t size = 0;
  uint32_t readCount = 0;
  return reader.readArray(key, out.data(), bytes, &size, &readCount) && size == bytes && readCount == count;
}

}  // namespace

AppSettingsKeyValues::AppSettingsKeyValues() = default;

int AppSettingsKeyValues::find(const AppSettingsKey& key) const {
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return static_cast<int>(i);
  }
  return -1;
}

bool AppSettingsKeyValues::get(const AppSettingsKey& key, uint32_t* value) const {
  const int index = find(key);
  if (index < 0) return false;
  *value = values_[static_cast<size_t>(index)];
  return true;
}

bool AppSettingsKeyValues::reserveFor(size_t count) {
  if (count <= keys_.capacity()) return true;
  // One doubling is enough because set asks for just one entry more than it holds.
  const size_t capacity = keys_.capacity() < FIRST_GROWTH ? FIRST_GROWTH : keys_.capacity() * 2;
  return keys_.reserve(capacity) && values_.reserve(capacity);
}

void AppSettingsKeyValues::set(const AppSettingsKey& key, uint32_t value) {
  const int index = find(key);
  if (index >= 0) {
    values_[static_cast<size_t>(index)] = value;
    return;
  }
  FATAL_ASSERT(reserveFor(keys_.size() + 1));
  keys_.push_back(key);
  values_.push_back(value);
  FATAL_ASSERT(keys_.size() == values_.size());
}

void AppSettingsKeyValues::remove(const AppSettingsKey& key) {
  const int index = find(key);
  if (index < 0) return;
  // Both erasures use the index found before either array changed, which keeps the remaining pairs
  // aligned.
  keys_.erase(static_cast<size_t>(index));
  values_.erase(static_cast<size_t>(index));
}

void AppSettingsKeyValues::clear() {
  keys_.clear();
  values_.clear();
}

bool AppSettingsKeyValues::read(io::TaggedUnarchiver& reader) {
  clear();
  if (readEntries(reader, io::fourCC("deke"), keys_) && readEntries(reader, io::fourCC("deva"), values_) &&
      keys_.size() == values_.size()) {
    return true;
  }
  // The keys may have loaded before the values failed, so both arrays are emptied rather than left
  // unequal.
  clear();
  return false;
}

bool AppSettingsKeyValues::write(io::Archiver& writer) const {
  const uint32_t count = size();
  return writer.writeArray(io::fourCC("deke"), count, keys_.data(), uint64_t(count) * sizeof(AppSettingsKey),
                           io::ADT_Raw) &&
         writer.writeArray(io::fourCC("deva"), count, values_.data(), uint64_t(count) * sizeof(uint32_t),
                           io::ADT_Raw);
}

}  // namespace app
