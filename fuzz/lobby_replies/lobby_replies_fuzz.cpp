// The remote back-ends' reply readers over outside bytes: as JSON for the management system's
// server information, login and source lists and for the cloud portal's device, group and
// connection replies, and as raw bytes for the recorder's camera list and a transcoder's line
// information.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/json/json.h"
#include "foundation/utils/linear_heap.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_farlink_replies.h"
#include "video/lobby/lobby_remote_tc_replies.h"
#include "video/lobby/lobby_zorb_replies.h"

namespace {

// Looks for a NUL within the field's own capacity, so an unterminated field is caught without
// reading past it. Bytes behind the first NUL do not matter.
void checkTerminated(const char* text, size_t capacity) {
  if (!std::memchr(text, 0, capacity)) __builtin_trap();
}

void readSources(const json::Node* root) {
  const json::Node* list = lby::zorbSourceList(root);
  if (!list) return;
  for (const json::Node* element = list->firstChild; element; element = element->nextSibling) {
    lby::ZorbSource source;
    lby::LobbyDeviceEntry device;
    // The device's text fields are checked below whatever the reader filled in, so they need a
    // defined state first.
    device.init();
    lby::readZorbSource(element, &source, &device);
    if (source.kind > lby::ZSK_Camera) __builtin_trap();
    checkTerminated(source.id, sizeof(source.id));
    checkTerminated(source.name, sizeof(source.name));
    checkTerminated(source.cameraUrl, sizeof(source.cameraUrl));
    checkTerminated(device.user, sizeof(device.user));
    checkTerminated(device.password, sizeof(device.password));
    checkTerminated(device.externalHost, sizeof(device.externalHost));
  }
}

void readPortal(const json::Node* root) {
  // A reply without a devices array skips the loop, but the group, relay and peer readers still
  // run on the same root.
  const json::Node* devices = json::findChild(root, "devices", json::JT_Array);
  for (const json::Node* element = devices ? devices->firstChild : nullptr; element;
       element = element->nextSibling) {
    lby::PortalDevice device;
    // The type is judged only for a device the reader accepted.
    if (lby::readPortalDevice(element, &device) && device.type > lby::PDT_Camera) __builtin_trap();
  }
  // Static, so the table stays off the stack and is reused for each input. Only the returned count
  // is checked, not the entries.
  static lby::PortalGroup groups[lby::PORTAL_MAX_GROUPS];
  uint32_t dropped = 0;
  if (lby::readPortalGroups(root, groups, lby::PORTAL_MAX_GROUPS, &dropped) >
      lby::PORTAL_MAX_GROUPS) {
    __builtin_trap();
  }
  net::NetAddress relay;
  char uri[lby::PORTAL_RELAY_URI_BYTES];
  // An accepted relay needs both a valid address and a URI that is not empty. The termination
  // check after it applies to a refused relay too, so the reader has to terminate the buffer in
  // either case.
  if (lby::readPortalRelay(root, &relay, uri) && (!relay.isValid() || !uri[0])) __builtin_trap();
  checkTerminated(uri, sizeof(uri));
  lby::PortalDevice device;
  device.init();
  lby::readPortalPeerToPeer(root, 1000000000, &device);
  checkTerminated(device.peerLocalAddress.password, sizeof(device.peerLocalAddress.password));
  checkTerminated(device.peerRemoteAddress.hostname, sizeof(device.peerRemoteAddress.hostname));
}

}  // namespace

// The two raw readers take the input bytes directly; the JSON readers share one tree, parsed from
// a mutable copy. That tree lives in the local heap, so everything using it must finish before
// this function returns.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lby::ZorbTrack tracks[lby::ZORB_MAX_TRACKS];
  if (lby::readZorbTracks(data, size, tracks, lby::ZORB_MAX_TRACKS) > lby::ZORB_MAX_TRACKS) {
    __builtin_trap();
  }
  lby::RemoteLineInfo line;
  // Index 64 must hold the NUL, which limits an accepted name to 64 characters.
  if (lby::readRemoteLineInfo(data, size, &line) && line.name[64] != 0) __builtin_trap();
  std::vector<char> text(data, data + size);
  utils::LinearHeap heap(utils::defaultHeap(), 4096, 4096);
  char* errorPosition = nullptr;
  const char* errorText = nullptr;
  int errorLine = 0;
  const json::Node* root = json::parse(text.data(), &errorPosition, &errorText, &errorLine, &heap,
                                       text.size());
  // Text that gives no tree ends here, so the readers below can rely on a root that is not null.
  if (!root) return 0;
  lby::ZorbServerInfo info;
  lby::readZorbServerInfo(root, &info);
  char session[lby::ZORB_SESSION_BYTES];
  const uint32_t outcome = lby::readZorbLogin(root, session);
  // A successful login must bring a session text; for the other outcomes it may be empty, but
  // still has to be terminated.
  if (outcome == lby::ZLO_Success && !session[0]) __builtin_trap();
  checkTerminated(session, sizeof(session));
  // Every reader gets the same root, whichever reply it resembles, so each also meets trees of the
  // wrong shape.
  readSources(root);
  readPortal(root);
  return 0;
}
