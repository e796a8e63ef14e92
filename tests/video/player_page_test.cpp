/*
 * Drives the playlist generator with hand-made export events and checks the HTML page it writes. A
 * test builds job records, announces a batch with its clip count, then reports each record as
 * waiting and later as finished, failed or gone. The page appears once the last clip of the batch
 * is settled, and it is then read as raw text or parsed as XML. The fixture owns the temporary
 * folder, the generator, the records and the parsed document, so nodes and record references are
 * valid only within one test.
 */
#include "build_paths.h"

#include "video/export/local_export_html5_playlist_generator.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "fake_named_camera.h"
#include "foundation/utils/heap.h"
#include "video/export/export_event.h"
#include "video/export/export_job_info.h"

namespace {

namespace fs = std::filesystem;
using video::ExportEvent;
using video::ExportJobInfo;
using Node = rapidxml::xml_node<char>;

// Tests that use this path read the real template from the data folder, so editing that file can
// change their results.
const fs::path TEMPLATE = fs::path(VIRESKA_TEST_DATA_DIR) / ".." / ".." / "data" / "export" / "html5PlayerTemplate.html";

std::string readText(const fs::path& path) {
  // Binary mode keeps line ends as written. A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only the first and last bytes are set, which makes the printed form easy to predict: uuid(1)
// reads 01000000-0000-0000-0000-0000000000AB.
sys::UUID uuid(uint8_t first) {
  sys::UUID id{};
  id.bytes[0] = first;
  id.bytes[15] = 0xab;
  return id;
}

// Every element below node (node included) with that name, in document order.
void collect(Node* node, const char* name, std::vector<Node*>& out) {
  // The node is added before its children are visited, which gives document order. The type check
  // passes over the document node itself, so a search can start there.
  if (node->type() == rapidxml::node_element && std::string(node->name()) == name) out.push_back(node);
  for (Node* c = node->first_node(); c; c = c->next_sibling()) collect(c, name, out);
}
std::vector<Node*> all(Node* node, const char* name) {
  std::vector<Node*> out;
  collect(node, name, out);
  return out;
}
std::string attr(const Node* node, const char* name) {
  const auto* a = node->first_attribute(name);
  // The marker keeps a missing attribute apart from one that is present but empty.
  return a ? a->value() : "<none>";
}

// Selects a numeric locale with a decimal comma, compiled into the test's folder when the system
// has none; false when neither works.
bool useDecimalCommaLocale(const fs::path& scratch) {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  const fs::path folder = scratch / "locales";
  fs::create_directories(folder);
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // The shell's exit status decides: when localedef is absent or fails, the caller goes on without
  // a comma locale.
  if (std::system(command.c_str()) != 0) return false;
  // The C library looks for locales in this folder while the variable is set. The locale is loaded
  // by setlocale itself, so the variable can go right after and later lookups are unaffected.
  setenv("LOCPATH", folder.c_str(), 1);
  const bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  unsetenv("LOCPATH");
  return ok;
}

class PlayerPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/playerpage-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "videos");
    batchKey_ = uuid(0x42);
    generator_ = video::createLocalExportHtml5PlaylistGenerator(
        utils::defaultHeap(), [](uint32_t seconds, char16_t* buffer, uint64_t capacity) {
          // This formatter makes times independent of time zone and locale: 1514 seconds become
          // "t1514". Longer text is cut to capacity - 1 characters to leave room for the
          // terminator, so capacity must be at least 1.
          const std::string text = "t" + std::to_string(seconds);
          uint64_t i = 0;
          for (; i + 1 < capacity && i < text.size(); ++i) buffer[i] = static_cast<char16_t>(text[i]);
          buffer[i] = u'\0';
        });
  }
  void TearDown() override {
    // The generator goes back to the heap it was created from, before the folder it writes to is
    // deleted.
    utils::heapDelete(utils::defaultHeap(), generator_);
    fs::remove_all(root_);
  }

  // A batch is announced in two steps: the first event opens it with its folder and template, the
  // second sets how many clips to expect. Both carry the same batch key, which is also the key
  // job() puts into its records. The path strings live only until this function returns.
  void beginBatch(uint32_t count, const fs::path& templatePath = TEMPLATE) {
    const std::string folder = (root_ / "videos").string();
    const std::string templ = templatePath.string();
    ExportEvent e;
    e.kind = video::EEK_BatchChanged;
    e.key.batchKey = batchKey_;
    e.folder = folder.c_str();
    e.templatePath = templ.c_str();
    e.phase = video::EBP_Begun;
    generator_->handleEvent(e);
    ExportEvent c;
    c.kind = video::EEK_BatchChanged;
    c.key.batchKey = batchKey_;
    c.value.jobCount = count;
    c.phase = video::EBP_CountSet;
    generator_->handleEvent(c);
  }

  // The record is owned by jobs_ through a pointer, so the returned reference stays valid when
  // later calls make the vector grow. Times and names derive from the id: 0x202 is 514, which
  // gives start 1514, end 2514 and the base name "clip514".
  ExportJobInfo& job(uint32_t id, video::Device* camera, uint32_t files) {
    auto record = std::make_unique<ExportJobInfo>();
    record->id = id;
    record->batchMember = 1;
    record->batchKey = batchKey_;
    record->device = camera;
    record->cameraId = *camera->getId();
    record->start = 1000 + id;
    record->end = 2000 + id;
    record->fileCount = files;
    std::snprintf(record->fileBaseName, sizeof(record->fileBaseName), "clip%u", id);
    jobs_.push_back(std::move(record));
    return *jobs_.back();
  }
  // The state is written into the caller's record itself and the event only points to it, so the
  // record keeps the last state sent.
  void send(ExportJobInfo& record, uint32_t state) {
    record.state = state;
    ExportEvent e;
    e.kind = video::EEK_JobChanged;
    e.value.job = &record;
    e.key.recordCount = 1;
    generator_->handleEvent(e);
  }

  // The page lies beside the videos folder, not in it, which is why the clip paths in it start
  // with "videos/".
  fs::path page() const { return root_ / "Video-Player.html"; }

  // The written page, parsed (the page is well-formed: void elements are self-closed).
  Node* parsePage() {
    pageText_ = readText(page());
    // The parser works in place: it changes this buffer, needs the final zero, and its nodes point
    // into it. Parsing again makes nodes from an earlier call invalid. Without data nodes, an
    // element's text is read from its own value().
    buffer_.assign(pageText_.begin(), pageText_.end());
    buffer_.push_back('\0');
    document_.parse<rapidxml::parse_no_data_nodes>(buffer_.data());
    return &document_;
  }

  std::vector<Node*> containers(Node* doc) {
    std::vector<Node*> out;
    for (Node* d : all(doc, "div")) {
      // The whole class text has to match, including the order of the two names.
      if (attr(d, "class") == "variableWidth cameraContainer") out.push_back(d);
    }
    return out;
  }

  fs::path root_;
  sys::UUID batchKey_;
  video::LocalExport_Html5PlaylistGenerator* generator_ = nullptr;
  std::vector<std::unique_ptr<ExportJobInfo>> jobs_;
  std::string pageText_;
  std::vector<char> buffer_;
  rapidxml::xml_document<char> document_;
};

TEST_F(PlayerPageTest, ClipsAreGroupedByCameraWithTheirFiles) {
  FakeNamedCamera first(uuid(1), u"Entrance"), second(uuid(2), u"Yard & Gate");
  ExportJobInfo& a = job(0x102, &first, 3);
  ExportJobInfo& b = job(0x202, &second, 1);
  ExportJobInfo& c = job(0x302, &first, 1);
  beginBatch(3);
  // The waiting events fix the order a, b, c. The clips of the first camera are a and c, so b lies
  // between them and grouping has to bring them together.
  for (ExportJobInfo* j : {&a, &b, &c}) send(*j, video::EJS_Waiting);
  send(a, video::EJS_Finished);
  send(b, video::EJS_Finished);
  // Two of the three announced clips are finished, so the batch is still open.
  EXPECT_FALSE(fs::exists(page()));
  send(c, video::EJS_Finished);
  ASSERT_TRUE(fs::exists(page()));

  Node* doc = parsePage();
  const auto boxes = containers(doc);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(attr(boxes[0], "id"), "01000000-0000-0000-0000-0000000000AB");
  EXPECT_EQ(attr(boxes[1], "id"), "02000000-0000-0000-0000-0000000000AB");
  std::vector<std::string> names;
  for (Node* d : all(doc, "div")) {
    if (attr(d, "class") == "variableWidth cameraName") names.push_back(d->value());
  }
  // The parser decodes entities, so the name is compared as plain text with its ampersand.
  EXPECT_EQ(names, (std::vector<std::string>{"Entrance", "Yard & Gate"}));

  // The first camera holds two copies of the block: its clips in the order they were added.
  const auto firstVideos = all(boxes[0], "video");
  ASSERT_EQ(firstVideos.size(), 2u);
  EXPECT_EQ(attr(firstVideos[0], "data-name"), "clip258");
  EXPECT_EQ(attr(firstVideos[1], "data-name"), "clip770");
  std::vector<std::string> items;
  for (Node* li : all(firstVideos[0], "li")) items.push_back(li->value());
  // A clip of three files has the bare base name first and then the suffixes _1 and _2.
  EXPECT_EQ(items, (std::vector<std::string>{"videos/clip258.mp4", "videos/clip258_1.mp4",
                                             "videos/clip258_2.mp4"}));
  EXPECT_EQ(attr(all(firstVideos[0], "ul").at(0), "style"), "hidden");
  EXPECT_EQ(all(boxes[1], "li").size(), 1u);

  std::vector<std::string> times;
  for (Node* s : all(boxes[1], "span")) times.push_back(attr(s, "data-time"));
  EXPECT_EQ(times, (std::vector<std::string>{"t1514", "t2514"}));
  // Only the copies of the block are left, one per clip.
  int blocks = 0;
  // Each comparison adds 0 or 1. A template block left in the page beside its copies would make
  // the total 4.
  for (Node* d : all(doc, "div")) blocks += attr(d, "id") == "mirt_tag";
  EXPECT_EQ(blocks, 3);
}

TEST_F(PlayerPageTest, PageIsHtml5) {
  FakeNamedCamera camera(uuid(1), u"Entrance");
  ExportJobInfo& a = job(0x102, &camera, 1);
  beginBatch(1);
  send(a, video::EJS_Waiting);
  send(a, video::EJS_Finished);
  const std::string text = readText(page());
  // The raw text is checked because the parser, with the flags used here, drops the doctype and
  // comments. Finding the text with rfind at position 0 means the page starts with it, and the
  // search from 1 rules out a second doctype.
  EXPECT_EQ(text.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_EQ(text.find("<!DOCTYPE", 1), std::string::npos);
  EXPECT_NE(text.find("<script src=\"templates/player.js\"></script>"), std::string::npos);
  EXPECT_NE(text.find("<meta charset=\"utf-8\" />"), std::string::npos);
  EXPECT_EQ(text.find("<!--"), std::string::npos);
}

TEST_F(PlayerPageTest, LensValuesReplaceTheTemplatesOnlyWhenKnown) {
  // A decimal comma locale: the radius must still be written with a point.
  const bool comma = useDecimalCommaLocale(root_);
  if (comma) {
    char text[16];
    std::snprintf(text, sizeof(text), "%.1f", 0.5);
    ASSERT_STREQ(text, "0,5");
  }
  FakeNamedCamera plain(uuid(1), u"Plain"), fisheye(uuid(2), u"Fisheye");
  ExportJobInfo& a = job(0x102, &plain, 1);
  ExportJobInfo& b = job(0x202, &fisheye, 1);
  // These fractions are exact in binary, so their six-decimal text has no rounding in it. The
  // other record keeps its default lens and shows the values for an unknown one.
  b.lens = video::ExportLensRecord{1, 0.75f, -0.125f, 0.5f, 0x102};
  beginBatch(2);
  send(a, video::EJS_Waiting);
  send(b, video::EJS_Waiting);
  send(a, video::EJS_Finished);
  send(b, video::EJS_Finished);
  // The locale belongs to the whole process. It is put back only after the last finished event,
  // because that event writes the page.
  std::setlocale(LC_NUMERIC, "C");

  Node* doc = parsePage();
  const auto boxes = containers(doc);
  ASSERT_EQ(boxes.size(), 2u);
  struct Expected {
    const char* dewarpable;
    const char* mounting;
    const char* radius;
    const char* x;
    const char* y;
  };
  const Expected expected[2] = {{"false", "0", "0.000000", "0.000000", "0.000000"},
                                {"true", "2", "0.750000", "-0.125000", "0.500000"}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Node* v = all(boxes[i], "video").at(0);
    EXPECT_EQ(attr(v, "data-dewarpable"), expected[i].dewarpable);
    EXPECT_EQ(attr(v, "data-mounting"), expected[i].mounting);
    EXPECT_EQ(attr(v, "data-radius"), expected[i].radius);
    EXPECT_EQ(attr(v, "data-offsetX"), expected[i].x);
    EXPECT_EQ(attr(v, "data-offsetY"), expected[i].y);
  }
  if (!comma) GTEST_SKIP() << "no decimal-comma locale installed; the values were checked in C";
}

TEST_F(PlayerPageTest, FailedAndRemovedClipsAreLeftOut) {
  FakeNamedCamera camera(uuid(1), u"Entrance");
  ExportJobInfo& failed = job(0x102, &camera, 1);
  ExportJobInfo& done = job(0x202, &camera, 1);
  ExportJobInfo& removed = job(0x302, &camera, 1);
  beginBatch(3);
  for (ExportJobInfo* j : {&failed, &done, &removed}) send(*j, video::EJS_Waiting);
  send(done, video::EJS_Finished);
  // With this repeat and the failure below, three events have come for a batch of three. Counting
  // events instead of clips would write the page too early, which the next check would catch.
  send(done, video::EJS_Finished);  // a repeated record counts once
  send(failed, video::EJS_Failed);
  EXPECT_FALSE(fs::exists(page()));
  ExportEvent gone;
  gone.kind = video::EEK_JobGone;
  gone.value.jobId = removed.id;
  // The removal settles the third clip, so a job that is gone must complete the batch just as a
  // finished one does.
  generator_->handleEvent(gone);
  ASSERT_TRUE(fs::exists(page()));
  const auto videos = all(parsePage(), "video");
  ASSERT_EQ(videos.size(), 1u);
  EXPECT_EQ(attr(videos[0], "data-name"), "clip514");
}

TEST_F(PlayerPageTest, NoPageWithoutAUsableTemplateOrAFinishedClip) {
  struct Case {
    const char* name;
    const char* templateText;  // null: no template file
    bool finish;
  };
  const Case cases[] = {
      {"no template", nullptr, true},
      {"not XML", "<html><body><div", true},
      {"no block", "<html><body><div class=\"cameraList\"></div></body></html>", true},
      {"no camera list", "<html><body><div id=\"mirt_tag\"><video></video></div></body></html>", true},
      {"every clip failed", nullptr, false},
  };
  FakeNamedCamera camera(uuid(1), u"Entrance");
  uint32_t id = 0x102;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With no template text, a finishing case points to a file that does not exist, while the
    // failing case uses the real template. That way the failed clip alone is the reason for the
    // missing page.
    fs::path templ = c.finish ? root_ / "missing.html" : TEMPLATE;
    if (c.templateText) {
      templ = root_ / "template.html";
      std::ofstream(templ) << c.templateText;
    }
    ExportJobInfo& a = job(id, &camera, 1);
    // A new id per case keeps the records apart, since the generator and batch key are the same
    // throughout.
    id += 0x100;
    beginBatch(1, templ);
    send(a, video::EJS_Waiting);
    send(a, c.finish ? video::EJS_Finished : video::EJS_Failed);
    EXPECT_FALSE(fs::exists(page()));
  }
}

}  // namespace
