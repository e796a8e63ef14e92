#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace xcmplus {
class XcmOutputStream;
}

namespace devicesim {

// A camera as the recorder lists it.
struct RecorderCamera {
  uint16_t number;
  uint32_t ipv4;           // host order
  uint8_t line;
  uint8_t mac[6];
  std::string name;
  std::string groupPath;   // components separated by '|'
  std::string url;         // empty: reached through the recorder
};

// The cameras a recorder lists: every camera of the installation, numbered from 1, in groups
// "A|B", "A" and none in turn, every second one with an "xcmp://" address of its own.
RecorderCamera recorderCamera(size_t index, const std::string& name, const std::string& address,
                              const uint8_t mac[6]);

// The answers of a recorder's login requests: camera list, rights, host name, camera identities,
// details and per-camera rights. The rights follow the login's privilege level unless its account
// has a rights word of its own (not RIGHTS_OF_LEVEL), which holds on the site and every camera, or
// a word for a single camera (by number), which holds there. False for a command it does not answer.
bool answerRecorder(uint32_t command, uint32_t privilege, uint32_t recorderRights,
                    const std::map<uint16_t, uint32_t>& cameraRights, const std::vector<RecorderCamera>& cameras,
                    const std::string& hostName, xcmplus::XcmOutputStream& out);

// The recorder's camera whose 16-byte identity leads a switch command (0xd0990c31: identity,
// output 1, state, two zero bytes), or -1 for a command too short, of another output or of no
// camera it lists. on: the state asked for.
int recorderSwitchCamera(const std::vector<RecorderCamera>& cameras, const uint8_t* payload, size_t size, bool& on);

// A recorder status record (0xdc020c30) with the alarm output state of each camera: the entry
// count, then per camera its detail value, one item and the item (3, 1, on).
struct RecorderSwitchState {
  uint16_t number;
  bool on;
};
void writeRecorderStatus(xcmplus::XcmOutputStream& out, const std::vector<RecorderSwitchState>& states);

}  // namespace devicesim
