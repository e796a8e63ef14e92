/*
 * Compares the shared libraries the built program links with the headings of its open source
 * licence list, in English and in German. The program's ELF file is read as raw bytes and its
 * dynamic section gives the library names. A table maps each name, by prefix, to a heading, which
 * must then occur in the list once that is reduced to ASCII. A linked library without a table row
 * fails the test, so a new dependency needs a row and, unless it belongs to the toolchain's
 * runtime, a heading in both lists.
 */
#include "build_paths.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, not an error; the test's emptiness
// assertions turn that into a failure.
std::vector<char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The DT_NEEDED names of a 64-bit ELF file: the shared libraries the program links.
std::vector<std::string> neededLibraries(const std::vector<char>& file) {
  std::vector<std::string> names;
  if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return names;
  Elf64_Ehdr header;
  // Headers are copied out with memcpy because a char buffer promises no alignment for the ELF
  // structs.
  std::memcpy(&header, file.data(), sizeof(header));
  const auto section = [&](size_t index) {
    Elf64_Shdr s;
    std::memcpy(&s, file.data() + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof(s));
    return s;
  };
  // section() checks no bounds itself, so this test of the whole header table has to come before
  // its first call.
  if (header.e_shoff + size_t(header.e_shnum) * sizeof(Elf64_Shdr) > file.size()) return names;
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr dynamic = section(i);
    if (dynamic.sh_type != SHT_DYNAMIC) continue;
    // For a dynamic section, sh_link is the index of the string table that holds its names.
    const Elf64_Shdr strings = section(dynamic.sh_link);
    for (size_t at = dynamic.sh_offset; at + sizeof(Elf64_Dyn) <= dynamic.sh_offset + dynamic.sh_size;
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, file.data() + at, sizeof(entry));
      // d_val is an offset into that string table, where the name ends at its NUL.
      if (entry.d_tag == DT_NEEDED) names.emplace_back(file.data() + strings.sh_offset + entry.d_un.d_val);
    }
  }
  return names;
}

// The document is UTF-16 with a byte-order mark; its headings are ASCII.
std::string asciiOf(const std::vector<char>& utf16) {
  std::string text;
  // Starts behind the two bytes of the mark; an odd last byte is dropped.
  for (size_t i = 2; i + 1 < utf16.size(); i += 2) {
    // Low byte first: 0x23 0x00 becomes 0x23, '#'.
    const unsigned unit = uint8_t(utf16[i]) | uint8_t(utf16[i + 1]) << 8;
    text.push_back(unit < 0x80 ? char(unit) : '?');
  }
  return text;
}

// Which entry of the list covers a linked library; the compiler's and C library's own runtime
// needs none.
struct LibraryEntry {
  // Matched at the start of the name only, so "libssl" covers "libssl.so.3" whatever the version.
  const char* sonamePrefix;
  const char* heading;  // empty: the toolchain's runtime
};
// Short names keep their ".so" so that "libc.so" does not also match libcairo or libcurl. Several
// libraries may share one heading, as the FFmpeg ones do.
constexpr LibraryEntry ENTRIES[] = {
    {"libc.so", ""},          {"libm.so", ""},           {"libstdc++.so", ""},     {"libgcc_s.so", ""},
    {"libasan.so", ""},       {"libubsan.so", ""},       {"libpthread.so", ""},    {"libdl.so", ""},
    {"ld-linux", ""},         {"libSDL2", "SDL2"},       {"libX11.so", "libX11"},  {"libcairo.so", "Cairo"},
    {"libpango", "Pango"},    {"libglib-2.0", "GLib"},   {"libgobject-2.0", "GLib"}, {"libgio-2.0", "GLib"},
    {"libharfbuzz", "HarfBuzz"}, {"libfreetype", "FreeType"}, {"libfontconfig", "Fontconfig"},
    {"libpixman", "pixman"},  {"libavcodec", "FFmpeg"},  {"libavformat", "FFmpeg"}, {"libavutil", "FFmpeg"},
    {"libswscale", "FFmpeg"}, {"libssl", "OpenSSL"},     {"libcrypto", "OpenSSL"}, {"libcurl", "libcurl"},
    {"liblz4", "LZ4"},        {"libjpeg", "libjpeg-turbo"}, {"liblodepng", "LodePNG"}, {"libyuv", "libyuv"},
    {"libunwind", "libunwind"},
};

TEST(OpenSourceLicenses, EveryLibraryTheProgramLinksOrContainsIsListed) {
  const std::vector<std::string> needed = neededLibraries(readFile(VIRESKA_BINARY_DIR "/bin/vireska"));
  // With no names the loop below would check nothing and pass.
  ASSERT_FALSE(needed.empty()) << "the program's shared libraries";
  for (const char* language : {"en-US", "de-DE"}) {
    SCOPED_TRACE(language);
    const std::string list = asciiOf(readFile(std::string(VIRESKA_TEST_DATA_DIR "/../../data/legal-linux/open_source_licenses@") +
                                              language + ".md"));
    ASSERT_FALSE(list.empty());
    for (const std::string& library : needed) {
      const LibraryEntry* entry = nullptr;
      for (const LibraryEntry& e : ENTRIES) {
        if (library.rfind(e.sonamePrefix, 0) == 0) entry = &e;
      }
      // Has to be an ASSERT: the next line dereferences entry.
      ASSERT_NE(entry, nullptr) << library << " is linked but has no entry in the table above (and the list)";
      if (entry->heading[0] == '\0') continue;
      EXPECT_NE(list.find(std::string("## ") + entry->heading), std::string::npos) << library;
    }
    // Compiled in, so its licence text travels with the program.
    EXPECT_NE(list.find("## RapidXML"), std::string::npos);
    EXPECT_NE(list.find("Boost Software License - Version 1.0"), std::string::npos);
  }
}

}  // namespace
