#pragma once

#include <cstdint>

namespace cfg {

// Hands out fixed IPv4 host addresses (host order) one after the other, starting at the first
// address. With a subnet mask it stays inside the first address's subnet and skips the network
// and broadcast addresses and the gateway; without one (0 or all ones) it skips addresses whose
// last octet is 0 or 255. A gateway outside the subnet makes the plan invalid.
class AddressPlan {
 public:
  AddressPlan(uint32_t first, uint32_t mask, uint32_t gateway);

  bool valid() const { return valid_; }
  // False when no address is left (or the plan is invalid).
  bool next(uint32_t& address);

 private:
  bool usable(uint64_t address) const;

  uint64_t counter_;
  uint32_t mask_;
  uint32_t gateway_;
  bool valid_;
};

}  // namespace cfg
