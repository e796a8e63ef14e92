#pragma once

#include <cstdint>
#include <string>

#include "app/devicetree/tree_data.h"

namespace tree {

// One favorite of the favorite manager, by its handle there.
class FavoriteData final : public Data {
 public:
  FavoriteData(const char16_t* name, uint32_t handle)
      : Data(CT_Favorite), handle(handle), name(name ? name : u"") {}

  uint32_t handle;
  std::u16string name;
};

// An information row (the hint under "Favorites" while there is none).
class InfoData final : public Data {
 public:
  InfoData() : Data(CT_Info) {}

  void setText(const char16_t* value) { text = value ? value : u""; }
  void setDetailText(const char16_t* value) { detail = value ? value : u""; }

  const char16_t* text = u"";
  const char16_t* detail = u"";
};

}  // namespace tree
