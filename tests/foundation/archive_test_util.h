/*
 * Puts together tagged archives byte by byte for tests, with tag making one entry and concat
 * joining several, and stores them as seed files.
 */
#pragma once

#include "build_paths.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/io/archive_types.h"

namespace archive_test {

using Bytes = std::vector<uint8_t>;

// Least significant byte first, whatever the host's order: 0x01020304 becomes 04 03 02 01.
inline void appendU32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A raw tag as it is stored: header, then payload.
inline Bytes tag(const char (&key)[5], uint32_t length, uint8_t type, const Bytes& payload = {}) {
  // The length is written as given and not compared with the payload, so a test can make a tag
  // whose length disagrees with its bytes.
  Bytes out;
  appendU32(out, io::fourCC(key));
  appendU32(out, length);
  out.push_back(type);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Archives the tests make are kept as seeds for the unarchiver's fuzz target.
inline void saveSeed(const std::string& name, const Bytes& bytes) {
  const std::filesystem::path folder =
      std::filesystem::path(VIRESKA_BINARY_DIR) / "seeds" / "tagged_unarchiver";
  // Errors are ignored: if the folder cannot be made, the file does not open and the test goes on
  // without a seed.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::ofstream(folder / (name + ".bin"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace archive_test
