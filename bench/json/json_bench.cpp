// Parsing two documents from 1 KB to 16 MB, a compact management-system device list and an
// indented site configuration: ours against RapidJSON's in-situ DOM parse, with simdjson's
// on-demand walk of the device list as the limit.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/ratio_main.h"
#include "foundation/json/json.h"
#include "foundation/utils/linear_heap.h"

namespace {

// The documents' sizes: the first entry or record past the size ends them.
constexpr int64_t SIZES[] = {1 << 10, 16 << 10, 256 << 10, 1 << 20, 16 << 20};

std::string makeDeviceList(size_t size) {
  std::string s = "{\"Result\":0,\"Devices\":[";
  char entry[640];
  for (int i = 0; s.size() < size; ++i) {
      std::snprintf(entry, sizeof(entry),
                    "%s{\"Id\":%d,\"Name\":\"Camera %d \\u00e9ntrance\",\"Address\":\"10.%d.%d.%d\","
                    "\"Port\":443,\"Mac\":\"00:1a:2b:%02x:%02x:%02x\",\"Online\":%s,\"Lines\":[1,2],"
                    "\"Firmware\":\"7.%d.%d\",\"Latitude\":%.6f,\"Longitude\":%.6f,\"Model\":null,"
                    "\"Groups\":[{\"Id\":%d,\"Path\":\"Site\\/Building %d\"}]}",
                    i ? "," : "", i, i, i / 65536 % 256, i / 256 % 256, i % 256, i / 65536 % 256,
                    i / 256 % 256, i % 256, i % 3 ? "true" : "false", i % 10, i % 100,
                    47.0 + i * 1e-5, 8.0 + i * 2e-5, i % 40, i % 40);
    s += entry;
  }
  s += "]}";
  return s;
}

// Indented by two spaces per level as a settings writer gives it, with longer texts.
std::string makeSiteConfiguration(size_t size) {
  std::string s = "{\n  \"Version\": 3,\n  \"Sites\": [\n";
  char entry[1024];
  for (int i = 0; s.size() < size; ++i) {
    std::snprintf(entry, sizeof(entry),
                  "%s    {\n      \"Name\": \"Site %d\",\n      \"Description\": \"Branch office %d, "
                  "second floor, cameras of the entrance hall and the loading bay\",\n"
                  "      \"Host\": \"site-%d.example.net\",\n      \"Port\": %d,\n"
                  "      \"Secure\": %s,\n      \"Retention\": %.2f,\n      \"Views\": [\n"
                  "        { \"Layout\": \"2x2\", \"Cameras\": [%d, %d, %d, %d] },\n"
                  "        { \"Layout\": \"1+5\", \"Cameras\": [%d, %d, %d, %d, %d, %d] }\n      ],\n"
                  "      \"Notes\": \"Line one\\nLine two \\\"quoted\\\" and a tab\\tend\"\n    }",
                  i ? ",\n" : "", i, i, i, 8000 + i % 1000, i % 2 ? "true" : "false", 7.5 + i % 30,
                  i, i + 1, i + 2, i + 3, i, i + 1, i + 2, i + 3, i + 4, i + 5);
    s += entry;
  }
  s += "\n  ]\n}\n";
  return s;
}

const std::string& document(int which, int64_t size) {
  static std::map<std::pair<int, int64_t>, std::string> made;
  std::string& text = made[{which, size}];
  if (text.empty()) text = which == 0 ? makeDeviceList(size_t(size)) : makeSiteConfiguration(size_t(size));
  return text;
}

// Room for the largest tree either side makes of the text; both arenas are filled once before the
// runs, so that neither parse pays for page faults of fresh memory.
size_t arenaSize(const std::string& text) { return std::max<size_t>(32u << 20, text.size() * 6); }

void BM_JsonParse_Ours(benchmark::State& state) {
  const std::string& source = document(int(state.range(0)), state.range(1));
  std::vector<char> text(source.size() + 1);
  std::vector<char> arena(arenaSize(source));
  utils::LinearHeap heap(arena.data(), arena.size(), 1u << 20, utils::defaultHeap());
  for (auto _ : state) {
    std::copy(source.begin(), source.end(), text.begin());
    heap.reset();
    char* errorPosition;
    const char* errorText;
    int errorLine;
    const json::Node* root =
        json::parse(text.data(), &errorPosition, &errorText, &errorLine, &heap, source.size());
    if (!root) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void BM_JsonParse_Baseline(benchmark::State& state) {
  const std::string& source = document(int(state.range(0)), state.range(1));
  std::vector<char> text(source.size() + 1);
  // The same arena as ours, emptied per parse, and a reused parse stack.
  std::vector<char> arena(arenaSize(source));
  rapidjson::MemoryPoolAllocator<> allocator(arena.data(), arena.size());
  rapidjson::CrtAllocator stackAllocator;
  for (auto _ : state) {
    std::copy(source.begin(), source.end(), text.begin());
    text[source.size()] = 0;
    allocator.Clear();
    rapidjson::Document document(&allocator, 1024, &stackAllocator);
    document.ParseInsitu<rapidjson::kParseInsituFlag>(text.data());
    if (document.HasParseError()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

// On-demand parsing does its work while the values are read, so every field is read.
void BM_JsonParse_SimdjsonOnDemandLimit(benchmark::State& state) {
  const std::string& source = document(0, state.range(0));
  simdjson::padded_string padded(source);
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    simdjson::ondemand::document document = parser.iterate(padded);
    uint64_t sum = 0;
    for (auto device : document["Devices"].get_array()) {
      for (auto field : device.get_object()) {
        simdjson::ondemand::value value = field.value();
        switch (value.type()) {
          case simdjson::ondemand::json_type::string: sum += value.get_string().value().size(); break;
          case simdjson::ondemand::json_type::number: sum += uint64_t(double(value.get_double())); break;
          case simdjson::ondemand::json_type::array:
            for (auto element : value.get_array()) {
              if (element.type() == simdjson::ondemand::json_type::object) {
                for (auto inner : element.get_object()) sum += inner.value().raw_json_token().value().size();
              } else {
                sum += uint64_t(element.get_int64());
              }
            }
            break;
          default: sum += value.raw_json_token().size(); break;
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

}  // namespace

// Arguments: the document (0 the device list, 1 the site configuration) and its size in bytes.
void documentsAndSizes(benchmark::internal::Benchmark* b) {
  for (int64_t which : {0, 1}) {
    for (int64_t size : SIZES) b->Args({which, size});
  }
}

BENCHMARK(BM_JsonParse_Ours)->Apply(documentsAndSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonParse_Baseline)->Apply(documentsAndSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonParse_SimdjsonOnDemandLimit)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return bench::runWithRatios(argc, argv); }
