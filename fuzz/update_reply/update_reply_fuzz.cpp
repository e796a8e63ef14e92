// Reads arbitrary JSON text as the download store's query reply and as release notes: nothing may
// end the process, an accepted release always names a path on the store's host without "..", and
// no description is longer than the cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/json/json.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/linear_heap.h"
#include "update/update_reply.h"

namespace {

constexpr char HOST[] = "127.0.0.1:8443";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  {
    // The raw text as a checksum and as an address.
    uint8_t checksum[32];
    if (app::parseChecksum(text.data(), checksum) && std::strlen(text.data()) != 64) std::abort();
    std::string path;
    if (app::storePathOf(text.data(), HOST, &path) && (path.empty() || path.find("..") != std::string::npos)) {
      std::abort();
    }
  }
  utils::LinearHeap heap(utils::defaultHeap(), 4096, 4096);
  char* error = nullptr;
  const char* message = nullptr;
  int line = 0;
  const json::Node* root = json::parse(text.data(), &error, &message, &line, &heap, size);
  app::UpdateOffer offer;
  if (app::parseQueryReply(root, HOST, &offer)) {
    if (offer.downloadPath.empty() || offer.downloadPath.find("..") != std::string::npos) std::abort();
    if (offer.releaseNotesPath.find("..") != std::string::npos) std::abort();
  }
  app::ReleaseNotes notes;
  if (app::parseReleaseNotes(root, &notes) && notes.description.size() > app::MAX_RELEASE_DESCRIPTION) std::abort();
  return 0;
}
