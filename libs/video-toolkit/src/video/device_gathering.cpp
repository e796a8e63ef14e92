/*
 * Queries a connected device for its details and publishes them as one set. privilegeCheck starts
 * a run, which asks for readiness, then sends a first table of requests and, once those are
 * answered, a second one that depends on them. handleGatherReply drives the run by counting down
 * pending and moving the phase on at zero. Replies collect in gather_, and complete decides
 * whether publish makes them valid. The run's state is guarded by mutex_, and a generation number
 * keeps replies to an older run out.
 */
#include <arpa/inet.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "device_impl.h"
#include "device_manager_impl.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcmutils.h"

namespace video {

namespace {

constexpr uint32_t CMD_READINESS = 0x09e30830;
constexpr uint32_t READINESS_READY = 100;
constexpr uint32_t READINESS_RETRY_MS = 1000;
// The 30th answer other than ready ends the run, so a device has 29 pauses of one second, about 29
// seconds.
constexpr uint32_t READINESS_MAX_ATTEMPTS = 30;
constexpr uint32_t ERROR_REFUSED = 64;
constexpr uint32_t ERROR_ACCESS_DENIED = 160;
constexpr uint32_t ERROR_TIMEOUT = 257;
constexpr uint32_t ERROR_CONNECTION = 263;
constexpr double PI = 3.14159265358979323846;

// A MAC of zeros stands for an unknown one, which complete treats differently from a wrong one.
bool isZeroMac(const uint8_t* mac) {
  static const uint8_t zero[6] = {};
  return std::memcmp(mac, zero, 6) == 0;
}

// Levels other than 1 to 3 get no rights.
uint32_t rightsOfLevel(uint32_t level) {
  switch (level) {
    case 1: return 0x000B011F;
    case 2: return 0x001F011F;
    case 3: return 0x00000103;
    default: return 0;
  }
}

// The number after the last ';' of a text, with '.' or ',' as decimal separator.
float lastField(const char* text) {
  // For "a;b;120,5" this gives 120.5. Without a ';' the whole text is read, and a field with no
  // number gives 0.
  const char* start = std::strrchr(text, ';');
  start = start ? start + 1 : text;
  char number[64];
  size_t n = 0;
  for (; start[n] && n < sizeof number - 1; ++n) {
    number[n] = start[n] == ',' ? '.' : start[n];
  }
  number[n] = 0;
  return std::strtof(number, nullptr);
}

}  // namespace

void DeviceImpl::resetInfo() {
  gather_.name[0] = 0;
  gather_.ipv4 = 0;
  std::memset(gather_.ipv6, 0, sizeof gather_.ipv6);
  gather_.switchState = 0;
  gather_.capabilityFlags = 0;
  gather_.rightsMask = 0;
  gather_.pending = 0;
  gather_.readinessAttempts = 0;
  gather_.denied = false;
  gather_.details = DeviceDetails{};
  gather_.details.deviceType = expectedType_;
  std::memcpy(gather_.details.mac, expectedMac_, 6);
  gather_.details.secure = secure_;
  gather_.mappedInput = line_;
  gather_.phase = GatherInfo::GS_NotStarted;
  // Requests carry this number, so replies still on their way from an earlier run no longer match.
  gather_.generation = ++generation_;
  publishedMappedInput_ = line_;
  // Marks the published details as not valid until publish stores 1 again.
  gathered_.store(0);
}

// Levels 1 to 3 pass, 0 passes unless strict is set, and 4 or more is refused. If a run was
// already started, no second one begins and the state goes straight to DS_Ready.
void DeviceImpl::privilegeCheck(bool strict) {
  sys::ScopedLock lock(mutex_);
  uint32_t level = client()->getPrivilegeLevel();
  if (level < 4 && (level > 0 || !strict)) {
    setState(DS_Connected);
    if (gather_.phase == GatherInfo::GS_NotStarted) {
      startGathering();
    } else {
      setState(DS_Ready);
    }
  } else {
    setState(DS_AccessDenied);
  }
}

// The generation comes back as header.user. Callers add to pending themselves, once for each
// request.
void DeviceImpl::sendGather(uint32_t command, uint16_t line, const xcmplus::XcmOutputStream& p) {
  client()->sendRequest(0, command, 0, line, p, &onGatherReply, this, gather_.generation);
}

void DeviceImpl::startGathering() {
  // resetInfo clears the attempts, so they are carried over; otherwise the retry limit would not
  // be reached.
  uint32_t attempts = gather_.readinessAttempts;
  resetInfo();
  gather_.readinessAttempts = attempts;
  gather_.pending = 1;
  gather_.phase = GatherInfo::GS_Phase_0;
  sendGather(CMD_READINESS, 0, xcmplus::noPayload);
}

void DeviceImpl::onReadinessTimer(void* context, const xcmplus::XcmHeader&,
                                  xcmplus::XcmInputStream&) {
  auto* self = static_cast<DeviceImpl*>(context);
  sys::ScopedLock lock(self->mutex_);
  // No request is outstanding while a retry waits. A run started in the meantime has pending at 1,
  // and this late timer leaves it alone.
  if (self->gather_.phase == GatherInfo::GS_Phase_0 && self->gather_.pending == 0) {
    self->startGathering();
  }
}

void DeviceImpl::sendFirstTable() {
  FATAL_ASSERT_MSG(gather_.phase == GatherInfo::GS_Phase_0, "gatherInfo_.phase == GS_Phase_0");
  xcmplus::XcmOutputStream lineFlag;
  lineFlag.writeU8(static_cast<uint8_t>(line_)).writeU8(1);
  sendGather(0x0b4b0c30, 0, lineFlag);
  sendGather(0x0c340c30, line_, xcmplus::noPayload);
  sendGather(0x0be60c30, line_, xcmplus::noPayload);
  // Must match the number of requests sent here: too low a count would start the next phase early,
  // too high a one would leave the run waiting.
  uint32_t count = 11;
  if (expectedType_ == 4) {
    xcmplus::XcmOutputStream status;
    status.writeU16(1).writeU16(0).writeU32(0);
    sendGather(0xdc020c30, 0, status);
    count = 12;
  }
  sendGather(0x002e1030, 0, xcmplus::noPayload);
  sendGather(0x002f1030, 0, xcmplus::noPayload);
  sendGather(0x01c10030, 1, xcmplus::noPayload);
  sendGather(0x0b600c30, 0, xcmplus::noPayload);
  sendGather(0x007c1030, 0, xcmplus::noPayload);
  sendGather(0x0b061030, 0, xcmplus::noPayload);
  sendGather(0x00bc0c30, 0, xcmplus::noPayload);
  sendGather(0x0bf40c30, 0, xcmplus::noPayload);
  // Added after the sends, which works because the caller holds mutex_ and a reply on another
  // thread has to wait for it.
  gather_.pending += count;
  gather_.phase = GatherInfo::GS_Phase_1;
}

void DeviceImpl::sendSecondTable() {
  FATAL_ASSERT_MSG(gather_.phase == GatherInfo::GS_Phase_1, "gatherInfo_.phase == GS_Phase_1");
  // mappedInput comes from a first-table reply, which is why these requests wait for that table to
  // finish.
  uint16_t l = gather_.details.value25 != 0 ? gather_.mappedInput : line_;
  sendGather(0x00191430, l, xcmplus::noPayload);
  sendGather(0x0be00c30, 0, xcmplus::noPayload);
  sendGather(0x0bdf0c30, l, xcmplus::noPayload);
  sendGather(0x0be50c30, l, xcmplus::noPayload);
  sendGather(0x0be20c30, 0, xcmplus::noPayload);
  sendGather(0x0be10c30, l, xcmplus::noPayload);
  gather_.pending += 6;
  gather_.phase = GatherInfo::GS_Phase_2;
}

void DeviceImpl::onGatherReply(void* context, const xcmplus::XcmHeader& header,
                               xcmplus::XcmInputStream& payload) {
  static_cast<DeviceImpl*>(context)->handleGatherReply(header, payload);
}

void DeviceImpl::handleGatherReply(const xcmplus::XcmHeader& header,
                                   xcmplus::XcmInputStream& payload) {
  sys::ScopedLock lock(mutex_);
  if (header.user != gather_.generation || gather_.pending == 0) {
    return;
  }
  // Failed requests count as answered too, so one refusal does not stall the run.
  --gather_.pending;
  uint32_t command = header.command;
  if (header.errorCode != 0) {
    uint32_t e = header.errorCode;
    if (e == ERROR_ACCESS_DENIED) {
      // Kept until the next resetInfo, because replies still outstanding can bring the run to
      // complete.
      gather_.denied = true;
      setState(DS_AccessDenied);
      return;
    }
    if (command == 0x0b600c30) {
      // When the device does not list its capabilities, they are looked up by the product code
      // from the 0x002e1030 reply.
      if (xcmutils::getProductCapabilities(gather_.details.productCode, gather_.details)) {
        gather_.capabilityFlags = deriveCapabilityFlags();
      }
    } else if (command == CMD_READINESS && e == ERROR_REFUSED) {
      // A refused readiness request counts as ready.
      sendFirstTable();
      return;
    } else if (command == 0x0bf40c30) {
      gather_.mappedInput = line_;
    } else if (command == 0x01c10030 || command == 0x0b061030 || command == 0x0b4b0c30 ||
               command == 0x0c340c30 || command == 0x0be60c30 || command == 0xdc020c30 ||
               command == 0x0bdf0c30) {
    } else if ((gather_.pending == 0 && gather_.phase == GatherInfo::GS_Phase_0) ||
               e == ERROR_TIMEOUT) {
      // Reached by a failed readiness request, or by a timeout of a command not excepted above.
      // Other errors leave their fields as they were and go on to the phase check.
      setState(DS_Disconnected);
      return;
    }
  } else {
    try {
      if (command == CMD_READINESS) {
        // An answer too short to hold a value counts as ready.
        uint32_t value = payload.unread() >= 4 ? payload.readU32() : READINESS_READY;
        if (value == READINESS_READY) {
          sendFirstTable();
        } else if (++gather_.readinessAttempts < READINESS_MAX_ATTEMPTS) {
          // Asked again after a pause, a bounded number of times.
          xcmplus::System::setTimer(READINESS_RETRY_MS, 0, &onReadinessTimer, this,
                                    xcmplus::noPayload);
        } else {
          setState(DS_Disconnected);
        }
        // While a retry waits, pending is 0 in GS_Phase_0, and the phase check below would run
        // into its assertion; readiness answers therefore return here.
        return;
      }
      readReply(command, payload);
    } catch (const std::exception&) {
      // A reply that breaks its format is dropped and counted; the run goes on.
      xcmplus::System::countDroppedReply();
    }
  }
  if (gather_.pending == 0 && gather_.phase == GatherInfo::GS_Phase_1) {
    sendSecondTable();
  } else if (gather_.pending == 0) {
    FATAL_ASSERT_MSG(gather_.phase == GatherInfo::GS_Phase_2, "info.phase == GS_Phase_2");
    // The code passed on is that of the last reply alone.
    complete(header.errorCode);
  }
}

// Stores one reply in gather_. Replies that are too short mostly leave their fields alone, and
// exceptions from the stream are caught by handleGatherReply.
void DeviceImpl::readReply(uint32_t command, xcmplus::XcmInputStream& in) {
  DeviceDetails& d = gather_.details;
  char text[128];
  switch (command) {
    case 0x002e1030:
      in.readString(text, 11);
      xcmutils::parseHexByte(text, d.productCode);
      break;
    case 0x002f1030:
      if (in.unread() >= 1) {
        in.readString(text, 31);
        xcmutils::parseVersionString(text, d.firmwareVersion);
      }
      break;
    case 0x01c10030:
      // Nonzero becomes 1 and zero becomes 2, so that 0 can still mean no answer, which publish
      // skips.
      if (in.unread() >= 1) gather_.switchState = in.readU8() ? 1 : 2;
      break;
    case 0x0b600c30:
      if (!xcmutils::parseCapabilityList(in, d, line_)) {
        xcmutils::getProductCapabilities(d.productCode, d);
      }
      break;
    case 0x007c1030: {
      in.readString(text, sizeof text);
      in_addr a{};
      if (inet_pton(AF_INET, text, &a) == 1 && !(flags_ & DF_KeepAddresses)) {
        // Kept in host byte order.
        gather_.ipv4 = ntohl(a.s_addr);
      }
      break;
    }
    case 0x0b061030: {
      in.readString(text, sizeof text);
      in6_addr a{};
      if (inet_pton(AF_INET6, text, &a) == 1 && !(flags_ & DF_KeepAddresses)) {
        std::memcpy(gather_.ipv6, &a, 16);
      }
      break;
    }
    case 0x00bc0c30:
      if (in.unread() >= 6) in.readBytes(d.mac, 6);
      break;
    case 0x0bf40c30: {
      if (in.unread() < 4) break;
      in.readU16();
      uint16_t length = in.readU16();
      // A record includes its own four bytes of line and value, so a smaller length would wrap in
      // the skip below, and 0 would keep the loop going. With a length of 8, four bytes are read
      // and four skipped.
      if (length < 4) break;
      while (in.unread() >= length) {
        uint16_t l = in.readU16();
        uint16_t value = in.readU16();
        in.skip(length - 4u);
        if (l == line_) gather_.mappedInput = value;
      }
      break;
    }
    case 0x0b4b0c30:
      if (in.unread() >= 6) {
        in.readU8();
        in.readU8();
        d.replyValueA = in.readU16();
        d.replyValueB = in.readU16();
      }
      break;
    case 0x0c340c30:
      if (in.unread() >= 1) {
        xcmutils::parseCameraPositionRecord(in.current(), in.unread(), d.lens, d.positionRecord);
      }
      break;
    case 0xdc020c30:
      // Runs with mutex_ held, so the manager must not wait here for a thread that needs this
      // device's lock.
      manager_->onRecorderStatus(in);
      break;
    case 0x00191430:
      if (in.unread() >= 1) xcmutils::readString(in, gather_.name, 257);
      break;
    case 0x0be00c30:
      if (in.unread() >= 4) {
        in.readU8();
        uint8_t a = in.readU8();
        uint8_t b = in.readU8();
        // Maps a from 0 and 1 to 0 and 2, and b from 0, 1 and 2 to 0, 2 and 3. Other values leave
        // the field unchanged.
        if (a <= 1) d.installationA = a == 0 ? 0 : 2;
        if (b <= 2) d.installationB = b == 0 ? 0 : b + 1;
      }
      break;
    case 0x0be20c30:
      if (in.unread() >= 4) d.installationC = in.readU8() ? 2 : 1;
      break;
    case 0x0be60c30:
    case 0x0bdf0c30:
    case 0x0be50c30:
    case 0x0be10c30: {
      size_t header = command == 0x0be60c30 ? 5 : 4;
      if (command == 0x0be50c30) {
        // Tag 1 fills the first angle alone, so the other two must not keep old values.
        d.orientation[0] = d.orientation[1] = d.orientation[2] = 0;
      }
      // Records are a length, a tag and a body, with the length counting its own four header
      // bytes: 16 means a body of 12. Each round consumes at least four bytes, so the loop ends
      // even on a wrong length.
      while (in.unread() >= header) {
        uint16_t length = in.readU16();
        uint16_t tag = in.readU16();
        size_t body = length >= 4 ? length - 4u : 0;
        if (in.unread() < body) {
          continue;
        }
        // A stream limited to the body keeps a read from running into the next record.
        xcmplus::XcmInputStream b(in.current(), body);
        in.skip(body);
        if (command == 0x0be60c30) {
          if (tag == 1 && body) {
            char t[256];
            size_t n = body < sizeof t - 1 ? body : sizeof t - 1;
            std::memcpy(t, b.current(), n);
            t[n] = 0;
            size_t len = std::strlen(t);
            // A closing ';' would make the last field empty and its value 0.
            if (len && t[len - 1] == ';') t[len - 1] = 0;
            // A last field of 80 gives 160 and sets wideAngle; 75 gives exactly 150 and does not.
            if (2.0f * lastField(t) > 150.0f) d.wideAngle = 1;
          }
        } else if (command == 0x0be50c30) {
          // The 32-bit range is one full turn, so 0x40000000 becomes PI / 2.
          constexpr double scale = 2 * PI / 4294967296.0;
          if (tag == 0) {
            d.orientationKind = 1;
          } else if (tag == 1 && body >= 4) {
            d.orientation[0] = static_cast<float>(b.readU32() * scale);
            d.orientationKind = 2;
          } else if (tag == 2 && body >= 12) {
            for (float& angle : d.orientation) angle = static_cast<float>(b.readU32() * scale);
            d.orientationKind = 3;
          }
        } else if (command == 0x0be10c30) {
          if (tag == 1 && body >= 4) {
            // Signed fixed point with 16 fraction bits: 0x00018000 is 1.5.
            d.height = static_cast<float>(b.readS32() / 65536.0);
            d.heightKind = 2;
          }
        } else {
          if (tag == 0) {
            d.positionKind = 1;
          } else if (tag == 1 && body >= 12) {
            d.position.cartesian.x = static_cast<float>(b.readS32() / 65536.0);
            d.position.cartesian.y = static_cast<float>(b.readS32() / 65536.0);
            d.position.cartesian.z = static_cast<float>(b.readS32() / 65536.0);
            d.positionKind = 3;
          } else if (tag == 2 && body >= 20) {
            uint64_t a = b.readU64();
            uint64_t c = b.readU64();
            uint32_t alt = b.readU32();
            double longitude = static_cast<double>(a) * PI / 9223372036854775808.0;
            // Here 2 to the 63rd is PI, so the upper half of the range is the negative side: 1.5
            // PI becomes -0.5 PI.
            if (longitude > PI) longitude -= 2 * PI;
            double latitude = static_cast<double>(c) * PI / 9223372036854775808.0;
            if (latitude == PI) {
              latitude = 0;
            } else if (latitude > PI) {
              latitude = std::fmod(latitude, PI / 2) - PI / 2;
            } else if (latitude > PI / 2) {
              // Past the pole the angle folds back, so 0.75 PI becomes 0.25 PI.
              latitude = PI - latitude;
            }
            d.position.geographic.latitude = latitude;
            d.position.geographic.longitude = longitude;
            d.position.geographic.altitude = alt / 65536.0;
            d.positionKind = 2;
          }
        }
      }
      break;
    }
    default:
      break;
  }
}

// Works from the details alone, so it has to run again after they change.
uint32_t DeviceImpl::deriveCapabilityFlags() const {
  const DeviceDetails& d = gather_.details;
  uint32_t f = 0;
  if ((d.flag2 && d.mode14 <= 1) || d.lineFlag) f |= 1;
  if (d.flag3) f |= 2;
  if (d.countA) f |= 4;
  // Flag 8 comes with flag 4: a nonzero countA and no video lines give 4 + 8 = 12.
  if (d.countA && d.videoLineCount == 0) f |= 8;
  if (d.flag4) f |= 16;
  if (d.countC > 0 || d.bits9[3] || d.bits9[1]) f |= 32;
  if (d.firmwareFlagA) f |= 64;
  if (d.value28 >= 2 && d.countA) f |= 128;
  return f;
}

void DeviceImpl::complete(uint32_t errorCode) {
  DeviceDetails& d = gather_.details;
  // Goes before the flags are derived, since it may change the details they are built from.
  xcmutils::applyFirmwareCapabilities(d.productCode, d.firmwareVersion, d);
  gather_.capabilityFlags = deriveCapabilityFlags();
  if (errorCode == ERROR_TIMEOUT || errorCode == ERROR_CONNECTION) {
    setState(DS_Disconnected);
    return;
  }
  // A run that was refused once stays refused and publishes nothing.
  if (gather_.denied) {
    gather_.phase = GatherInfo::GS_Done;
    setState(DS_AccessDenied);
    return;
  }
  // After following a scan to a new address, only the device with that MAC is kept.
  bool followed = !isZeroMac(followedMac_);
  // An unknown MAC fails here, whereas the check against expectedMac_ below lets it pass.
  if (followed && (isZeroMac(d.mac) || std::memcmp(d.mac, followedMac_, 6) != 0)) {
    publish(false);
    setState(DS_MacMismatch);
    client()->disconnect();
    return;
  }
  if (verification_ == 1) {
    // Zero means passed. The MAC is checked first, so a wrong device is reported as such whatever
    // its type or firmware.
    uint32_t failed = 0;
    if (!isZeroMac(expectedMac_) && !isZeroMac(d.mac) && std::memcmp(expectedMac_, d.mac, 6) != 0) {
      failed = DS_MacMismatch;
    } else if (d.deviceType == 1 || d.deviceType == 2) {
      if (d.firmwareVersion < 0x053c0000) failed = DS_FirmwareTooOld;
    } else {
      failed = DS_UnsupportedType;
    }
    if (failed) {
      // The details are copied for display or diagnosis, but gathered_ stays 0.
      publish(false);
      setState(failed);
      return;
    }
  }
  // Published before the state changes, so code that reacts to DS_Ready finds the details in
  // place.
  publish(true);
  setState(DS_Ready);
}

// A name set on this object wins over the one the device reported, and the address text is used
// when both are empty.
void DeviceImpl::publish(bool gathered) {
  if (name_[0]) {
    std::memcpy(publishedName_, name_, sizeof publishedName_);
  } else if (gather_.name[0]) {
    std::memcpy(publishedName_, gather_.name, sizeof publishedName_);
  } else {
    net::NetAddress address;
    char text[64] = {};
    if (getUrlRecord(address)) address.toURL(text, sizeof text, false);
    size_t i = 0;
    // Stops at 63 characters to leave room for the terminator. The cast keeps bytes above 0x7F
    // from turning negative.
    for (; text[i] && i < 63; ++i) publishedName_[i] = static_cast<unsigned char>(text[i]);
    publishedName_[i] = 0;
  }
  details_ = gather_.details;
  publishedMappedInput_ = gather_.mappedInput;
  publishedCapabilityFlags_ = gather_.capabilityFlags;
  if (gather_.switchState) switchState_.store(gather_.switchState);
  // The level is read again here, and rights in rightsMask are taken away from it.
  privilegeRights_ = rightsOfLevel(client()->getPrivilegeLevel()) & ~gather_.rightsMask;
  // Zero and all ones are not usable as a host address, so the earlier one is kept.
  if (gather_.ipv4 != 0 && gather_.ipv4 != 0xFFFFFFFF) access_.localIPv4 = gather_.ipv4;
  static const uint8_t zero[16] = {};
  if (std::memcmp(gather_.ipv6, zero, 16) != 0) std::memcpy(access_.localIPv6, gather_.ipv6, 16);
  gather_.phase = GatherInfo::GS_Done;
  // Stored last, so that a reader who sees 1 finds the fields above already written.
  gathered_.store(gathered ? 1 : 0);
}

}  // namespace video
