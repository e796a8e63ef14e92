#pragma once

#include <cstdint>
#include <string>

#include "app/settings/app_settings.h"
#include "app/settings/app_settings_key_values.h"
#include "app/sharing_settings.h"
#include "foundation/utils/inline_vector.h"
#include "foundation/utils/uuid.h"

// A site the user opened, as the file stores it.
struct RecentSiteEntry {
  sys::UUID siteId;
  uint32_t lastUsed;  // seconds since 2000-01-01 00:00:00 UTC
  uint32_t reserved;  // written as 0
};
static_assert(sizeof(RecentSiteEntry) == 24);

// A cell of a video-wall layout: the first and last grid column and row it spans, inclusive.
struct GridCell {
  int32_t left, top, right, bottom;
};
static_assert(sizeof(GridCell) == 16);

// A saved video-wall layout as "user.settings" keeps it (the toolkit's GridLayout is the grid's
// own list of blocks).
struct SavedGridLayout {
  static constexpr uint32_t MAX_CELLS = 64;
  uint32_t count = 0;
  GridCell cells[MAX_CELLS];
};

// The map tile provider's daily budget.
struct TileContingent {
  uint64_t periodStart = 0;
  uint32_t tilesUsed = 0;
  uint32_t dailyLimit = 0;
};

using RecentSiteList = utils::InlineVector<RecentSiteEntry, 32>;
using GridLayoutList = utils::InlineVector<SavedGridLayout, 8>;

// The per-user preferences in "user.settings": the app platform's settings, the recent sites,
// sharing, the video-wall layouts, remembered answers and the tile contingent. Main thread only.
class UserSettings {
 public:
  static constexpr uint32_t MAX_RECENT_SITES = 32;
  static constexpr uint32_t MAX_GRID_LAYOUTS = 8;

  explicit UserSettings(const char* path);
  ~UserSettings();
  UserSettings(const UserSettings&) = delete;
  UserSettings& operator=(const UserSettings&) = delete;

  // False when the file cannot be opened or its header does not match; everything then keeps its
  // default. Reading stops at the first missing or unreadable chunk, the rest keeps its default.
  bool load();
  // Replaces the file whole or leaves the old one; false when it could not be written.
  bool save() const;

  app::AppSettings& generalSettings() { return general_; }
  RecentSiteList& recentSites() { return recentSites_; }
  static const RecentSiteEntry* findRecentSite(const RecentSiteList& list, const sys::UUID& siteId);
  // Moves or appends the site as the newest entry, dropping the oldest when the list is full.
  void addRecentSite(const sys::UUID& siteId);
  SharingSettings& sharingSettings() { return sharing_; }
  GridLayoutList& gridLayouts() { return gridLayouts_; }
  static uint32_t gridLayoutCount(const GridLayoutList& list) { return static_cast<uint32_t>(list.size()); }
  static const SavedGridLayout& gridLayoutAt(const GridLayoutList& list, uint32_t index) { return list[index]; }
  // Copies of the first min(count, 8) layouts; 0 leaves the list empty.
  void setGridLayouts(const SavedGridLayout* layouts, uint32_t count);
  void createDefaultGridLayouts();
  app::AppSettingsKeyValues& appSettings() { return decisions_; }
  TileContingent& tileContingent() { return tileContingent_; }

 private:
  // The archive after the header, into memory.
  bool writeArchive(io::Archiver& writer) const;

  std::string path_;
  app::AppSettings general_;
  RecentSiteList recentSites_;
  SharingSettings sharing_;
  GridLayoutList gridLayouts_;
  app::AppSettingsKeyValues decisions_;
  TileContingent tileContingent_;
};
