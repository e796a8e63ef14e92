/*
 * Finds the legal documents on disk and answers which file, text or revision belongs to a document
 * and a language. load copies the catalogue and scans the common and the platform folder, adding
 * one record for each matching file name. The lookups for path, text and revision all choose their
 * record through findDocument, so load has to run before them. Records point into the catalogue's
 * folder names, which ties them to the catalogue_ they were scanned with.
 */
#include "about/legal_documents.h"

#include <cstdio>
#include <cstring>

#include "foundation/io/io_manager.h"
#include "foundation/platform/language.h"

namespace {

// Indexed by LegalDocumentId, so the order must follow that enum.
constexpr const char* STEMS[LEGAL_DOCUMENT_COUNT] = {"imprint", "eula", "data_policy",
                                                     "open_source_licenses"};
constexpr uint32_t MAX_PATH_LENGTH = 256;

// Cuts at capacity - 1 bytes and always terminates, so a 17-byte language field holds 16
// characters. The capacity must be at least 1, or the subtraction wraps.
void copyCut(char* destination, size_t capacity, const char* text, size_t length) {
  const size_t count = length < capacity - 1 ? length : capacity - 1;
  std::memcpy(destination, text, count);
  destination[count] = '\0';
}

// The number of one marker: from the "(" after position to the ")" after it; an optional sign
// and up to 16 digits. A minus, a bad character or a value beyond INT32_MAX give 0.
int32_t readMarkerNumber(const char16_t* text, uint64_t length, uint64_t position) {
  while (position < length && text[position] != u'(') ++position;
  if (position == length) return 0;
  ++position;
  bool negative = false;
  if (position < length && (text[position] == u'-' || text[position] == u'+')) {
    negative = text[position] == u'-';
    ++position;
  }
  int64_t value = 0;
  uint32_t digits = 0;
  for (; position < length && text[position] != u')'; ++position) {
    const char16_t c = text[position];
    // Sixteen digits stay far below the int64_t limit, so the sum cannot overflow before the
    // INT32_MAX test. Leading zeros count as digits too.
    if (c < u'0' || c > u'9' || ++digits > 16) return 0;
    value = value * 10 + (c - u'0');
  }
  if (position == length || negative || digits == 0 || value > INT32_MAX) return 0;
  return int32_t(value);
}

}  // namespace

LegalDocuments& LegalDocuments::instance() {
  static LegalDocuments documents;
  return documents;
}

void LegalDocuments::initCatalogue(LegalCatalogue* catalogue, const char* platformFolder) {
  *catalogue = LegalCatalogue();
  catalogue->folderId = io::FID_ProgramData;
  copyCut(catalogue->commonFolder, sizeof(catalogue->commonFolder), "legal-common",
          std::strlen("legal-common"));
  copyCut(catalogue->platformFolder, sizeof(catalogue->platformFolder), platformFolder,
          std::strlen(platformFolder));
  for (uint32_t id = 0; id < LEGAL_DOCUMENT_COUNT; ++id) {
    copyCut(catalogue->stems[id], sizeof(catalogue->stems[id]), STEMS[id], std::strlen(STEMS[id]));
  }
  catalogue->separator = '@';
}

void LegalDocuments::setVersion(LegalAppInfo* info, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  info->version[0] = a;
  info->version[1] = b;
  info->version[2] = d;
  info->version[3] = c;
}

// info may be null and then leaves an empty identity, while catalogue must be given.
bool LegalDocuments::load(io::IOManager* io, const LegalAppInfo* info,
                          const LegalCatalogue* catalogue) {
  records_.clear();
  io_ = io;
  appInfo_ = info ? *info : LegalAppInfo();
  catalogue_ = *catalogue;
  // Each scan gets its own variable because a direct "||" would skip the platform folder once the
  // common one was listed.
  const bool common = scan(catalogue_.commonFolder);
  const bool platform = scan(catalogue_.platformFolder);
  return common || platform;
}

// Returns true when the folder had at least one entry, even if no name matched. For
// "eula@pt-BR.md" the rest after the stem is "@pt-BR.md", which gives the language "pt-BR" and the
// extension "md".
bool LegalDocuments::scan(const char* folder) {
  char path[MAX_PATH_LENGTH];
  if (!io_ || !io_->buildPath(catalogue_.folderId, folder, path, sizeof(path))) return false;
  io::IOPathEnumerator* enumerator = io_->createPathEnumerator(path);
  if (!enumerator) return false;
  bool listed = false;
  while (enumerator->next()) {
    listed = true;
    const char* name = enumerator->name();
    for (uint32_t id = 0; id < LEGAL_DOCUMENT_COUNT; ++id) {
      const char* stem = catalogue_.stems[id];
      const size_t stemLength = std::strlen(stem);
      if (stemLength == 0 || std::strncmp(name, stem, stemLength) != 0) continue;
      const char* rest = name + stemLength;
      const char* dot = std::strrchr(rest, '.');
      LegalDocumentRecord record = {};
      record.documentId = id;
      // The pointer leads into catalogue_ and is not a copy, so load fills catalogue_ before it
      // scans.
      record.folder = folder;
      record.revision = -1;
      if (uint8_t(rest[0]) == catalogue_.separator) {
        const char* language = rest + 1;
        // With "eula@.md" the dot stands right at the language's start. The length is then 0 and
        // the file counts as one without a language.
        const size_t length = dot && dot >= language ? size_t(dot - language) : std::strlen(language);
        copyCut(record.language, sizeof(record.language), language, length);
      }
      if (dot) copyCut(record.extension, sizeof(record.extension), dot + 1, std::strlen(dot + 1));
      records_.push_back(record);
    }
  }
  io_->destroyPathEnumerator(enumerator);
  return listed;
}

// Collects up to 16 language variants and lets matchLanguageTag choose; indices leads from its
// answer back to the record. Without a match, a tag or variants, the first record without a
// language is used. The common folder is scanned first, so its file comes before one in the
// platform folder.
int LegalDocuments::findDocument(uint32_t documentId, const char* languageTag) const {
  const char* languages[16];
  int indices[16];
  uint32_t count = 0;
  int withoutLanguage = -1;
  for (size_t i = 0; i < records_.size(); ++i) {
    const LegalDocumentRecord& record = records_[i];
    if (record.documentId != documentId) continue;
    if (record.language[0] == '\0') {
      if (withoutLanguage < 0) withoutLanguage = int(i);
    } else if (count < 16) {
      languages[count] = record.language;
      indices[count++] = int(i);
    }
  }
  const int match = languageTag && count ? sys::matchLanguageTag(languageTag, languages, count) : -1;
  return match >= 0 ? indices[match] : withoutLanguage;
}

void LegalDocuments::buildPath(const LegalDocumentRecord& record, char* out,
                               uint64_t capacity) const {
  const char* stem = catalogue_.stems[record.documentId];
  const char separator[2] = {char(catalogue_.separator), '\0'};
  std::snprintf(out, capacity, "%s/%s%s%s.%s", record.folder, stem,
                record.language[0] ? separator : "", record.language, record.extension);
}

bool LegalDocuments::getDocumentPath(uint32_t documentId, const char* languageTag,
                                     LegalDocumentPath* out) const {
  const int index = findDocument(documentId, languageTag);
  if (index < 0) return false;
  out->folderId = catalogue_.folderId;
  buildPath(records_[index], out->path, sizeof(out->path));
  return true;
}

bool LegalDocuments::loadText(uint32_t documentId, const char* languageTag,
                              std::u16string* out) const {
  out->clear();
  LegalDocumentPath path;
  if (!io_ || !getDocumentPath(documentId, languageTag, &path)) return false;
  io::MappedFileRecord mapped = io_->mapFileInFolder(path.folderId, path.path, io::OM_Read, 0, 0);
  if (!mapped.data) return false;
  out->resize(mapped.size / 2);
  std::memcpy(out->data(), mapped.data, out->size() * 2);
  io_->unmapFile(&mapped);
  return true;
}

int32_t LegalDocuments::loadRevision(uint32_t documentId, const char* languageTag) {
  const int index = findDocument(documentId, languageTag);
  if (index < 0 || !io_) return -1;
  LegalDocumentRecord& record = records_[index];
  // A revision read once is kept in the record, so the file is not mapped again.
  if (record.revision >= 0) return record.revision;
  if (std::strcmp(record.extension, "md") != 0) return -1;
  char path[MAX_PATH_LENGTH];
  buildPath(record, path, sizeof(path));
  io::MappedFileRecord mapped = io_->mapFileInFolder(catalogue_.folderId, path, io::OM_Read, 0, 0);
  if (!mapped.data) return -1;
  record.revision = 0;
  std::u16string text(mapped.size / 2, u'\0');
  std::memcpy(text.data(), mapped.data, text.size() * 2);
  io_->unmapFile(&mapped);
  if (text.empty() || text[0] == u'\0') return -1;
  static constexpr char16_t MARKER[] = u"[rev]:";
  // The array's size includes the terminator: 7 units less 1 leave the 6 of the marker.
  const uint64_t markerLength = sizeof(MARKER) / sizeof(char16_t) - 1;
  for (size_t at = text.find(MARKER); at != std::u16string::npos; at = text.find(MARKER, at + 1)) {
    // Each marker replaces the number before it, so 3 followed by 7 gives 7, and a bad last marker
    // gives 0.
    record.revision = readMarkerNumber(text.data(), text.size(), at + markerLength);
  }
  return record.revision;
}
