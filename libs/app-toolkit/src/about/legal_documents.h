#pragma once

#include <cstdint>
#include <string>

#include "foundation/utils/inline_vector.h"

namespace io {
class IOManager;
}

enum LegalDocumentId : uint32_t {
  LD_Imprint = 0,
  LD_Eula = 1,
  LD_DataPolicy = 2,
  LD_OpenSourceLicenses = 3,
  LD_None = 4,
};

constexpr uint32_t LEGAL_DOCUMENT_COUNT = 4;

// Where the documents lie: two folders inside the IO manager's folder, files named
// "<stem>[<separator><language>].<extension>".
struct LegalCatalogue {
  uint32_t folderId = 0;
  char commonFolder[32] = {};
  char platformFolder[32] = {};
  char stems[LEGAL_DOCUMENT_COUNT][32] = {};
  uint8_t separator = 0;
};

// One file found.
struct LegalDocumentRecord {
  uint32_t documentId;
  char language[17];  // empty when the name has none
  char extension[9];
  const char* folder;  // the catalogue's common or platform folder
  int32_t revision;    // -1 until read
};

// The program's identity as the about dialog shows it; the version is stored as its first,
// second, fourth and third component.
struct LegalAppInfo {
  char16_t displayName[65] = {};
  uint32_t version[4] = {};
};

struct LegalDocumentPath {
  uint32_t folderId = 0;
  char path[256] = {};
};

// Finds the legal documents at start-up, chooses a document's variant for a language and reads its
// text and revision. One static object, filled by the application; main thread only.
class LegalDocuments {
 public:
  static LegalDocuments& instance();
  static void initCatalogue(LegalCatalogue* catalogue, const char* platformFolder);
  // Stores version a.b.c.d in the order the record keeps it.
  static void setVersion(LegalAppInfo* info, uint32_t a, uint32_t b, uint32_t c, uint32_t d);

  // Drops earlier records and scans the common folder, then the platform folder. True when at
  // least one folder could be listed.
  bool load(io::IOManager* io, const LegalAppInfo* info, const LegalCatalogue* catalogue);
  // The record of the variant for the tag, or -1.
  int findDocument(uint32_t documentId, const char* languageTag) const;
  bool getDocumentPath(uint32_t documentId, const char* languageTag, LegalDocumentPath* out) const;
  // The file's UTF-16 units, byte-order mark included; empty and false when there is none.
  bool loadText(uint32_t documentId, const char* languageTag, std::u16string* out) const;
  // The number of the last "[rev]:(N)" marker of a Markdown variant: -1 without a variant, for
  // another extension, an unreadable or empty file; 0 without a marker or with a bad number.
  int32_t loadRevision(uint32_t documentId, const char* languageTag);
  const LegalAppInfo& getAppInfo() const { return appInfo_; }
  const LegalDocumentRecord* records() const { return records_.data(); }
  size_t recordCount() const { return records_.size(); }

 private:
  LegalDocuments() = default;
  bool scan(const char* folder);
  void buildPath(const LegalDocumentRecord& record, char* out, uint64_t capacity) const;

  LegalCatalogue catalogue_;
  utils::InlineVector<LegalDocumentRecord, 8> records_;
  io::IOManager* io_ = nullptr;
  LegalAppInfo appInfo_;
};
