/*
 * Pins down which URIs parseURI() accepts and how it splits them, then the character checks and
 * percent coding that stand beside it. Most tests are tables of input and expected result, with
 * cases on both sides of a limit. Parsing leaves escapes as written; decoding is a separate call
 * with its own buffer.
 */
#include "foundation/net/uri.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ParseURI, SplitsEveryPart) {
  net::URIComponents uri{};
  // The "%20" has to come back undecoded in the value, while the fragment may hold a plain space.
  ASSERT_TRUE(net::parseURI("tavik://user:pw@host:80//a/b?k=v&x=%20#frag ment", &uri));
  EXPECT_STREQ(uri.scheme, "tavik");
  EXPECT_STREQ(uri.authority, "user:pw@host:80");
  ASSERT_EQ(uri.numPathSegments, 2u);  // two slashes in a row count as one
  EXPECT_STREQ(uri.pathSegments[0], "a");
  EXPECT_STREQ(uri.pathSegments[1], "b");
  ASSERT_EQ(uri.numQueryParams, 2u);
  EXPECT_STREQ(uri.queryParams[1].key, "x");
  EXPECT_STREQ(uri.queryParams[1].value, "%20");
  EXPECT_STREQ(uri.fragment, "frag ment");

  net::URIComponents direct{};
  ASSERT_TRUE(net::parseURI("s://host#f", &direct));
  EXPECT_STREQ(direct.authority, "host");
  EXPECT_STREQ(direct.fragment, "f");
}

TEST(ParseURI, Refusals) {
  const std::string eleven = "s://h/1/2/3/4/5/6/7/8/9/10/11";
  const std::string longSegment = "s://h/" + std::string(31, 'a');
  // Named strings, because the array below keeps only pointers into them.
  const char* refused[] = {
      "s:/host",         "s//host",        "s://h?k",      "s://h?k=",         "s://h?=v",
      "s://h?k=v/x",     "s://h/a!b",      "s://h?k=a=b",  "://h",             eleven.c_str(),
      longSegment.c_str(), "s://h?1=1&2=2&3=3&4=4&5=5&6=6&7=7&8=8&9=9&10=10&11=11",
  };
  for (const char* text : refused) {
    net::URIComponents uri{};
    EXPECT_FALSE(net::parseURI(text, &uri)) << text;
  }
  net::URIComponents uri{};
  // Ten segments pass, so the eleven above are refused for their number and not their form.
  EXPECT_TRUE(net::parseURI("s://h/1/2/3/4/5/6/7/8/9/10", &uri));
}

// Each field at its limit and one past it, and the faults of the delimiter and character rules.
TEST(ParseURI, Limits) {
  // Scheme, path segment, key and value hold up to 30 characters, authority and fragment up to
  // 255. The strings of 31 and 256 are the first lengths refused.
  const std::string a30(30, 'a');
  const std::string a31(31, 'a');
  const std::string a255(255, 'a');
  const std::string a256(256, 'a');
  struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {a30 + "://h", true},
      {a31 + "://h", false},
      {"s://" + a255, true},
      {"s://" + a256, false},
      {"s://h#" + a255, true},
      {"s://h#" + a256, false},
      {"s://h/" + a30, true},
      {"s://h?" + a30 + "=" + a30, true},
      {"s://h?" + a31 + "=v", false},
      {"s://h?k=" + a31, false},
      {"s://h?1=1&2=2&3=3&4=4&5=5&6=6&7=7&8=8&9=9&10=10", true},
      // The fragment is everything after "#", slashes included.
      {"s://h/a#f/g?x", true},
      {"s://h?k=v#f/g", true},
      // "%" comes with two hexadecimal digits.
      {"s://h/%zz", false},
      {"s://h/a%2", false},
      {"s://h/a%", false},
      {"s://h/%2F", true},
      {"s://h%4?k=v", false},
      {"s://h?k=%4", false},
      {"s://h?k%=v", false},
      {"s://h?k=%aB", true},
      // A scheme starts with a letter.
      {"1s://h", false},
      {"-s://h", false},
      {"s1://h", true},
  };
  for (const auto& c : cases) {
    net::URIComponents uri{};
    EXPECT_EQ(net::parseURI(c.text.c_str(), &uri), c.accepted) << c.text.substr(0, 40);
  }
  // Acceptance alone would not show where the text went: the slash and question mark after "#"
  // must not add a segment or a query.
  net::URIComponents uri{};
  ASSERT_TRUE(net::parseURI("s://h/a#f/g?x", &uri));
  ASSERT_EQ(uri.numPathSegments, 1u);
  EXPECT_STREQ(uri.pathSegments[0], "a");
  EXPECT_STREQ(uri.fragment, "f/g?x");
}

TEST(URIText, CharacterChecks) {
  EXPECT_TRUE(net::isValidURIText("a-b._~:/?#[]@$&'()*+,;=%"));
  EXPECT_FALSE(net::isValidURIText("a!b"));
  EXPECT_FALSE(net::isValidURIText("a b"));
  EXPECT_FALSE(net::isValidURIText(""));
  EXPECT_TRUE(net::isValidURIText(std::string(255, 'a').c_str()));
  EXPECT_FALSE(net::isValidURIText(std::string(256, 'a').c_str()));
  // The second argument is the length and the third the longest allowed, so a length of 0 and 3
  // against a limit of 2 both fail.
  EXPECT_FALSE(net::isUnreservedURIText("abc", 0, 30));
  EXPECT_FALSE(net::isUnreservedURIText("abc", 3, 2));
  EXPECT_FALSE(net::isUnreservedURIText("a/c", 3, 30));
  // A "%" passes here without two hexadecimal digits after it, unlike in parseURI().
  EXPECT_TRUE(net::isUnreservedURIText("a%c", 3, 30));
}

TEST(PercentCoding, DecodeAndEncode) {
  struct {
    const char* source;
    uint32_t size;
    const char* expected;
  } cases[] = {
      {"", 8, ""},          {"a%41%4a%4B", 16, "aAJK"}, {"%4", 8, "%4"},
      {"%zz%", 8, "%zz%"},  {"abcdef", 4, "abc"},       {"%41bc", 2, "A"},
  };
  for (const auto& c : cases) {
    char out[32];
    // The size includes the terminating zero and the result does not: "abcdef" into 4 bytes gives
    // "abc" and 3. Incomplete or invalid escapes are copied unchanged.
    EXPECT_EQ(net::percentDecode(c.source, out, c.size), std::strlen(c.expected)) << c.source;
    EXPECT_STREQ(out, c.expected) << c.source;
  }
  const std::string password(43, 'p');
  char out[44];
  // An exact fit: 43 characters and the terminator fill all 44 bytes.
  EXPECT_EQ(net::percentDecode(password.c_str(), out, sizeof(out)), 43u);
  EXPECT_EQ(std::string(out), password);

  char encoded[16];
  EXPECT_TRUE(net::percentEncode("a b@", encoded, sizeof(encoded)));
  EXPECT_STREQ(encoded, "a%20b%40");
  // Each "@" becomes three characters. In 8 bytes two escapes and the terminator take 7, and a
  // third would need 10, so the call fails but leaves whole escapes and a terminated string. For
  // "@@" 7 bytes are just enough and 6 are not.
  EXPECT_FALSE(net::percentEncode("@@@@@", encoded, 8));
  EXPECT_STREQ(encoded, "%40%40");
  EXPECT_FALSE(net::percentEncode("@@", encoded, 6));
  EXPECT_STREQ(encoded, "%40");
  EXPECT_TRUE(net::percentEncode("@@", encoded, 7));
  EXPECT_STREQ(encoded, "%40%40");
}

}  // namespace
