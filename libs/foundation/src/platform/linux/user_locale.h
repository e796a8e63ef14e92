#pragma once

#include <cstddef>

namespace sys {

// The user's locale as the C library finds it (LC_ALL, then the category's variable, then LANG).

enum LocaleCategory { LCAT_Messages, LCAT_Time };

// "de_AT.UTF-8@euro" → "de-AT"; false for "C", "POSIX", empty or malformed names.
bool localeNameToTag(const char* name, char* tag, size_t capacity);
// The user's locale for the category as a tag such as "de-AT"; false when none is set.
bool userLocaleTag(LocaleCategory category, char* tag, size_t capacity);
// 1 when the locale's time format uses 24 hours, 0 when 12, -1 when it cannot tell (not
// installed, or no hour in its format). A null tag asks for the user's own locale.
int localeUses24Hour(const char* tag);
// Sets the C library's time category to the tag's locale when it is installed.
void setTimeLocale(const char* tag);

}  // namespace sys
