#pragma once

#include <cstdint>

namespace utils {

// Language rules for lower-casing that differ from the default.
enum CasingLocale : int {
  CL_Default = 0,
  CL_Lithuanian = 1,
  CL_Turkish = 2,  // Turkish and Azeri: "I" -> U+0131, U+0130 -> "i"
};

// Lower-cases UTF-8 with the full mappings of the Unicode character database. Malformed input
// becomes U+FFFD (TE_InvalidInput); a full output cuts with TE_NoSpace; a casing locale of 3 or
// more gives TE_UnknownLocale and nothing. Not terminated. Returns the bytes written.
uint64_t utf8ToLowerWithLocale(const char* input, uint64_t inputBytes, char* output,
                               uint64_t outputBytes, int casingLocale, int* error);

// Terminating forms with the process casing locale; return the bytes written (terminator not
// counted).
uint64_t utf8ToLower(const char* text, char* destination, uint64_t capacityBytes);
uint64_t wideToUtf8Lower(const char16_t* text, char* destination, uint64_t capacityBytes);

// "lt_lt" -> Lithuanian, "tr_tr" or "az_az" -> Turkish, others default. Without a name, the
// C runtime's current locale (LC_CTYPE) decides.
CasingLocale casingLocaleFromName(const char* localeName);
// The casing locale of the character set the C runtime uses (LC_CTYPE; a given name instead):
// Turkish and Azeri give CL_Turkish, the Baltic languages (Lithuanian, Latvian, Estonian)
// CL_Lithuanian, others CL_Default.
CasingLocale casingLocaleFromCodePage(const char* ctypeName = nullptr);
// Sets the process casing locale; called once during start-up, before other threads read it.
void setCasingLocale(const char* localeName);
CasingLocale casingLocale();

// True when name begins with pattern, ignoring ASCII case, with '-' and '_' matching each other.
bool localeNameEquals(const char* name, const char* pattern);

}  // namespace utils
