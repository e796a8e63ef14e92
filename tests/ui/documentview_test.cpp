/*
 * Checks how a view turns a small markup language into a list of nodes, and how it lays out, draws
 * and releases them. Most parsing rules sit in one table that compares the nodes of each markup
 * text with the expected ones. The layout tests rely on the fake text context's fixed line height,
 * so heights can be added up by hand, and the same fake counts live layouts and records drawn
 * texts. Layouts are made when a height is asked for, which is why some tests call
 * getContentHeight() just for its effect.
 */
#include "ui/documentview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/recording_draw_context.h"

namespace {

struct Expected {
  uint32_t kind;
  std::u16string text;
  // The defaults describe plain text outside a list, so a table row for such a node needs just its
  // kind and text.
  int32_t level = -1;
  std::u16string bullet = u"";
  bool picture = false;
};

struct DocumentViewTest : ::testing::Test {
  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  // Declared last, so it is destroyed first, while the graphics context it points to still exists.
  uitest::ScopedGraphicsContext scoped{&graphics};

  DocumentViewTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    graphics.addFile(u"pic.png", 40, 20, 96);
    graphics.addFile(u"my pic.png", 40, 20, 96);
    // The paths that the table expects to be refused do exist in the fake. A node without a
    // picture therefore shows that the path was turned down, and not that the file was missing.
    graphics.addFile(u"/etc/passwd.png", 40, 20, 96);
    graphics.addFile(u"../x.png", 40, 20, 96);
    graphics.addFile(u"dir/../x.png", 40, 20, 96);
    // Both long names are registered as well, so their different results come from the length
    // alone.
    graphics.addFile(std::u16string(31, u'p'), 40, 20, 96);
    graphics.addFile(std::u16string(40, u'p'), 40, 20, 96);
  }
  std::shared_ptr<UIDocumentView> make() {
    return std::make_shared<UIDocumentView>(utils::defaultHeap(), UIPoint{0, 0}, UISize{400, 300});
  }
  static std::vector<Expected> nodesOf(UIDocumentView& view) {
    std::vector<Expected> out;
    for (size_t i = 0; i < view.nodeCount(); ++i) {
      const UIDocumentView::NodeInfo n = view.describeNode(i);
      out.push_back({n.kind, n.text, n.level, n.bullet, n.hasPicture});
    }
    return out;
  }
};

void expectNodes(const std::vector<Expected>& actual, const std::vector<Expected>& expected, const char* name) {
  // A wrong count leaves this helper at once, before the loop could index past the shorter list.
  // The calling test goes on, so the other table rows are still checked.
  ASSERT_EQ(actual.size(), expected.size()) << name;
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].kind, expected[i].kind) << name << " node " << i;
    EXPECT_EQ(actual[i].text, expected[i].text) << name << " node " << i;
    EXPECT_EQ(actual[i].level, expected[i].level) << name << " node " << i;
    EXPECT_EQ(actual[i].bullet, expected[i].bullet) << name << " node " << i;
    EXPECT_EQ(actual[i].picture, expected[i].picture) << name << " node " << i;
  }
}

constexpr uint32_t H = UIDocumentView::NK_Heading;
constexpr uint32_t S = UIDocumentView::NK_Subheading;
constexpr uint32_t P = UIDocumentView::NK_Paragraph;
constexpr uint32_t R = UIDocumentView::NK_Rule;
constexpr uint32_t I = UIDocumentView::NK_Image;

// Bullet levels start at 1 and grow by one for a tab or four blanks, so two blanks stay at level
// 1. An indented line after an item keeps the level and has an empty bullet. "* * *" is read as an
// item with the text "* *" and not as a rule, while "_ _ _" is a rule.
TEST_F(DocumentViewTest, MarkupTable) {
  const std::u16string dot = u"\u2022";
  const std::u16string path31(31, u'p');
  const std::u16string path40(40, u'p');
  struct Case {
    const char* name;
    std::u16string markup;
    std::vector<Expected> nodes;
  } cases[] = {
      {"heading", u"# Title", {{H, u"Title"}}},
      {"subheading", u"###   Sub", {{S, u"Sub"}}},
      {"bullets and a continuation", u"* one\n* two\n  three",
       {{P, u"one", 1, dot}, {P, u"two", 1, dot}, {P, u"three", 1, u""}}},
      {"numbers", u"1. first\n10 tenth", {{P, u"first", 1, u"1."}, {P, u"tenth", 1, u"10"}}},
      {"a number of more than 8 characters", u"123456789. x", {{P, u"x", 1, u"12345678"}}},
      {"digits alone are text", u"2024", {{P, u"2024"}}},
      {"plus and dash", u"+ plus\n- dash", {{P, u"plus", 1, u""}, {P, u"dash", 1, u"-"}}},
      // Blanks before the first line are skipped with the leading line breaks.
      {"indentation: tabs + spaces / 4", u"\t\tx\n\t* tab\n    * four\n  * two",
       {{P, u"x"}, {P, u"tab", 2, dot}, {P, u"four", 2, dot}, {P, u"two", 1, dot}}},
      {"rules", u"---\n--\n\n* * *\n\n_ _ _", {{R, u""}, {P, u"--"}, {P, u""}, {P, u"* *", 1, dot}, {P, u""}, {R, u""}}},
      {"a marker without text is a paragraph", u"*", {{P, u"*"}}},
      {"an empty line ends the list", u"* x\n\ny", {{P, u"x", 1, dot}, {P, u""}, {P, u"y"}}},
      {"a heading ends the list", u"* x\n# T\ny", {{P, u"x", 1, dot}, {H, u"T"}, {P, u"y"}}},
      {"image", u"![Alt text](pic.png)", {{I, u"Alt text", -1, u"", true}}},
      {"image without the closing parenthesis", u"![Alt](pic.png\nnext", {{P, u"next"}}},
      {"quoted alt and path", u"![\"quoted ] alt\"]( 'my pic.png' )", {{I, u"quoted ] alt", -1, u"", true}}},
      {"a missing picture keeps its caption", u"![Gone](none.png)", {{I, u"Gone"}}},
      {"absolute path refused", u"![a](/etc/passwd.png)", {{I, u"a"}}},
      {"parent folder refused", u"![a](../x.png)\n![b](dir/../x.png)", {{I, u"a"}, {I, u"b"}}},
      {"31 units load", u"![a](" + path31 + u")", {{I, u"a", -1, u"", true}}},
      {"40 units refused", u"![a](" + path40 + u")", {{I, u"a"}}},
      {"BOMs and the header", u"\uFEFF\uFEFF \r\n[rev]:(12)\r\n\r\n# Doc", {{H, u"Doc"}}},
      {"CR LF and CR CR LF", u"a\r\nb\r\r\nc", {{P, u"a"}, {P, u"b"}, {P, u"c"}}},
      {"a lone CR keeps the next line whole", u"ab\rcd", {{P, u"ab"}, {P, u"cd"}}},
  };
  for (const Case& c : cases) {
    // Each row gets a new view, so no list level or node is carried over from the row before.
    auto view = make();
    view->setDocument(c.markup.c_str(), -1, true);
    expectNodes(nodesOf(*view), c.nodes, c.name);
  }
}

TEST_F(DocumentViewTest, LengthsAndTheHeaderNumber) {
  auto view = make();
  const char16_t text[] = u"# A\n# B";
  // Three units cover "# A" and stop before the line break, so the second heading is not read.
  view->setDocument(text, 3, true);
  expectNodes(nodesOf(*view), {{H, u"A"}}, "explicit length");
  // With false the view refers to the caller's array instead of copying it, so the array has to
  // stay valid while the nodes are read.
  view->setDocument(text, -1, false);
  expectNodes(nodesOf(*view), {{H, u"A"}, {H, u"B"}}, "terminator, referenced");
  // An explicit length that ends in the middle of a CR LF pair reads nothing past it.
  const char16_t pair[] = {u'x', u'\r', u'\n', u'y'};
  view->setDocument(pair, 2, true);
  expectNodes(nodesOf(*view), {{P, u"x"}}, "length inside a line break");
  view->setDocument(u"[rev]:(42)\nx", -1, true);
  // The header line supplies the number and leaves no node behind.
  EXPECT_EQ(view->getRevision(), 42);
  expectNodes(nodesOf(*view), {{P, u"x"}}, "header");
}

// The fake's class 1 is 20 units a line.
TEST_F(DocumentViewTest, LayoutHeightsAndIndentation) {
  auto view = make();
  view->setDocument(u"* one\n* two\n\n---\nend", -1, true);
  EXPECT_EQ(view->getContentHeight(false), 27.0f + 32.0f + 14.0f + 20.0f + 25.0f);
  // The true argument adds the inset at top and bottom, 20 each, which makes 158.
  EXPECT_EQ(view->getContentHeight(true), 118.0f + 40.0f);
  const UIDocumentView::NodeInfo first = view->describeNode(0);
  EXPECT_EQ(first.height, 5.0f + 2.0f + 20.0f);  // first node's 5 above, 2 to an item of the same level
  EXPECT_EQ(first.indent, 40.0f);
  EXPECT_EQ(view->describeNode(1).height, 12.0f + 20.0f);  // 12 before a lower level
  EXPECT_EQ(view->describeNode(2).height, 14.0f);          // the empty line
  EXPECT_EQ(view->describeNode(3).height, 20.0f);          // the rule
  EXPECT_EQ(view->describeNode(4).height, 5.0f + 20.0f);   // the last node's 5 below
  EXPECT_EQ(view->getContentSize(), (UISize{400, 158}));
  EXPECT_EQ(view->getContentViewSize(), (UISize{400, 300}));  // never shorter than the view
  // Without an inset both ways of asking give the bare sum of the nodes.
  view->setUniformInset(0);
  EXPECT_EQ(view->getContentHeight(true), 118.0f);
}

TEST_F(DocumentViewTest, DrawsOnlyTheVisibleNodes) {
  auto view = make();
  std::u16string markup;
  for (int i = 0; i < 100; ++i) markup += u"line " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"\n";
  view->setDocument(markup.c_str(), -1, true);
  // Scrolling and drawing work with the laid-out frame, so layout is done once before the first
  // frame.
  view->updateLayout(true);
  uitest::RecordingDrawContext ctx{&text, &graphics};
  const uint32_t pixels[2] = {400, 300};
  const auto draw = [&] {
    ctx.prepareFrame(0.0f, pixels, 1.0f);
    ctx.setSize(*view->getSize());
    // The fake keeps the texts of all frames in one list, so the growth during onDraw() is the
    // number drawn in this frame.
    const size_t before = text.drawn().size();
    view->onDraw(&ctx);
    return text.drawn().size() - before;
  };
  // Node 0 is 5 + 12 + 20 high, the others 32: the 260 units between the insets hold about 9.
  const size_t drawn = draw();
  EXPECT_GE(drawn, 8u);
  EXPECT_LE(drawn, 10u);
  // Counting back from the end of the list by the number just drawn gives the first text of the
  // latest frame.
  EXPECT_EQ(text.drawn()[text.drawn().size() - drawn].text, u"line A");
  // Moves up by node 0 (37 units) and ten more nodes of 32, so the first visible node is number
  // 11, and A + 11 is L.
  view->setContentOffset({0, -37 - 32 * 10}, false, true);
  draw();
  // The frame drawn just before is identical, so the result is the same whether size() is read
  // before or after this draw() runs.
  EXPECT_EQ(text.drawn()[text.drawn().size() - draw()].text, u"line L");
}

TEST_F(DocumentViewTest, TextBufferGrowthAndTheLengthLimit) {
  auto copied = make();
  copied->addParagraph(u"ten units.", true);
  // The same ten units lead to a larger buffer when the text itself is copied into it than when it
  // is just referred to.
  EXPECT_EQ(copied->textBufferCapacity(), 1024u);
  auto referenced = make();
  referenced->addParagraph(u"ten units.", false);
  EXPECT_EQ(referenced->textBufferCapacity(), 64u);
  // A paragraph at the 16-bit limit is cut below it rather than ending the program.
  const std::u16string huge(0x10000, u'x');
  auto view = make();
  view->setDocument(huge.c_str(), static_cast<int32_t>(huge.size()), true);
  ASSERT_EQ(view->nodeCount(), 1u);
  EXPECT_EQ(view->describeNode(0).text.size(), UIDocumentView::MAX_TEXT_LENGTH);
  view->clear();
  EXPECT_EQ(view->nodeCount(), 0u);
  // An empty document has no height at all; the margins of a first and last node go with the
  // nodes.
  EXPECT_EQ(view->getContentHeight(false), 0.0f);
}

TEST_F(DocumentViewTest, ReleasingResourcesDropsEveryLayout) {
  const uint32_t before = text.liveCount();
  auto view = make();
  view->setDocument(u"# T\n* a\n1. b", -1, true);
  // Called for its effect: measuring creates the layouts counted next.
  view->getContentHeight(false);
  EXPECT_EQ(text.liveCount(), before + 5);  // three texts and two bullets
  view->releaseResources();
  EXPECT_EQ(text.liveCount(), before);
  // Releasing drops the layouts but keeps the nodes, so asking for the height again builds the
  // same five.
  view->getContentHeight(false);
  EXPECT_EQ(text.liveCount(), before + 5);
  view.reset();
  EXPECT_EQ(text.liveCount(), before);
}

}  // namespace
