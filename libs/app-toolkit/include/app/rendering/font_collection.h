#pragma once

#include <cstdint>

namespace io {
class IOManager;
}  // namespace io
namespace utils {
class IHeap;
}  // namespace utils

typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoFontDescription PangoFontDescription;

// The description of one text format.
struct FontClassEntry {
  uint32_t fontClass;
  uint32_t collection;  // 1 the program's fonts, 0 the system's
  const char* family;   // UTF-8
  float size;           // view units
  uint32_t weight;      // 100..900
  uint32_t style;       // 0 normal, 1 oblique, 2 italic
};

// The text context's fonts: a fontconfig configuration with the system's fonts to which the
// program's font files are added for this process only (never installed), the Pango font map over
// it, and the font descriptions of the font classes. Main thread only. Created and destroyed by the
// text context.
class FontCollection {
 public:
  static FontCollection* create(utils::IHeap* heap);
  static void destroy(FontCollection* collection);
  virtual ~FontCollection() = default;

  // Adds the data folder's font files (names relative to it, e.g. "fonts/Tavik-Icons.ttf") and
  // rebuilds the collection. A file that cannot be added is a fatal assertion: the fonts are part
  // of the program.
  virtual void loadFontFiles(io::IOManager* ioManager, const char16_t* const* names, uint64_t count) = 0;
  // The same with the data folder given as a path.
  virtual void loadFontFilesFrom(const char* dataFolder, const char16_t* const* names, uint64_t count) = 0;
  // A new description of the entry (the caller frees it with pango_font_description_free).
  virtual PangoFontDescription* createTextFormat(const FontClassEntry& entry) = 0;
  // The font map that lays out and draws every font of the collection.
  virtual PangoFontMap* getFactory() = 0;
  // The font map of the program's fonts for 1 once files are loaded; null (the system's fonts)
  // for anything else.
  virtual PangoFontMap* getCollection(uint32_t which) = 0;
  virtual uint64_t fileCount() const = 0;
};
