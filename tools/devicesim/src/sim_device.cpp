/*
 * Models one simulated device, a camera, recorder or transcoder, and answers its commands. The
 * constructor derives the identity from the index and the options; login() yields the privilege
 * that the caller passes to handle(). handle() answers simple reads itself and offers other
 * commands to a chain of helpers. capabilityList() serves both the capability command and the
 * discovery XML, so the two agree. The relay and the log of received commands are guarded by
 * mutex_, which their accessors take themselves.
 */
#include "sim_device.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "camera_placement.h"
#include "device_information.h"
#include "identity_override.h"
#include "recording_seconds.h"
#include "xcmplus/login_proof.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace devicesim {

namespace {

std::vector<uint8_t> bytesOf(const xcmplus::XcmOutputStream& s) {
  return std::vector<uint8_t>(s.data(), s.data() + s.size());
}

void writeUtf16(xcmplus::XcmOutputStream& s, const std::string& ascii) {
  for (char c : ascii) {
    // The cast keeps bytes above 127 from being sign-extended; each byte becomes one 16-bit unit,
    // followed by a zero unit as terminator.
    s.writeU16(static_cast<uint8_t>(c));
  }
  s.writeU16(0);
}

// Writes tag, length and then the value with its highest byte first: value 4 with length 2 gives
// 00 04. The length has to be 1 to 4, and higher bytes that do not fit are cut off.
void addTag(xcmplus::XcmOutputStream& s, uint16_t tag, uint32_t value, uint16_t length) {
  s.writeU16(tag).writeU16(length);
  for (int i = length - 1; i >= 0; --i) {
    s.writeU8(static_cast<uint8_t>(value >> (8 * i)));
  }
}

constexpr uint32_t READINESS_READY = 100;
constexpr uint32_t REGION_COMMAND = 0x0b480c31;   // x, y, w, h of a video session's region
constexpr uint32_t AUX_MODE_COMMAND = 0x0b400131;
constexpr uint32_t AUX_VALUE_COMMAND = 0x0b2d0831;
constexpr uint32_t INSTALLATION_COMMAND = 0x0be00c30;
constexpr uint32_t POSITION_READ = 0x0bdf0c30;
constexpr uint32_t POSITION_WRITE = 0x0bdf0c31;
constexpr uint32_t ORIENTATION_WRITE = 0x0be50c31;
constexpr uint32_t HEIGHT_WRITE = 0x0be10c31;
constexpr uint32_t SERVICE_LEVEL = 2;

// The accounts with the levels they have on device index.
std::vector<UserAccount> usersOf(size_t index, const SimulatorOptions& options) {
  // Works on a copy, so that one device's levels do not affect the others. The options number
  // devices from 1, and accounts without an entry keep their general level.
  std::vector<UserAccount> users = options.users;
  const auto levels = options.cameraLevels.find(static_cast<uint32_t>(index + 1));
  if (levels == options.cameraLevels.end()) return users;
  for (UserAccount& account : users) {
    const auto level = levels->second.find(account.name);
    if (level != levels->second.end()) account.level = level->second;
  }
  return users;
}

std::vector<ExportAccount> accountsOf(size_t index, const SimulatorOptions& options) {
  const auto accounts = options.exportAccounts.find(static_cast<uint32_t>(index + 1));
  return accounts == options.exportAccounts.end() ? ExportAccounts::defaults() : accounts->second;
}

}  // namespace

SimDevice::SimDevice(size_t index, bool recorder, const SimulatorOptions& options)
    : index_(index),
      recorder_(recorder),
      reportsPtz_(!recorder && index + 1 == options.ptzCamera),
      placed_(!recorder && options.placedSite),
      noGeolocation_(!recorder && index + 1 == options.noGeolocationCamera),
      cartesian_(!recorder && index + 1 == options.cartesianCamera),
      fisheyeCamera_(options.fisheyeCamera),
      loopFrames_(options.loopFrames),
      faceSearch_(!recorder && index + 1 == options.faceSearchCamera),
      users_(usersOf(index, options)),
      profiles_(options.profiles),
      recording_(recordingNow(), options.motionEvents),
      exportAccounts_(accountsOf(index, options)) {
  // The index counts from 0 while names, addresses and options count from 1, so index 0 is "Camera
  // 1" and "CAM-01".
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s %zu", recorder ? "Recorder" : "Camera", index + 1);
  name_ = buffer;
  std::snprintf(buffer, sizeof buffer, "%s-%02zu", recorder ? "NVR" : "CAM", index + 1);
  unitName_ = buffer;
  address_ = options.addressPrefix + std::to_string(index + 1);
  // Locally administered MACs derived from the seed and the device's IPv4 address, stable between
  // runs; installations side by side on address ranges of their own never share one.
  in_addr ip{};
  const bool numeric = ::inet_pton(AF_INET, address_.c_str(), &ip) == 1;
  // An address that does not parse as IPv4 falls back to the device number, which still gives each
  // index its own MAC.
  const uint32_t host = numeric ? ntohl(ip.s_addr) : static_cast<uint32_t>(index + 1);
  mac_[0] = 0x02;
  // Only the lowest byte of the seed enters the MAC, so seeds 1 and 257 give the same one.
  mac_[1] = static_cast<uint8_t>(options.seed);
  mac_[2] = static_cast<uint8_t>(host >> 24);
  mac_[3] = static_cast<uint8_t>(host >> 16);
  mac_[4] = static_cast<uint8_t>(host >> 8);
  mac_[5] = static_cast<uint8_t>(host);
  lineCount_ = recorder ? 4 : 1;
  productCode_ = recorder ? 0xfc : 53;
  firmware_ = recorder ? "00000603" : "03000710";   // recorder 6.3.0, cameras 7.10.3
  typeValue_ = recorder ? 4 : 2;
  // The copy has to come before the overrides, because a replaced device needs both its known MAC
  // and a separate current one in mac_.
  std::memcpy(knownMac_, mac_, 6);
  auto identity = options.identities.find(static_cast<uint32_t>(index + 1));
  if (identity != options.identities.end()) {
    const IdentityOverride& o = identity->second;
    // A zero in an override leaves the default set above in place.
    if (o.firmware) firmware_ = firmwareText(o.firmware);
    if (o.deviceType) typeValue_ = capabilityTypeValue(o.deviceType);
    if (o.replaced) replacementMac(knownMac_, mac_);
  }
}

// Turns a camera into a transcoder after construction. The flag also changes the capability list
// and makes handle() refuse the region and auxiliary commands; firmware, product code and MAC stay
// those of the camera.
void SimDevice::makeTranscoder(uint32_t lines) {
  lineCount_ = lines;
  transcoder_ = true;
  name_ = "Transcoder " + std::to_string(index_ + 1);
  unitName_ = "TC-" + std::to_string(index_ + 1);
}

std::string SimDevice::versionText() const { return firmware_; }

std::string SimDevice::productText() const {
  char buffer[16];
  // A recorder's 0xfc gives "0000FC00000", and a camera's 53 gives "00003500000".
  std::snprintf(buffer, sizeof buffer, "0000%02X00000", productCode_);
  return buffer;
}

void SimDevice::setPassword(const std::string& user, const std::string& password) {
  // An unknown name changes nothing. The new password counts from the next login(), as the proof
  // is computed afresh each time.
  for (UserAccount& account : users_) {
    if (account.name == user) account.password = password;
  }
}

// Recomputes the proof from the stored password and the connection's nonce and returns the
// account's level, or 0 if none matches. The two rights outputs are written only on a match, so
// the caller's values survive a failed login.
uint32_t SimDevice::login(const std::string& user, const uint8_t* nonce, const uint8_t* proof,
                          uint32_t* recorderRights, std::map<uint16_t, uint32_t>* cameraRights) const {
  for (const UserAccount& account : users_) {
    if (account.name != user) {
      continue;
    }
    uint8_t expected[xcmplus::protocol::PROOF_SIZE];
    xcmplus::computeLoginProof(account.name.c_str(), account.password.c_str(), nonce,
                               xcmplus::protocol::NONCE_SIZE, expected);
    // The comparison takes the same time wherever the bytes differ, so its duration does not tell
    // how much of a proof was right.
    if (CRYPTO_memcmp(expected, proof, sizeof expected) == 0) {
      *recorderRights = account.recorderRights;
      *cameraRights = account.cameraRights;
      return account.level;
    }
  }
  return 0;
}

std::vector<uint8_t> SimDevice::capabilityList() const {
  xcmplus::XcmOutputStream s;
  // Recorders and transcoders encode other devices' video; this drops tag 3 and changes the count
  // in tag 6. The leading total must match the tags written below: a plain camera has 5 + 1 + 2 =
  // 8, a recorder 5. A new tag needs its term there too.
  const bool encoder = recorder_ || transcoder_;
  // Tags 1, 5, 6, 7 and 9; 2 with a PTZ head; 3 for a camera; 12 for face search; 27 and 28 for
  // all but a recorder.
  s.writeU32(5 + (reportsPtz_ ? 1 : 0) + (encoder ? 0 : 1) + (faceSearch_ ? 1 : 0) + (recorder_ ? 0 : 2));
  addTag(s, 1, typeValue_, 1);                  // type, mapped by the reader
  if (reportsPtz_) {
    addTag(s, 2, 1, 1);                         // a PTZ head
  }
  if (!encoder) {
    addTag(s, 3, 1, 1);                         // shows a region of its picture on request
  }
  addTag(s, 5, lineCount_, 2);
  // The video inputs it encodes: a recorder's cameras, a transcoder's lines, a camera's own
  // encoder, which transcodes its stream on request and serves its replay pictures.
  addTag(s, 6, recorder_ ? static_cast<uint32_t>(recorderCameras_.size()) : encoder ? lineCount_ : 1, 2);
  addTag(s, 7, 1, 2);
  addTag(s, 9, 3, 1);
  if (faceSearch_) {
    addTag(s, 12, 1, 1);                        // searches its recording for faces
  }
  if (!recorder_) {
    // Width and height are maximised separately, so the pair need not belong to any one profile:
    // 1920 x 1080 and 1280 x 1200 give 1920 x 1200.
    uint16_t width = 0, height = 0;
    for (const StreamProfile& p : profiles_) {
      width = std::max(width, p.width);
      height = std::max(height, p.height);
    }
    // Tag 27 has 8 bytes: width and height as 32-bit numbers whose upper halves are zero.
    s.writeU16(27).writeU16(8).writeU16(0).writeU16(width).writeU16(0).writeU16(height);
    addTag(s, 28, static_cast<uint32_t>(profiles_.size()), 2);
  }
  return bytesOf(s);
}

uint8_t SimDevice::relay() const {
  std::lock_guard lock(mutex_);
  return relay_;
}

void SimDevice::setRelay(bool on) {
  std::lock_guard lock(mutex_);
  relay_ = on;
}

void SimDevice::record(uint32_t command, uint32_t session, uint16_t line, const uint8_t* payload,
                       size_t size) {
  std::lock_guard lock(mutex_);
  // The log keeps the latest MAX_RECEIVED commands and drops the oldest, while counts_ goes on
  // counting the dropped ones.
  if (received_.size() == MAX_RECEIVED) {
    received_.pop_front();
  }
  received_.push_back(ReceivedCommand{command, session, line, std::vector<uint8_t>(payload, payload + size)});
  ++counts_[command];
}

std::vector<ReceivedCommand> SimDevice::received() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can read it without the lock while commands keep arriving.
  return std::vector<ReceivedCommand>(received_.begin(), received_.end());
}

uint64_t SimDevice::commandCount(uint32_t command) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(command);
  return it == counts_.end() ? 0 : it->second;
}

// Answers one command. There are two ways out: cases that write to s break and have it copied into
// the payload at the end, while cases that fill a.payload themselves must return, or that copy
// would overwrite their answer.
Answer SimDevice::handle(uint32_t command, uint16_t line, uint32_t privilege, uint32_t recorderRights,
                         const std::map<uint16_t, uint32_t>& cameraRights,
                         const uint8_t* payload, size_t size) {
  ++requests;
  Answer a;
  // Privilege 0 means no login, and every command is denied, though it is still counted in
  // requests.
  if (privilege == 0) {
    a.errorCode = xcmplus::protocol::ERROR_ACCESS_DENIED;
    return a;
  }
  xcmplus::XcmOutputStream s;
  switch (command) {
    case 0x00bc0c30:
      s.writeBytes(mac_, 6);
      break;
    case 0x002f1030:
      s.writeString(versionText().c_str());
      break;
    case 0x002e1030:
      s.writeString(productText().c_str());
      break;
    case 0x007c1030:
      s.writeString(address().c_str());
      break;
    case 0x0b061030:
      s.writeString("::");
      break;
    case 0x0b600c30: {
      std::vector<uint8_t> caps = capabilityList();
      s.writeBytes(caps.data(), caps.size());
      break;
    }
    case 0x09e30830:
      s.writeU32(READINESS_READY);
      break;
    case 0x00241430:
      writeUtf16(s, name_);
      break;
    case 0x00191430:
      if (line == 0 || line > lineCount_) {
        a.errorCode = xcmplus::protocol::ERROR_REFUSED;
        return a;
      }
      writeUtf16(s, name_ + " line " + std::to_string(line));
      break;
    case 0x01d60830:
      s.writeU32(lineCount_);
      break;
    case 0x0b520c30:
      // No network camera behind the line: the MAC, the skipped and unused fields, count 0.
      s.writeBytes(mac_, 6).writeU16(0).writeU16(0).writeU16(0).writeU32(0);
      break;
    case 0x00010830:
      s.writeU32(0);
      break;
    case 0x01c10030:
      s.writeU8(relay());
      break;
    case 0x01c10031:
      // The size is checked before the first byte is read. Any value other than 0 switches the
      // relay on, and the reply is empty.
      if (size < 1) {
        a.errorCode = xcmplus::protocol::ERROR_REFUSED;
        return a;
      }
      setRelay(payload[0] != 0);
      break;
    case REGION_COMMAND:
      // A camera shows the region it is asked for: the reply repeats it.
      if (recorder_ || transcoder_ || size < 8) {
        a.errorCode = xcmplus::protocol::ERROR_REFUSED;
        return a;
      }
      // Only the first 8 bytes are repeated; anything after them is ignored.
      a.payload.assign(payload, payload + 8);
      return a;
    case AUX_MODE_COMMAND:
    case AUX_VALUE_COMMAND:
      // A camera takes the auxiliary mode byte and the value that follows it (an object to follow).
      if (recorder_ || transcoder_ || size < (command == AUX_MODE_COMMAND ? 1u : 4u)) {
        a.errorCode = xcmplus::protocol::ERROR_REFUSED;
      }
      return a;
    case PtzHead::COMMAND:
      if (!ptz_.handle(payload, size, a.payload)) {
        a.errorCode = xcmplus::protocol::ERROR_REFUSED;
      }
      return a;
    case RecordingTimeline::LIST_COMMAND:
    case RecordingTimeline::DETAIL_COMMAND: {
      // One reading of the clock is passed on, so that the whole answer is built for the same
      // present.
      const uint32_t now = recordingNow();
      const bool ok = command == RecordingTimeline::LIST_COMMAND
                          ? recording_.list(payload, size, now, a.payload)
                          : recording_.details(payload, size, now, a.payload);
      if (!ok) {
        a.errorCode = xcmplus::protocol::ERROR_REFUSED;
      }
      return a;
    }
    case POSITION_WRITE:
    case ORIENTATION_WRITE:
    case HEIGHT_WRITE:
      // Only a login with the change right of the geolocation (the service level) moves the camera.
      if (privilege != SERVICE_LEVEL) {
        a.errorCode = xcmplus::protocol::ERROR_REFUSED;
        return a;
      }
      network_.handle(command, payload, size, s, a.restart);
      break;
    case INSTALLATION_COMMAND:
      // A camera set up without geolocation answers with four zero bytes; the others take the
      // general path below.
      if (noGeolocation_) {
        s.writeU8(0).writeU8(0).writeU8(0).writeU8(0);
        break;
      }
      [[fallthrough]];
    default:
      // The order matters, since the first helper that recognises the command ends the search. The
      // export accounts come first and fill the payload and error code directly, hence the return.
      if (exportAccounts_.handle(command, line, payload, size, a.payload, a.errorCode)) {
        return a;
      }
      if (network_.handle(command, payload, size, s, a.restart)) {
        // A command that asks for a restart is also marked silent.
        a.silent = a.restart;
        break;
      }
      if (recorder_ && answerRecorder(command, privilege, recorderRights, cameraRights, recorderCameras_, unitName_, s)) {
        break;
      }
      // A cartesian camera passes over the placement answer for the position read, which then goes
      // to answerDeviceInformation(); its other placement commands are still answered here.
      if (placed_ && !(cartesian_ && command == POSITION_READ) &&
          answerCameraPlacement(command, cameraPlacement(index_, fisheyeCamera_), s)) {
        break;
      }
      // The last helper in the chain: a command it does not know either is refused.
      if (!answerDeviceInformation(command, line, recorder_, s)) {
        a.errorCode = xcmplus::protocol::ERROR_REFUSED;
        return a;
      }
      break;
  }
  a.payload = bytesOf(s);
  return a;
}

std::vector<uint8_t> SimDevice::binaryScanReply() const {
  xcmplus::XcmOutputStream s;
  // The reply is a fixed 20 bytes: the reply code, a zero word, the MAC with two bytes of padding,
  // and the four parts of the address.
  s.writeU32(xcmplus::protocol::SCAN_BINARY_REPLY).writeU32(0).writeBytes(mac_, 6).writeU16(0);
  // The parts start at 0, so an address that is not dotted decimal yields zeros for whatever could
  // not be read.
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(address().c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  s.writeU8(static_cast<uint8_t>(a)).writeU8(static_cast<uint8_t>(b));
  s.writeU8(static_cast<uint8_t>(c)).writeU8(static_cast<uint8_t>(d));
  return bytesOf(s);
}

std::string SimDevice::scanXml(uint16_t protocolPort, uint16_t httpPort, uint16_t httpsPort) const {
  // The binary capability list goes into the XML as two hexadecimal digits per byte; addTag(s, 7,
  // 1, 2) appears as 000700020001.
  std::vector<uint8_t> caps = capabilityList();
  std::string hex;
  char pair[3];
  for (uint8_t byte : caps) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    hex += pair;
  }
  char mac[18];
  std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", mac_[0], mac_[1], mac_[2], mac_[3],
                mac_[4], mac_[5]);
  // Holds 17 characters and the terminator, which is exactly 4 + 2 + 3 digits and an 8-digit
  // firmware text; a longer firmware text would be cut off by snprintf.
  char serial[18];
  std::snprintf(serial, sizeof serial, "0000%02X000%s", productCode_, firmware_.c_str());
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><device>";
  auto element = [&](const char* name, const std::string& value) {
    xml += std::string("<") + name + ">" + value + "</" + name + ">";
  };
  element("friendlyName", name_);
  element("unitName", unitName_);
  element("physAddress", mac);
  element("unitIPAddress", address());
  element("unitSubnetMask", "255.0.0.0");
  element("unitGatewayIp", "0.0.0.0");
  element("unitIPV6Address", "::");
  element("serialNumber", serial);
  element("XCMPort", std::to_string(protocolPort));
  element("HTTPPort", std::to_string(httpPort));
  element("HTTPSPort", std::to_string(httpsPort));
  element("dhcp", "0");
  element("deviceCapabilities", hex);
  element("TvJpeg", "1");
  xml += "</device></root>";
  return xml;
}

}  // namespace devicesim
