/*
 * Gives the lobby tests their common ground: file and output helpers, sample lobbies filled from
 * an index, site files passed through memory, and a fixture that runs a lobby manager in a scratch
 * home. The fixture creates the IO manager, task queue and keychain; a test then calls
 * startManager, which registers record as the listener. Tests call drain to run queued main-thread
 * tasks and then read the vectors that record has filled. The manager is destroyed before the
 * services it was given.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/io/buffer_rw_stream.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_file.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace lobbytest {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike.
inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces earlier contents. The temporary stream closes at the end of the statement, so the bytes
// can be read back right after the call.
inline void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// What the code under test prints to stdout and stderr while the capture lives; read it once.
// A test that failed meanwhile gets its messages printed after all.
class OutputCapture {
 public:
  OutputCapture() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  // Ends the capture even when a failed ASSERT leaves the test early; GoogleTest allows one
  // capture per stream at a time, so one left open would break the next.
  ~OutputCapture() { take(); }
  std::string take() {
    if (taken_) return {};
    taken_ = true;
    std::string text = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    if (testing::Test::HasFailure()) std::fputs(text.c_str(), stdout);
    return text;
  }

 private:
  bool taken_ = false;
};

// Secrets (passwords, cookies, session ids) never reach the output.
inline void expectNoSecrets(const std::string& output, const std::vector<std::string>& secrets) {
  // An empty string is found at position 0 of any text, so each secret must be non-empty or the
  // check fails even without output.
  for (const std::string& secret : secrets) {
    EXPECT_EQ(output.find(secret), std::string::npos) << "printed: " << secret;
  }
}

// A lobby made from the default heap, destroyed with the scope.
struct ScopedLobby {
  explicit ScopedLobby(bool newId = true, const char* password = nullptr)
      : lobby(lby::createLobby(utils::defaultHeap(), newId, password)) {}
  ~ScopedLobby() { lby::destroyLobby(lobby); }
  lby::Lobby* operator->() const { return lobby; }
  lby::Lobby* lobby;
};

// The index is spread over two bytes to keep addresses distinct beyond 255: i = 300 gives a MAC
// ending in 01:2C and the address 10.0.1.44.
inline void fillDevice(lby::LobbyDeviceEntry* d, int i) {
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, static_cast<uint8_t>(i >> 8),
                          static_cast<uint8_t>(i)};
  std::memcpy(d->mac, mac, 6);
  const uint8_t ip[4] = {10, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
  std::memcpy(d->localIpv4, ip, 4);
  d->localIpv6[15] = static_cast<uint8_t>(i);
  std::snprintf(d->externalHost, sizeof(d->externalHost), "cam%d.example.test", i);
  d->localHttpPort = 80;
  d->externalHttpPort = static_cast<uint16_t>(8000 + i);
  d->localHttpsPort = 443;
  d->externalHttpsPort = static_cast<uint16_t>(9000 + i);
  d->line = static_cast<uint16_t>(1 + i % 4);
  d->stream = 2;
  d->useHttps = 1;
  const std::u16string name = u"Camera " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
  lby::copyText(d->name, lby::LOBBY_LABEL_UNITS, name.c_str());
  std::snprintf(d->user, sizeof(d->user), "user%d", i);
  std::snprintf(d->password, sizeof(d->password), "devpass-%d", i);
  d->groupId = static_cast<uint32_t>(1 + i % 10);
}

// A site with groups and devices of every field.
inline void fillLobby(lby::Lobby* lobby, int groups, int devices) {
  lobby->getInfo().setLabel(u"Main gate");
  lobby->getInfo().type = lby::LOBBY_TYPE_DEVICES;
  for (int g = 0; g < groups; ++g) {
    lby::LobbyGroupEntry* group = lobby->addGroup();
    // A failed ASSERT returns from this function only; the calling test goes on with a partly
    // filled lobby unless it checks for the failure.
    ASSERT_NE(group, nullptr);
    const std::u16string name = u"Group " + std::u16string(1, static_cast<char16_t>(u'0' + g % 10));
    lby::copyText(group->name, lby::LOBBY_LABEL_UNITS, name.c_str());
    // Three groups get the parents 0, 1, 1 and the states 5, 6, 7.
    group->parentId = g > 0 ? 1 : 0;
    group->state = static_cast<uint32_t>(g + 5);
  }
  for (int i = 0; i < devices; ++i) {
    lby::LobbyDeviceEntry* device = lobby->addDevice();
    ASSERT_NE(device, nullptr);
    fillDevice(device, i);
  }
}

// The site file bytes of a lobby.
inline std::string siteFileBytes(const lby::Lobby& lobby, const char* password) {
  io::DynamicBufferRWStream out(nullptr, 0, 4096);
  EXPECT_TRUE(lby::writeLobbyFile(utils::defaultHeap(), lobby, &out, password));
  // The length comes from the write position, and passing it explicitly keeps zero bytes inside
  // the file.
  return std::string(reinterpret_cast<const char*>(out.data()), out.tell());
}

// Reads the file from a heap block of exactly its size, so that ASan sees a read past its end.
inline int readSiteFile(const std::string& bytes, lby::Lobby* lobby, const char* password) {
  auto exact = std::make_unique<uint8_t[]>(bytes.size());
  if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
  io::BufferRWStream in(static_cast<const void*>(exact.get()), bytes.size());
  return lby::readLobbyFile(utils::defaultHeap(), lobby, &in, password);
}

// A scratch home with the application-data folder, a main task queue and a keychain; the lobby
// manager is made on request and its events are recorded in order.
class LobbyEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/lobby_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // Created after HOME and XDG_DATA_HOME are redirected, so that folders derived from them fall
    // inside the scratch root.
    io_ = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    ASSERT_NE(io_, nullptr);
    appData_ = io_->folderPath(io::FID_ApplicationData);
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                         sys::MAIN_TASK_INLINE_PAYLOAD, nullptr);
    keychain_ = sys::createKeychain(utils::defaultHeap(), (appData_ / "user.keychain").c_str());
  }

  void TearDown() override {
    // The manager holds the keychain, queue and IO manager passed to it, so it has to go first.
    stopManager();
    sys::destroyKeychain(keychain_);
    sys::destroyTaskQueueManaged(queue_);
    io::destroyIOManager(io_);
    std::error_code error;
    fs::remove_all(root_, error);
  }

  lby::LobbyManager* startManager(bool withKeychain = true,
                                  cfg::DeviceDiscoveryManager* discovery = nullptr) {
    // A second call replaces the running manager, but the recorded events stay, so a test can
    // compare both runs or clear them itself.
    stopManager();
    manager_ = lby::createLobbyManager(utils::defaultHeap(), queue_, io_, discovery,
                                       withKeychain ? keychain_ : nullptr);
    manager_->addListener(&LobbyEnvironment::record, this);
    return manager_;
  }

  void stopManager() {
    if (manager_) {
      // Queued tasks run while the manager still exists, and events they raise are still recorded.
      drain();
      lby::destroyLobbyManager(manager_);
      manager_ = nullptr;
    }
  }

  void drain() {
    while (sys::processTasks(queue_, sys::UNLIMITED_BUDGET) == 0) {
    }
  }

  std::vector<uint32_t> kinds() const {
    std::vector<uint32_t> out;
    for (const lby::LobbyEvent& event : events_) out.push_back(event.kind);
    return out;
  }

  // Lobbies that reach the application through event 2 are the test's to destroy.
  void destroyLoadedLobbies() {
    for (const lby::LobbyEvent& event : events_) {
      if (event.kind == lby::LEK_Loaded && event.object) {
        lby::Lobby* lobby = event.object;
        // Several events may name the same lobby. Clearing all of them, the current one included,
        // means it is destroyed once and a second call finds nothing left; the pointer is
        // therefore copied to a local first.
        for (lby::LobbyEvent& other : events_) {
          if (other.object == lobby) other.object = nullptr;
        }
        manager_->destroyLobby(lobby);
      }
    }
  }

  static void record(void* context, lby::LobbyManager*, const lby::LobbyEvent& event) {
    auto* self = static_cast<LobbyEnvironment*>(context);
    self->events_.push_back(event);
    // A site list lives only as long as its dispatch.
    if (event.kind == lby::LEK_SitesAdded) {
      for (uint32_t i = 0; i < event.payload.sitesAdded.count; ++i) {
        self->addedSites_.push_back(event.payload.sitesAdded.sites[i]);
      }
      // The entries were copied above; the stored pointer would dangle after the dispatch, while
      // the count stays valid.
      self->events_.back().payload.sitesAdded.sites = nullptr;
    }
    if ((event.kind == lby::LEK_AuthenticationFailed || event.kind == lby::LEK_InternalError) &&
        event.object) {
      // Copied during the event, because the lobby may change or be destroyed before the test
      // looks.
      const lby::LobbyInfo& info = event.object->getInfo();
      self->failedRecords_.push_back(FailedRecord{info.siteId, std::u16string(info.label)});
    }
    if (event.kind == lby::LEK_InternalError && event.payload.internalError.message) {
      self->messages_.push_back(event.payload.internalError.message);
    }
  }

  fs::path root_;
  fs::path appData_;
  io::IOManager* io_ = nullptr;
  sys::TaskQueueManaged* queue_ = nullptr;
  sys::Keychain* keychain_ = nullptr;
  // Null while no manager runs, which lets stopManager be called repeatedly.
  lby::LobbyManager* manager_ = nullptr;
  std::vector<lby::LobbyEvent> events_;
  std::vector<std::string> messages_;
  std::vector<lby::LobbyInfo> addedSites_;  // the records of every event 12, in order
  // The lobby's record as listeners of events 3 and 8 saw it.
  struct FailedRecord {
    sys::UUID siteId;
    std::u16string label;
  };
  std::vector<FailedRecord> failedRecords_;
};

}  // namespace lobbytest
