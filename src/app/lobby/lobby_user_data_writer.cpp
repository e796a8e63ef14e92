/*
 * Turns the in-memory arrangement into the bytes of the site file: a fixed header, then the tree,
 * favorites, session and map sections as nested tagged objects. serialize drives the helpers,
 * which pass on the first failure through their && chains. The reader finds sections by tag, but
 * it splits a list into records wherever the list's first key appears, so the first field written
 * in each record has to stay first. List objects carry their element count, while sections and
 * nested objects carry 1, since the reader refuses a larger count there.
 */
#include <cstring>

#include "app/lobby/lobby_user_data.h"
#include "app/lobby/site_data_keys.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "video/view/view_layout_archive.h"

using namespace sitedata;

namespace {

// The payload is one byte whatever the type; callers pass ADT_Byte for flags and ADT_Raw for ids
// and orders.
bool writeByte(io::TaggedArchiver& out, uint32_t key, uint8_t value, uint8_t type) {
  return out.writeData(key, &value, 1, type);
}

// Shared by tree devices and panes. The flag is reduced to true or false, so a showVca of 2 comes
// back as 1.
bool writeViewObjects(io::TaggedArchiver& out, const video::ViewLayout& layout, uint8_t showVca) {
  return out.beginObject(K_VIEW_LAYOUT, 1) && video::archiveViewLayout(layout, &out) && out.endObject() &&
         out.beginObject(K_IMAGE, 1) && video::archiveShowVca(showVca != 0, &out) && out.endObject();
}

bool writePane(io::TaggedArchiver& out, const FavoritePane& pane) {
  // Copied into four int32_t so that the payload is 16 bytes in the order left, top, right,
  // bottom, which the reader assigns back by position.
  const int32_t cell[4] = {pane.cell.left, pane.cell.top, pane.cell.right, pane.cell.bottom};
  // The device id starts the pane, as the reader cuts the pane list at this tag. Cell and map
  // rectangle go out as counted arrays of 4; the reader treats another count as damage.
  return out.writeData(K_PANE_DEVICE, pane.deviceId.bytes, 16, io::ADT_Raw) &&
         out.writeArray(K_PANE_CELL, 4, cell, sizeof cell, io::ADT_Integer) &&
         out.beginObject(K_PANE_STREAM, 1) &&
         out.writeData(K_STREAM_MODE, &pane.streamModeCode, 2, io::ADT_Raw) &&
         out.writeData(K_STREAM_SPEED, &pane.streamSpeed, 4, io::ADT_Float) &&
         out.writeData(K_STREAM_ID, &pane.streamId, 2, io::ADT_Integer) && out.endObject() &&
         out.beginObject(K_PANE_VIEW, 1) && writeViewObjects(out, pane.viewLayout, pane.showVca) &&
         out.endObject() && out.writeData(K_PANE_KIND, &pane.kind, 4, io::ADT_Raw) &&
         out.writeArray(K_PANE_MAP, 4, pane.mapBounds, sizeof pane.mapBounds, io::ADT_Float);
}

bool writeLayout(io::TaggedArchiver& out, const Favorite& favorite) {
  // The label comes first because it marks where each favorite begins. A favorite without panes
  // still gets a pane list, with count 0: the reader takes a missing list as a failed layout and
  // stops there.
  if (!out.writeWString(K_LABEL, favorite.name) ||
      !out.beginObject(K_PANES, static_cast<uint32_t>(favorite.panes.size()))) {
    return false;
  }
  for (const FavoritePane& pane : favorite.panes) {
    if (!writePane(out, pane)) return false;
  }
  return out.endObject();
}

bool writeTreeState(io::TaggedArchiver& out, const TreeState& state) {
  // All four lists are written even when empty. The reader stops at the first one it misses, so
  // leaving out an empty category list would also lose the groups and favorites after it.
  if (!out.beginObject(K_DEVICE_STATES, static_cast<uint32_t>(state.deviceStates.size()))) return false;
  for (const TreeDeviceState& d : state.deviceStates) {
    if (!out.writeData(K_DEVICE_ID, d.deviceId.bytes, 16, io::ADT_Raw) ||
        !writeByte(out, K_INFO_OPEN, d.infoOpen, io::ADT_Byte) ||
        !out.writeData(K_DEVICE_ORDER, &d.siblingOrder, 4, io::ADT_Integer) ||
        !writeViewObjects(out, d.viewLayout, d.showVca)) {
      return false;
    }
  }
  if (!out.endObject() ||
      !out.beginObject(K_CATEGORY_STATES, static_cast<uint32_t>(state.categoryStates.size()))) {
    return false;
  }
  for (const TreeCategoryState& c : state.categoryStates) {
    if (!writeByte(out, K_CATEGORY_ID, c.category, io::ADT_Raw) ||
        !writeByte(out, K_CATEGORY_ORDER, c.siblingOrder, io::ADT_Raw) ||
        !writeByte(out, K_CATEGORY_EXPANDED, c.expanded, io::ADT_Byte)) {
      return false;
    }
  }
  if (!out.endObject() || !out.beginObject(K_GROUP_STATES, static_cast<uint32_t>(state.groupStates.size()))) {
    return false;
  }
  for (const TreeGroupState& g : state.groupStates) {
    if (!writeByte(out, K_GROUP_ID, g.groupId, io::ADT_Raw) ||
        !writeByte(out, K_GROUP_ORDER, g.siblingOrder, io::ADT_Raw) ||
        !writeByte(out, K_GROUP_EXPANDED, g.expanded, io::ADT_Byte)) {
      return false;
    }
  }
  if (!out.endObject() ||
      !out.beginObject(K_FAVORITE_STATES, static_cast<uint32_t>(state.favoriteStates.size()))) {
    return false;
  }
  for (const TreeFavoriteState& f : state.favoriteStates) {
    if (!out.writeWString(K_FAVORITE_NAME, f.name) ||
        !writeByte(out, K_FAVORITE_ORDER, f.siblingOrder, io::ADT_Raw)) {
      return false;
    }
  }
  return out.endObject();
}

}  // namespace

bool LobbyUserData::serialize(std::vector<uint8_t>* bytes) const {
  io::DynamicBufferRWStream stream(nullptr, 0, 4096);
  uint8_t header[HEADER_SIZE];
  std::memcpy(header, MAGIC, 4);
  // Magic, version and header size take 4 bytes each, which makes the 12 of HEADER_SIZE.
  const uint32_t words[2] = {VERSION, HEADER_SIZE};
  std::memcpy(header + 4, words, 8);
  if (stream.write(header, sizeof header) != sizeof header) return false;
  io::TaggedArchiver out(&stream);
  bool ok = out.beginObject(K_TREE, 1) && writeTreeState(out, treeState_) && out.endObject() &&
            out.beginObject(K_FAVORITES, 1) &&
            out.beginObject(K_FAVORITE_LIST, static_cast<uint32_t>(favorites_.favorites().size()));
  for (const Favorite& favorite : favorites_.favorites()) {
    // Once ok is false the remaining favorites are passed over without writing.
    ok = ok && writeLayout(out, favorite);
  }
  ok = ok && out.endObject() && out.endObject() && out.beginObject(K_SESSION, 1) &&
       writeLayout(out, lastSession_) && out.endObject() && out.beginObject(K_MAP, 1) &&
       writeByte(out, K_COLLAPSED, mapState_.collapsed(), io::ADT_Byte) && out.endObject();
  if (!ok) return false;
  // Assigned only after every write succeeded, so a failure leaves the caller's vector unchanged.
  bytes->assign(stream.data(), stream.data() + stream.tell());
  return true;
}
