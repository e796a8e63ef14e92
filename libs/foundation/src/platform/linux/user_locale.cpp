/*
 * Finds the user's locale in the environment, turns its POSIX name into a language tag, and goes
 * the other way to open or set a C library locale from a tag. Tags use a dash and carry no
 * encoding, while installed locales use an underscore and often an encoding suffix, so several
 * spellings are tried.
 */
#include "platform/linux/user_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace sys {

namespace {

// An empty variable counts as unset. The first one with a value decides, even if it cannot become
// a tag: LC_ALL=C hides LANG=de_DE.UTF-8, and userLocaleTag then returns false.
const char* localeNameFor(LocaleCategory category) {
  // The order the C library itself uses to find a category's locale.
  const char* names[] = {"LC_ALL", category == LCAT_Time ? "LC_TIME" : "LC_MESSAGES", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

locale_t openTimeLocale(const char* tag) {
  if (!tag) return newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  std::string base(tag);
  const size_t dash = base.find('-');
  if (dash != std::string::npos) base[dash] = '_';
  // For "de-AT" this tries de_AT.UTF-8, de_AT.utf8 and de_AT in turn. The caller must free the
  // locale it gets.
  for (const char* suffix : {".UTF-8", ".utf8", ""}) {
    const locale_t locale = newlocale(LC_TIME_MASK, (base + suffix).c_str(), static_cast<locale_t>(0));
    if (locale) return locale;
  }
  return static_cast<locale_t>(0);
}

}  // namespace

bool localeNameToTag(const char* name, char* tag, size_t capacity) {
  if (!name || !*name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
      std::strncmp(name, "C.", 2) == 0) {
    return false;
  }
  std::string out;
  for (const char* p = name; *p && *p != '.' && *p != '@'; ++p) {
    const char c = *p;
    if (c == '_' || c == '-') {
      out += '-';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // Letters before the first separator become lower case, those after it upper case, by
      // clearing or setting ASCII bit 0x20: "DE_at" gives "de-AT".
      const bool region = out.find('-') != std::string::npos;
      out += region ? static_cast<char>(c & ~0x20) : static_cast<char>(c | 0x20);
    } else if (c >= '0' && c <= '9') {
      out += c;
    } else {
      return false;
    }
  }
  // The terminator needs room too, so "de-AT" takes a capacity of 6. On failure tag is not
  // written.
  if (out.size() < 2 || out[0] == '-' || out.size() + 1 > capacity) return false;
  std::memcpy(tag, out.c_str(), out.size() + 1);
  return true;
}

bool userLocaleTag(LocaleCategory category, char* tag, size_t capacity) {
  return localeNameToTag(localeNameFor(category), tag, capacity);
}

int localeUses24Hour(const char* tag) {
  const locale_t locale = openTimeLocale(tag);
  if (!locale) return -1;
  const char* format = nl_langinfo_l(T_FMT, locale);
  int result = -1;
  if (format) {
    // The 12-hour signs are tested first, so "%I:%M:%S %p" gives 0. The format string belongs to
    // the locale and must be read before freelocale.
    if (std::strstr(format, "%I") || std::strstr(format, "%l") || std::strstr(format, "%r") ||
        std::strstr(format, "%p")) {
      result = 0;
    } else if (std::strstr(format, "%H") || std::strstr(format, "%k") || std::strstr(format, "%R") ||
               std::strstr(format, "%T")) {
      result = 1;
    }
  }
  freelocale(locale);
  return result;
}

// Changes the whole process's time category, which strftime uses for month and day names. If no
// spelling is installed, the current setting stays.
void setTimeLocale(const char* tag) {
  std::string base(tag);
  const size_t dash = base.find('-');
  if (dash != std::string::npos) base[dash] = '_';
  for (const char* suffix : {".UTF-8", ".utf8", ""}) {
    if (setlocale(LC_TIME, (base + suffix).c_str())) return;
  }
}

}  // namespace sys
