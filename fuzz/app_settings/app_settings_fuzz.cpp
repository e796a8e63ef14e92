// Reads both application settings records from arbitrary tagged archives: nothing read may end
// the process, and the remembered answers always come out as parallel arrays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/settings/app_settings.h"
#include "app/settings/app_settings_key_values.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_unarchiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    io::BufferRWStream stream(static_cast<const void*>(data), size);
    io::TaggedUnarchiver reader(&stream);
    app::AppSettings settings;
    settings.read(reader);
    if (settings.dateLocale[app::AppSettings::DATE_LOCALE_CAPACITY - 1] != '\0') std::abort();
  }
  {
    io::BufferRWStream stream(static_cast<const void*>(data), size);
    io::TaggedUnarchiver reader(&stream);
    app::AppSettingsKeyValues values;
    const bool read = values.read(reader);
    if (!read && !values.isEmpty()) std::abort();
    app::AppSettingsKey key{};
    uint32_t value = 0;
    values.get(key, &value);
    values.set(key, 1);
    values.remove(key);
  }
  return 0;
}
