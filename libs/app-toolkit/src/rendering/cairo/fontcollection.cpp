#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <string>

#include "app/rendering/font_collection.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"

namespace {

constexpr uint64_t kPathCapacity = 256;
// How long Pango's font threads may take to finish before the map's end is a broken invariant.
constexpr uint32_t kFontThreadWaitMs = 10000;

// Pango's weight for the weights of the font classes; the UI family has no semi-light face.
PangoWeight pangoWeight(uint32_t weight) {
  switch (weight) {
    case 350:
      return PANGO_WEIGHT_LIGHT;
    case 400:
      return PANGO_WEIGHT_NORMAL;
    case 600:
      return PANGO_WEIGHT_SEMIBOLD;
    default:
      return static_cast<PangoWeight>(weight);
  }
}

class FontCollectionImpl final : public FontCollection {
 public:
  explicit FontCollectionImpl(utils::IHeap* heap) : heap_(heap) {
    config_ = FcInitLoadConfigAndFonts();
    FATAL_ASSERT_MSG(config_, "fontconfig not available.");
    fontMap_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    FATAL_ASSERT_MSG(fontMap_, "Pango font map not available.");
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap_), config_);
  }

  ~FontCollectionImpl() override {
    waitForFontThreads();
    // Drops the fonts and fontsets the map caches, which hold on to the configuration.
    pango_fc_font_map_shutdown(PANGO_FC_FONT_MAP(fontMap_));
    g_object_unref(fontMap_);
    FcConfigDestroy(config_);
  }

  utils::IHeap* heap() const { return heap_; }

  void loadFontFiles(io::IOManager* ioManager, const char16_t* const* names, uint64_t count) override {
    for (uint64_t i = 0; i < count; ++i) {
      char path[kPathCapacity * 3];
      char name[kPathCapacity * 3];
      const bool built = utils::wideToUtf8(names[i], name, sizeof(name)) > 0 &&
                         ioManager->buildPath(io::FID_ProgramData, name, path, sizeof(path));
      FATAL_ASSERT_MSG(built, "Loading font file failed!");
      addFile(path);
    }
    rebuild();
  }

  void loadFontFilesFrom(const char* dataFolder, const char16_t* const* names, uint64_t count) override {
    for (uint64_t i = 0; i < count; ++i) {
      char name[kPathCapacity * 3];
      utils::wideToUtf8(names[i], name, sizeof(name));
      addFile((std::string(dataFolder) + "/" + name).c_str());
    }
    rebuild();
  }

  PangoFontDescription* createTextFormat(const FontClassEntry& entry) override {
    PangoFontDescription* description = pango_font_description_new();
    FATAL_ASSERT(description);
    pango_font_description_set_family(description, entry.family);
    pango_font_description_set_weight(description, pangoWeight(entry.weight));
    pango_font_description_set_style(description, static_cast<PangoStyle>(entry.style));
    pango_font_description_set_stretch(description, PANGO_STRETCH_NORMAL);
    pango_font_description_set_absolute_size(description, static_cast<double>(entry.size) * PANGO_SCALE);
    return description;
  }

  PangoFontMap* getFactory() override { return fontMap_; }

  PangoFontMap* getCollection(uint32_t which) override { return which == 1 && files_ > 0 ? fontMap_ : nullptr; }

  uint64_t fileCount() const override { return files_; }

 private:
  void addFile(const char* path) {
    const bool added = FcConfigAppFontAddFile(config_, reinterpret_cast<const FcChar8*>(path)) == FcTrue;
    FATAL_ASSERT_MSG(added, "Loading font file failed!");
    if (added) ++files_;
  }

  // Each fontset starts a match and a sort thread that hold a reference on the map until their
  // last touch of it, which looks the fontset's patterns up in the map's tables when the thread
  // lets them go last. Shutting the map down frees those tables, so it waits until ours is the
  // only reference left (the text context's Pango context is gone by then).
  void waitForFontThreads() {
    const volatile guint* refs = &G_OBJECT(fontMap_)->ref_count;
    uint32_t waited = 0;
    while (g_atomic_int_get(refs) > 1) {
      FATAL_ASSERT_MSG(waited < kFontThreadWaitMs, "Pango font map still referenced at its end.");
      sys::sleepMs(1);
      ++waited;
    }
  }

  // Pango caches fonts per configuration; a grown configuration needs its caches dropped.
  void rebuild() { pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(fontMap_)); }

  utils::IHeap* heap_;
  FcConfig* config_ = nullptr;
  PangoFontMap* fontMap_ = nullptr;
  uint64_t files_ = 0;
};

}  // namespace

FontCollection* FontCollection::create(utils::IHeap* heap) { return utils::heapNew<FontCollectionImpl>(heap, heap); }

void FontCollection::destroy(FontCollection* collection) {
  if (!collection) return;
  auto* impl = static_cast<FontCollectionImpl*>(collection);
  utils::heapDelete(impl->heap(), impl);
}
