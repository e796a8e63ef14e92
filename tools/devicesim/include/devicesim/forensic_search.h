#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace devicesim {

// The device's forensic search over its recording's analytics metadata: the intervals in which
// the scene's visitor stood in the picture (see VcaScene), and where the task script asks for an
// object inside a field, only when the visitor's box centre lies in that field (a script naming
// a field it lacks is refused). A search request gets the search id
// as its reply and then the notifications of the search: a progress notice (code 8, the one
// notice code that reports no failure: the others are the search's errors), the results in
// notifications of at most MAX_ENTRIES entries (start in seconds and milliseconds, duration in
// milliseconds), the last one marked final. A face search ("BestFace") is answered only by a
// device that searches for faces: its hits are the visitor's stays of kind FACE_KIND with the
// visitor's box (left, top, right, bottom, 0 to 255). Any thread.
class ForensicSearch {
 public:
  static constexpr uint32_t CMD_SEARCH = 0x0B0A0C31;
  static constexpr uint32_t CMD_STOP = 0x0B500831;
  static constexpr uint32_t MSG_RESULTS = 0x0B0B0C30;
  static constexpr uint32_t MAX_ENTRIES = 32;
  static constexpr uint32_t MAX_RESULTS = 4096;   // entries of one search
  static constexpr uint8_t PROGRESS_STARTED = 8;
  static constexpr uint8_t FACE_KIND = 4;

  static bool handles(uint32_t command) { return command == CMD_SEARCH || command == CMD_STOP; }

  // The error code of the reply (0 on success), its payload and the notifications to send after.
  uint32_t handle(uint32_t command, const uint8_t* payload, size_t size, std::vector<uint8_t>& reply,
                  std::vector<std::vector<uint8_t>>& notices, bool faceSearch = false);

 private:
  std::atomic<uint32_t> nextId_{1};
};

}  // namespace devicesim
