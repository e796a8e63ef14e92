/*
 * Parses small JSON documents held in memory and checks the tree, or the error text, position and
 * line, that comes back, along with child and path lookups and the bare number scanner. Parsed
 * owns the writable buffer and the heap that the nodes come from, so a test reads nodes only while
 * its Parsed lives. The Json fixture selects a scan kernel before the test body and puts the
 * earlier one back afterwards. Larger sets of documents sit in tables, each with one loop that
 * parses and compares the rows.
 */
#include "foundation/json/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/utils/linear_heap.h"
#include "net/json_scan.h"

namespace {

// Parses a copy of the first length bytes of the text, in a buffer of exactly that size so that
// a read past the length is caught; keeps text and nodes alive for the test's checks. With
// wholeText the buffer holds all of the text and only the length bounds the parse, so that the
// bytes past the length would change the result of a read beyond it.
struct Parsed {
  // The default length is the largest 64-bit value, which the minimum with the source size turns
  // into the whole text. The parse runs in the body, after the members below have their initial
  // values; run from the initializer of root, its error results would be overwritten by the
  // initializers that follow.
  explicit Parsed(const std::string& source, uint64_t length = ~uint64_t(0), bool wholeText = false)
      : text(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(
                                                  std::min<uint64_t>(length, source.size()))),
        heap(utils::defaultHeap(), 4096, 4096) {
    // Taken before the buffer may be refilled: with [12345], a length of 3 and wholeText, the
    // parser is told 3 bytes while the buffer holds 7.
    const size_t parsedLength = text.size();
    if (wholeText) text.assign(source.begin(), source.end());
    root = json::parse(text.data(), &errorPosition, &errorText, &errorLine, &heap, parsedLength);
  }
  std::vector<char> text;
  utils::LinearHeap heap;
  json::Node* root = nullptr;
  char* errorPosition = nullptr;
  const char* errorText = nullptr;
  int errorLine = 0;
  size_t errorOffset() const { return static_cast<size_t>(errorPosition - text.data()); }
};

// Every case runs with each of the reader's kernels the processor has.
class Json : public ::testing::TestWithParam<json::ScanKernel> {
 protected:
  // The selected kernel outlives the fixture, so the current one is recorded before the switch. A
  // skip here leaves out the test body but TearDown still runs, and needs previous_ by then.
  void SetUp() override {
    previous_ = json::scanKernel();
    if (!json::selectScanKernel(GetParam())) GTEST_SKIP() << "the processor lacks this kernel";
  }
  void TearDown() override { json::selectScanKernel(previous_); }

 private:
  json::ScanKernel previous_ = json::ScanKernel::Plain;
};

// Supplies the suffix of the test names, which gtest needs to be unique. The enum value is the
// index into names, so both must keep the same order, and a kernel added to the list below needs a
// name here too.
std::string kernelName(const ::testing::TestParamInfo<json::ScanKernel>& info) {
  const char* names[] = {"Plain", "Sse2", "Avx2"};
  return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kernels, Json,
                         ::testing::Values(json::ScanKernel::Plain, json::ScanKernel::Sse2, json::ScanKernel::Avx2),
                         kernelName);

// The array gives three siblings: true, null and 25.0 from 2.5e1. Two steps from firstChild must
// land on lastChild, which ties the forward links to the tail pointer. Array elements have a null
// name.
TEST_P(Json, BuildsTheTree) {
  Parsed p(R"({"a":1,"b":[true,null,2.5e1]})");
  ASSERT_NE(p.root, nullptr);
  EXPECT_EQ(p.root->type, json::JT_Object);
  const json::Node* a = json::findChild(p.root, "a", json::JT_Integer);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->value.integer, 1);
  EXPECT_EQ(a->parent, p.root);
  const json::Node* b = json::findChild(p.root, "b", json::JT_Array);
  ASSERT_NE(b, nullptr);
  const json::Node* t = b->firstChild;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->type, json::JT_Boolean);
  EXPECT_EQ(t->value.boolean, 1);
  EXPECT_EQ(t->name, nullptr);
  EXPECT_EQ(t->nextSibling->type, json::JT_Null);
  EXPECT_EQ(b->lastChild->type, json::JT_Float);
  EXPECT_DOUBLE_EQ(b->lastChild->value.number, 25.0);
  EXPECT_EQ(t->nextSibling->nextSibling, b->lastChild);
}

// Documents that parse, with the value of their first leaf (strings as bytes).
TEST_P(Json, ValidDocuments) {
  // Only the field that fits the type is compared; the others are filler. The surrogate pair row
  // works out as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is F0 9F 98 80 in UTF-8. Whole
  // numbers stay integers up to the int64 limits: 9223372036854775807 is an integer, one more
  // becomes a float.
  struct {
    const char* text;
    int32_t type;
    const char* string;
    int64_t integer;
    double number;
  } cases[] = {
      {R"(["x\u00e9"])", json::JT_String, "x\xC3\xA9", 0, 0},
      {R"(["\"\\\/\b\f\n\r\t"])", json::JT_String, "\"\\/\b\f\n\r\t", 0, 0},
      {R"(["\ud83d\ude00"])", json::JT_String, "\xF0\x9F\x98\x80", 0, 0},  // surrogate pair
      {R"(["a\ud83db"])", json::JT_String, "a\xEF\xBF\xBD" "b", 0, 0},     // lone surrogate
      {R"(["a\u0000b"])", json::JT_String, "a\xEF\xBF\xBD" "b", 0, 0},     // NUL kept out
      {R"(["\u20AC"])", json::JT_String, "\xE2\x82\xAC", 0, 0},
      // The first code point of each UTF-8 length and the last of the planes above.
      {R"(["\u007f\u0080"])", json::JT_String, "\x7F\xC2\x80", 0, 0},
      {R"(["\u00ff"])", json::JT_String, "\xC3\xBF", 0, 0},
      {R"(["\u07FF\u0800"])", json::JT_String, "\xDF\xBF\xE0\xA0\x80", 0, 0},
      {R"(["\uD83D\uDFFF"])", json::JT_String, "\xF0\x9F\x9F\xBF", 0, 0},
      {R"(["\uDBFF\uDFFF"])", json::JT_String, "\xF4\x8F\xBF\xBF", 0, 0},
      {"[\"\x20\x7F\"]", json::JT_String, " \x7F", 0, 0},
      {"[2147483647]", json::JT_Integer, nullptr, 2147483647, 0},
      {"[2147483648]", json::JT_Integer, nullptr, 2147483648LL, 0},
      {"[-9223372036854775808]", json::JT_Integer, nullptr, INT64_MIN, 0},
      {"[9223372036854775807]", json::JT_Integer, nullptr, INT64_MAX, 0},
      {"[9223372036854775808]", json::JT_Float, nullptr, 0, 9223372036854775808.0},
      {"[-0]", json::JT_Integer, nullptr, 0, 0},
      {"[1.0]", json::JT_Float, nullptr, 0, 1.0},
      {"[1e2]", json::JT_Float, nullptr, 0, 100.0},
      {"[-2.5E-3]", json::JT_Float, nullptr, 0, -0.0025},
      {"[0.1]", json::JT_Float, nullptr, 0, 0.1},
      {"[1e-400]", json::JT_Float, nullptr, 0, 0.0},
      {"[0e+1]", json::JT_Float, nullptr, 0, 0.0},
      {"[-0.5e-0]", json::JT_Float, nullptr, 0, -0.5},
      {"[ 7 ,\n\t8 ]", json::JT_Integer, nullptr, 7, 0},
      {R"({"a" "b"})", json::JT_String, "b", 0, 0},
      {"[[[]]]", json::JT_Array, nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    Parsed p(c.text);
    ASSERT_NE(p.root, nullptr) << c.text << ": " << (p.errorText ? p.errorText : "");
    const json::Node* leaf = p.root->firstChild;
    ASSERT_NE(leaf, nullptr) << c.text;
    EXPECT_EQ(leaf->type, c.type) << c.text;
    // The comparison stops at the first NUL. An escaped NUL therefore has to come out as the bytes
    // EF BF BD: a real one would cut the string short after the a.
    if (c.type == json::JT_String) {
      EXPECT_STREQ(leaf->value.string, c.string) << c.text;
    }
    if (c.type == json::JT_Integer) {
      EXPECT_EQ(leaf->value.integer, c.integer) << c.text;
    }
    if (c.type == json::JT_Float) {
      EXPECT_DOUBLE_EQ(leaf->value.number, c.number) << c.text;
    }
  }
}

TEST_P(Json, InvalidDocuments) {
  const std::string deep(10000, '[');
  struct {
    std::string text;
    const char* error;
    size_t offset;
    int line;
  } cases[] = {
      {" {}", "Unexpected character", 0, 1},
      {"{\"a\":1}{\"b\":2}", "Second root. Only one root allowed", 7, 1},
      {"[1,2}", "Mismatch closing brace/bracket", 4, 1},
      {"{\"a\":1", "Not all objects/arrays have been properly closed", 6, 1},
      {"{\"a\":1}x", "Unexpected character", 7, 1},
      {"[1]]", "Mismatch closing brace/bracket", 3, 1},
      {"[\"a\tb\"]", "Control characters not allowed in strings", 1, 1},
      {"[\"\\x\"]", "Unrecognized escape sequence", 1, 1},
      {"[\"\\u12g4\"]", "Bad unicode codepoint", 1, 1},
      {"[\"\\u12\"]", "Bad unicode codepoint", 1, 1},
      {"[12a]", "Bad integer number", 1, 1},
      {"[-]", "Bad integer number", 1, 1},
      {"[1.2.3]", "Bad double number", 1, 1},
      {"[1e999]", "Bad double number", 1, 1},
      // Numbers are decimal, as RFC 8259 writes them.
      {"[-nan(e)]", "Bad double number", 1, 1},
      {"[-NAN(E1)]", "Bad double number", 1, 1},
      {"{\"a\":-nan(0xE)}", "Bad double number", 5, 1},
      {"[-infinity]", "Bad integer number", 1, 1},
      {"[-inf]", "Bad integer number", 1, 1},
      {"[0x1E]", "Bad double number", 1, 1},
      {"[01]", "Bad integer number", 1, 1},
      {"[-01.5]", "Bad double number", 1, 1},
      {"[1.]", "Bad double number", 1, 1},
      {"[1.e5]", "Bad double number", 1, 1},
      {"[1e]", "Bad double number", 1, 1},
      {"[1e+]", "Bad double number", 1, 1},
      {"[-.5]", "Bad double number", 1, 1},
      {"[\"a\x1F\"]", "Control characters not allowed in strings", 1, 1},
      {"[\"\\n\x1F\"]", "Control characters not allowed in strings", 1, 1},  // after an escape
      {"[nul]", "Unknown identifier", 1, 1},
      {"[truth]", "Unknown identifier", 1, 1},
      {"1", "Unexpected character", 0, 1},
      {"\"s\"", "Unexpected character", 0, 1},
      {"[1:2]", "Bad integer number", 1, 1},
      {"[\"a\":2]", "Unexpected character", 4, 1},
      {"[\"abc", "Not all objects/arrays have been properly closed", 1, 1},
      {"[\n\"a\\nb\",\n\n x]", "Unexpected character", 12, 4},
      {deep, "Nesting too deep", json::MAX_NESTING_DEPTH, 1},
  };
  for (const auto& c : cases) {
    Parsed p(c.text);
    // Keeps the row of 10000 brackets from flooding a failure message.
    const std::string label = c.text.substr(0, 24);
    EXPECT_EQ(p.root, nullptr) << label;
    ASSERT_NE(p.errorText, nullptr) << label;
    EXPECT_STREQ(p.errorText, c.error) << label;
    EXPECT_EQ(p.errorOffset(), c.offset) << label;
    EXPECT_EQ(p.errorLine, c.line) << label;
  }
}

TEST_P(Json, LengthBoundsTheParse) {
  Parsed cut(R"({"a":1})", 6);
  EXPECT_EQ(cut.root, nullptr);
  EXPECT_STREQ(cut.errorText, "Not all objects/arrays have been properly closed");
  // A string cut by the length must not be read past it.
  Parsed string(R"(["abc"])", 4);
  EXPECT_EQ(string.root, nullptr);
  // Zero bytes give no tree and no error text either, so a null root does not always come with a
  // message.
  Parsed empty("", 0);
  EXPECT_EQ(empty.root, nullptr);
  EXPECT_EQ(empty.errorText, nullptr);
  // The count of 11 keeps the NUL and the word after it in the string. The parse succeeds, so a
  // NUL ends the document even when the length goes on.
  Parsed nul(std::string("[1]\0garbage", 11));
  EXPECT_NE(nul.root, nullptr);

  // Cut at each point where the reader looks ahead: the length ends the read, not a NUL.
  struct {
    const char* text;
    uint64_t length;
    const char* error;
  } cuts[] = {
      {R"(["a\n"])", 4, "Not all objects/arrays have been properly closed"},  // after "\"
      {R"(["\u1234"])", 7, "Bad unicode codepoint"},                           // after "\u123"
      {R"(["\u1234"])", 3, "Not all objects/arrays have been properly closed"},
      {R"(["\ud83d\ude00"])", 9, "Not all objects/arrays have been properly closed"},
      {R"(["\ud83d\ude00"])", 13, "Bad unicode codepoint"},
      {"[true]", 4, "Unknown identifier"},
      {"[false]", 5, "Unknown identifier"},
      {"[null]", 2, "Unknown identifier"},
      {"[12345]", 3, "Not all objects/arrays have been properly closed"},
      {"[1.5e3]", 4, "Not all objects/arrays have been properly closed"},
      {"[1.5e3]", 5, "Bad double number"},
  };
  // With the whole text, [true] cut at 4 has its missing e right behind the limit; with the exact
  // buffer, looking for it leaves the allocation. A cut number is judged by what is left: [1.5 is
  // a complete number in an unclosed array, [1.5e is a bad number.
  for (const auto& c : cuts) {
    for (const bool wholeText : {true, false}) {
      Parsed p(c.text, c.length, wholeText);
      EXPECT_EQ(p.root, nullptr) << c.text << " cut at " << c.length << " whole " << wholeText;
      EXPECT_STREQ(p.errorText, c.error) << c.text << " cut at " << c.length << " whole " << wholeText;
    }
  }
}

TEST_P(Json, NestingLimit) {
  const std::string deepest = std::string(json::MAX_NESTING_DEPTH, '[') +
                              std::string(json::MAX_NESTING_DEPTH, ']');
  EXPECT_NE(Parsed(deepest).root, nullptr);
  const std::string tooDeep = std::string(json::MAX_NESTING_DEPTH + 1, '[') +
                              std::string(json::MAX_NESTING_DEPTH + 1, ']');
  Parsed refused(tooDeep);
  EXPECT_EQ(refused.root, nullptr);
  EXPECT_STREQ(refused.errorText, "Nesting too deep");
  EXPECT_EQ(refused.errorOffset(), json::MAX_NESTING_DEPTH);

  // Closed containers give their depth back: 600 empty arrays in a row, then the deepest again.
  std::string sequence = "[";
  // The bracket that opens the sequence stays open and counts as one level, so MAX_NESTING_DEPTH -
  // 1 more reach the limit exactly. If closed arrays kept their level, the tail would go over it.
  for (int i = 0; i < 600; ++i) sequence += "[],";
  sequence += std::string(json::MAX_NESTING_DEPTH - 1, '[') +
              std::string(json::MAX_NESTING_DEPTH, ']');
  Parsed flat(sequence);
  ASSERT_NE(flat.root, nullptr) << (flat.errorText ? flat.errorText : "");
}

// A heap with room for fewer nodes than the document has: nodes are taken while they fit, down to
// one at a time, and the node that does not fit fails the parse as "Out of memory" at its token.
TEST_P(Json, HeapWithoutRoomFailsAtTheNodeThatDoesNotFit) {
  std::string text = "{\"list\":[";
  std::vector<size_t> starts = {0, 8};  // where each node's token starts: the object, its array
  for (int i = 0; i < 100; ++i) {
    if (i) text += ',';
    starts.push_back(text.size());
    text += i % 3 == 0 ? "\"s\"" : i % 3 == 1 ? "12" : "{\"k\":true}";
    // The last five characters are true}, so this is where the nested value starts. Its object
    // comes first in the list because that node is taken first.
    if (i % 3 == 2) starts.push_back(text.size() - 5);
  }
  text += "]}";
  const size_t nodes = starts.size();
  for (size_t room = 0; room <= nodes; ++room) {
    // The spare element gives data() a valid address when room is 0; the heap is told about room
    // nodes only.
    std::vector<json::Node> storage(room + 1);
    utils::LinearHeap heap(storage.data(), room * sizeof(json::Node), 0, nullptr);
    std::vector<char> buffer(text.begin(), text.end());
    char* errorPosition = nullptr;
    const char* errorText = nullptr;
    int errorLine = 0;
    const json::Node* root =
        json::parse(buffer.data(), &errorPosition, &errorText, &errorLine, &heap, buffer.size());
    if (room == nodes) {
      ASSERT_NE(root, nullptr);
      EXPECT_EQ(json::findChild(root, "list", json::JT_Array)->lastChild->type, json::JT_String);
      continue;
    }
    EXPECT_EQ(root, nullptr) << room;
    ASSERT_STREQ(errorText, "Out of memory") << room;
    // With room nodes stored, the one that fails has index room: the starts begin 0, 8, 9, 13, 16,
    // 21, so room 5 stops at the first true, offset 21.
    EXPECT_EQ(size_t(errorPosition - buffer.data()), starts[room]) << room;
  }
}

// The k has no value, so it makes no node and its object stays empty. Its name must not carry over
// to what follows the closing brace, or b would not be found under its own name.
TEST_P(Json, NameWithoutValueStaysInItsObject) {
  Parsed p(R"({"a":{"k"},"b":1})");
  ASSERT_NE(p.root, nullptr);
  const json::Node* a = json::findChild(p.root, "a", json::JT_Object);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->firstChild, nullptr);
  const json::Node* b = json::findChild(p.root, "b", json::JT_Integer);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->value.integer, 1);
  EXPECT_EQ(a->nextSibling, b);
}

TEST_P(Json, Lookups) {
  Parsed p(R"({"c":2.5,"c":3,"d":{"e":"s","n":4},"":7})");
  ASSERT_NE(p.root, nullptr);
  // Two members share the name c. The type takes part in the match, so asking for an integer
  // passes over 2.5 and finds 3, while JT_Any yields the first in document order.
  EXPECT_EQ(json::findChild(p.root, "c", json::JT_Integer)->value.integer, 3);
  EXPECT_EQ(json::findChild(p.root, "c", json::JT_Any)->type, json::JT_Float);
  EXPECT_EQ(json::findChild(p.root, "x", json::JT_Any), nullptr);
  EXPECT_EQ(json::findChild(p.root, "", json::JT_Integer)->value.integer, 7);
  // Paths end with a null pointer. The requested type is held against the last name: d is an
  // object and is walked through, but n is an integer and no match for a string. A path without
  // names gives null, not the starting node.
  const char* de[] = {"d", "e", nullptr};
  const char* dn[] = {"d", "n", nullptr};
  const char* none[] = {nullptr};
  ASSERT_NE(json::findPath(p.root, de, json::JT_String), nullptr);
  EXPECT_STREQ(json::findPath(p.root, de, json::JT_String)->value.string, "s");
  EXPECT_EQ(json::findPath(p.root, dn, json::JT_String), nullptr);
  EXPECT_EQ(json::findPath(p.root, none, json::JT_Any), nullptr);

  Parsed array("[1,2]");
  EXPECT_EQ(json::findChild(array.root, "", json::JT_Integer)->value.integer, 1);
}

// The used column is the number of bytes taken. An exponent without digits is handed back, so 2e+x
// takes only the 2, and 0x10 stops after the 0. The scanner is looser than json::parse: it takes
// .5 and -7., forms that a document may not hold.
TEST_P(Json, ParseDouble) {
  struct {
    const char* text;
    double value;
    size_t used;
  } cases[] = {{"12.5x", 12.5, 4}, {"+3e2", 300.0, 4}, {"-1e-2]", -0.01, 5}, {"x", 0.0, 0},
               {"1e999999999", 0.0, 11},
               // Never a NaN or an infinity: only decimal forms scan.
               {"nan", 0.0, 0}, {"inf", 0.0, 0}, {"-infinity", 0.0, 0}, {"+nan(1)", 0.0, 0},
               {"-", 0.0, 0}, {"+", 0.0, 0}, {".", 0.0, 0}, {"", 0.0, 0},
               {"2e", 2.0, 1}, {"2e+x", 2.0, 1}, {".5", 0.5, 2}, {"-7.", -7.0, 3},
               {"0x10", 0.0, 1}, {"1E3", 1000.0, 3}};
  for (const auto& c : cases) {
    // Starts at -1 so that the 0.0 expected when nothing scans must have been written by the call.
    double value = -1;
    const char* end = c.text + std::strlen(c.text);
    const char* after = json::parseDouble(c.text, end, &value);
    EXPECT_EQ(static_cast<size_t>(after - c.text), c.used) << c.text;
    // Rows that take bytes but list 0.0 are checked for length alone, such as 1e999999999 with its
    // 11 bytes.
    if (c.used && c.value != 0.0) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
    if (c.used == 0) {
      EXPECT_EQ(value, 0.0) << c.text;
    }
  }
}

}  // namespace
