/*
 * Saves a lobby description as a run of keyed tags and loads it back in two ways.
 * archiveLobbyContent writes the members in a fixed order, with remote access as a nested object
 * only when it is present. readWrittenLobbyContent walks raw bytes and accepts only that order
 * without remote access, while unarchiveLobbyContent looks members up by key and tolerates several
 * missing ones. A change to the order, widths or types written must be matched in the readers, and
 * the device count is XORed with the same constant on both sides.
 */
#include "video/lobby/lobby_content_archive.h"

#include <cstring>

#include "foundation/io/archiver.h"
#include "foundation/io/unarchiver.h"
#include "lobby/lobby_record_reader.h"
#include "video/lobby/lobby_info.h"

namespace lby {

namespace {

// The stored device count is combined with this so that the file does not show it plainly.
constexpr uint32_t DEVICE_COUNT_SCRAMBLE = 0x5A3C96E1u;

// These codes are stored in the archive and looked up again on reading, so changing one makes that
// member of existing archives count as missing.
constexpr uint32_t K_UUID = io::fourCC("uuid");
constexpr uint32_t K_TYPE = io::fourCC("type");
constexpr uint32_t K_LABL = io::fourCC("labl");
constexpr uint32_t K_THMF = io::fourCC("thmf");
constexpr uint32_t K_THMB = io::fourCC("thmb");
constexpr uint32_t K_REV = io::fourCC("rev_");
constexpr uint32_t K_DEVC = io::fourCC("devc");
constexpr uint32_t K_RSAC = io::fourCC("rsac");
constexpr uint32_t K_SLAT = io::fourCC("slat");
constexpr uint32_t K_SLON = io::fourCC("slon");
constexpr uint32_t K_FLAG = io::fourCC("flag");
constexpr uint32_t K_VSTI = io::fourCC("vsti");
constexpr uint32_t K_XURL = io::fourCC("xurl");
constexpr uint32_t K_MAC = io::fourCC("mac_");
constexpr uint32_t K_LIP4 = io::fourCC("lip4");
constexpr uint32_t K_LIB6 = io::fourCC("lib6");
constexpr uint32_t K_LHTP = io::fourCC("lhtp");
constexpr uint32_t K_LHTS = io::fourCC("lhts");
constexpr uint32_t K_XHTP = io::fourCC("xhtp");
constexpr uint32_t K_XHTS = io::fourCC("xhts");
constexpr uint32_t K_SHTP = io::fourCC("shtp");

// Missing and damaged are kept apart because an absent member can be tolerated, while a damaged
// one makes the whole load fail.
enum ReadResult { RR_Missing, RR_Read, RR_Damaged };

// Fixed-width values must have exactly their width.
ReadResult readExact(io::Unarchiver* un, uint32_t key, void* destination, uint32_t width) {
  uint32_t length = 0;
  uint8_t type = 0;
  // The destination stays untouched when the tag is missing, so callers store their default before
  // the call.
  if (!un->findTag(key, &length, &type, nullptr)) return RR_Missing;
  if (length != width || (type & io::ADT_Compressed)) return RR_Damaged;
  // readRaw takes no key and reads the tag that findTag has just located, so no other lookup may
  // come between the two.
  return un->readRaw(destination, width, 0) ? RR_Read : RR_Damaged;
}

bool writeU32(io::Archiver* ar, uint32_t key, uint32_t value) {
  return ar->writeData(key, &value, 4, io::ADT_Integer);
}

bool writeU16(io::Archiver* ar, uint32_t key, uint16_t value) {
  return ar->writeData(key, &value, 2, io::ADT_Integer);
}

// The chain stops at the first failed write. Members go inside the nested object, so their keys
// are read between beginObject and endObject in unarchiveRemoteAccess.
bool archiveRemoteAccess(const LobbyRemoteAccess& ra, io::Archiver* ar) {
  return ar->beginObject(K_RSAC, 1) && ar->writeString(K_XURL, ra.externalHost) &&
         ar->writeData(K_MAC, ra.mac, 6, io::ADT_Raw) &&
         ar->writeData(K_LIP4, ra.localIpv4, 4, io::ADT_Raw) &&
         ar->writeData(K_LIB6, ra.localIpv6, 16, io::ADT_Raw) &&
         writeU16(ar, K_LHTP, ra.localHttpPort) && writeU16(ar, K_LHTS, ra.localHttpsPort) &&
         writeU16(ar, K_XHTP, ra.externalHttpPort) && writeU16(ar, K_XHTS, ra.externalHttpsPort) &&
         ar->writeData(K_SHTP, &ra.useHttps, 1, io::ADT_Byte) && ar->endObject();
}

// RR_Read when every member was read, RR_Missing when one is missing, RR_Damaged otherwise.
ReadResult unarchiveRemoteAccess(LobbyRemoteAccess* ra, io::Unarchiver* un) {
  uint32_t count = 0;
  if (!un->beginObject(K_RSAC, &count)) return RR_Missing;
  // Every path from here reaches endObject, so the reader leaves the nested object even after
  // damage.
  ReadResult result = RR_Damaged;
  // The writer passes 1 to beginObject; a larger number is taken as damage.
  if (count <= 1) {
    // Members are read into a copy, so an incomplete or damaged object leaves the caller's values
    // as they were.
    LobbyRemoteAccess read = *ra;
    bool all = un->readString(K_XURL, read.externalHost, sizeof(read.externalHost));
    struct Member {
      uint32_t key;
      void* destination;
      uint32_t width;
    };
    const Member members[] = {
        {K_MAC, read.mac, 6},
        {K_LIP4, read.localIpv4, 4},
        {K_LIB6, read.localIpv6, 16},
        {K_LHTP, &read.localHttpPort, 2},
        {K_LHTS, &read.localHttpsPort, 2},
        {K_XHTP, &read.externalHttpPort, 2},
        {K_XHTS, &read.externalHttpsPort, 2},
        {K_SHTP, &read.useHttps, 1},
    };
    result = RR_Read;
    // A missing member does not end the loop, because a later damaged one must still turn the
    // result into RR_Damaged.
    for (const Member& member : members) {
      const ReadResult r = readExact(un, member.key, member.destination, member.width);
      if (r == RR_Damaged) {
        result = RR_Damaged;
        break;
      }
      all = all && r == RR_Read;
    }
    if (result == RR_Read) {
      if (all) {
        // Any nonzero byte becomes 1, so the stored flag is only ever 0 or 1.
        read.useHttps = read.useHttps ? 1 : 0;
        *ra = read;
      } else {
        result = RR_Missing;
      }
    }
  }
  un->endObject();
  return result;
}

// Copying the bytes avoids an unaligned read, since a tag can start at any offset. The value is
// taken in the host's byte order.
uint32_t getU32(const uint8_t* in) {
  uint32_t value;
  std::memcpy(&value, in, 4);
  return value;
}

// The payload of the tag at *at when it has the key, exactly the type and a length within
// [minimum, maximum]; its length in *length and *at moved past it. Null otherwise.
const uint8_t* takeTag(const uint8_t* bytes, uint64_t size, uint64_t* at, uint32_t key, uint8_t type,
                       uint32_t minimum, uint32_t maximum, uint32_t* length) {
  // The position never passes size, so this subtraction cannot wrap. The header is checked to fit
  // before any of its fields are read.
  if (size - *at < io::TAG_HEADER_SIZE) return nullptr;
  const uint8_t* tag = bytes + *at;
  *length = getU32(tag + 4);
  // The payload is compared with the bytes left after the header instead of being added to the
  // position, so a huge stored length cannot overflow the check.
  if (getU32(tag) != key || tag[8] != type || *length < minimum || *length > maximum ||
      *length > size - *at - io::TAG_HEADER_SIZE) {
    return nullptr;
  }
  *at += io::TAG_HEADER_SIZE + *length;
  // A zero-length payload still gives a non-null pointer, so an empty label is not mistaken for a
  // failed match.
  return tag + io::TAG_HEADER_SIZE;
}

const uint8_t* takeFixed(const uint8_t* bytes, uint64_t size, uint64_t* at, uint32_t key, uint8_t type,
                         uint32_t width) {
  uint32_t length = 0;
  return takeTag(bytes, size, at, key, type, width, width, &length);
}

}  // namespace

// Each step runs only if the one before it succeeded, so a single mismatch carries null down to
// the last pointer. False means only that the bytes do not have this exact layout;
// unarchiveLobbyContent may still be able to read them.
bool readWrittenLobbyContent(const uint8_t* bytes, uint64_t size, LobbyInfo* info) {
  uint64_t at = 0;
  uint32_t labelLength = 0;
  uint32_t thumbnailLength = 0;
  const uint8_t* id = takeFixed(bytes, size, &at, K_UUID, io::ADT_Raw, 16);
  const uint8_t* type = id ? takeFixed(bytes, size, &at, K_TYPE, io::ADT_Raw, 4) : nullptr;
  // An odd length counts as a cut label, which the member-by-member reader handles.
  const uint8_t* label = type ? takeTag(bytes, size, &at, K_LABL, io::ADT_WString, 0,
                                        2 * (LOBBY_LABEL_UNITS - 1), &labelLength)
                              : nullptr;
  const uint8_t* format =
      label && labelLength % 2 == 0 ? takeFixed(bytes, size, &at, K_THMF, io::ADT_Integer, 4) : nullptr;
  const uint8_t* thumbnail = format ? takeTag(bytes, size, &at, K_THMB, io::ADT_Raw | io::ADT_Counted,
                                              4, UINT32_MAX, &thumbnailLength)
                                    : nullptr;
  // The thumbnail payload starts with its own 4-byte count, which must match the rest: a length of
  // 104 needs a count of 100. The minimum of 4 required above keeps the subtraction from wrapping.
  const uint8_t* revision =
      thumbnail && getU32(thumbnail) == thumbnailLength - 4
          ? takeFixed(bytes, size, &at, K_REV, io::ADT_Integer, 4)
          : nullptr;
  const uint8_t* count = revision ? takeFixed(bytes, size, &at, K_DEVC, io::ADT_Integer, 4) : nullptr;
  // A remote access object would stand here, before the latitude, so an archive that has one fails
  // this key check.
  const uint8_t* latitude = count ? takeFixed(bytes, size, &at, K_SLAT, io::ADT_Float, 8) : nullptr;
  const uint8_t* longitude = latitude ? takeFixed(bytes, size, &at, K_SLON, io::ADT_Float, 8) : nullptr;
  const uint8_t* flags = longitude ? takeFixed(bytes, size, &at, K_FLAG, io::ADT_Integer, 4) : nullptr;
  const uint8_t* color = flags ? takeFixed(bytes, size, &at, K_VSTI, io::ADT_Integer, 4) : nullptr;
  // A non-null last pointer proves that all earlier tags matched, and bytes left over after it are
  // refused.
  if (!color || at != size) return false;
  // This is the only step that can still fail, so it comes before the other members are changed.
  if (!info->setThumbnail(thumbnail + 4, thumbnailLength - 4)) return false;
  std::memcpy(info->siteId.bytes, id, 16);
  std::memcpy(&info->type, type, 4);
  const uint32_t units = labelLength / 2;
  if (units) std::memcpy(info->label, label, labelLength);
  // The length limit on the label leaves room for this terminator even when the label is full.
  info->label[units] = 0;
  std::memcpy(&info->thumbnailFormat, format, 4);
  std::memcpy(&info->latitude, latitude, 8);
  std::memcpy(&info->longitude, longitude, 8);
  info->hasRemoteAccess = 0;
  std::memcpy(&info->revision, revision, 4);
  info->deviceCount = static_cast<int32_t>(getU32(count) ^ DEVICE_COUNT_SCRAMBLE);
  std::memcpy(&info->flags, flags, 4);
  std::memcpy(&info->colorIndex, color, 4);
  return true;
}

// The order here is the one readWrittenLobbyContent expects, so members cannot be moved or
// inserted without changing it too.
bool archiveLobbyContent(const LobbyInfo& info, io::Archiver* ar) {
  if (!ar->writeData(K_UUID, info.siteId.bytes, 16, io::ADT_Raw) ||
      !ar->writeData(K_TYPE, &info.type, 4, io::ADT_Raw) || !ar->writeWString(K_LABL, info.label) ||
      !writeU32(ar, K_THMF, info.thumbnailFormat) ||
      !ar->writeArray(K_THMB, info.thumbnailSize(), info.thumbnail(), info.thumbnailSize(),
                      io::ADT_Raw) ||
      !writeU32(ar, K_REV, info.revision) ||
      !writeU32(ar, K_DEVC, static_cast<uint32_t>(info.deviceCount) ^ DEVICE_COUNT_SCRAMBLE)) {
    return false;
  }
  // Without remote access nothing is written, and the absent object is what tells the reader that
  // there is none.
  if (info.hasRemoteAccess && !archiveRemoteAccess(info.remoteAccess, ar)) return false;
  return ar->writeData(K_SLAT, &info.latitude, 8, io::ADT_Float) &&
         ar->writeData(K_SLON, &info.longitude, 8, io::ADT_Float) &&
         writeU32(ar, K_FLAG, info.flags) &&
         writeU32(ar, K_VSTI, static_cast<uint32_t>(info.colorIndex));
}

// Damage stops the load at once, but a missing id or label only makes the final result false after
// the other members have been read. A false result therefore does not mean that info is unchanged.
bool unarchiveLobbyContent(LobbyInfo* info, io::Unarchiver* un) {
  ReadResult r = readExact(un, K_UUID, info->siteId.bytes, 16);
  if (r == RR_Damaged) return false;
  const bool idRead = r == RR_Read;
  info->type = 0;
  if (readExact(un, K_TYPE, &info->type, 4) == RR_Damaged) return false;
  // The label is looked up only when the id was read, since the result is already false without
  // it.
  const bool labelRead = idRead && un->readWString(K_LABL, info->label, LOBBY_LABEL_UNITS);

  if (readExact(un, K_THMF, &info->thumbnailFormat, 4) == RR_Damaged) return false;
  uint32_t length = 0;
  uint8_t type = 0;
  uint32_t count = 0;
  if (un->findTag(K_THMB, &length, &type, &count) && (type & io::ADT_Counted)) {
    // Elements are single bytes, so the element count and the byte length must agree.
    if (count != length || (type & io::ADT_Compressed)) return false;
    // The payload length is bounded by the archive itself, so this never asks for more memory
    // than the input holds.
    uint8_t* bytes = info->resizeThumbnail(length);
    // An empty thumbnail may have no buffer, so null is a failure only when there are bytes to
    // store.
    if ((length && !bytes) || !un->readRaw(bytes, length, 0)) return false;
  }

  info->latitude = 0;
  info->longitude = 0;
  if (readExact(un, K_SLAT, &info->latitude, 8) == RR_Damaged ||
      readExact(un, K_SLON, &info->longitude, 8) == RR_Damaged) {
    return false;
  }

  info->hasRemoteAccess = 0;
  // An object that lacks a member counts as missing, so the lobby still loads, just without remote
  // access.
  r = unarchiveRemoteAccess(&info->remoteAccess, un);
  if (r == RR_Damaged) return false;
  if (r == RR_Read) info->hasRemoteAccess = 1;

  info->revision = 0;
  if (readExact(un, K_REV, &info->revision, 4) == RR_Damaged) return false;
  uint32_t scrambled = 0;
  r = readExact(un, K_DEVC, &scrambled, 4);
  if (r == RR_Damaged) return false;
  // XOR with the same constant undoes itself: a count of 3 is stored as 0x5A3C96E2 and comes back
  // as 3. A missing count becomes -1, which keeps it distinct from a real zero.
  info->deviceCount = r == RR_Read ? static_cast<int32_t>(scrambled ^ DEVICE_COUNT_SCRAMBLE) : -1;
  info->flags = 0;
  if (readExact(un, K_FLAG, &info->flags, 4) == RR_Damaged) return false;
  info->colorIndex = -1;
  if (readExact(un, K_VSTI, &info->colorIndex, 4) == RR_Damaged) return false;
  return idRead && labelRead;
}

}  // namespace lby
