/*
 * Answers one snapshot request from its text alone: first the path is checked, then the Digest
 * answer, and then the current frame is drawn. The frame number comes from the system clock, so no
 * state is kept between requests.
 */
#include "http_snapshot.h"

#include <chrono>

#include "http_digest.h"
#include "replay_snapshot.h"

namespace devicesim {

namespace {

constexpr char SNAPSHOT_PATH[] = "/snap.jpg";
constexpr uint32_t FPS = 25;
constexpr uint32_t SNAPSHOT_HEIGHT = 180;

}  // namespace

bool httpRequestComplete(const std::string& received) {
  return received.find("\r\n\r\n") != std::string::npos;
}

bool isSnapshotRequest(const std::string& request) {
  const std::string line = request.substr(0, request.find("\r\n"));
  const std::string prefix = std::string("GET ") + SNAPSHOT_PATH;
  // The path must end here, at a space or at a query, so "/snap.jpg?JpegCam=1" matches and
  // "/snap.jpgx" does not.
  return line.compare(0, prefix.size(), prefix) == 0 &&
         (line.size() == prefix.size() || line[prefix.size()] == ' ' || line[prefix.size()] == '?');
}

std::string answerHttpRequest(const std::string& request, const std::vector<UserAccount>& users,
                              uint32_t loopFrames) {
  if (!isSnapshotRequest(request)) return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  if (!digestAuthorized(request, users)) {
    return "HTTP/1.1 401 Unauthorized\r\n" + digestChallenge() + "\r\nContent-Length: 0\r\n\r\n";
  }
  const uint64_t nowMs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count());
  // A loop length of 0 counts as 1, since the modulo below would otherwise divide by zero.
  const uint32_t count = loopFrames ? loopFrames : 1;
  // The clock in frames, wrapped to the loop: 3000 ms are 75 frames, which in a loop of 50 is
  // frame 25.
  const std::vector<uint8_t> jpeg = testPatternJpeg(static_cast<uint32_t>(nowMs * FPS / 1000 % count), count, SNAPSHOT_HEIGHT);
  std::string response = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                         std::to_string(jpeg.size()) + "\r\n\r\n";
  response.append(jpeg.begin(), jpeg.end());
  return response;
}

}  // namespace devicesim
