/*
 * Measures typing into a text field, one drawn frame per key, against a bare Pango layout doing
 * the comparable work on the same Cairo target. Both cases take their fonts and render system from
 * one shared Scene, which is built on first use and must outlive them. Each iteration starts from
 * empty text and types the given number of keys, so the cost of a growing text is included. The
 * rate is keys per second, and main prints the ratio of the two cases for each key count.
 */
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>

#include "app/platform/render_system.h"
#include "app/rendering/font_collection.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_graphics_context_impl.h"
#include "app/rendering/ui_text_context_impl.h"
#include "common/ratio_main.h"
#include "foundation/utils/heap.h"
#include "kit/fake_view_manager.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"

namespace {

// One text context, render system, graphics and draw context for the program, a 400 x 30 target.
struct Scene {
  // The order matters: the graphics context takes the render system and the text context, and
  // attachTarget needs the draw context and the graphics to exist.
  Scene() {
    text = UITextContextImpl::createWithDataFolder(utils::defaultHeap(), VIRESKA_BINARY_DIR "/data", nullptr);
    render.resize(400.0f, 30.0f, 96.0f, 96.0f);
    graphics = UIGraphicsContextImpl::create(&render, text);
    draw = UIDrawContextImpl::create(utils::defaultHeap(), text);
    draw->attachTarget(render, graphics.get());
    manager.graphicsContext = graphics.get();
  }
  ~Scene() {
    // Teardown runs against the order of creation: the shared selection helper goes while the
    // contexts still exist, and the text context last, since the others were created with it.
    UITextFieldSelectionHelper::releaseInstance();
    UIDrawContextImpl::destroy(draw);
    graphics.reset();
    UITextContextImpl::destroy(text);
  }

  UITextContextImpl* text;
  RenderSystem render;
  std::shared_ptr<UIGraphicsContextImpl> graphics;
  UIDrawContextImpl* draw;
  uitest::FakeViewManager manager;
  const uint32_t pixels[2] = {400, 30};
};

Scene& scene() {
  static Scene s;
  return s;
}

// Letters repeat after 26 keys. They are all ASCII, so the baseline's cast to char loses nothing
// and its byte count equals its key count.
char16_t keyAt(int i) { return static_cast<char16_t>(u'a' + i % 26); }

// The lengths a field's text reaches, from a port number to a long path: the keys typed into one
// field, each followed by one frame.
void keyCounts(benchmark::internal::Benchmark* b) {
  for (int64_t keys : {16, 64, 256}) b->Arg(keys);
}

// Each key typed into a focused field is followed by one frame of the field.
void BM_TextFieldTyping_Ours(benchmark::State& state) {
  Scene& s = scene();
  const int keys = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // A new field per iteration starts without text; its creation is part of the measured time,
    // like the new layout in the baseline.
    auto field = std::make_shared<UITextField>(UIPoint{0, 0}, UISize{400, 30}, UITextField::M_Plain, 0, UIRect{});
    field->becomeFirstResponder();
    for (int i = 0; i < keys; ++i) {
      UIInputEvent key;
      key.type = UET_Character;
      key.character.unit = keyAt(i);
      field->onCharacter(&key);
      field->updateLayout(false);
      s.draw->prepareFrame(0.016f, s.pixels, 1.0f);
      s.render.beginDraw({1, 1, 1, 1});
      field->updateSurfaceCaches(s.draw);
      const UIPoint zero{};
      field->display(s.draw, &zero);
      s.draw->endDraw();
      s.render.endDraw();
    }
    benchmark::DoNotOptimize(field->getTextLength());
    // Gives the focus back before the field is released at the end of the iteration.
    field->resignFirstResponder();
  }
  state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_TextFieldTyping_Ours)->Apply(keyCounts);

// The same steps on one bare layout of the field's font and size.
void BM_TextFieldTyping_Baseline(benchmark::State& state) {
  Scene& s = scene();
  const int keys = static_cast<int>(state.range(0));
  PangoContext* context = pango_font_map_create_context(s.text->getFontCollection()->getFactory());
  PangoFontDescription* font = pango_font_description_from_string("Inter 16px");
  // Borrowed from the render system, so it is not destroyed here.
  cairo_t* cr = s.render.getCairo();
  for (auto _ : state) {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font);
    std::string typed;
    for (int i = 0; i < keys; ++i) {
      typed.push_back(static_cast<char>(keyAt(i)));
      s.render.beginDraw({1, 1, 1, 1});
      // The layout gets the whole text again for each key, so every frame lays out all characters
      // typed so far.
      pango_layout_set_text(layout, typed.c_str(), static_cast<int>(typed.size()));
      PangoRectangle caret;
      // The index counts bytes; the one just past the last byte gives the caret's place after the
      // text.
      pango_layout_index_to_pos(layout, static_cast<int>(typed.size()), &caret);
      cairo_save(cr);
      cairo_set_source_rgba(cr, 0, 0, 0, 1);
      cairo_move_to(cr, 4, 4);
      pango_cairo_show_layout(cr, layout);
      cairo_restore(cr);
      s.render.endDraw();
      benchmark::DoNotOptimize(caret.x);
    }
    g_object_unref(layout);
  }
  state.SetItemsProcessed(state.iterations() * keys);
  pango_font_description_free(font);
  g_object_unref(context);
}
BENCHMARK(BM_TextFieldTyping_Baseline)->Apply(keyCounts);

}  // namespace

// The ratios pair cases by name without the side: both 64-key cases become
// "BM_TextFieldTyping/64".
int main(int argc, char** argv) { return bench::runWithRatios(argc, argv); }
