/*
 * Keeps the settings that clients write and answers the reads that concern them. handle() chooses
 * by command: a write replaces a field, a read puts its value into out, and false leaves the
 * command to the caller. Nothing is applied here; the restart command only raises a flag.
 */
#include "network_settings.h"

#include "xcmplus/xcm_output_stream.h"

namespace devicesim {

namespace {

std::string textOf(const uint8_t* payload, size_t size) {
  std::string s(reinterpret_cast<const char*>(payload), size);
  // The text ends at the first NUL or, without one, at the end of the payload.
  return s.substr(0, s.find('\0'));
}

}  // namespace

bool NetworkSettings::handle(uint32_t command, const uint8_t* payload, size_t size,
                             xcmplus::XcmOutputStream& out, bool& restart) {
  // Cleared on every call, so that a value left from an earlier command is not taken for a
  // restart.
  restart = false;
  std::vector<uint8_t>* record = nullptr;
  switch (command) {
    case 0x09540230:
      out.writeU16(httpPort_);
      return true;
    case 0x0a0e0230:
      out.writeU16(httpsPort_);
      return true;
    case 0x00af0131:
      // An empty payload switches DHCP off.
      dhcp_ = size >= 1 && payload[0] != 0;
      return true;
    case 0x007c1031:
      address_ = textOf(payload, size);
      return true;
    case 0x007d1031:
      mask_ = textOf(payload, size);
      return true;
    case 0x007f1031:
      gateway_ = textOf(payload, size);
      return true;
    case 0x0b491031:
      fourth_ = textOf(payload, size);
      return true;
    case 0x08110031:
      restart = true;
      return true;
    case 0x0bdf0c31:
    case 0x0be50c31:
    case 0x0be10c31:
      record = command == 0x0bdf0c31 ? &position_ : command == 0x0be50c31 ? &orientation_ : &height_;
      // Replaces the whole record with a copy, whatever its size; an empty write makes reads
      // return false again.
      record->assign(payload, payload + size);
      return true;
    case 0x0bdf0c30:
    case 0x0be50c30:
    case 0x0be10c30:
      record = command == 0x0bdf0c30 ? &position_ : command == 0x0be50c30 ? &orientation_ : &height_;
      if (record->empty()) {
        return false;   // the device's own values
      }
      out.writeBytes(record->data(), record->size());
      return true;
    default:
      return false;
  }
}

}  // namespace devicesim
