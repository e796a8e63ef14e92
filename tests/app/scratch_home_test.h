#pragma once

// A real lobby manager with its keychain on a scratch home (HOME and XDG_DATA_HOME point into
// it), a main queue the test drains, and the program services that name them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "app/platform/app_services.h"
#include "foundation/io/io_manager.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/task_queue.h"
#include "video/lobby/lobby_manager.h"

class ScratchHomeTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vireska_home_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    io_ = io::createIOManager(utils::defaultHeap(), "Vireska", "Vireska");
    ASSERT_NE(io_, nullptr);
    const std::filesystem::path appData = io_->folderPath(io::FID_ApplicationData);
    queue_ = sys::createTaskQueueManaged(utils::defaultHeap(), sys::MAIN_TASK_MEMORY_SIZE,
                                         sys::MAIN_TASK_INLINE_PAYLOAD, nullptr);
    keychain_ = sys::createKeychain(utils::defaultHeap(), (appData / "user.keychain").c_str());
    lobbies_ = lby::createLobbyManager(utils::defaultHeap(), queue_, io_, nullptr, keychain_);

    std::memset(&services_, 0, sizeof(services_));
    services_.heap = utils::defaultHeap();
    services_.ioManager = io_;
    services_.mainTaskQueue = queue_;
    services_.lobbyManager = lobbies_;
    services_.keychain = keychain_;
  }

  void TearDown() override {
    if (queue_) drain();
    if (lobbies_) lby::destroyLobbyManager(lobbies_);
    if (keychain_) sys::destroyKeychain(keychain_);
    if (queue_) sys::destroyTaskQueueManaged(queue_);
    if (io_) io::destroyIOManager(io_);
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }

  void drain() {
    while (sys::processTasks(queue_, sys::UNLIMITED_BUDGET) == 0) {
    }
  }

  std::filesystem::path root_;
  io::IOManager* io_ = nullptr;
  sys::TaskQueueManaged* queue_ = nullptr;
  sys::Keychain* keychain_ = nullptr;
  lby::LobbyManager* lobbies_ = nullptr;
  app::AppServices services_;
};
