/*
 * Keeps the current interface language as an index into a fixed table of tags, read and written
 * atomically. selectLanguage picks it from a given tag or else the user's locale by way of
 * matchLanguageTag, falling back to English, and then sets up the C locale and date formatting to
 * go with it.
 */
#include "foundation/platform/language.h"

#include <atomic>
#include <clocale>
#include <cstring>

#include "foundation/platform/date_locale.h"
#include "platform/linux/user_locale.h"

namespace sys {

namespace {

constexpr const char* TAGS[LANGUAGE_COUNT] = {"de-DE", "en-US"};

std::atomic<uint32_t> current{LANGUAGE_ENGLISH};

size_t languageLength(const char* tag) {
  const char* dash = std::strchr(tag, '-');
  return dash ? static_cast<size_t>(dash - tag) : std::strlen(tag);
}

bool endsOrDash(char c) { return c == '\0' || c == '-'; }

}  // namespace

uint32_t languageTags(const char* const** out) {
  if (out) *out = TAGS;
  return LANGUAGE_COUNT;
}

const char* languageTag(uint32_t language) {
  return TAGS[language < LANGUAGE_COUNT ? language : LANGUAGE_ENGLISH];
}

uint32_t currentLanguage() { return current.load(); }

const char* currentLanguageTag() { return languageTag(current.load()); }

void setCurrentLanguage(uint32_t language) {
  if (language < LANGUAGE_COUNT) current.store(language);
}

// Returns the index of the best candidate or -1, trying the longest shared run of whole subtags
// first, then a candidate that is a whole prefix, then the first of the same language. For "en-GB"
// against "en-US", k stops at 3, past languageEnd 2, so only sameLanguage is set.
int matchLanguageTag(const char* tag, const char* const* candidates, uint32_t count) {
  const size_t languageEnd = languageLength(tag);
  int outright = -1;
  size_t outrightLength = 0;
  int wholePrefix = -1;
  int sameLanguage = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const char* candidate = candidates[i];
    size_t k = 0;
    while (tag[k] && tag[k] == candidate[k]) ++k;
    if (k > languageEnd && endsOrDash(tag[k]) && endsOrDash(candidate[k]) && k > outrightLength) {
      outright = static_cast<int>(i);
      outrightLength = k;
    }
    if (candidate[k] == '\0' && endsOrDash(tag[k])) wholePrefix = static_cast<int>(i);
    if (sameLanguage < 0 && ((k >= languageEnd && candidate[k] == '-') || k > languageEnd)) {
      sameLanguage = static_cast<int>(i);
    }
  }
  if (outright >= 0) return outright;
  if (wholePrefix >= 0) return wholePrefix;
  return sameLanguage;
}

void selectLanguage(const char* tag, bool force24Hour) {
  char userTag[64];
  const char* name = tag;
  if (!name && userLocaleTag(LCAT_Messages, userTag, sizeof(userTag))) name = userTag;
  if (name) {
    const int match = matchLanguageTag(name, TAGS, LANGUAGE_COUNT);
    current.store(match >= 0 ? static_cast<uint32_t>(match) : LANGUAGE_ENGLISH);
  }
  std::setlocale(LC_ALL, "");
  const bool use24 = force24Hour || localeUses24Hour(nullptr) == 1;
  const char* uiTag = currentLanguageTag();
  // Dates follow the user's region when the language agrees: "en-GB" keeps its own dates under
  // "en-US" texts, while "fr-FR" gets those of the fallback.
  if (name && std::strncmp(name, uiTag, languageLength(name)) == 0 &&
      uiTag[languageLength(name)] == '-') {
    resetDateLocale(name, use24);
  } else {
    resetDateLocale(uiTag, use24);
  }
  // Undone for numbers alone, so that printf and strtod keep the decimal point.
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace sys
