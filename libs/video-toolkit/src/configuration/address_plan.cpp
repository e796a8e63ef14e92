/*
 * Hands out IPv4 addresses in rising order from a first one, passing over those a host cannot
 * take. The constructor decides whether the plan can start, next() advances the counter and
 * usable() judges each candidate; once next() has failed it keeps failing.
 */
#include "video/configuration/address_plan.h"

namespace cfg {

namespace {
bool given(uint32_t value) { return value != 0 && value != 0xffffffffu; }
}  // namespace

AddressPlan::AddressPlan(uint32_t first, uint32_t mask, uint32_t gateway)
    : counter_(first), mask_(given(mask) ? mask : 0), gateway_(given(gateway) ? gateway : 0),
      valid_(given(first)) {
  if (valid_ && mask_ && gateway_) {
    const uint32_t network = first & mask_;
    const uint32_t broadcast = network | ~mask_;
    valid_ = (gateway_ & mask_) == network && gateway_ != network && gateway_ != broadcast;
  }
}

bool AddressPlan::usable(uint64_t address) const {
  if (address == 0 || address >= 0xffffffffu || address == gateway_) {
    return false;
  }
  const uint32_t a = static_cast<uint32_t>(address);
  // Without a mask the subnet's ends are unknown, so last octets 0 and 255 are both ruled out.
  if (!mask_) {
    return (a & 0xff) != 0 && (a & 0xff) != 0xff;
  }
  const uint32_t network = a & mask_;
  return a != network && a != (network | ~mask_);
}

bool AddressPlan::next(uint32_t& address) {
  if (!valid_) {
    return false;
  }
  const uint64_t network = mask_ ? (static_cast<uint32_t>(counter_) & mask_) : 0;
  // From last octet 254 under a 24-bit mask, with the gateway elsewhere, 254 is given; then 255 is
  // skipped as broadcast and the next candidate leaves the subnet.
  while (counter_ < 0xffffffffu) {
    const uint64_t candidate = counter_++;
    if (mask_ && (static_cast<uint32_t>(candidate) & mask_) != network) {
      break;   // left the subnet
    }
    if (usable(candidate)) {
      address = static_cast<uint32_t>(candidate);
      return true;
    }
  }
  valid_ = false;
  return false;
}

}  // namespace cfg
