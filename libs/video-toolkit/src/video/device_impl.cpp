/*
 * Runs one device connection of a site: it connects through an XCM client, turns incoming messages
 * and replies into an atomic state, and builds the device's web URLs. Messages and replies arrive
 * on library threads with the device as raw context, while the manager receives state changes and
 * events. Getters answer from expected values until the gathered flag is set, then from the
 * published details. New credentials or addresses follow one order: drop callbacks, edit the
 * record under the mutex, swap in a new client, subscribe, connect. When a device has no link of
 * its own, some requests go through its managing device.
 */
#include "device_impl.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "device_manager_impl.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/text_conversion.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace video {

namespace {

// Each id here has a case in onMessage; a new message needs both, because onMessage ignores ids it
// has no case for.
constexpr uint32_t MESSAGE_IDS[] = {0x08070c30, 0x01c10030, 0x00100020, 0x00110020, 0x00120020,
                                    0x00130020, 0x00140020, 0x00150020, 0xdc020c30};

// Six zero bytes stand for an unknown MAC, which makes callers fall back to another source.
bool isZeroMac(const uint8_t* mac) {
  static const uint8_t zero[6] = {};
  return std::memcmp(mac, zero, 6) == 0;
}

// The whole text, or an empty one when it does not fit: a cut URL would name another host, port
// or password.
void copyWhole(char* out, size_t capacity, const char* text) {
  const size_t length = text ? std::strlen(text) : 0;
  // The terminator needs a byte too: with a capacity of 512, a text of 511 characters fits and one
  // of 512 leaves the output empty.
  if (length >= capacity) {
    out[0] = 0;
    return;
  }
  std::memcpy(out, text ? text : "", length + 1);
}

// Unlike copyWhole, a long text is shortened to capacity - 1 characters; null gives an empty text.
void copyCut(char* out, size_t capacity, const char* text) {
  std::snprintf(out, capacity, "%s", text ? text : "");
}

}  // namespace

void NetworkAccess::init() {
  // Clearing by bytes works only while the record holds plain data; a member with a constructor of
  // its own would be destroyed by it.
  std::memset(this, 0, sizeof *this);
  localTimeStamp = ~uint64_t(0);
  remoteTimeStamp = ~uint64_t(0);
}

// desc.networkAccess must not be null, as it is copied here. Members are initialised in
// declaration order and publishedMappedInput_ is declared before line_, so it has to read
// desc.line and not line_.
DeviceImpl::DeviceImpl(DeviceManagerImpl* manager, const char* url, uint32_t mode,
                       const DeviceDesc& desc)
    : manager_(manager),
      secure_(desc.secure),
      mode_(mode),
      access_(*desc.networkAccess),
      publishedMappedInput_(desc.line),
      expectedCapabilities_(desc.expectedCapabilities),
      line_(desc.line),
      managementInfo_(desc.managementInfo),
      uuid_(desc.deviceId),
      flags_(desc.flags),
      expectedType_(desc.expectedType) {
  copyWhole(url_, sizeof url_, url);
  std::memcpy(name_, desc.name, sizeof name_);
  // The copy takes all 257 units as they come, so the last one is forced to zero to keep the name
  // terminated.
  name_[256] = 0;
  std::memcpy(expectedMac_, desc.expectedMac, 6);
  // Made from the stored copy, so a URL too long for url_ reaches the client as an empty one.
  client_ = std::make_shared<xcmplus::XcmClient>(url_, 0, line_);
  resetInfo();
  // Subscribed before the first connect, so that its outcome is never missed.
  subscribeMessages();
}

// Callbacks hold this object as a bare pointer, so they have to be gone before its memory is.
DeviceImpl::~DeviceImpl() { xcmplus::System::unregisterCallback(nullptr, this); }

uint16_t DeviceImpl::httpsPort() const {
  sys::ScopedLock lock(mutex_);
  if (mode_ == 0) return access_.localHttpsPort;
  return mode_ == 1 ? access_.remoteHttpsPort : 0;
}

// Subscribes on the current client only, so it has to run again after each swap, as replaceClient
// does.
void DeviceImpl::subscribeMessages() {
  client()->subscribeMessageCallback(&onMessage, this, MESSAGE_IDS,
                                     sizeof MESSAGE_IDS / sizeof MESSAGE_IDS[0], nullptr);
}

void DeviceImpl::removeCallbacks() {
  // The shared pointer keeps this client alive through all three calls.
  std::shared_ptr<xcmplus::XcmClient> c = client();
  c->unregisterCallback(&onMessage, this);
  c->unregisterCallback(&onGatherReply, this);
  c->unregisterCallback(&onFirstReply, this);
}

void DeviceImpl::setState(uint32_t state) {
  // Exchanging in one step lets just the thread that really changed the value post the event;
  // setting the same state twice posts once.
  if (state_.exchange(state) != state) {
    manager_->postStateChange(this, state);
  }
}

NetworkAccess DeviceImpl::accessSnapshot() const {
  sys::ScopedLock lock(mutex_);
  return access_;
}

void DeviceImpl::connect(bool reconnect) {
  uint32_t state = state_.load();
  // An attempt already under way is left to finish, with its gathering record untouched.
  if (state == DS_Connecting && reconnect) {
    return;
  }
  if (!(state == DS_Idle && reconnect)) {
    // Cuts off gather replies of the previous run before the record is reset, so that a late one
    // does not fill the new run's record.
    client()->unregisterCallback(&onGatherReply, this);
  }
  {
    sys::ScopedLock lock(mutex_);
    resetInfo();
  }
  if (!reconnect) {
    setState(DS_Disconnected);
    return;
  }
  // Set before the client connects: an outcome delivered on another thread during the call must
  // overwrite this state, not be overwritten by it.
  setState(DS_Connecting);
  std::shared_ptr<xcmplus::XcmClient> c = client();
  int result = 0;
  c->connect(result);
  // This result starts the check at once and in strict form; otherwise message 0x00100020 starts
  // it through onMessage, not strict.
  if (result == -1) {
    privilegeCheck(true);
  } else {
    c->sendRequest(0, 0x002f1030, xcmplus::noPayload, &onFirstReply, this);
  }
}

void DeviceImpl::onFirstReply(void* context, const xcmplus::XcmHeader& header,
                              xcmplus::XcmInputStream&) {
  auto* self = static_cast<DeviceImpl*>(context);
  // Success changes nothing here, since the connection messages and the gathering move the state
  // on. A pending certificate approval outlasts the error.
  if (header.errorCode == 0 || self->state_.load() == DS_CertificatePending) return;
  // Refused credentials answer this request too: the device stays refused, not disconnected.
  self->setState(header.errorCode == xcmplus::protocol::ERROR_ACCESS_DENIED ? DS_AccessDenied : DS_Disconnected);
}

void DeviceImpl::onMessage(void* context, const xcmplus::XcmHeader& header,
                           xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<DeviceImpl*>(context);
  switch (header.command) {
    case 0x00100020:
      self->privilegeCheck(false);
      break;
    case 0x00110020:
      self->setState(DS_Idle);
      break;
    case 0x00120020:
    case 0x00140020:
    case 0x00150020:
      // A connection that waits for the user's certificate approval keeps that state.
      if (self->state_.load() != DS_CertificatePending) {
        self->setState(DS_Disconnected);
      }
      break;
    case 0x00130020:
      self->setState(DS_AccessDenied);
      break;
    case 0x01c10030:
      // A message without its byte is dropped, leaving the last known switch state.
      if (payload.unread() >= 1) {
        uint8_t on = payload.readU8();
        // 1 is on and 2 is off, because 0 is kept for "not known yet", which isSwitchKnown tests.
        self->switchState_.store(on ? 1 : 2);
        DeviceEvent e{};
        e.kind = DE_SwitchChanged;
        e.device = self;
        e.payload.on = on != 0;
        self->manager_->postEvent(e);
      }
      break;
    case 0x08070c30:
      if (payload.unread() >= 2) {
        DeviceEvent e{};
        e.kind = DE_DeviceMessage;
        e.device = self;
        // Only the top bit is passed on: 0x8000 gives 1, 0x7fff gives 0.
        e.payload.bit15 = (payload.readU16() >> 15) & 1;
        self->manager_->postEvent(e);
      }
      break;
    case 0xdc020c30:
      self->manager_->onRecorderStatus(payload);
      break;
    default:
      break;
  }
}

// The site's name wins also when the first gathering published before setName came (a busy main
// thread between making the device and naming it).
const char16_t* DeviceImpl::getName() const { return name_[0] || !isGathered() ? name_ : publishedName_; }

void DeviceImpl::setName(const char* name) {
  // Made right after the device, before its first connection can have answered.
  char16_t wide[257] = {};
  // A null name stays empty, and getName then falls back to the published name once gathering is
  // done.
  if (name) utils::utf8ToWide(name, wide, 257);
  sys::ScopedLock lock(mutex_);
  std::memcpy(name_, wide, sizeof name_);
}

bool DeviceImpl::getGatheredDetails(DeviceDetails& out) const {
  if (!isGathered()) {
    return false;
  }
  out = details_;
  return true;
}

bool DeviceImpl::isInputMapped() const {
  // Before gathering the answer is false, and getMappedInput gives the device's own line.
  return isGathered() && publishedMappedInput_ != line_;
}

uint16_t DeviceImpl::getMappedInput() const {
  return isGathered() ? publishedMappedInput_ : line_;
}

const uint8_t* DeviceImpl::getMacAddress() const {
  // A gathered MAC wins over the expected one unless it is all zero.
  if (isGathered() && !isZeroMac(details_.mac)) {
    return details_.mac;
  }
  return expectedMac_;
}

bool DeviceImpl::hasCapabilities(uint32_t mask) const {
  uint32_t caps = expectedCapabilities_ | (isGathered() ? publishedCapabilityFlags_ : 0);
  // Every bit of the mask must be present: capabilities 4 do not satisfy a mask of 6. Expected
  // capabilities count even before gathering.
  return (caps & mask) == mask;
}

bool DeviceImpl::getUrlRecord(net::NetAddress& out) const {
  return getUrlRecordForMode(out, mode_);
}

bool DeviceImpl::getUrlRecordForMode(net::NetAddress& out, uint32_t mode) const {
  sys::ScopedLock lock(mutex_);
  return urlRecord(access_, secure_, mode, out);
}

void DeviceImpl::stampRoutes(uint64_t now) {
  sys::ScopedLock lock(mutex_);
  if (access_.localValidity != 0) access_.localTimeStamp = now;
  if (access_.remoteValidity != 0) access_.remoteTimeStamp = now;
}

// Takes no lock itself, so a caller passing the live record must hold mutex_, as
// getUrlRecordForMode does; a snapshot needs none.
bool DeviceImpl::urlRecord(const NetworkAccess& a, uint32_t secure, uint32_t mode,
                           net::NetAddress& out) {
  out.init();
  char host[256] = {};
  uint16_t port = 0;
  if (mode == 0) {
    port = secure == 1 ? a.localHttpsPort : a.localHttpPort;
    static const uint8_t zero[16] = {};
    if (a.localIPv4 != 0 && a.localIPv4 != 0xFFFFFFFF) {
      // The highest byte comes first: 0xC0A80105 becomes 192.168.1.5.
      std::snprintf(host, sizeof host, "%u.%u.%u.%u", a.localIPv4 >> 24, (a.localIPv4 >> 16) & 0xff,
                    (a.localIPv4 >> 8) & 0xff, a.localIPv4 & 0xff);
    } else if (std::memcmp(a.localIPv6, zero, 16) != 0) {
      char text[INET6_ADDRSTRLEN];
      if (inet_ntop(AF_INET6, a.localIPv6, text, sizeof text)) {
        // The brackets keep the colons of the address apart from the one before the port.
        std::snprintf(host, sizeof host, "[%s]", text);
      }
    }
  } else if (mode == 1) {
    port = secure == 1 ? a.remoteHttpsPort : a.remoteHttpPort;
    copyCut(host, sizeof host, a.remoteHost);
  }
  if (!out.setHost(host, port)) {
    return false;
  }
  // User and password are chosen as a pair: a remote user brings the remote password even if that
  // is empty, and is never mixed with the local one.
  bool remoteUser = mode == 1 && a.remoteUser[0] != 0;
  return out.setCredentials(remoteUser ? a.remoteUser : a.user,
                            remoteUser ? a.remotePassword : a.password, secure == 1);
}

bool DeviceImpl::getUrl(char* buffer, uint32_t size, bool withCredentials) const {
  return getUrlForMode(buffer, size, withCredentials, mode_);
}

bool DeviceImpl::getUrlForMode(char* buffer, uint32_t size, bool withCredentials,
                               uint32_t mode) const {
  net::NetAddress address;
  if (!getUrlRecordForMode(address, mode)) {
    if (size) buffer[0] = 0;
    return false;
  }
  return address.toURL(buffer, size, withCredentials);
}

bool DeviceImpl::getSettingsPageUrl(char* buffer, uint32_t size, bool withCredentials) const {
  bool ok = getUrl(buffer, size, withCredentials);
  // The page depends on the device type, so before gathering the plain device URL is returned as a
  // success.
  if (!ok || !isGathered()) {
    return ok;
  }
  const char* page = "/Settings.html";
  if (details_.deviceType == 4) {
    if (details_.firmwareVersion < 0x03010000) {
      if (size) buffer[0] = 0;
      return false;
    }
    page = "/configurationsite";
  }
  size_t used = std::strlen(buffer);
  // The 1 is for the terminator: a 20-character URL plus the 14 of "/Settings.html" needs 35
  // bytes. On failure the buffer keeps the URL without the page.
  if (used + std::strlen(page) + 1 > size) {
    return false;
  }
  std::strcat(buffer, page);
  return true;
}

bool DeviceImpl::getSnapshotUrl(net::NetAddress* address, char* buffer, uint32_t size,
                                bool withSize) const {
  const DeviceImpl* target = this;
  uint32_t cameraLine = line_;
  uint32_t state = state_.load();
  // With no link of its own, the device is asked for through its gathered type 4 recorder, which
  // knows it by camera number instead of line.
  if (state != DS_Connected && state != DS_Ready && state != DS_CertificatePending &&
      state != DS_Connecting) {
    auto* recorder = static_cast<const DeviceImpl*>(manager_->getManagementHandle(this));
    if (recorder && recorder->isGathered() && recorder->details_.deviceType == 4) {
      FATAL_ASSERT_MSG(managementInfo_.type == DeviceManagementInfo::MST_Kyvo,
                       "managementInfo_.type == DeviceManagementInfo::MST_Kyvo");
      target = recorder;
      cameraLine = managementInfo_.cameraNumber;
    }
  }
  // The address comes from the target, but the network mode remains that of this device.
  if (address && !target->getUrlRecordForMode(*address, mode_)) {
    return false;
  }
  char path[128];
  // At most 28 characters are written here and 14 below, so n stays well inside the 128 bytes and
  // the remaining size cannot wrap.
  int n = std::snprintf(path, sizeof path, "/snap.jpg?JpegCam=%u", cameraLine);
  if (withSize) {
    const DeviceDetails* d = target->isGathered() ? &target->details_
                             : isGathered()       ? &details_
                                                  : nullptr;
    const char* code = mode_ == 0 ? "L" : "S";
    // From these firmware versions on, the size is given by name: type 1 at 0x060a0000 gets x270
    // in mode 1 and x540 otherwise. Without details the letter codes are used.
    if (d && ((d->deviceType == 1 && d->firmwareVersion >= 0x060a0000) ||
              (d->deviceType == 4 && d->firmwareVersion >= 0x033c0000))) {
      code = mode_ != 1 ? "x540" : "x270";
    }
    std::snprintf(path + n, sizeof path - static_cast<size_t>(n), "&JpegSize=%s", code);
  }
  if (buffer && size) {
    if (mode_ == 1 && target->pathPrefix_[0]) {
      std::snprintf(buffer, size, "/%s%s", target->pathPrefix_, path);
    } else {
      std::snprintf(buffer, size, "%s", path);
    }
  }
  return true;
}

bool DeviceImpl::getReplaySnapshotUrl(net::NetAddress* address, char* buffer, uint32_t size,
                                      bool withSize) const {
  const DeviceImpl* target = static_cast<const DeviceImpl*>(manager_->getManagementHandle(this));
  if (!target) {
    target = this;
    // The capability is asked of this device only when no managing device exists; a managing
    // device is used whatever the connection state.
    if (!hasCapabilities(4)) {
      return false;
    }
  }
  if (address && !target->getUrlRecordForMode(*address, mode_)) {
    return false;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/replay.jpg%s%s", withSize ? "&JpegSize=" : "",
                withSize ? (mode_ == 0 ? "L" : "S") : "");
  if (buffer && size) {
    if (mode_ == 1 && target->pathPrefix_[0]) {
      std::snprintf(buffer, size, "/%s%s", target->pathPrefix_, path);
    } else {
      std::snprintf(buffer, size, "%s", path);
    }
  }
  return true;
}

void DeviceImpl::setPathPrefix(const char* prefix) { copyCut(pathPrefix_, sizeof pathPrefix_, prefix); }

void DeviceImpl::replaceClient(const char* url) {
  std::shared_ptr<xcmplus::XcmClient> next = std::make_shared<xcmplus::XcmClient>(url, 0, 0);
  next->setLine(line_);
  next->setLiveCheckInterval(mode_ == 1 ? 10 : 3);
  // Stored only after line and interval are set, so other threads never load a half-configured
  // client. Subscribing comes next because it loads client_. Connecting is left to the caller.
  std::atomic_store(&client_, next);
  subscribeMessages();
}

void DeviceImpl::setCredentials(const char* user, const char* password) {
  removeCallbacks();
  char url[DEVICE_URL_BYTES];
  {
    sys::ScopedLock lock(mutex_);
    resetInfo();
    copyCut(access_.user, sizeof access_.user, user);
    copyCut(access_.password, sizeof access_.password, password);
    net::NetAddress address;
    address.init();
    // Host, port and the secure flag are kept from the present URL; only the credentials change.
    address.parseURL(url_);
    bool secure = address.isSecure();
    address.setCredentials(access_.user, access_.password, secure);
    if (!address.toURL(url_, sizeof url_, true)) url_[0] = 0;
    // The local copy lets the client be replaced after the lock is released, and connect can then
    // take mutex_ itself.
    std::memcpy(url, url_, sizeof url);
  }
  replaceClient(url);
  connect(true);
}

void DeviceImpl::followAddress(uint32_t ipv4, const uint8_t ipv6[16]) {
  removeCallbacks();
  char url[DEVICE_URL_BYTES];
  {
    sys::ScopedLock lock(mutex_);
    resetInfo();
    // Only the local addresses change, so in mode 1 the URL still leads to the remote host.
    access_.localIPv4 = ipv4;
    std::memcpy(access_.localIPv6, ipv6, 16);
    // Credentials go on only to a peer that reports the MAC the scan was followed by.
    std::memcpy(followedMac_, isZeroMac(expectedMac_) ? details_.mac : expectedMac_, 6);
  }
  net::NetAddress address;
  // Called between the two locked blocks because it locks mutex_ itself.
  const bool recorded = getUrlRecord(address);
  {
    sys::ScopedLock lock(mutex_);
    if (!recorded || !address.toURL(url_, sizeof url_, true)) url_[0] = 0;
    std::memcpy(url, url_, sizeof url);
  }
  replaceClient(url);
  connect(true);
}

// Gives 3 for a ready device, 2 for a route through the managing device returned in out, and 0
// both while a connection is in progress and when there is no route.
uint32_t DeviceImpl::getConnectionRoute(Device** out) const {
  if (out) *out = nullptr;
  switch (state_.load()) {
    case DS_Connected:
    case DS_CertificatePending:
    case DS_Connecting:
      return 0;
    case DS_Ready:
      return 3;
    default: {
      // Through the managing device when there is one; no route otherwise.
      Device* managing = manager_->getManagementHandle(this);
      if (out) *out = managing;
      return managing ? 2 : 0;
    }
  }
}

void DeviceImpl::setPermissions(uint32_t granted, uint32_t mask) {
  granted_ = granted;
  rightsMask_ = mask;
}

bool DeviceImpl::hasPermissions(uint32_t bits) const {
  // The mask limits gathered rights as well as granted ones: granted 1, gathered 6 and mask 3
  // leave 3, so asking for 4 fails.
  uint32_t rights = (granted_ | (isGathered() ? privilegeRights_ : 0)) & rightsMask_;
  return (rights & bits) == bits;
}

void DeviceImpl::setSwitch(bool on) {
  auto* managing = static_cast<DeviceImpl*>(managementInfo_.manager);
  // A device that is not ready is switched through its recorder, which needs the camera's id in
  // the payload; the recorder must be gathered and its firmware above 0x033d0000.
  if (state_.load() != DS_Ready && managementInfo_.type == DeviceManagementInfo::MST_Kyvo &&
      managing && managing->isGathered() && managing->details_.firmwareVersion > 0x033d0000) {
    xcmplus::XcmOutputStream p;
    p.writeU64(managementInfo_.cameraIdHigh).writeU64(managementInfo_.cameraIdLow);
    p.writeU8(1).writeU8(on ? 1 : 0).writeU8(0).writeU8(0);
    managing->client()->sendRequest(0, 0xd0990c31, p, &xcmplus::XcmClient::noResponse, nullptr);
    return;
  }
  xcmplus::XcmOutputStream p;
  p.writeU8(on ? 1 : 0);
  // The stored switch state is not touched here; it changes when a message or report brings the
  // new value.
  client()->sendRequest(0, 0x01c10031, 0, 1, p, nullptr, nullptr);
}

void DeviceImpl::onSwitchMessage(const SwitchReport& report) {
  // Other reports are ignored. Unlike the message in onMessage, a report posts no event.
  if (report.kind == 1 && report.valid == 1) {
    switchState_.store(report.on ? 1 : 2);
  }
}

}  // namespace video
