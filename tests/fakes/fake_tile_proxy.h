#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "fakes/fake_http_server.h"

namespace fakes {

// The map tile proxy over HTTPS on 127.0.0.1:
//   GET /maps/production/mapsProxy.php?...&getAccessInfo=proxyAccess   the provider information:
//       the announced contingent and an attribution with two logos, its test URL the proxy itself
//   GET /maps/production/mapsProxy.php?...&x=X&y=Y&z=Z&type=T&locale=L  a 256 × 256 PNG of that tile,
//       filled with tileColor(z, x, y) and the digits "z x y" written at the top left
//   GET /maps/production/mapsProxy.php?...&update=dailyContingent      counted as a report
//   GET /                                                              the reachability test
// Switches answer the reachability test or tiles with another status, hold tiles of one zoom
// level until released, and set the announced contingent.
class FakeTileProxy {
 public:
  FakeTileProxy();
  ~FakeTileProxy();

  bool start() { return server_.start(); }
  std::string baseURL() const { return server_.baseURL(); }
  const TestCertificate* certificate() const { return server_.certificate(); }

  // 24-bit RGB of a tile's background.
  static uint32_t tileColor(uint32_t z, uint32_t x, uint32_t y);
  // A tile's PNG as served.
  static std::vector<uint8_t> tilePng(uint32_t z, uint32_t x, uint32_t y, uint32_t width = 256,
                                      uint32_t height = 256);

  void setDailyLimit(int32_t limit);
  void setProvider(int32_t provider);
  void setTestUrl(const std::string& url);  // empty: the proxy's own base URL
  void setReachabilityStatus(int status);
  // The provider information is answered with this status and an empty body (0: the information).
  void setInfoStatus(int status);
  // Tiles are answered with this status and an empty body (0: the tile).
  void setTileStatus(int status);
  // The provider information is answered with this body (empty: the information above).
  void setInfoJson(const std::string& json);
  // The attribution's logos are of this size (32 unless set), in two colours.
  void setLogoSize(uint32_t size);
  // Tiles are drawn this size (256 × 256 unless set).
  void setTileSize(uint32_t width, uint32_t height);
  // Tiles are answered with 200 and this body in place of the picture (empty: the picture).
  void setTileBody(const std::string& body);
  // The next tile request alone is answered with 407.
  void failNextTileWith407();
  // Tiles of this zoom level wait until released (or the proxy stops); -1: none.
  void holdZoom(int zoom);
  void releaseHeld();

  size_t tileRequests();
  size_t tileRequests(uint32_t z, uint32_t x, uint32_t y);
  size_t infoRequests();
  size_t contingentReports();
  size_t reachabilityRequests();
  std::string lastTileQuery();

 private:
  void handleProxy(const httplib::Request& request, httplib::Response& response);
  std::string infoJson();

  FakeHTTPServer server_{true};
  std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;                // guarded by mutex_
  int32_t dailyLimit_ = 1000;            // guarded by mutex_
  int32_t provider_ = 7;                 // guarded by mutex_
  std::string testUrl_;                  // guarded by mutex_
  int reachability_ = 200;               // guarded by mutex_
  int infoStatus_ = 0;                   // guarded by mutex_
  int tileStatus_ = 0;                   // guarded by mutex_
  bool next407_ = false;                 // guarded by mutex_
  int heldZoom_ = -1;                    // guarded by mutex_
  std::string infoJson_;                 // guarded by mutex_
  uint32_t logoSize_ = 32;               // guarded by mutex_
  uint32_t tileWidth_ = 256;             // guarded by mutex_
  uint32_t tileHeight_ = 256;            // guarded by mutex_
  std::string tileBody_;                 // guarded by mutex_
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, size_t> tiles_;  // guarded by mutex_
  size_t tileCount_ = 0;                 // guarded by mutex_
  size_t infoCount_ = 0;                 // guarded by mutex_
  size_t reportCount_ = 0;               // guarded by mutex_
  size_t reachCount_ = 0;                // guarded by mutex_
  std::string lastTileQuery_;            // guarded by mutex_
};

}  // namespace fakes
