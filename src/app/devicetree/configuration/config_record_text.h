#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How the configuration pages move text between their fields and the fixed fields of a device
// record. Any thread.
namespace configrecord {

// UTF-8 into at most capacity - 1 bytes, cut before a character that does not fit; terminated.
void putUtf8(char* destination, size_t capacity, const std::u16string& text);
// The same for text that is UTF-8 already.
void copyUtf8(char* destination, size_t capacity, const char* text);
// 8-bit text of at most capacity - 1 characters; every character from 128 up becomes "?".
void putNarrow(char* destination, size_t capacity, const std::u16string& text);
// UTF-8 of at most maxBytes bytes (stopping at a terminator) as UTF-16.
std::u16string fromUtf8(const char* text, size_t maxBytes);
// 8-bit text of at most maxBytes bytes, character by character.
std::u16string widen(const char* text, size_t maxBytes);
// "a.b.c.d" of an address whose first octet is in the high byte.
std::u16string ipv4Text(uint32_t address);

}  // namespace configrecord
