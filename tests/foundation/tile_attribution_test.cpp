/*
 * Feeds JSON replies to the tile attribution parser and checks which it refuses, what it drops and
 * how the fields arrive in the record. attribution() builds a reply from fragments, parse() turns
 * it into nodes and then into a Parsed, and the tests compare that result.
 */
#include "foundation/map/tile_attribution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json/json.h"
#include "foundation/utils/linear_heap.h"

namespace {

// "AAAA" decodes to three bytes.
std::string attribution(const std::string& logo, const std::string& sizes, const std::string& logos,
                        const std::string& link = "https://maps.example/terms", const std::string& content = "(c) Maps") {
  // The arguments are pasted in unescaped: logo, sizes and logos are JSON fragments, and an empty
  // string leaves the list or object empty.
  return "{\"attribution\":{\"provider\":3,\"testUrl\":\"https://proxy.example\",\"type\":1,"
         "\"text\":{\"content\":\"" + content + "\",\"fontSize\":11,\"insetX\":1,\"insetY\":2,"
         "\"foregroundColor\":{\"r\":1,\"g\":2,\"b\":3,\"a\":4}},"
         "\"logo\":{" + logo + ",\"sizes\":[" + sizes + "],\"logosBase64\":{" + logos + "}},"
         "\"link\":\"" + link + "\",\"position\":{\"anchor\":1,\"offsetX\":0,\"offsetY\":0},"
         "\"backgroundColor\":{\"r\":0,\"g\":0,\"b\":0,\"a\":0}}}";
}

struct Parsed {
  bool ok;
  map::TileAttribution attribution;
  uint32_t dropped = 0;
  // One block with room for the maximum number of logos at full size. It is returned along with
  // the attribution, and moving a vector keeps its storage, so pointers into it stay valid.
  std::vector<uint8_t> buffers = std::vector<uint8_t>(map::MAX_TILE_LOGOS * map::TILE_LOGO_BYTES);
};

Parsed parse(std::string text) {
  // The node memory ends with this function, so the returned attribution must not refer to it.
  std::vector<uint8_t> nodes(1 << 20);
  utils::LinearHeap heap(nodes.data(), nodes.size(), 0, nullptr);
  char* position = nullptr;
  const char* error = nullptr;
  int line = 0;
  json::Node* root = json::parse(text.data(), &position, &error, &line, &heap, text.size());
  Parsed p;
  EXPECT_NE(root, nullptr) << (error ? error : "");
  p.ok = map::parseTileAttribution(root, &p.attribution, p.buffers.data(), &p.dropped);
  return p;
}

TEST(TileAttribution, FieldsAndBoundsOfTheProvidersAttribution) {
  const std::string oneLogo = "\"numSizes\":1,\"numColors\":1";
  // Rounds up to more than the limit: 21,846 groups of four characters decode to three bytes each.
  const std::string big(4 * ((map::TILE_LOGO_BYTES + 3) / 3), 'A');  // 65,538 bytes
  // A logo's key is its size shifted left by 16 plus the colour index, so size 24 and colour 0
  // give 1572864. A size of 0 is skipped without counting as dropped. Twelve sizes keep ten and
  // drop two, while four sizes in three colours announce twelve logos and are refused.
  struct Case {
    const char* name;
    std::string json;
    bool ok;
    uint32_t dropped;
  } cases[] = {
      {"one logo", attribution(oneLogo, "0,24", "\"1572864\":\"AAAA\""), true, 0},
      {"sizes past ten are dropped", attribution(oneLogo, "24,1,2,3,4,5,6,7,8,9,10,11", "\"1572864\":\"AAAA\""), true, 2},
      {"more than ten logos", attribution("\"numSizes\":4,\"numColors\":3", "1,2,3,4", ""), false, 0},
      {"fewer sizes than announced", attribution("\"numSizes\":2,\"numColors\":1", "24", "\"1572864\":\"AAAA\""), false, 0},
      {"a logo missing", attribution(oneLogo, "24", ""), false, 0},
      {"a logo larger than its buffer", attribution(oneLogo, "24", "\"1572864\":\"" + big + "\""), false, 0},
      {"an undecodable logo", attribution(oneLogo, "24", "\"1572864\":\"A\""), false, 0},
      {"a link that does not fit", attribution(oneLogo, "24", "\"1572864\":\"AAAA\"", std::string(256, 'l')), false, 0},
      {"a negative count", attribution("\"numSizes\":-1,\"numColors\":1", "24", ""), false, 0},
      {"no logo object", "{\"attribution\":{\"provider\":3,\"testUrl\":\"x\",\"type\":0}}", false, 0},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.json);
    EXPECT_EQ(p.ok, c.ok) << c.name;
    EXPECT_EQ(p.dropped, c.dropped) << c.name;
  }
}

TEST(TileAttribution, TheRecordTakesTheReply) {
  // The 70-character content is cut to 64, whereas a link that is too long makes the whole reply
  // fail.
  Parsed p = parse(attribution("\"numSizes\":1,\"numColors\":2", "0,24",
                               "\"1572864\":\"AAAA\",\"1572865\":\"AAECAw==\"", "https://maps.example/terms",
                               std::string(70, 'c')));
  ASSERT_TRUE(p.ok);
  const map::TileAttributionRecord& r = p.attribution.record;
  EXPECT_EQ(std::u16string(r.text), std::u16string(64, u'c')) << "cut to 64 units";
  // Red 1, green 2, blue 3 and alpha 4 are packed with red in the highest byte.
  EXPECT_EQ(uint32_t{r.foregroundColor}, 0x01020304u);
  EXPECT_EQ(int32_t{r.provider}, 3);
  EXPECT_EQ(uint32_t{r.logoSizes[0]}, 24u);
  EXPECT_STREQ(r.testUrl, "https://proxy.example");
  EXPECT_EQ(p.attribution.logos[1].logoId, 24u << 16 | 1);
  ASSERT_EQ(p.attribution.logos[1].byteCount, 4u);
  // "AAECAw==" decodes to the bytes 0, 1, 2, 3.
  EXPECT_EQ(p.attribution.logos[1].bytes[3], 3);
}

}  // namespace
