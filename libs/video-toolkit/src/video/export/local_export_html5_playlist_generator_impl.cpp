/*
 * Writes an HTML player page for a batch of exported clips, filled in from a template. Events
 * gather a page's paths, its expected number of clips and an entry per job; the page is closed
 * once the count is known and that many clips have ended. Closing writes the page if a clip
 * finished, then frees it, so no caller may touch it afterwards. To write it, the template is
 * parsed, its marked block is copied for each finished clip into a container for the clip's
 * camera, and the tree is printed with writeHtml5.
 */
#include "local_export_html5_playlist_generator_impl.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "foundation/io/file_functions.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"
#include "html5_writer.h"
#include "video/device/device.h"
#include "video/export/export_event.h"
#include "video/export/export_job_info.h"

namespace video {

namespace {

using Node = rapidxml::xml_node<char>;
using Attribute = rapidxml::xml_attribute<char>;
using Document = rapidxml::xml_document<char>;

// The names the page is built from.
constexpr const char* NAME_DIV = "div";
constexpr const char* NAME_UL = "ul";
constexpr const char* NAME_LI = "li";
constexpr const char* NAME_VIDEO = "video";
constexpr const char* NAME_ID = "id";
constexpr const char* NAME_CLASS = "class";
constexpr const char* NAME_STYLE = "style";
constexpr const char* VALUE_TEMPLATE_ID = "mirt_tag";
constexpr const char* VALUE_CAMERA_LIST = "cameraList";
constexpr const char* EXTENSION_MP4 = ".mp4";
constexpr const char* MARK_NAME = "videoNameValue";
constexpr const char* MARK_START = "videoStartTimeValue";
constexpr const char* MARK_END = "videoEndTimeValue";
constexpr const char* ATTR_DEWARPABLE = "data-dewarpable";
constexpr const char* ATTR_MOUNTING = "data-mounting";
constexpr const char* ATTR_RADIUS = "data-radius";
constexpr const char* ATTR_OFFSET_X = "data-offsetX";
constexpr const char* ATTR_OFFSET_Y = "data-offsetY";
constexpr const char* PAGE_NAME = "/Video-Player.html";
// A clip's relative path with its "_N" number and extension: a listed name is never cut.
constexpr uint64_t LIST_ITEM_CAPACITY = LocalExport_Html5PlaylistGeneratorImpl::PATH_CAPACITY + 16;

bool nameIs(const Node& node, const char* name) {
  return node.type() == rapidxml::node_element && node.name_size() == std::strlen(name) &&
         std::memcmp(node.name(), name, node.name_size()) == 0;
}

bool attributeIs(const Node& node, const char* attribute, const char* value) {
  const Attribute* a = node.first_attribute(attribute);
  return a && a->value_size() == std::strlen(value) &&
         std::memcmp(a->value(), value, a->value_size()) == 0;
}

bool contains(const char* text, size_t size, const char* part) {
  const std::string_view haystack(text, size);
  return haystack.find(part) != std::string_view::npos;
}

// The node after this one in document order: its first child, else the next sibling of it or
// of the nearest ancestor that has one.
const Node* nextInDocument(const Node* node) {
  if (node->first_node()) return node->first_node();
  // RapidXML allows a sibling query only on a node with a parent, so the climb ends at the
  // document itself.
  for (; node && node->parent(); node = node->parent()) {
    if (node->next_sibling()) return node->next_sibling();
  }
  return nullptr;
}

// The first "div" from start on in document order whose attribute has that value.
Node* findDiv(const Node* start, const char* attribute, const char* value) {
  // The walk does not end with start's subtree but runs on to the end of the document.
  for (const Node* n = start; n; n = nextInDocument(n)) {
    if (nameIs(*n, NAME_DIV) && attributeIs(*n, attribute, value)) return const_cast<Node*>(n);
  }
  return nullptr;
}

// True when node is ancestor or itself.
bool holds(const Node* ancestor, const Node* node) {
  for (; node; node = node->parent()) {
    if (node == ancestor) return true;
  }
  return false;
}

std::string utf8(const char16_t* text) {
  // Holds the longest text passed here: 128 units at up to 3 bytes each make 384.
  char buffer[512];
  utils::wideToUtf8(text, buffer, sizeof(buffer));
  return buffer;
}

// "%f" with '.' whatever the locale's decimal separator.
std::string decimal(float value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
  if (char* comma = std::strchr(text, ',')) *comma = '.';
  return text;
}

// Builds the copies of the template block for one clip in the document's own memory.
class BlockCopier {
 public:
  // Formats both times once for all copies of the clip. It keeps references to the document and
  // the clip, which must outlive it.
  BlockCopier(Document& document, const LocalExport_Html5PlaylistGeneratorImpl::Clip& clip,
              const ClipTimeFormatter& formatter)
      : document_(document), clip_(clip) {
    char16_t wide[128];
    wide[0] = u'\0';
    formatter(clip.start, wide, 128);
    start_ = utf8(wide);
    wide[0] = u'\0';
    formatter(clip.end, wide, 128);
    end_ = utf8(wide);
  }

  // Copies the node with its subtree. Names and text are shared with the source, as RapidXML
  // stores only the pointers; attribute values are made anew by valueFor. A video element gets the
  // clip's file list as its last child.
  Node* copy(const Node& source) {
    Node* node = document_.allocate_node(source.type(), source.name(), source.value(),
                                         source.name_size(), source.value_size());
    for (const Attribute* a = source.first_attribute(); a; a = a->next_attribute()) {
      node->append_attribute(document_.allocate_attribute(a->name(), valueFor(*a), a->name_size()));
    }
    for (const Node* c = source.first_node(); c; c = c->next_sibling()) node->append_node(copy(*c));
    if (nameIs(source, NAME_VIDEO)) node->append_node(fileList());
    return node;
  }

 private:
  const char* text(const std::string& value) { return document_.allocate_string(value.c_str()); }

  // Picks an attribute's value for this clip. Marks in the value are tried first, then, for a clip
  // with a valid lens, the attribute's name; an attribute that matches neither keeps its value.
  // The result is zero-terminated, because copy passes no value size.
  const char* valueFor(const Attribute& a) {
    const char* value = a.value();
    const size_t size = a.value_size();
    if (contains(value, size, MARK_NAME)) return text(clip_.fileBaseName);
    if (contains(value, size, MARK_START)) return text(start_);
    if (contains(value, size, MARK_END)) return text(end_);
    if (clip_.lens.valid) {
      const char* name = a.name();
      const size_t nameSize = a.name_size();
      if (contains(name, nameSize, ATTR_DEWARPABLE)) return text("true");
      if (contains(name, nameSize, ATTR_MOUNTING)) return text(std::to_string(clip_.lens.mounting));
      if (contains(name, nameSize, ATTR_RADIUS)) return text(decimal(clip_.lens.radius));
      if (contains(name, nameSize, ATTR_OFFSET_X)) return text(decimal(clip_.lens.offsetX));
      if (contains(name, nameSize, ATTR_OFFSET_Y)) return text(decimal(clip_.lens.offsetY));
    }
    return document_.allocate_string(value, size + 1);
  }

  // Lists the clip's files as paths relative to the page. A count of 3 gives videos/a.mp4,
  // videos/a_1.mp4 and videos/a_2.mp4; a count of 0 is taken as 1.
  Node* fileList() {
    Node* list = document_.allocate_node(rapidxml::node_element, NAME_UL);
    list->append_attribute(document_.allocate_attribute(NAME_STYLE, "hidden"));
    const uint32_t count = clip_.fileCount ? clip_.fileCount : 1;
    for (uint32_t n = 0; n < count; ++n) {
      // A path of 255 characters, an underscore, ten digits, the extension and the terminator make
      // 271 of the 272 bytes.
      char item[LIST_ITEM_CAPACITY];
      if (n == 0) {
        std::snprintf(item, sizeof(item), "%s%s", clip_.relativePath, EXTENSION_MP4);
      } else {
        std::snprintf(item, sizeof(item), "%s_%u%s", clip_.relativePath, n, EXTENSION_MP4);
      }
      list->append_node(document_.allocate_node(rapidxml::node_element, NAME_LI, text(item)));
    }
    return list;
  }

  Document& document_;
  const LocalExport_Html5PlaylistGeneratorImpl::Clip& clip_;
  std::string start_, end_;
};

// Reads the file and adds a zero byte, which the parser needs as the end of the text. False when
// the file does not open or a read fails.
bool readWhole(const char* path, std::vector<char>& out) {
  FILE* file = io::openFile(path, "rb");
  if (!file) return false;
  char chunk[4096];
  size_t read;
  while ((read = std::fread(chunk, 1, sizeof(chunk), file)) > 0) out.insert(out.end(), chunk, chunk + read);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  out.push_back('\0');
  return ok;
}

}  // namespace

LocalExport_Html5PlaylistGenerator* createLocalExportHtml5PlaylistGenerator(
    utils::IHeap* heap, const ClipTimeFormatter& formatter) {
  return utils::heapNew<LocalExport_Html5PlaylistGeneratorImpl>(heap, heap, formatter);
}

LocalExport_Html5PlaylistGeneratorImpl::LocalExport_Html5PlaylistGeneratorImpl(
    utils::IHeap* heap, const ClipTimeFormatter& formatter)
    : heap_(heap), formatter_(formatter), pages_(heap) {}

LocalExport_Html5PlaylistGeneratorImpl::~LocalExport_Html5PlaylistGeneratorImpl() {
  // Pages still open are freed without being written.
  for (Page* page : pages_) utils::heapDelete(heap_, page);
}

// Makes the page on first use, so job records and batch events may come in either order. Null when
// the page cannot be allocated or added to the list; in the second case it is freed again.
LocalExport_Html5PlaylistGeneratorImpl::Page* LocalExport_Html5PlaylistGeneratorImpl::findOrMakePage(
    const sys::UUID& batchKey) {
  for (Page* page : pages_) {
    if (page->batchKey == batchKey) return page;
  }
  Page* page = utils::heapNew<Page>(heap_, heap_);
  if (!page) return nullptr;
  page->batchKey = batchKey;
  if (!pages_.push_back(page)) {
    utils::heapDelete(heap_, page);
    return nullptr;
  }
  return page;
}

void LocalExport_Html5PlaylistGeneratorImpl::handleEvent(const ExportEvent& event) {
  switch (event.kind) {
    case EEK_JobChanged:
      if (event.value.job) onJobRecord(*event.value.job);
      break;
    case EEK_BatchChanged: {
      Page* page = findOrMakePage(event.key.batchKey);
      if (!page) return;
      if (event.phase == EBP_Begun) {
        const char* folder = event.folder ? event.folder : "";
        const char* slash = std::strrchr(folder, '/');
        // Drops the folder's last part, as the page links its clips as "videos/...":
        // /out/b1/videos gives /out/b1/Video-Player.html.
        const size_t length = slash ? static_cast<size_t>(slash - folder) : std::strlen(folder);
        const int printed = std::snprintf(page->folder, sizeof(page->folder), "%.*s",
                                          static_cast<int>(length), folder);
        if (printed < 0 || static_cast<size_t>(printed) >= sizeof(page->folder) ||
            std::snprintf(page->pagePath, sizeof(page->pagePath), "%s%s", page->folder, PAGE_NAME) >=
                static_cast<int>(sizeof(page->pagePath))) {
          // A path that does not fit gives no page rather than one in another folder.
          page->pagePath[0] = '\0';
        }
        std::snprintf(templatePath_, sizeof(templatePath_), "%s",
                      event.templatePath ? event.templatePath : "");
      } else if (event.phase == EBP_CountSet) {
        const uint64_t count = event.value.jobCount;
        page->countSet = true;
        // With a count of 5 and 2 clips already ended, 3 stay open; when all have ended, the page
        // closes here.
        page->openClipCount = count > page->endedBeforeCount ? count - page->endedBeforeCount : 0;
        if (page->openClipCount == 0) closePage(page);
      }
      break;
    }
    case EEK_JobGone:
      clipEndedWithoutOutput(event.value.jobId);
      break;
    default:
      break;
  }
}

// Follows one job of a batch through its states. A waiting record gives the job a slot, a finished
// one fills the slot, and an end without a file removes it. A finished record for a job without a
// slot is ignored.
void LocalExport_Html5PlaylistGeneratorImpl::onJobRecord(const ExportJobInfo& record) {
  if (record.batchMember != 1) return;
  Page* page = findOrMakePage(record.batchKey);
  if (!page) return;
  size_t slot = page->jobIds.size();
  for (size_t i = 0; i < page->jobIds.size(); ++i) {
    if (page->jobIds[i] == record.id) slot = i;
  }
  switch (record.state) {
    case EJS_Waiting:
      if (slot == page->jobIds.size()) {
        Clip clip{};
        clip.id = record.id;
        // The same index must mean the same job in both lists, so the id is taken back when its
        // clip cannot be added.
        if (page->jobIds.push_back(record.id) && !page->clips.push_back(clip)) page->jobIds.pop_back();
      }
      break;
    case EJS_Finished: {
      // A clip counts once, however often its finished record comes.
      if (slot == page->jobIds.size() || page->clips[slot].finished) return;
      Clip& clip = page->clips[slot];
      clip.finished = 1;
      clip.cameraName[0] = u'\0';
      if (record.device && record.device->getName()) {
        const char16_t* name = record.device->getName();
        size_t n = 0;
        for (; n < CAMERA_NAME_UNITS && name[n]; ++n) clip.cameraName[n] = name[n];
        clip.cameraName[n] = u'\0';
      }
      clip.fileCount = record.fileCount;
      clip.cameraId = record.cameraId;
      clip.start = record.start;
      clip.end = record.end;
      std::snprintf(clip.fileBaseName, sizeof(clip.fileBaseName), "%s", record.fileBaseName);
      std::snprintf(clip.relativePath, sizeof(clip.relativePath), "videos/%s", clip.fileBaseName);
      clip.lens = Lens{};
      clip.lens.valid = record.lens.valid != 0;
      if (clip.lens.valid) {
        // Keeps the low byte as a signed number: 255 becomes -1.
        clip.lens.mounting = static_cast<int8_t>(record.lens.mounting & 0xff);
        clip.lens.radius = record.lens.radius;
        clip.lens.offsetX = record.lens.offsetX;
        clip.lens.offsetY = record.lens.offsetY;
      }
      // Set before clipEnded, which may write and free the page on the strength of it.
      page->noClipFinished = false;
      clipEnded(page);
      break;
    }
    case EJS_None:
    case EJS_Stopped:
    case EJS_Failed:
      clipEndedWithoutOutput(record.id);
      break;
    default:
      break;
  }
}

// Takes the job's slot away, so that it gets no entry in the page, and counts it as ended. The job
// is looked up in all pages, as the caller passes only its id; an unknown id changes nothing.
void LocalExport_Html5PlaylistGeneratorImpl::clipEndedWithoutOutput(uint32_t jobId) {
  for (Page* page : pages_) {
    for (size_t i = 0; i < page->jobIds.size(); ++i) {
      if (page->jobIds[i] != jobId) continue;
      // Both erasures use one index, which keeps the two lists in step.
      page->jobIds.eraseUnordered(i);
      page->clips.eraseUnordered(i);
      clipEnded(page);
      // clipEnded may have taken the page out of the list walked here, so the loop must not go on.
      return;
    }
  }
}

void LocalExport_Html5PlaylistGeneratorImpl::clipEnded(Page* page) {
  if (!page->countSet) {
    ++page->endedBeforeCount;
    return;
  }
  if (page->openClipCount > 0) --page->openClipCount;
  if (page->openClipCount == 0) closePage(page);
}

void LocalExport_Html5PlaylistGeneratorImpl::closePage(Page* page) {
  if (page->noClipFinished) {
    dropPage(page);
  } else {
    writePage(page);
  }
}

// When the template cannot be read or parsed, or lacks the block or the camera list, no file is
// written; the page is dropped in every case.
void LocalExport_Html5PlaylistGeneratorImpl::writePage(Page* page) {
  std::vector<char> text;
  if (page->pagePath[0] && readWhole(templatePath_, text)) {
    char* begin = text.data();
    if (std::strncmp(begin, "\xEF\xBB\xBF", 3) == 0) begin += 3;
    // The parser works in place and its nodes point into text, so text is declared first and
    // outlives the document.
    Document document;
    bool parsed = true;
    try {
      // Without data nodes an element's text is held as its value only, which is where copy and
      // writeHtml5 take it from.
      document.parse<rapidxml::parse_no_data_nodes>(begin);
    } catch (const rapidxml::parse_error&) {
      parsed = false;
    }
    Node* block = parsed ? findDiv(document.first_node(), NAME_ID, VALUE_TEMPLATE_ID) : nullptr;
    Node* cameraList = parsed ? findDiv(document.first_node(), NAME_CLASS, VALUE_CAMERA_LIST) : nullptr;
    // A camera list inside the block would make every copy hold the copies before it.
    if (block && cameraList && holds(block, cameraList)) cameraList = nullptr;
    if (block && cameraList && block->parent()) {
      for (size_t i = 0; i < page->clips.size(); ++i) {
        const Clip& clip = page->clips[i];
        if (!clip.finished) continue;
        char id[sys::UUID_STRING_LENGTH + 1];
        sys::uuidToString(id, clip.cameraId, false);
        // Clips of one camera share a container, found by the camera's id; the first such clip
        // makes it.
        Node* container = findDiv(cameraList, NAME_ID, id);
        if (!container) {
          container = document.allocate_node(rapidxml::node_element, NAME_DIV);
          container->append_attribute(
              document.allocate_attribute(NAME_CLASS, "variableWidth cameraContainer"));
          container->append_attribute(document.allocate_attribute(NAME_ID, document.allocate_string(id)));
          Node* name = document.allocate_node(rapidxml::node_element, NAME_DIV,
                                              document.allocate_string(utf8(clip.cameraName).c_str()));
          name->append_attribute(document.allocate_attribute(NAME_CLASS, "variableWidth cameraName"));
          container->append_node(name);
          cameraList->append_node(container);
        }
        BlockCopier copier(document, clip, formatter_);
        // The block and the siblings behind it are copied. One that holds the camera list is left
        // out, or the copies made so far would be copied again.
        for (const Node* n = block; n; n = n->next_sibling()) {
          if (!holds(n, cameraList)) container->append_node(copier.copy(*n));
        }
      }
      block->parent()->remove_node(block);
      std::string page_text;
      writeHtml5(document, page_text);
      // The page gets the mode of the videos beside it.
      io::writeSharedFileAtomically(page->pagePath, page_text.data(), page_text.size());
    }
  }
  dropPage(page);
}

// Takes the page off the list before freeing it, so later lookups by batch key or job id no longer
// find it.
void LocalExport_Html5PlaylistGeneratorImpl::dropPage(Page* page) {
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i] == page) {
      pages_.erase(i);
      break;
    }
  }
  utils::heapDelete(heap_, page);
}

}  // namespace video
