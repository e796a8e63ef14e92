#include <cstdint>
#include <cstring>
#include <vector>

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

uint32_t getU32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

// A stretch of the file's body: one record of a list.
struct Span {
  uint64_t start;
  uint64_t end;
};

// Reads the tags of one stretch of the body (a section, or one record of a list): keys are found
// only inside it, so a record missing a field never takes the next record's. A value whose size
// differs from its field's, an object of one record announcing more, or a cell or map rectangle of
// another count than 4 marks the reader damaged.
class TagReader {
 public:
  TagReader(const uint8_t* body, uint64_t start, uint64_t end)
      : body_(body), base_(start), stream_(static_cast<const void*>(body + start), end - start), in_(&stream_) {}
  // The unarchiver reads the reader's own stream: a reader stays where it was made.
  TagReader(const TagReader&) = delete;
  TagReader& operator=(const TagReader&) = delete;

  bool damaged() const { return damaged_; }
  void markDamaged() { damaged_ = true; }

  bool fixed(uint32_t key, void* destination, uint32_t size, uint32_t countedElements = 0) {
    uint32_t length = 0;
    uint8_t type = 0;
    uint32_t count = 0;
    if (!in_.findTag(key, &length, &type, &count)) return false;
    const bool counted = (type & io::ADT_Counted) != 0;
    if ((type & io::ADT_Compressed) || counted != (countedElements != 0) || (counted && count != countedElements) ||
        length != size) {
      damaged_ = true;
      return false;
    }
    return in_.readRaw(destination, size, 0);
  }

  // UTF-16 text cut to units - 1 code units (a lone high half at the cut dropped), terminated.
  bool text(uint32_t key, char16_t* destination, uint32_t units) {
    uint32_t length = 0;
    uint8_t type = 0;
    if (!in_.findTag(key, &length, &type, nullptr) || type != io::ADT_WString) return false;
    const uint64_t room = 2 * static_cast<uint64_t>(units - 1);
    const uint64_t bytes = (length < room ? length : room) & ~uint64_t{1};
    if (!in_.readRaw(destination, bytes, 0)) return false;
    uint64_t n = bytes / 2;
    if (bytes < length && n && destination[n - 1] >= 0xD800 && destination[n - 1] <= 0xDBFF) --n;
    destination[n] = 0;
    return true;
  }

  // Enters an object that holds one record.
  bool enter(uint32_t key) {
    uint32_t count = 0;
    if (!in_.beginObject(key, &count)) return false;
    if (count > 1) {
      damaged_ = true;
      in_.endObject();
      return false;
    }
    return true;
  }
  void leave() { in_.endObject(); }

  // The list object key: its announced count (bounded by what its bytes can hold) and the stretch
  // of each record, which begins with firstKey. False when there is no such object.
  bool records(uint32_t key, uint32_t firstKey, uint32_t minRecordBytes, uint32_t* outCount, std::vector<Span>* out) {
    uint32_t length = 0;
    uint8_t type = 0;
    uint32_t announced = 0;
    if (!in_.findTag(key, &length, &type, &announced) || (type & io::ADT_TypeMask) != io::ADT_Object ||
        (type & io::ADT_Compressed)) {
      return false;
    }
    uint32_t count = (type & io::ADT_Counted) ? announced : length == 0 ? 0 : 1;
    if (count > length / minRecordBytes) count = length / minRecordBytes;
    const uint64_t start = base_ + stream_.tell();
    const uint64_t end = start + length;
    out->clear();
    for (uint64_t at = start; end - at >= io::TAG_HEADER_SIZE;) {
      const uint32_t tagLength = getU32(body_ + at + 4);
      // A payload that runs past the list makes what follows untrustworthy.
      if (tagLength > end - at - io::TAG_HEADER_SIZE) break;
      if (getU32(body_ + at) == firstKey) out->push_back(Span{at, at});
      at += io::TAG_HEADER_SIZE + tagLength;
      if (!out->empty()) out->back().end = at;
    }
    *outCount = count;
    return true;
  }

  // A reader over one record.
  TagReader record(const Span& span) const { return TagReader(body_, span.start, span.end); }

  bool viewLayout(video::ViewLayout* layout) {
    if (!enter(K_VIEW_LAYOUT)) return false;
    const bool ok = video::unarchiveViewLayout(layout, &in_);
    leave();
    return ok;
  }

  bool showVca(uint8_t* flag) {
    if (!enter(K_IMAGE)) return false;
    bool value = false;
    const bool ok = video::unarchiveShowVca(&value, &in_);
    if (ok) *flag = value ? 1 : 0;
    leave();
    return ok;
  }

 private:
  const uint8_t* body_;
  uint64_t base_;
  io::BufferRWStream stream_;
  io::TaggedUnarchiver in_;
  bool damaged_ = false;
};

// Reads the list object key into list: exactly as many records as it announces (within what its
// bytes can hold), read in order until one fails; the rest keep their defaults. False when the
// list object is missing.
template <typename T, typename ReadRecord>
bool readList(TagReader& r, uint32_t key, uint32_t firstKey, uint32_t minRecordBytes, uint32_t limit,
              std::vector<T>* list, ReadRecord readRecord) {
  uint32_t count = 0;
  std::vector<Span> spans;
  if (!r.records(key, firstKey, minRecordBytes, &count, &spans)) return false;
  if (count > limit) count = limit;
  list->assign(count, T());
  for (uint32_t i = 0; i < count && i < spans.size(); ++i) {
    TagReader record = r.record(spans[i]);
    const bool ok = readRecord(record, &(*list)[i]);
    if (record.damaged()) r.markDamaged();
    if (!ok || record.damaged()) break;
  }
  return true;
}

// False when the pane cannot be counted as read (a kind without its map rectangle). A field that
// is missing leaves kind 0 and what was read before it.
bool readPane(TagReader& r, FavoritePane* pane) {
  int32_t cell[4];
  bool whole = r.fixed(K_PANE_DEVICE, pane->deviceId.bytes, 16) && r.fixed(K_PANE_CELL, cell, sizeof cell, 4);
  if (whole) pane->cell = UIGridCellRect{cell[0], cell[1], cell[2], cell[3]};
  whole = whole && r.enter(K_PANE_STREAM);
  if (whole) {
    whole = r.fixed(K_STREAM_MODE, &pane->streamModeCode, 2) && r.fixed(K_STREAM_SPEED, &pane->streamSpeed, 4) &&
            r.fixed(K_STREAM_ID, &pane->streamId, 2);
    r.leave();
  }
  whole = whole && r.enter(K_PANE_VIEW);
  if (whole) {
    whole = r.viewLayout(&pane->viewLayout) && r.showVca(&pane->showVca);
    r.leave();
  }
  if (!whole || !r.fixed(K_PANE_KIND, &pane->kind, 4)) {
    pane->kind = 0;
    return true;
  }
  return r.fixed(K_PANE_MAP, pane->mapBounds, sizeof pane->mapBounds, 4);
}

// "labl" and the panes of "lyos"; false when either is missing or a pane fails.
bool readLayout(TagReader& r, Favorite* favorite) {
  favorite->panes.clear();
  if (!r.text(K_LABEL, favorite->name, FAVORITE_NAME_UNITS)) return false;
  bool panesRead = true;
  const bool listed = readList(r, K_PANES, K_PANE_DEVICE, MIN_PANE_BYTES, UINT32_MAX, &favorite->panes,
                               [&panesRead](TagReader& record, FavoritePane* pane) {
                                 panesRead = readPane(record, pane);
                                 return panesRead;
                               });
  return listed && panesRead;
}

void readTree(TagReader& r, TreeState* state) {
  const bool devices = readList(r, K_DEVICE_STATES, K_DEVICE_ID, MIN_DEVICE_STATE_BYTES, UINT32_MAX,
                                &state->deviceStates, [](TagReader& record, TreeDeviceState* d) {
                                  const bool ok = record.fixed(K_DEVICE_ID, d->deviceId.bytes, 16) &&
                                                  record.fixed(K_INFO_OPEN, &d->infoOpen, 1) &&
                                                  record.fixed(K_DEVICE_ORDER, &d->siblingOrder, 4) &&
                                                  record.viewLayout(&d->viewLayout);
                                  if (ok) record.showVca(&d->showVca);
                                  return ok;
                                });
  if (!devices || r.damaged()) return;
  const bool categories = readList(r, K_CATEGORY_STATES, K_CATEGORY_ID, MIN_SMALL_STATE_BYTES, UINT32_MAX,
                                   &state->categoryStates, [](TagReader& record, TreeCategoryState* c) {
                                     return record.fixed(K_CATEGORY_ID, &c->category, 1) &&
                                            record.fixed(K_CATEGORY_ORDER, &c->siblingOrder, 1) &&
                                            record.fixed(K_CATEGORY_EXPANDED, &c->expanded, 1);
                                   });
  if (!categories || r.damaged()) return;
  const bool groups = readList(r, K_GROUP_STATES, K_GROUP_ID, MIN_SMALL_STATE_BYTES, UINT32_MAX, &state->groupStates,
                               [](TagReader& record, TreeGroupState* g) {
                                 return record.fixed(K_GROUP_ID, &g->groupId, 1) &&
                                        record.fixed(K_GROUP_ORDER, &g->siblingOrder, 1) &&
                                        record.fixed(K_GROUP_EXPANDED, &g->expanded, 1);
                               });
  if (!groups || r.damaged()) return;
  readList(r, K_FAVORITE_STATES, K_FAVORITE_NAME, MIN_FAVORITE_STATE_BYTES, UINT32_MAX, &state->favoriteStates,
           [](TagReader& record, TreeFavoriteState* f) {
             return record.text(K_FAVORITE_NAME, f->name, FAVORITE_NAME_UNITS) &&
                    record.fixed(K_FAVORITE_ORDER, &f->siblingOrder, 1);
           });
}

}  // namespace

bool LobbyUserData::deserialize(const uint8_t* bytes, uint64_t size) {
  if (size < HEADER_SIZE || std::memcmp(bytes, MAGIC, 4) != 0) {
    resetForMissingFile();
    return false;
  }
  const uint8_t* body = bytes + HEADER_SIZE;
  const uint64_t bodySize = size - HEADER_SIZE;
  const uint32_t sections[4] = {K_TREE, K_FAVORITES, K_SESSION, K_MAP};
  for (uint32_t key : sections) {
    // Each section is found anew, in whatever order the file holds them.
    TagReader r(body, 0, bodySize);
    // A missing section leaves its part as it was; a damaged one (announcing more than its one
    // entry, or with a value of the wrong size) leaves its part empty, as its reading begins,
    // rather than half read.
    const bool entered = r.enter(key);
    if (!entered && !r.damaged()) continue;
    if (key == K_TREE) {
      TreeState state;
      if (entered) readTree(r, &state);
      if (r.damaged()) state.clear();
      treeState_ = state;
    } else if (key == K_FAVORITES) {
      std::vector<Favorite> favorites;
      // The list keeps what the favorite manager can take.
      if (entered) {
        readList(r, K_FAVORITE_LIST, K_LABEL, MIN_FAVORITE_BYTES, FavoriteList::CAPACITY, &favorites,
                 [](TagReader& record, Favorite* favorite) { return readLayout(record, favorite); });
      }
      if (r.damaged()) favorites.clear();
      favorites_.favorites() = favorites;
    } else if (key == K_SESSION) {
      Favorite session;
      session.setName(lastSession_.name);
      if (entered) readLayout(r, &session);
      if (r.damaged()) {
        session.setName(lastSession_.name);
        session.panes.clear();
      }
      lastSession_ = session;
    } else {
      uint8_t collapsed = 0;
      if (entered && r.fixed(K_COLLAPSED, &collapsed, 1)) mapState_.setCollapsed(collapsed);
    }
    if (entered) r.leave();
  }
  return true;
}
