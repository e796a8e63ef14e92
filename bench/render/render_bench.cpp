// Text layout through the text context against the same work in bare Pango calls, a full window
// frame of labels and rectangles through the Cairo draw context, and a painted frame of a view
// tree whose unchanging part sits in a surface cache against the same tree drawn every frame.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "app/platform/render_system.h"
#include "app/rendering/font_collection.h"
#include "app/rendering/ui_draw_context_impl.h"
#include "app/rendering/ui_text_context_impl.h"
#include "foundation/utils/heap.h"
#include "ui/core/view/ui_view.h"

namespace {

const std::u16string kLabel = u"Camera 12 - Parking level 2, north gate";  // 40 characters
const char* const kLabelUtf8 = "Camera 12 - Parking level 2, north gate";

// One text context, render system and draw context for the whole program.
struct Scene {
  Scene(uint32_t width, uint32_t height) {
    text = UITextContextImpl::createWithDataFolder(utils::defaultHeap(), VIRESKA_BINARY_DIR "/data", nullptr);
    render.resize(static_cast<float>(width), static_cast<float>(height), 96.0f, 96.0f);
    draw = UIDrawContextImpl::create(utils::defaultHeap(), text);
    draw->attachTarget(render, nullptr);
    pixels[0] = width;
    pixels[1] = height;
  }
  ~Scene() {
    UIDrawContextImpl::destroy(draw);
    UITextContextImpl::destroy(text);
  }
  void beginFrame() {
    draw->prepareFrame(0.0f, pixels, 1.0f);
    render.beginDraw({0.1f, 0.1f, 0.1f, 1.0f});
  }

  UITextContextImpl* text;
  RenderSystem render;
  UIDrawContextImpl* draw;
  uint32_t pixels[2];
};

Scene& labelScene() {
  static Scene scene(400, 40);
  return scene;
}

void BM_TextLayout_Ours(benchmark::State& state) {
  Scene& scene = labelScene();
  UITextFormat* format = scene.text->getTextFormat(1, 0);
  const UITextLayoutParams params{0, 0, 400.0f, 40.0f, 0};
  const UIPoint origin{0, 0};
  const UIColor white{1, 1, 1, 1};
  scene.beginFrame();
  for (auto _ : state) {
    UINativeTextLayout* layout =
        scene.text->createTextLayout(kLabel.data(), static_cast<uint32_t>(kLabel.size()), format, &params);
    scene.text->drawTextLayout(layout, &origin, &white, scene.draw);
    scene.text->releaseTextLayout(layout);
  }
  cairo_surface_flush(scene.render.getSurface());
}
BENCHMARK(BM_TextLayout_Ours);

void BM_TextLayout_Baseline(benchmark::State& state) {
  Scene& scene = labelScene();
  // The same font map, font options and description, with nothing of ours in between.
  PangoContext* context = pango_font_map_create_context(scene.text->getFontCollection()->getFactory());
  pango_context_set_round_glyph_positions(context, FALSE);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  PangoFontDescription* font = pango_font_description_from_string("Inter 16px");
  cairo_t* cr = scene.render.getCairo();
  scene.beginFrame();
  for (auto _ : state) {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_text(layout, kLabelUtf8, -1);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, 400 * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    cairo_save(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
  }
  cairo_surface_flush(scene.render.getSurface());
  pango_font_description_free(font);
  g_object_unref(context);
}
BENCHMARK(BM_TextLayout_Baseline);

// A 1024 x 600 window: 200 bordered rectangles and 500 labels whose layouts are kept, as labels
// keep theirs between frames.
void BM_Frame_500Labels200Rects(benchmark::State& state) {
  static Scene scene(1024, 600);
  UITextFormat* format = scene.text->getTextFormat(2, 0);
  const UITextLayoutParams params{0, 0, 100.0f, 16.0f, 1 | 2};
  std::vector<UINativeTextLayout*> labels;
  for (int i = 0; i < 500; ++i) {
    const std::u16string text = u"Label " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u" camera";
    labels.push_back(scene.text->createTextLayout(text.data(), static_cast<uint32_t>(text.size()), format, &params));
  }
  const UIColor fill{0.2f, 0.3f, 0.4f, 1.0f};
  const UIColor border{0.8f, 0.8f, 0.8f, 1.0f};
  const UIColor ink{1, 1, 1, 1};
  for (auto _ : state) {
    scene.beginFrame();
    for (int i = 0; i < 200; ++i) {
      const float x = static_cast<float>(i % 20) * 51.0f;
      const float y = static_cast<float>(i / 20) * 60.0f;
      scene.draw->drawRect({x, y, x + 48, y + 56}, border, fill, 1.0f);
    }
    for (int i = 0; i < 500; ++i) {
      const UIPoint origin{static_cast<float>(i % 10) * 102.0f, static_cast<float>(i / 10) * 12.0f};
      scene.draw->drawTextLayout(labels[i], origin, ink);
    }
    scene.draw->endDraw();
    scene.render.endDraw();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  for (UINativeTextLayout* layout : labels) scene.text->releaseTextLayout(layout);
}
BENCHMARK(BM_Frame_500Labels200Rects)->Unit(benchmark::kMillisecond);

}  // namespace

// A 1024 x 600 root holding a container of 2,000 bordered 40 x 20 views that never change, and
// one 40 x 20 view whose background changes every frame. With cached set, the container and its
// views (mode 0x30000) render into the container's surface once, and each frame draws one bitmap.
void cachedFrame(benchmark::State& state, bool cached) {
  static Scene scene(1024, 600);
  auto root = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
  auto container = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 560});
  root->addSubview(container);
  for (int i = 0; i < 2000; ++i) {
    const float x = static_cast<float>(i % 25) * 40.0f + static_cast<float>(i / 1000) * 20.0f;
    const float y = static_cast<float>((i / 25) % 40) * 14.0f;
    auto cell = std::make_shared<UIView>(UIPoint{x, y}, UISize{40, 20});
    cell->setBackgroundColor({0.2f, 0.3f, 0.4f, 1.0f});
    cell->setBorder(15, {0.8f, 0.8f, 0.8f, 1.0f}, 1.0f);
    if (cached) cell->setCacheMode(0x30000);
    container->addSubview(cell);
  }
  if (cached) container->setCacheMode(0x30000);
  auto ticker = std::make_shared<UIView>(UIPoint{0, 570}, UISize{40, 20});
  root->addSubview(ticker);
  int frame = 0;
  const UIPoint zero{};
  for (auto _ : state) {
    ticker->setBackgroundColor({static_cast<float>(frame++ % 256) / 255.0f, 0.5f, 0.5f, 1.0f});
    root->updateLayout(false);
    scene.beginFrame();
    root->updateSurfaceCaches(scene.draw);
    scene.draw->beginDisplay(UIRect::none());
    root->display(scene.draw, &zero);
    scene.draw->endDraw();
    scene.render.endDraw();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  root->removeAllSubviews(true);
}

void BM_CachedFrame_Ours(benchmark::State& state) { cachedFrame(state, true); }
BENCHMARK(BM_CachedFrame_Ours)->Unit(benchmark::kMillisecond);

void BM_CachedFrame_Baseline(benchmark::State& state) { cachedFrame(state, false); }
BENCHMARK(BM_CachedFrame_Baseline)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
