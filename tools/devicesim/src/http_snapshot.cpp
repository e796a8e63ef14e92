#include "http_snapshot.h"

#include <algorithm>
#include <cstdlib>

#include "replay_snapshot.h"

namespace devicesim {

namespace {

constexpr char SNAPSHOT_PATH[] = "/snap.jpg";
constexpr uint32_t DEFAULT_HEIGHT = 180;

// The picture height a "JpegSize" value names.
uint32_t heightOf(const std::string& target) {
  const std::string key = "JpegSize=";
  const size_t at = target.find(key);
  if (at == std::string::npos) return DEFAULT_HEIGHT;
  const char* value = target.c_str() + at + key.size();
  switch (value[0]) {
    case 'x':
      return static_cast<uint32_t>(std::strtoul(value + 1, nullptr, 10));
    case 'M':
      return 360;
    case 'L':
      return 540;
    default:
      return DEFAULT_HEIGHT;
  }
}

}  // namespace

bool httpRequestComplete(const std::string& received) {
  return received.find("\r\n\r\n") != std::string::npos;
}

std::string answerHttpRequest(const std::string& request, uint64_t nowMs, uint32_t maxHeight) {
  const std::string line = request.substr(0, request.find("\r\n"));
  const std::string prefix = std::string("GET ") + SNAPSHOT_PATH;
  const bool snapshot = line.compare(0, prefix.size(), prefix) == 0 &&
                        (line.size() == prefix.size() || line[prefix.size()] == ' ' ||
                         line[prefix.size()] == '?');
  if (!snapshot) return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  const std::vector<uint8_t> jpeg = replaySnapshot(static_cast<uint32_t>(nowMs / 1000),
                                                   static_cast<uint32_t>(nowMs % 1000),
                                                   std::min(heightOf(line), maxHeight));
  std::string response = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                         std::to_string(jpeg.size()) + "\r\n\r\n";
  response.append(jpeg.begin(), jpeg.end());
  return response;
}

}  // namespace devicesim
