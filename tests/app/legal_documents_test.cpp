/*
 * Checks how legal documents are found by kind and language, and how their text and revision are
 * read. The fixture sends the application data folder to a temporary place and writes UTF-16 files
 * there. The catalogue is a single shared instance, so a test writes its files first and then
 * loads, which makes the new files known. The last test reads the documents of the build instead.
 */
#include "build_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "about/legal_documents.h"
#include "foundation/io/io_manager.h"
#include "foundation/utils/heap.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* APP_NAME = "VireskaLegalTest";

void writeUtf16(const fs::path& path, const std::u16string& text) {
  fs::create_directories(path.parent_path());
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // Mark and text are written in the machine's byte order, so the mark tells a reader which order
  // that is.
  const char16_t bom = 0xFEFF;
  std::fwrite(&bom, 2, 1, file);
  std::fwrite(text.data(), 2, text.size(), file);
  std::fclose(file);
}

class LegalDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("app_legal_" + std::to_string(::getpid()));
    fs::create_directories(root_);
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    savedDataHome_ = dataHome ? dataHome : "";
    // Kept apart from the value, so that a variable set to nothing is restored as such and not
    // removed.
    hadDataHome_ = dataHome != nullptr;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    folder_ = root_ / "Tavik" / APP_NAME;
    fs::create_directories(folder_);
    // Created after the variable is set, so that the application data folder is looked up below
    // the temporary root.
    io_ = io::createIOManager(utils::defaultHeap(), APP_NAME, APP_NAME);
    LegalDocuments::initCatalogue(&catalogue_, "legal-linux");
    catalogue_.folderId = io::FID_ApplicationData;
  }
  void TearDown() override {
    io::destroyIOManager(io_);
    if (hadDataHome_) {
      ::setenv("XDG_DATA_HOME", savedDataHome_.c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    std::error_code error;
    // remove_all deletes a symbolic link itself and does not follow it, so the build's data folder
    // linked in the last test stays whole. With the error code it does not throw.
    fs::remove_all(root_, error);
  }
  LegalDocuments& load() {
    LegalDocuments& documents = LegalDocuments::instance();
    EXPECT_TRUE(documents.load(io_, nullptr, &catalogue_));
    return documents;
  }
  fs::path common(const char* name) const { return folder_ / "legal-common" / name; }

  fs::path root_;
  fs::path folder_;
  std::string savedDataHome_;
  bool hadDataHome_ = false;
  io::IOManager* io_ = nullptr;
  LegalCatalogue catalogue_;
};

// A language matches across regions: de-AT and de-CH find de-DE. French finds nothing until a file
// without a language exists, and German still prefers its own file to that one.
TEST_F(LegalDocumentsTest, ChoosesTheVariantByLanguage) {
  writeUtf16(common("eula@de-DE.md"), u"Deutsch");
  writeUtf16(common("eula@en-US.md"), u"English");
  LegalDocuments& documents = load();
  const int german = documents.findDocument(LD_Eula, "de-AT");
  ASSERT_GE(german, 0);
  EXPECT_STREQ(documents.records()[german].language, "de-DE");
  EXPECT_STREQ(documents.records()[german].extension, "md");
  EXPECT_EQ(documents.findDocument(LD_Eula, "fr-FR"), -1);
  EXPECT_EQ(documents.findDocument(LD_Imprint, "de-DE"), -1);

  writeUtf16(common("eula.md"), u"Any");
  // The plain file was added after the first load, so it takes a second one to be found.
  load();
  const int plain = documents.findDocument(LD_Eula, "fr-FR");
  ASSERT_GE(plain, 0);
  EXPECT_STREQ(documents.records()[plain].language, "");
  LegalDocumentPath path;
  ASSERT_TRUE(documents.getDocumentPath(LD_Eula, "fr-FR", &path));
  EXPECT_STREQ(path.path, "legal-common/eula.md");
  ASSERT_TRUE(documents.getDocumentPath(LD_Eula, "de-CH", &path));
  EXPECT_STREQ(path.path, "legal-common/eula@de-DE.md");
}

// The last marker wins, so 3 followed by 5 gives 5. A number that does not parse whole, is
// negative or exceeds 2147483647 gives 0, the same as no marker.
TEST_F(LegalDocumentsTest, ReadsTheLastRevisionMarker) {
  const struct {
    const char16_t* text;
    int32_t revision;
  } cases[] = {
      {u"[rev]:(12)\r\n# Terms", 12},
      {u"[rev]:(3)\r\ntext [rev]:(5) more", 5},
      {u"[rev]:(1a)", 0},
      {u"[rev]:(99999999999)", 0},
      {u"[rev]:(2147483648)", 0},
      {u"[rev]:(2147483647)", 2147483647},
      {u"[rev]:(-3)", 0},
      {u"[rev]:(+4)", 4},
      {u"# No marker", 0},
  };
  for (const auto& c : cases) {
    const std::u16string wide(c.text);
    SCOPED_TRACE(std::string(wide.begin(), wide.end()));
    // Each case overwrites the same file, and the load after it picks up the new content.
    writeUtf16(common("eula@en-US.md"), c.text);
    LegalDocuments& documents = load();
    EXPECT_EQ(documents.loadRevision(LD_Eula, "en-US"), c.revision);
  }
  // A document that does not exist gives -1, apart from the 0 of one without a valid marker.
  EXPECT_EQ(LegalDocuments::instance().loadRevision(LD_DataPolicy, "en-US"), -1);
}

TEST_F(LegalDocumentsTest, TextFileIsFoundWithoutRevisionAndLoads) {
  writeUtf16(common("imprint@en-US.txt"), u"[rev]:(7) Imprint");
  LegalDocuments& documents = load();
  EXPECT_GE(documents.findDocument(LD_Imprint, "en-US"), 0);
  // The text does hold a marker, but a txt file has no revision and gives -1 like a missing one.
  EXPECT_EQ(documents.loadRevision(LD_Imprint, "en-US"), -1);
  std::u16string text;
  ASSERT_TRUE(documents.loadText(LD_Imprint, "en-US", &text));
  // The byte order mark stays in the text as its first character, so callers have to expect it.
  EXPECT_EQ(text, std::u16string(u"\uFEFF[rev]:(7) Imprint"));
  EXPECT_FALSE(documents.loadText(LD_Eula, "en-US", &text));
  // A failed load empties the string, so the imprint read before does not remain in it.
  EXPECT_TRUE(text.empty());
}

TEST_F(LegalDocumentsTest, KeepsTheVersionInItsOrder) {
  LegalAppInfo info;
  LegalDocuments::setVersion(&info, 2, 2, 0, 36);
  LegalDocuments& documents = LegalDocuments::instance();
  // There are no documents here, so the result is not checked; what counts is that the application
  // info is kept.
  documents.load(io_, &info, &catalogue_);
  const uint32_t* version = documents.getAppInfo().version;
  EXPECT_EQ(version[0], 2u);
  EXPECT_EQ(version[1], 2u);
  // The last two numbers change places: the fourth argument, 36, is stored at index 2 and the
  // third, 0, at index 3.
  EXPECT_EQ(version[2], 36u);
  EXPECT_EQ(version[3], 0u);
}

TEST_F(LegalDocumentsTest, ShippedDocumentsAreInTheBuildsDataFolder) {
  // A link cannot be made where a folder stands, so the one from SetUp goes first; remove takes it
  // only while it is empty.
  fs::remove(folder_);
  fs::create_directory_symlink(fs::path(VIRESKA_BINARY_DIR) / "data", folder_);
  LegalDocuments& documents = load();
  for (const char* tag : {"en-US", "de-DE"}) {
    for (uint32_t id = LD_Imprint; id < LEGAL_DOCUMENT_COUNT; ++id) {
      SCOPED_TRACE(std::string(tag) + " " + std::to_string(id));
      const int index = documents.findDocument(id, tag);
      ASSERT_GE(index, 0);
      // The exact tag is required, so a fallback to another variant does not hide a missing
      // translation.
      EXPECT_STREQ(documents.records()[index].language, tag);
      std::u16string text;
      ASSERT_TRUE(documents.loadText(id, tag, &text));
      ASSERT_GT(text.size(), 16u);
      EXPECT_EQ(text[0], u'\uFEFF');
      EXPECT_NE(text.find(u"Vireska"), std::u16string::npos);
      // These two need a revision of at least 1, which a missing or unreadable marker would not
      // give; the other kinds are not checked for one.
      if (id == LD_Eula || id == LD_DataPolicy) {
        EXPECT_GE(documents.loadRevision(id, tag), 1);
      }
    }
  }
}

}  // namespace
