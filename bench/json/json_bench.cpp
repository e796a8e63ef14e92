// Parsing a management-system device list of about 1 MB: ours against RapidJSON's in-situ DOM
// parse, with simdjson's on-demand walk as the limit.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/json/json.h"
#include "foundation/utils/linear_heap.h"

namespace {

const std::string& deviceList() {
  static const std::string text = [] {
    std::string s = "{\"Result\":0,\"Devices\":[";
    char entry[640];
    for (int i = 0; s.size() < (1u << 20); ++i) {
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
  }();
  return text;
}

void BM_JsonParse_Ours(benchmark::State& state) {
  const std::string& source = deviceList();
  std::vector<char> text(source.size() + 1);
  utils::LinearHeap heap(utils::defaultHeap(), 32u << 20, 1u << 20);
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
  const std::string& source = deviceList();
  std::vector<char> text(source.size() + 1);
  // An arena of the same size as ours, emptied per parse, and a reused parse stack.
  std::vector<char> arena(32u << 20);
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
  const std::string& source = deviceList();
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

BENCHMARK(BM_JsonParse_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonParse_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonParse_SimdjsonOnDemandLimit)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
