#include "build_paths.h"

#include <gtest/gtest.h>
#include <pango/pango.h>

#include "app/rendering/font_collection.h"
#include "foundation/platform/thread.h"
#include "foundation/utils/heap.h"

namespace {

constexpr const char* kDataFolder = VIRESKA_BINARY_DIR "/data";

// Every fontset Pango makes starts a match and a sort thread that end by touching the map's
// tables; a collection destroyed right after its first font, while the sort still runs, shuts the
// map down only after them (before, the sort thread looked the pattern up in a table being freed).
TEST(FontCollection, DestroyedWhilePangosFontThreadsRunItWaitsForThem) {
  const char16_t* const names[] = {u"fonts/Inter-Regular.otf"};
  for (int round = 0; round < 40; ++round) {
    FontCollection* fonts = FontCollection::create(utils::defaultHeap());
    ASSERT_NE(fonts, nullptr);
    fonts->loadFontFilesFrom(kDataFolder, names, 1);
    PangoFontMap* map = fonts->getFactory();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* description = pango_font_description_from_string("Inter 16");
    PangoFontset* fontset = pango_font_map_load_fontset(map, context, description, pango_language_from_string("en"));
    ASSERT_NE(fontset, nullptr);
    PangoFont* font = pango_fontset_get_font(fontset, 'A');
    EXPECT_NE(font, nullptr);
    if (font) g_object_unref(font);
    g_object_unref(fontset);
    pango_font_description_free(description);
    g_object_unref(context);
    gpointer alive = map;
    g_object_add_weak_pointer(G_OBJECT(map), &alive);
    FontCollection::destroy(fonts);
    // Finished here, on this thread, not later on one of Pango's.
    EXPECT_EQ(alive, nullptr) << round;
    while (g_atomic_pointer_get(&alive)) sys::sleepMs(1);
  }
}

}  // namespace
