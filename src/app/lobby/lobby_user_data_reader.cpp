#include <cstring>

#include "app/lobby/lobby_user_data.h"
#include "app/lobby/site_data_keys.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_unarchiver.h"
#include "video/view/view_layout_archive.h"

using namespace sitedata;

namespace {

// The smallest records as the writer makes them, which bound the counts a file announces.
constexpr uint32_t MIN_DEVICE_STATE_BYTES = 3 * io::TAG_HEADER_SIZE + 16 + 1 + 4;
constexpr uint32_t MIN_SMALL_STATE_BYTES = 3 * (io::TAG_HEADER_SIZE + 1);
constexpr uint32_t MIN_FAVORITE_STATE_BYTES = 2 * io::TAG_HEADER_SIZE + 1;
constexpr uint32_t MIN_FAVORITE_BYTES = 2 * io::TAG_HEADER_SIZE;
constexpr uint32_t MIN_PANE_BYTES = io::TAG_HEADER_SIZE + 16;

enum Outcome { R_Ok, R_Missing };

// Reads one section of the file. A value whose size differs from its field's, an object of one
// record announcing more, or a cell or map rectangle of another count than 4 marks the section
// damaged: it is then dropped whole. The records of a list are read in file order: a tag found
// at or before the last one read (the search wrapped) counts as missing.
class SectionReader {
 public:
  SectionReader(io::TaggedUnarchiver* in, io::IReadStream* stream, uint64_t size)
      : in_(in), stream_(stream), size_(size) {}

  bool damaged() const { return damaged_; }
  void startList() { last_ = 0; }

  Outcome fixed(uint32_t key, void* destination, uint32_t size, uint8_t countedElements = 0) {
    uint32_t length = 0;
    uint8_t type = 0;
    uint32_t count = 0;
    if (!in_->findTag(key, &length, &type, &count) || !advance()) return R_Missing;
    const bool counted = (type & io::ADT_Counted) != 0;
    if ((type & io::ADT_Compressed) || counted != (countedElements != 0) ||
        (counted && count != countedElements) || length != size) {
      damaged_ = true;
      return R_Missing;
    }
    return in_->readRaw(destination, size, 0) ? R_Ok : R_Missing;
  }

  // UTF-16 text cut to units - 1 code units (a lone high half at the cut dropped), terminated.
  Outcome text(uint32_t key, char16_t* destination, uint32_t units) {
    uint32_t length = 0;
    uint8_t type = 0;
    if (!in_->findTag(key, &length, &type, nullptr) || !advance()) return R_Missing;
    if (type != io::ADT_WString) return R_Missing;
    const uint64_t room = 2 * static_cast<uint64_t>(units - 1);
    const uint64_t bytes = (length < room ? length : room) & ~uint64_t{1};
    if (!in_->readRaw(destination, bytes, 0)) return R_Missing;
    uint64_t n = bytes / 2;
    if (bytes < length && n && destination[n - 1] >= 0xD800 && destination[n - 1] <= 0xDBFF) --n;
    destination[n] = 0;
    return R_Ok;
  }

  // Enters an object; oneRecord: an object that holds one record and may announce no more. A
  // list's count is bounded by the bytes that remain after it.
  bool enter(uint32_t key, bool oneRecord, uint32_t* outCount = nullptr, uint32_t minRecordBytes = 0) {
    uint32_t count = 0;
    if (!in_->beginObject(key, &count)) return false;
    if (!advance()) {
      in_->endObject();
      return false;
    }
    if (oneRecord && count > 1) {
      damaged_ = true;
      in_->endObject();
      return false;
    }
    const uint64_t remaining = size_ > stream_->tell() ? size_ - stream_->tell() : 0;
    if (minRecordBytes && count > remaining / minRecordBytes) count = static_cast<uint32_t>(remaining / minRecordBytes);
    if (outCount) *outCount = count;
    return true;
  }
  void leave() { in_->endObject(); }

  bool viewLayout(video::ViewLayout* layout) {
    if (!enter(K_VIEW_LAYOUT, true)) return false;
    const bool ok = video::unarchiveViewLayout(layout, in_);
    leave();
    return ok;
  }

  bool showVca(uint8_t* flag) {
    if (!enter(K_IMAGE, true)) return false;
    bool value = false;
    const bool ok = video::unarchiveShowVca(&value, in_);
    if (ok) *flag = value ? 1 : 0;
    leave();
    return ok;
  }

  // False when the pane cannot be counted as read (a kind without its map rectangle), or when
  // nothing of it is left in the list.
  bool pane(FavoritePane* pane, bool* end) {
    *end = false;
    if (fixed(K_PANE_DEVICE, pane->deviceId.bytes, 16) != R_Ok) {
      pane->kind = 0;
      *end = true;
      return true;
    }
    int32_t cell[4];
    bool whole = fixed(K_PANE_CELL, cell, sizeof cell, 4) == R_Ok;
    if (whole) pane->cell = UIGridCellRect{cell[0], cell[1], cell[2], cell[3]};
    whole = whole && enter(K_PANE_STREAM, true);
    if (whole) {
      whole = fixed(K_STREAM_MODE, &pane->streamModeCode, 2) == R_Ok &&
              fixed(K_STREAM_SPEED, &pane->streamSpeed, 4) == R_Ok &&
              fixed(K_STREAM_ID, &pane->streamId, 2) == R_Ok;
      leave();
    }
    whole = whole && enter(K_PANE_VIEW, true);
    if (whole) {
      whole = viewLayout(&pane->viewLayout) && showVca(&pane->showVca);
      leave();
    }
    if (!whole || fixed(K_PANE_KIND, &pane->kind, 4) != R_Ok) {
      pane->kind = 0;
      return true;
    }
    return fixed(K_PANE_MAP, pane->mapBounds, sizeof pane->mapBounds, 4) == R_Ok;
  }

  // "labl" and the panes of "lyos"; false when either is missing or a pane fails.
  bool layout(Favorite* favorite) {
    favorite->panes.clear();
    if (text(K_LABEL, favorite->name, FAVORITE_NAME_UNITS) != R_Ok) return false;
    uint32_t count = 0;
    if (!enter(K_PANES, false, &count, MIN_PANE_BYTES)) return false;
    favorite->panes.resize(count);
    bool ok = true;
    for (FavoritePane& pane : favorite->panes) {
      bool end = false;
      ok = this->pane(&pane, &end);
      if (!ok || end || damaged_) break;
    }
    leave();
    return ok;
  }

 private:
  // The tag just found lies after the last one of the list.
  bool advance() {
    const uint64_t position = stream_->tell();
    if (position <= last_) return false;
    last_ = position;
    return true;
  }

  io::TaggedUnarchiver* in_;
  io::IReadStream* stream_;
  uint64_t size_;
  uint64_t last_ = 0;
  bool damaged_ = false;
};

void readTree(SectionReader& r, TreeState* state) {
  uint32_t count = 0;
  if (!r.enter(K_DEVICE_STATES, false, &count, MIN_DEVICE_STATE_BYTES)) return;
  state->deviceStates.resize(count);
  for (TreeDeviceState& d : state->deviceStates) {
    const bool ok = r.fixed(K_DEVICE_ID, d.deviceId.bytes, 16) == R_Ok &&
                    r.fixed(K_INFO_OPEN, &d.infoOpen, 1) == R_Ok &&
                    r.fixed(K_DEVICE_ORDER, &d.siblingOrder, 4) == R_Ok && r.viewLayout(&d.viewLayout);
    if (ok) r.showVca(&d.showVca);
    if (!ok || r.damaged()) break;
  }
  r.leave();
  r.startList();
  if (!r.enter(K_CATEGORY_STATES, false, &count, MIN_SMALL_STATE_BYTES)) return;
  state->categoryStates.resize(count);
  for (TreeCategoryState& c : state->categoryStates) {
    if (r.fixed(K_CATEGORY_ID, &c.category, 1) != R_Ok || r.fixed(K_CATEGORY_ORDER, &c.siblingOrder, 1) != R_Ok ||
        r.fixed(K_CATEGORY_EXPANDED, &c.expanded, 1) != R_Ok) {
      break;
    }
  }
  r.leave();
  r.startList();
  if (!r.enter(K_GROUP_STATES, false, &count, MIN_SMALL_STATE_BYTES)) return;
  state->groupStates.resize(count);
  for (TreeGroupState& g : state->groupStates) {
    if (r.fixed(K_GROUP_ID, &g.groupId, 1) != R_Ok || r.fixed(K_GROUP_ORDER, &g.siblingOrder, 1) != R_Ok ||
        r.fixed(K_GROUP_EXPANDED, &g.expanded, 1) != R_Ok) {
      break;
    }
  }
  r.leave();
  r.startList();
  if (!r.enter(K_FAVORITE_STATES, false, &count, MIN_FAVORITE_STATE_BYTES)) return;
  state->favoriteStates.resize(count);
  for (TreeFavoriteState& f : state->favoriteStates) {
    if (r.text(K_FAVORITE_NAME, f.name, FAVORITE_NAME_UNITS) != R_Ok ||
        r.fixed(K_FAVORITE_ORDER, &f.siblingOrder, 1) != R_Ok) {
      break;
    }
  }
  r.leave();
}

void readFavorites(SectionReader& r, std::vector<Favorite>* favorites) {
  uint32_t count = 0;
  if (!r.enter(K_FAVORITE_LIST, false, &count, MIN_FAVORITE_BYTES)) return;
  // The list keeps what the favorite manager can take.
  if (count > FavoriteList::CAPACITY) count = FavoriteList::CAPACITY;
  favorites->resize(count);
  for (Favorite& favorite : *favorites) {
    if (!r.layout(&favorite) || r.damaged()) break;
  }
  r.leave();
}

}  // namespace

bool LobbyUserData::deserialize(const uint8_t* bytes, uint64_t size) {
  if (size < HEADER_SIZE || std::memcmp(bytes, MAGIC, 4) != 0) {
    resetForMissingFile();
    return false;
  }
  io::BufferRWStream stream(static_cast<const void*>(bytes + HEADER_SIZE), size - HEADER_SIZE);
  io::TaggedUnarchiver in(&stream);
  const uint32_t sections[4] = {K_TREE, K_FAVORITES, K_SESSION, K_MAP};
  for (uint32_t key : sections) {
    SectionReader r(&in, &stream, size - HEADER_SIZE);
    // A missing section leaves its part as it was; a damaged one (announcing more than its one
    // entry, or with a value of the wrong size) leaves its part empty, as its reading begins,
    // rather than half read.
    const bool entered = r.enter(key, true);
    if (!entered && !r.damaged()) continue;
    if (key == K_TREE) {
      TreeState state;
      if (entered) readTree(r, &state);
      if (r.damaged()) state.clear();
      treeState_ = state;
    } else if (key == K_FAVORITES) {
      std::vector<Favorite> favorites;
      if (entered) readFavorites(r, &favorites);
      if (r.damaged()) favorites.clear();
      favorites_.favorites() = favorites;
    } else if (key == K_SESSION) {
      Favorite session;
      session.setName(lastSession_.name);
      if (entered) r.layout(&session);
      if (r.damaged()) {
        session.setName(lastSession_.name);
        session.panes.clear();
      }
      lastSession_ = session;
    } else {
      uint8_t collapsed = 0;
      if (entered && r.fixed(K_COLLAPSED, &collapsed, 1) == R_Ok && !r.damaged()) mapState_.setCollapsed(collapsed);
    }
    if (entered) r.leave();
  }
  return true;
}
