#pragma once

#include <cstdint>

namespace sys {

// The user-interface languages: 0 "de-DE", 1 "en-US". Chosen once at start-up on the main thread
// (selectLanguage), changed only by the settings screens; read from any thread afterwards.
constexpr uint32_t LANGUAGE_COUNT = 2;
constexpr uint32_t LANGUAGE_GERMAN = 0;
constexpr uint32_t LANGUAGE_ENGLISH = 1;

// Hands out the two tags (when out is not null) and returns 2.
uint32_t languageTags(const char* const** out);
// The tag of a language; languages out of range count as English.
const char* languageTag(uint32_t language);
uint32_t currentLanguage();
const char* currentLanguageTag();
void setCurrentLanguage(uint32_t language);

// The candidate that best matches the tag: an exact match or one up to a subtag first, then the
// last candidate that is a whole prefix of the tag, then the first with the same language; -1
// when none shares the language. So de-AT picks "de-DE", en-GB "en-US", fr-FR nothing.
int matchLanguageTag(const char* tag, const char* const* candidates, uint32_t count);

// Chooses the UI language and the date locale from the tag, or from the user's locale when tag is
// null (English when nothing matches); force24Hour makes times use the 24-hour clock. Also sets
// the C library's locale from the user's environment, with "C" for numbers.
void selectLanguage(const char* tag, bool force24Hour);

}  // namespace sys
