#pragma once

#include <cstdint>
#include <string>

namespace lby {
class Lobby;
}
namespace tree {
class Data;
}

// The configuration pane as the tree data model drives it. Every operation does nothing unless
// the pane overrides it.
class IConfigDelegate {
 public:
  virtual ~IConfigDelegate() = default;
  virtual void startDeviceSiteConfiguration(lby::Lobby* lobby) {}
  // gatewayUrl never carries credentials.
  virtual void startRemoteSiteConfiguration(uint32_t accessKind, uint32_t configurationMode,
                                            const std::u16string& gatewayUrl, lby::Lobby* lobby) {}
  virtual void closeConfiguration() {}
  virtual void showItemProperties(tree::Data* item, int32_t row, bool select) {}
  virtual void itemRemoved(tree::Data* item) {}
};
