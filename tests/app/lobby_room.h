#pragma once

// Room for more than the 128 groups and devices that adding gives a site: the lobby reads blank
// entries from an archive, as a site file brings them, and the caller fills them in place. The
// tests and the benchmarks use it; counts from 2.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/io/archive_types.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/tagged_archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/utils/heap.h"
#include "video/lobby/lobby.h"

inline bool makeRoom(lby::Lobby* lobby, uint32_t groups, uint32_t devices) {
  if (groups < 2 || devices < 2) return false;
  lby::Lobby* one = lby::createLobby(utils::defaultHeap(), false, nullptr);
  one->addGroup();
  one->addDevice();
  io::DynamicBufferRWStream out(nullptr, 0, 4096);
  io::TaggedArchiver archiver(&out);
  const bool archived = one->archive(&archiver);
  lby::destroyLobby(one);
  if (!archived) return false;
  const std::string bytes(reinterpret_cast<const char*>(out.data()), out.tell());
  // Two objects of one member each ("grps", "devs"): the member repeated count times.
  std::string grown;
  size_t at = 0;
  for (uint32_t count : {groups, devices}) {
    if (at + 9 > bytes.size()) return false;
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at + 4, 4);
    const std::string member = bytes.substr(at + 9, length);
    std::string payload;
    payload.reserve(member.size() * count);
    for (uint32_t i = 0; i < count; ++i) payload += member;
    const uint32_t total = static_cast<uint32_t>(4 + payload.size());
    grown += bytes.substr(at, 4);
    grown.append(reinterpret_cast<const char*>(&total), 4);
    grown += static_cast<char>(io::ADT_Object | io::ADT_Counted);
    grown.append(reinterpret_cast<const char*>(&count), 4);
    grown += payload;
    at += 9 + length;
  }
  io::BufferRWStream in(static_cast<const void*>(grown.data()), grown.size());
  io::TaggedUnarchiver unarchiver(&in);
  return lobby->unarchive(&unarchiver);
}
