#include "net/json_scan.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/json/json.h"
#include "foundation/utils/linear_heap.h"

namespace {

void describe(const json::Node* node, std::string& out) {
  char value[64];
  out += node->name ? node->name : "-";
  out += ':';
  switch (node->type) {
    case json::JT_String: out += node->value.string; break;
    case json::JT_Integer: std::snprintf(value, sizeof value, "%lld", (long long)node->value.integer); out += value; break;
    case json::JT_Float: std::snprintf(value, sizeof value, "%a", node->value.number); out += value; break;
    case json::JT_Boolean: out += node->value.boolean ? "true" : "false"; break;
    default: break;
  }
  out += '(' + std::to_string(node->type);
  for (const json::Node* child = node->firstChild; child; child = child->nextSibling) {
    if (child->parent != node) out += "!parent";
    out += ' ';
    describe(child, out);
  }
  out += ')';
}

// The tree, or the error with its offset and line, that the kernel gives for the first length
// bytes of the text, parsed in a buffer of exactly that size.
std::string parseWith(json::ScanKernel kernel, const std::string& text, size_t length) {
  EXPECT_TRUE(json::selectScanKernel(kernel));
  std::vector<char> buffer(text.begin(), text.begin() + std::ptrdiff_t(length));
  utils::LinearHeap heap(utils::defaultHeap(), 4096, 4096);
  char* errorPosition = nullptr;
  const char* errorText = nullptr;
  int errorLine = 0;
  const json::Node* root = json::parse(buffer.data(), &errorPosition, &errorText, &errorLine, &heap, length);
  if (!root) {
    if (!errorText) return "empty";
    return std::string(errorText) + " at " + std::to_string(errorPosition - buffer.data()) + " line " +
           std::to_string(errorLine);
  }
  std::string out;
  describe(root, out);
  return out;
}

class JsonScan : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = json::scanKernel();
    kernels_ = {json::ScanKernel::Plain, json::ScanKernel::Sse2};
    if (json::selectScanKernel(json::ScanKernel::Avx2)) kernels_.push_back(json::ScanKernel::Avx2);
  }
  void TearDown() override { json::selectScanKernel(previous_); }

  // Every kernel gives the plain kernel's result for the text and for each of its prefixes.
  void expectSameResults(const std::string& text) {
    for (size_t length = 1; length <= text.size(); ++length) {
      const std::string plain = parseWith(json::ScanKernel::Plain, text, length);
      for (json::ScanKernel kernel : kernels_) {
        if (kernel == json::ScanKernel::Plain) continue;
        ASSERT_EQ(parseWith(kernel, text, length), plain)
            << "kernel " << int(kernel) << ", length " << length << " of: " << text;
      }
    }
  }

  json::ScanKernel previous_ = json::ScanKernel::Plain;
  std::vector<json::ScanKernel> kernels_;
};

// Each kind of token, padded so that it starts at every offset from 0 to 40 and so crosses the 16-
// and 32-byte boundaries of the vector loads at each of its bytes.
TEST_F(JsonScan, KernelsAgreeOnEveryTokenAcrossVectorBoundaries) {
  const char* tokens[] = {
      "\"plain string that runs past thirty-two bytes of text\"",
      "\"esc\\\"aped \\\\ and \\n newline \\t tab \\/ slash\"",
      "\"\\u00e9\\ud83d\\ude00 then a longer plain run after the escapes\"",
      "\"bad \\x escape\"",
      "\"tab\tinside\"",
      "\"unterminated string that never ends",
      "12345678901234567",
      "-9223372036854775808",
      "123456789012345678901234",
      "3.14159265358979",
      "-0.0",
      "6.02e23",
      "1e-400",
      "01",
      "1.e5",
      "true",
      "false",
      "null",
      "nul",
      "{\"key\" :  [1 , 2 ,\t3]\n}",
      "                                        ",
      "\n\r\t \n\r\t \n\r\t \n\r\t \n\r\t \n\r\t \n\r\t ",
  };
  for (const char* token : tokens) {
    for (size_t offset = 0; offset <= 40; ++offset) {
      // The padding is a string, blanks, or a name, so that the token follows each of them.
      const std::string pads[] = {
          "[\"" + std::string(offset, 'p') + "\"," + token + "]",
          "[" + std::string(offset, ' ') + token + " ]",
          "{\"" + std::string(offset, 'k') + "\":" + token + "}",
      };
      for (const std::string& text : pads) expectSameResults(text);
    }
  }
}

// Documents as the programs read them: indented and compact, with escapes and control bytes.
TEST_F(JsonScan, KernelsAgreeOnDocuments) {
  const std::string documents[] = {
      "{\n  \"Version\": 3,\n  \"Sites\": [\n    {\n      \"Name\": \"Site 1\",\n      \"Secure\": true,\n"
      "      \"Retention\": 7.50,\n      \"Notes\": \"Line one\\nLine two \\\"quoted\\\"\"\n    }\n  ]\n}\n",
      "{\"Result\":0,\"Devices\":[{\"Id\":1,\"Name\":\"Camera 1 \\u00e9ntrance\",\"Online\":false,"
      "\"Latitude\":47.000010,\"Model\":null,\"Groups\":[{\"Id\":1,\"Path\":\"Site\\/Building 1\"}]}]}",
      std::string("[\"nul\0byte\", 1]", 16),
      "[1,,2::3]",
      "{\"a\" \"b\"}",
  };
  for (const std::string& text : documents) expectSameResults(text);
}

// The structured walk hands the token-by-token reader what it does not take itself; together they
// give the reader's tree, error, line and unescaped text on documents with random edits: separators
// missing, doubled or out of place, names without values, cut strings, bad numbers, NUL bytes.
TEST_F(JsonScan, WalkGivesTheTokenReadersResults) {
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state](uint64_t range) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % range;
  };
  const char* blanks[] = {"", "", "", " ", "\n  ", "\t", "\r\n"};
  const char* strings[] = {"\"\"", "\"Name\"", "\"a \\\"q\\\" \\n\\t\\/ \\\\\"", "\"\\u00e9\\ud83d\\ude00\"",
                           "\"a plain string longer than thirty-two bytes\"", "\"bad \\x\"", "\"\\u12\""};
  const char* scalars[] = {"0", "-12", "3.25", "1e5", "47.000010", "-0.0", "1.5E+3", "123456789012345678901",
                           "1e-400", "1e999", "01", "1.", "-", "true", "false", "null", "nul", "tru"};
  auto blank = [&] { return std::string(blanks[next(std::size(blanks))]); };
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    const uint64_t kind = depth >= 4 ? next(2) : next(4);
    if (kind == 0) return strings[next(std::size(strings))];
    if (kind == 1) return scalars[next(std::size(scalars))];
    const bool object = kind == 2;
    std::string out = object ? "{" : "[";
    const uint64_t count = next(4);
    for (uint64_t i = 0; i < count; ++i) {
      out += blank();
      if (object) out += std::string(strings[next(3)]) + blank() + ":" + blank();
      out += value(depth + 1) + blank();
      if (i + 1 < count) out += ",";
    }
    return out + blank() + (object ? "}" : "]");
  };
  const char edits[] = {'{', '}', '[', ']', ',', ':', '"', '\\', ' ', '\n', '1', '-', '.', 'e', 'n', 'x', '\x01', '\0'};
  auto result = [](json::Node* (*read)(char*, char**, const char**, int*, utils::IHeap*, uint64_t),
                   const std::string& text, size_t length) {
    std::vector<char> buffer(text.begin(), text.begin() + std::ptrdiff_t(length));
    utils::LinearHeap heap(utils::defaultHeap(), 4096, 4096);
    char* errorPosition = nullptr;
    const char* errorText = nullptr;
    int errorLine = 0;
    const json::Node* root = read(buffer.data(), &errorPosition, &errorText, &errorLine, &heap, length);
    std::string out;
    if (root) describe(root, out);
    if (errorText) out += std::string(errorText) + " at " + std::to_string(errorPosition - buffer.data()) +
                          " line " + std::to_string(errorLine);
    return out + " text " + std::string(buffer.begin(), buffer.end());
  };
  for (int i = 0; i < 3000; ++i) {
    std::string text = (next(8) ? "" : blank()) + value(0) + (next(4) ? "" : blank() + value(3));
    for (uint64_t edit = next(4); edit > 0 && !text.empty(); --edit) {
      const size_t at = next(text.size());
      const char c = edits[next(std::size(edits))];
      switch (next(3)) {
        case 0: text.insert(text.begin() + std::ptrdiff_t(at), c); break;
        case 1: text.erase(at, 1); break;
        default: text[at] = c; break;
      }
    }
    if (text.empty()) continue;
    const size_t lengths[] = {text.size(), next(text.size()) + 1, next(text.size()) + 1};
    for (json::ScanKernel kernel : kernels_) {
      ASSERT_TRUE(json::selectScanKernel(kernel));
      for (size_t length : lengths) {
        ASSERT_EQ(result(json::parse, text, length), result(json::parseTokenByToken, text, length))
            << "kernel " << int(kernel) << ", length " << length << " of: " << text;
      }
    }
  }
}

// Decimals inside and just outside the range read without std::from_chars give its double, bit
// for bit, and integers their value.
TEST_F(JsonScan, NumbersReadAsStdFromCharsReadsThem) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 20000; ++i) {
    const uint64_t digits = next() % 20 + 1;
    std::string mantissa = std::to_string(next() % 9 + 1);
    while (mantissa.size() < digits) mantissa += char('0' + next() % 10);
    const size_t point = next() % (mantissa.size() + 1);
    std::string number = (next() % 2 ? "-" : "") + mantissa.substr(0, point);
    if (point == 0) number += '0';
    if (point < mantissa.size()) number += "." + mantissa.substr(point);
    if (next() % 3 == 0) number += (next() % 2 ? "e" : "E") + std::to_string(int(next() % 60) - 30);
    // At the end of the text, and with more text after it, where digits are read a word at a time.
    for (const std::string& text : {"[" + number + "]", "[" + number + ",\"padding past a word\"]"}) {
      std::string copy = text;
      utils::LinearHeap heap(utils::defaultHeap(), 4096, 4096);
      const json::Node* root = json::parse(copy.data(), nullptr, nullptr, nullptr, &heap, copy.size());
      ASSERT_TRUE(root && root->firstChild) << text;
      const json::Node* value = root->firstChild;
      double expected = 0;
      std::from_chars(number.data(), number.data() + number.size(), expected);
      if (value->type == json::JT_Integer) {
        EXPECT_EQ(number.find_first_of(".eE"), std::string::npos) << text;
        EXPECT_EQ(std::to_string(value->value.integer), number == "-0" ? "0" : number);
      } else {
        ASSERT_EQ(value->type, json::JT_Float) << text;
        EXPECT_EQ(std::memcmp(&value->value.number, &expected, sizeof expected), 0)
            << text << " gave " << value->value.number << ", not " << expected;
      }
    }
  }
}

}  // namespace
