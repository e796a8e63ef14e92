// Parses arbitrary UTF-16 as document markup (read to a terminator, or to an explicit length that
// may end anywhere), lays it out with the fixed-metric text context and draws it; reads the same
// units as a decimal integer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/utils/heap.h"
#include "foundation/utils/parse_decimal.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/recording_draw_context.h"
#include "ui/documentview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: bits 0-1 the length form (0 terminated, 1 the whole input, 2 a prefix), bit 2
  // copy or reference.
  const uint8_t mode = data[0];
  std::vector<char16_t> units((size - 1) / 2 + 1, 0);
  if (size > 1) std::memcpy(units.data(), data + 1, ((size - 1) / 2) * sizeof(char16_t));
  const int32_t count = static_cast<int32_t>((size - 1) / 2);
  int32_t length = -1;
  if ((mode & 3) == 1) length = count;
  if ((mode & 3) == 2) length = count / 2;

  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  graphics.textContext = &text;
  graphics.addFile(u"pic.png", 40, 20, 96);
  uitest::ScopedGraphicsContext scoped(&graphics);
  {
    uitest::FakeViewManager manager;
    manager.graphicsContext = &graphics;
    auto view = std::make_shared<UIDocumentView>(utils::defaultHeap(), UIPoint{0, 0}, UISize{320, 240});
    view->setDocument(units.data(), length, (mode & 4) != 0);
    view->getContentHeight(true);
    view->updateLayout(true);
    uitest::RecordingDrawContext ctx(&text, &graphics);
    const uint32_t pixels[2] = {320, 240};
    ctx.prepareFrame(0.0f, pixels, 1.0f);
    ctx.setSize(*view->getSize());
    view->onDraw(&ctx);
    view->setContentOffset({0, -view->getContentHeight(true) / 2}, false, true);
    view->onDraw(&ctx);
    view->releaseResources();
    view->clear();
  }
  const char16_t* end = length < 0 ? nullptr : units.data() + length;
  volatile int32_t value = utils::parseWideDecimalInt(units.data(), end);
  (void)value;
  return 0;
}
