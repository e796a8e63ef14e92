#pragma once

struct Favorite;

// What shows favorites (the video wall): writes its panes into one and rebuilds itself from one.
class IFavoriteSerializer {
 public:
  virtual ~IFavoriteSerializer() = default;
  // Empties the favorite's panes and writes one record per cell of the wall.
  virtual bool serialize(Favorite& favorite) = 0;
  virtual bool deserialize(const Favorite& favorite) = 0;
};
