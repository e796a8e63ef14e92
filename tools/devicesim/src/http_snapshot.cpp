#include "http_snapshot.h"

#include "device_information.h"

namespace devicesim {

namespace {

constexpr char SNAPSHOT_PATH[] = "/snap.jpg";

}  // namespace

bool httpRequestComplete(const std::string& received) {
  return received.find("\r\n\r\n") != std::string::npos;
}

std::string answerHttpRequest(const std::string& request) {
  const std::string line = request.substr(0, request.find("\r\n"));
  const std::string prefix = std::string("GET ") + SNAPSHOT_PATH;
  const bool snapshot = line.compare(0, prefix.size(), prefix) == 0 &&
                        (line.size() == prefix.size() || line[prefix.size()] == ' ' ||
                         line[prefix.size()] == '?');
  if (!snapshot) return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  const std::vector<uint8_t>& jpeg = thumbnailJpeg();
  std::string response = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                         std::to_string(jpeg.size()) + "\r\n\r\n";
  response.append(jpeg.begin(), jpeg.end());
  return response;
}

}  // namespace devicesim
