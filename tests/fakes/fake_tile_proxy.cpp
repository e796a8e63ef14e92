#include "fakes/fake_tile_proxy.h"

#include <lodepng.h>

#include <cstdlib>
#include <string>

namespace fakes {

namespace {

// 3 × 5 digit glyphs, one row per entry, bit 2 the left column.
constexpr uint8_t DIGITS[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
constexpr uint32_t GLYPH_SCALE = 6;

std::string base64(const std::vector<uint8_t>& bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= bytes[i + 2];
    out += ALPHABET[n >> 18 & 63];
    out += ALPHABET[n >> 12 & 63];
    out += i + 1 < bytes.size() ? ALPHABET[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? ALPHABET[n & 63] : '=';
  }
  return out;
}

std::vector<uint8_t> logoPng(uint8_t shade) {
  std::vector<uint8_t> pixels(8 * 8 * 4, shade);
  std::vector<uint8_t> png;
  lodepng::encode(png, pixels, 8, 8);
  return png;
}

}  // namespace

FakeTileProxy::FakeTileProxy() {
  server_.server().Get("/maps/production/mapsProxy.php",
                       [this](const httplib::Request& request, httplib::Response& response) {
                         handleProxy(request, response);
                       });
  server_.server().Get("/", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++reachCount_;
    response.status = reachability_;
    response.set_content("reachable", "text/plain");
  });
}

FakeTileProxy::~FakeTileProxy() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  server_.stop();
}

uint32_t FakeTileProxy::tileColor(uint32_t z, uint32_t x, uint32_t y) {
  return (40 + z * 10) << 16 | ((x * 37 + 60) & 0xFF) << 8 | ((y * 53 + 90) & 0xFF);
}

std::vector<uint8_t> FakeTileProxy::tilePng(uint32_t z, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  uint32_t color = tileColor(z, x, y);
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    pixels[i * 4] = uint8_t(color >> 16);
    pixels[i * 4 + 1] = uint8_t(color >> 8);
    pixels[i * 4 + 2] = uint8_t(color);
    pixels[i * 4 + 3] = 255;
  }
  std::string text = std::to_string(z) + " " + std::to_string(x) + " " + std::to_string(y);
  uint32_t penX = 8;
  for (char c : text) {
    if (c != ' ') {
      const uint8_t* glyph = DIGITS[c - '0'];
      for (uint32_t row = 0; row < 5 * GLYPH_SCALE; ++row) {
        for (uint32_t col = 0; col < 3 * GLYPH_SCALE; ++col) {
          if (!(glyph[row / GLYPH_SCALE] >> (2 - col / GLYPH_SCALE) & 1)) continue;
          uint32_t px = penX + col, py = 8 + row;
          if (px >= width || py >= height) continue;
          uint8_t* p = &pixels[(size_t(py) * width + px) * 4];
          p[0] = p[1] = p[2] = 255;
        }
      }
    }
    penX += 4 * GLYPH_SCALE;
  }
  std::vector<uint8_t> png;
  lodepng::encode(png, pixels, width, height);
  return png;
}

std::string FakeTileProxy::infoJson() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!infoJson_.empty()) return infoJson_;
  std::string test = testUrl_.empty() ? server_.baseURL() : testUrl_;
  std::string logos = "\"" + std::to_string(logoSize_ << 16) + "\":\"" + base64(logoPng(10)) + "\",\"" +
                      std::to_string(logoSize_ << 16 | 1) + "\":\"" + base64(logoPng(200)) + "\"";
  return "{\"maxTileAgeInDays\":30,\"maxNumTilesPerDayAndUser\":" + std::to_string(dailyLimit_) +
         ",\"attribution\":{\"provider\":" + std::to_string(provider_) + ",\"testUrl\":\"" + test +
         "\",\"type\":1,\"text\":{\"content\":\"(c) Test Maps\",\"fontSize\":11,\"insetX\":4,\"insetY\":2,"
         "\"foregroundColor\":{\"r\":255,\"g\":255,\"b\":255,\"a\":255}},"
         "\"logo\":{\"numSizes\":1,\"numColors\":2,\"sizes\":[" + std::to_string(logoSize_) +
         ",0],\"logosBase64\":{" +
         logos +
         "}},\"link\":\"https://maps.example/terms\",\"position\":{\"anchor\":3,\"offsetX\":5,\"offsetY\":6},"
         "\"backgroundColor\":{\"r\":0,\"g\":0,\"b\":0,\"a\":128}}}";
}

void FakeTileProxy::handleProxy(const httplib::Request& request, httplib::Response& response) {
  if (request.has_param("getAccessInfo")) {
    int status;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++infoCount_;
      status = infoStatus_;
    }
    if (status) {
      response.status = status;
      return;
    }
    response.set_content(infoJson(), "application/json");
    return;
  }
  if (request.has_param("update")) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (request.get_param_value("update") == "dailyContingent") ++reportCount_;
    response.set_content("{}", "application/json");
    return;
  }
  if (!request.has_param("x") || !request.has_param("y") || !request.has_param("z")) {
    response.status = 400;
    return;
  }
  auto z = uint32_t(std::stoul(request.get_param_value("z")));
  auto x = uint32_t(std::stoul(request.get_param_value("x")));
  auto y = uint32_t(std::stoul(request.get_param_value("y")));
  int status;
  uint32_t width, height;
  std::string body;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ++tileCount_;
    ++tiles_[{z, x, y}];
    lastTileQuery_.clear();
    for (const auto& [key, value] : request.params) lastTileQuery_ += key + "=" + value + "&";
    released_.wait(lock, [&] { return stopping_ || heldZoom_ != int(z); });
    status = next407_ ? 407 : tileStatus_;
    next407_ = false;
    width = tileWidth_;
    height = tileHeight_;
    body = tileBody_;
  }
  if (status != 0) {
    response.status = status;
    return;
  }
  if (!body.empty()) {
    response.set_content(body, "image/png");
    return;
  }
  std::vector<uint8_t> png = tilePng(z, x, y, width, height);
  response.set_content(std::string(png.begin(), png.end()), "image/png");
}

void FakeTileProxy::setDailyLimit(int32_t limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  dailyLimit_ = limit;
}
void FakeTileProxy::setProvider(int32_t provider) {
  std::lock_guard<std::mutex> lock(mutex_);
  provider_ = provider;
}
void FakeTileProxy::setTestUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  testUrl_ = url;
}
void FakeTileProxy::setInfoJson(const std::string& json) {
  std::lock_guard<std::mutex> lock(mutex_);
  infoJson_ = json;
}
void FakeTileProxy::setLogoSize(uint32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  logoSize_ = size;
}
void FakeTileProxy::setReachabilityStatus(int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  reachability_ = status;
}
void FakeTileProxy::setInfoStatus(int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  infoStatus_ = status;
}
void FakeTileProxy::setTileStatus(int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  tileStatus_ = status;
}
void FakeTileProxy::setTileSize(uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  tileWidth_ = width;
  tileHeight_ = height;
}
void FakeTileProxy::setTileBody(const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  tileBody_ = body;
}
void FakeTileProxy::failNextTileWith407() {
  std::lock_guard<std::mutex> lock(mutex_);
  next407_ = true;
}
void FakeTileProxy::holdZoom(int zoom) {
  std::lock_guard<std::mutex> lock(mutex_);
  heldZoom_ = zoom;
}
void FakeTileProxy::releaseHeld() {
  holdZoom(-1);
  released_.notify_all();
}
size_t FakeTileProxy::tileRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tileCount_;
}
size_t FakeTileProxy::tileRequests(uint32_t z, uint32_t x, uint32_t y) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tiles_.find({z, x, y});
  return it == tiles_.end() ? 0 : it->second;
}
size_t FakeTileProxy::infoRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return infoCount_;
}
size_t FakeTileProxy::contingentReports() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reportCount_;
}
size_t FakeTileProxy::reachabilityRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reachCount_;
}
std::string FakeTileProxy::lastTileQuery() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastTileQuery_;
}

}  // namespace fakes
