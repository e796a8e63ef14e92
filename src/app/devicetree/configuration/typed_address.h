#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A device address as the user types it: [scheme "://"] [user [":" password] "@"] host [":" port]
// [path]. The user information ends at the last "@"; a host in brackets is an IPv6 literal, kept
// with its brackets (one typed without them gets them), so that a port can follow it. Any thread.
struct TypedAddress {
  std::u16string scheme;     // as typed, without "://"
  std::u16string user;
  std::u16string password;
  std::u16string host;
  uint16_t port = 0;         // 0 when none was given; a port that is none leaves the host empty
  bool hasUserInfo = false;  // an "@" stands in the authority
  // Where the user information with its "@" stands in the text (start == end: none).
  size_t userInfoStart = 0;
  size_t userInfoEnd = 0;
  // Where the password stands in the text (start == end: none).
  size_t passwordStart = 0;
  size_t passwordEnd = 0;

  bool isHttps() const;
};

TypedAddress parseTypedAddress(const std::u16string& text);
// The text without its user information: what may be shown or kept as the device's name.
std::u16string withoutUserInfo(const std::u16string& text);
