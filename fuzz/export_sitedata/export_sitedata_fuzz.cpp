// Reads arbitrary files as a site's "export.sitedata": nothing read may end the process, every
// path read back is terminated and no record holds more paths than the reader allows.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/session/export_sitedata_file.h"
#include "app/session/session_exports_data_provider.h"

namespace {

const std::string& folder() {
  static const std::string path = [] {
    char pattern[] = "/tmp/fuzz_export_sitedata_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    return std::string(made);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = folder() + "/" + app::SessionExportsDataProvider::kFileName;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  app::SessionExportsDataProvider provider(nullptr, nullptr);
  if (!provider.openSite(folder().c_str())) std::abort();
  for (int32_t i = 0; i < provider.recordCount(); ++i) {
    const app::ExportRecord& record = provider.recordAt(i);
    if (record.paths.size() > app::ExportSiteDataFile::kMaxPaths) std::abort();
    for (const app::ExportPath& p : record.paths) {
      if (p.text[sizeof(p.text) - 1] != 0) std::abort();
    }
    if (record.title[app::ExportRecord::kTextUnits - 1] != 0) std::abort();
  }
  return 0;
}
