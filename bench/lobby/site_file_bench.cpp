// Loading a site file of 10 to 10,000 devices in 10 groups into a lobby, against the bare work it
// consists of: opening the envelope of the same bytes and walking every tag of its content.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common/ratio_main.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/platform/envelope.h"
#include "foundation/utils/heap.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_file.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_settings.h"

namespace {

// Used both as the number of group records and as the modulus for assigning devices, so every
// device refers to a group that exists.
constexpr uint32_t GROUPS = 10;

// Copies the bytes instead of casting the pointer, because tag fields can start at any offset; the
// value is read in the host's byte order.
uint32_t getU32(const uint8_t* in) {
  uint32_t value;
  std::memcpy(&value, in, 4);
  return value;
}

// A lobby holds more than its inline 128 devices only after reading an archive that has them,
// so the content is archived first and read into the lobby that is then saved.
std::vector<uint8_t> siteFile(uint32_t devices) {
  utils::IHeap* heap = utils::defaultHeap();
  io::DynamicBufferRWStream content(heap, 0, 1 << 16);
  io::TaggedArchiver ar(&content);
  ar.beginObject(io::fourCC("grps"), GROUPS);
  for (uint32_t g = 0; g < GROUPS; ++g) {
    // Ids start at 1, matching the 1 + i % GROUPS used for the devices below.
    const uint32_t id = g + 1;
    const uint32_t parent = 0;
    const uint32_t state = 0xFFFFFFFFu;
    ar.writeWString(io::fourCC("name"), u"Building group");
    ar.writeData(io::fourCC("lgid"), &id, 4, io::ADT_Integer);
    ar.writeData(io::fourCC("lpid"), &parent, 4, io::ADT_Integer);
    ar.writeData(io::fourCC("lgst"), &state, 4, io::ADT_Integer);
  }
  ar.endObject();
  ar.beginObject(io::fourCC("devs"), devices);
  for (uint32_t i = 0; i < devices; ++i) {
    // The index is split over the last two bytes, here and in the MAC, so devices differ: device
    // 300 ends in 1, 44. This stays unique up to 65,536 devices.
    const uint8_t ip4[4] = {10, 1, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    const uint8_t ip6[16] = {0xFE, 0x80};
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    const uint16_t ports[6] = {80, 8080, 443, 8443, 1, 1};
    const uint8_t https = 1;
    // Spreads devices evenly in turn: device 0 goes to group 1, device 9 to group 10, device 10 to
    // group 1 again.
    const uint32_t group = 1 + i % GROUPS;
    ar.writeData(io::fourCC("lip4"), ip4, 4, io::ADT_Raw);
    ar.writeData(io::fourCC("lip6"), ip6, 16, io::ADT_Raw);
    ar.writeString(io::fourCC("xurl"), "camera.example.test");
    const uint32_t portKeys[6] = {io::fourCC("lhtp"), io::fourCC("xhtp"), io::fourCC("lhsp"),
                                  io::fourCC("xhsp"), io::fourCC("line"), io::fourCC("strm")};
    // Keys and values pair by index, so both arrays must keep the same order; ports[2], 443, is
    // written under "lhsp".
    for (int p = 0; p < 6; ++p) ar.writeData(portKeys[p], &ports[p], 2, io::ADT_Integer);
    ar.writeData(io::fourCC("shtp"), &https, 1, io::ADT_Byte);
    ar.writeData(io::fourCC("dmac"), mac, 6, io::ADT_Raw);
    ar.writeWString(io::fourCC("name"), u"Entrance camera");
    ar.writeString(io::fourCC("dusr"), "operator");
    ar.writeString(io::fourCC("dpwd"), "camera-password");
    ar.writeData(io::fourCC("dgid"), &group, 4, io::ADT_Integer);
  }
  ar.endObject();

  lby::Lobby* lobby = lby::createLobby(heap, true, nullptr);
  lobby->getInfo().setLabel(u"Benchmark site");
  // Set from the argument so that the info agrees with the number of devices in the archive.
  lobby->getInfo().deviceCount = devices;
  io::BufferRWStream in(static_cast<const void*>(content.data()), content.tell());
  io::TaggedUnarchiver un(&in);
  // A failed setup ends the program, since timings of a partial file would mean nothing.
  if (!lobby->unarchive(&un)) std::abort();
  io::DynamicBufferRWStream out(heap, 0, 1 << 16);
  if (!lby::writeLobbyFile(heap, *lobby, &out, nullptr)) std::abort();
  lby::destroyLobby(lobby);
  return std::vector<uint8_t>(out.data(), out.data() + out.tell());
}

void BM_SiteFileLoad_Ours(benchmark::State& state) {
  // Built before the loop, so making the file is not timed; creating and destroying the lobby are.
  const std::vector<uint8_t> file = siteFile(uint32_t(state.range(0)));
  utils::IHeap* heap = utils::defaultHeap();
  for (auto _ : state) {
    lby::Lobby* lobby = lby::createLobby(heap, false, nullptr);
    io::BufferRWStream in(static_cast<const void*>(file.data()), file.size());
    // SkipWithError marks the run as failed but does not leave the loop body, so the lobby is
    // still destroyed below.
    if (lby::readLobbyFile(heap, lobby, &in, nullptr) != lby::LS_Success) state.SkipWithError("load");
    benchmark::DoNotOptimize(lobby->getDeviceCount());
    lby::destroyLobby(lobby);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}

// Walks every tag header of an archive, entering objects: the least a reader must do.
uint64_t walk(const uint8_t* data, uint64_t size) {
  uint64_t sum = 0;
  uint64_t position = 0;
  // Stops once less than a whole header is left. The subtraction is unsigned, so position must
  // never pass size.
  while (size - position >= io::TAG_HEADER_SIZE) {
    const uint32_t length = getU32(data + position + 4);
    const uint8_t type = data[position + 8];
    // Folding each header into the returned sum keeps the compiler from dropping the reads.
    sum += getU32(data + position) ^ length;
    position += io::TAG_HEADER_SIZE;
    // An object's length is not skipped, so its children are met as the next tags and no nesting
    // needs tracking. A counted object has 4 more bytes before its first child.
    if ((type & io::ADT_TypeMask) == io::ADT_Object) {
      if (type & io::ADT_Counted) position += 4;
      continue;
    }
    // Touches the first payload byte, then jumps over the rest: a 16-byte value costs one read.
    sum += data[position];
    position += length;
  }
  return sum;
}

void BM_SiteFileLoad_Baseline(benchmark::State& state) {
  const std::vector<uint8_t> file = siteFile(uint32_t(state.range(0)));
  // The envelope is the "lbby" tag's payload after the site record.
  const uint64_t recordEnd = 12 + io::TAG_HEADER_SIZE + getU32(file.data() + 12 + 4);
  // recordEnd is the offset of the second tag. With a 100-byte record and header size H, it is 112
  // + H, and the envelope starts at 112 + 2H.
  const uint8_t* envelope = file.data() + recordEnd + io::TAG_HEADER_SIZE;
  const uint32_t envelopeSize = getU32(file.data() + recordEnd + 4);
  // Must be the passphrase that siteFile's save used, or every open fails.
  const char* passphrase = lby::defaultLobbyPassphrase();
  // Allocated once outside the loop and reused; r.length, not the buffer's size, bounds the walk.
  std::vector<uint8_t> plain(envelopeSize);
  for (auto _ : state) {
    const sys::CryptResult r = sys::decryptEnvelope(sys::CA_AES128, passphrase, std::strlen(passphrase),
                                                    envelope, envelopeSize, plain.data(), plain.size());
    if (r.status != sys::CS_Success) state.SkipWithError("open");
    // The second walk covers the site record, which lies outside the envelope, leaving out the 12
    // bytes before it.
    benchmark::DoNotOptimize(walk(plain.data(), r.length) + walk(file.data() + 12, recordEnd - 12));
  }
  // Counts whole-file bytes, as the load benchmark does, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}

// Arguments: the devices in the file.
BENCHMARK(BM_SiteFileLoad_Ours)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
// The sizes must match those of the loads above for each load to have its counterpart.
BENCHMARK(BM_SiteFileLoad_Baseline)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace

int main(int argc, char** argv) { return bench::runWithRatios(argc, argv); }
