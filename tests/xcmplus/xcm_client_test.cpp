#include "xcmplus/xcm_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "devicesim/simulator.h"
#include "recorder.h"
#include "xcmplus/system.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

using namespace xcmplus;
namespace p = xcmplus::protocol;

namespace {

class XcmClientTest : public ::testing::Test {
 protected:
  void SetUp() override { start(testOptions()); }

  void start(const devicesim::SimulatorOptions& options) {
    sim_ = std::make_unique<devicesim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    XcmClient::setConnectTimeout(2000);
    XcmClient::setDefaultTimeout(2000);
  }

  std::string url(const char* user = "live", const char* password = "live", size_t index = 0) {
    return sim_->url(index, user, password, false);
  }

  // Connects and waits for the outcome message; returns it.
  static uint32_t connectAndWait(XcmClient& client, Recorder& messages) {
    client.subscribeMessageCallback(&Recorder::callback, &messages, nullptr, 0, nullptr);
    int result = 0;
    client.connect(result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(messages.waitFor(1));
    return messages.count() ? messages.calls()[0].header.command : 0;
  }

  std::unique_ptr<devicesim::Simulator> sim_;
};

TEST_F(XcmClientTest, RequestsRoundTripWithTheDevicesAnswers) {
  XcmClient client(url().c_str(), 0, 1);
  devicesim::DeviceInfo device = sim_->device(0);
  struct Case {
    uint32_t command;
    uint32_t error;
    std::vector<uint8_t> payload;
  } cases[] = {
      {0x00bc0c30, 0, std::vector<uint8_t>(device.mac, device.mac + 6)},
      {0x002f1030, 0, {'0', '3', '0', '0', '0', '7', '1', '0', 0}},
      {0x01d60830, 0, {0, 0, 0, 1}},
      {0x09e30830, 0, {0, 0, 0, 100}},
      {0x12340830, p::ERROR_REFUSED, {}},
  };
  Recorder replies;
  for (size_t i = 0; i < std::size(cases); ++i) {
    client.sendRequest(0, cases[i].command, noPayload, &Recorder::callback, &replies, 100 + i);
  }
  ASSERT_TRUE(replies.waitFor(std::size(cases)));
  auto calls = replies.calls();
  ASSERT_EQ(calls.size(), std::size(cases));
  for (const Recorded& r : calls) {
    size_t i = r.header.user - 100;
    ASSERT_LT(i, std::size(cases));
    SCOPED_TRACE(cases[i].command);
    EXPECT_EQ(r.header.command, cases[i].command);
    EXPECT_EQ(r.header.errorCode, cases[i].error);
    EXPECT_EQ(r.header.line, 1u);
    EXPECT_EQ(r.payload, cases[i].payload);
    EXPECT_NE(r.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(client.getPrivilegeLevel(), 3u);
}

TEST_F(XcmClientTest, RecorderStatusCountsTheCameraEntriesItCarries) {
  sim_->stop();
  start(testOptions(2, true));
  XcmClient client(url("live", "live", 2).c_str(), 0, 0);
  Recorder replies;
  client.sendRequest(0, 0xdc020c30, noPayload, &Recorder::callback, &replies);
  ASSERT_TRUE(replies.waitFor(1));
  // Entry count, then per camera: type 1, its id and two bytes, one item, two bytes; the item is
  // the alarm output (3, 1), off.
  std::vector<uint8_t> expected = {0, 0, 0, 2};
  for (uint8_t camera : {1, 2}) {
    const std::vector<uint8_t> entry = {0, 1, 0, 0, 0x10, camera, 0, 0, 0, 1, 0, 0,
                                        0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), entry.begin(), entry.end());
  }
  EXPECT_EQ(replies.calls()[0].header.errorCode, 0u);
  EXPECT_EQ(replies.calls()[0].payload, expected);
}

TEST_F(XcmClientTest, ConnectReportsConnectedThenIsUsableAtOnce) {
  XcmClient client(url().c_str(), 0, 0);
  Recorder messages;
  EXPECT_EQ(connectAndWait(client, messages), p::MSG_CONNECTED);
  EXPECT_NE(messages.calls()[0].thread, std::this_thread::get_id());
  int result = 0;
  client.connect(result);
  EXPECT_EQ(result, -1);
  XcmClient copy(client, 0, 2);
  EXPECT_TRUE(copy.isConnected());
  EXPECT_STREQ(copy.getUrl(), client.getUrl());
}

TEST_F(XcmClientTest, CredentialsGiveThePrivilegeLevel) {
  struct Case {
    const char* user;
    const char* password;
    uint32_t level;
    uint32_t message;
  } cases[] = {
      {"user", "user", 1, p::MSG_CONNECTED},
      {"service", "service", 2, p::MSG_CONNECTED},
      {"live", "live", 3, p::MSG_CONNECTED},
      {"live", "wrong", 0, p::MSG_ACCESS_DENIED},
      {"nobody", "live", 0, p::MSG_ACCESS_DENIED},
      {"", "", 0, p::MSG_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + ":" + c.password);
    XcmClient client(url(c.user, c.password).c_str(), 0, 0);
    Recorder messages;
    EXPECT_EQ(connectAndWait(client, messages), c.message);
    EXPECT_EQ(client.getPrivilegeLevel(), c.level);
    if (c.level == 0) {
      Recorder reply;
      client.sendRequest(0, 0x00bc0c30, noPayload, &Recorder::callback, &reply);
      ASSERT_TRUE(reply.waitFor(1));
      EXPECT_EQ(reply.calls()[0].header.errorCode, p::ERROR_ACCESS_DENIED);
    }
  }
}

// User and password given apart from the URL log on as in the URL, and no URL text the client
// hands out, nor the library's log, holds the password.
TEST_F(XcmClientTest, CredentialsApartFromTheUrlLogOnAndStayOutOfEveryUrlAndTheLog) {
  devicesim::SimulatorOptions o = testOptions(1);
  o.users.push_back({"keeper", "Pw-77:x@y", 2});
  start(o);
  const std::string folder = ::testing::TempDir() + "xcmp-apart-log";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  System::setLoggingDirectory(folder.c_str());
  System::setLoggingFilter("debug");
  const devicesim::DeviceInfo d = sim_->device(0);
  const std::string bare = "xcm://" + d.address + ":" + std::to_string(d.protocolPort);
  struct Case {
    const char* user;
    const char* password;
    uint32_t level;
  } cases[] = {{"keeper", "Pw-77:x@y", 2}, {"user", "user", 1}, {"keeper", "Pw-77:x@z", 0}, {"", "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    XcmClient client(bare.c_str(), c.user, c.password, 0, 1);
    Recorder messages;
    connectAndWait(client, messages);
    EXPECT_EQ(client.getPrivilegeLevel(), c.level);
    EXPECT_EQ(std::string(client.getUrl()), bare);
  }
  System::setLoggingFilter("");
  System::setLoggingDirectory("");
  std::ifstream log(folder + "/xcmplus.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find("Pw-77"), std::string::npos);
}

TEST_F(XcmClientTest, RefusedLoginGivesAccessDenied) {
  devicesim::Faults faults;
  faults.refuseLogin = true;
  sim_->setFaults(faults);
  XcmClient client(url().c_str(), 0, 0);
  Recorder messages;
  EXPECT_EQ(connectAndWait(client, messages), p::MSG_ACCESS_DENIED);
  EXPECT_EQ(client.getPrivilegeLevel(), 0u);
}

TEST_F(XcmClientTest, ErrorCodesTheCallersTestComeThrough) {
  devicesim::Faults faults;
  for (uint32_t code : {64u, 112u, 144u, 160u, 176u}) {
    faults.errorCommands[0x0b600c30 + (code << 16)] = code;
  }
  sim_->setFaults(faults);
  XcmClient client(url().c_str(), 0, 0);
  Recorder replies;
  for (uint32_t code : {64u, 112u, 144u, 160u, 176u}) {
    client.sendRequest(0, 0x0b600c30 + (code << 16), noPayload, &Recorder::callback, &replies, code);
  }
  ASSERT_TRUE(replies.waitFor(5));
  for (const Recorded& r : replies.calls()) {
    EXPECT_EQ(r.header.errorCode, r.header.user);
  }
}

TEST_F(XcmClientTest, OversizedPayloadIsRefusedWithoutReachingTheDevice) {
  XcmClient client(url().c_str(), 0, 0);
  Recorder replies;
  XcmOutputStream big;
  big.writeBytes(std::vector<uint8_t>((1u << 20) + 1).data(), (1u << 20) + 1);
  client.sendRequest(0, 0x0b600c30, big, &Recorder::callback, &replies);
  ASSERT_TRUE(replies.waitFor(1));
  EXPECT_EQ(replies.calls()[0].header.errorCode, p::ERROR_REFUSED);
  EXPECT_NE(replies.calls()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(sim_->requestCount(0), 0u);
}

TEST_F(XcmClientTest, UnansweredRequestTimesOut) {
  devicesim::Faults faults;
  faults.silentCommands = {0x00bc0c30};
  sim_->setFaults(faults);
  XcmClient client(url().c_str(), 0, 0);
  Recorder replies;
  client.sendRequest(150, 0x00bc0c30, noPayload, &Recorder::callback, &replies, 7);
  ASSERT_TRUE(replies.waitFor(1));
  auto calls = replies.calls();
  EXPECT_EQ(calls[0].header.errorCode, p::ERROR_TIMEOUT);
  EXPECT_EQ(calls[0].header.command, 0x00bc0c30u);
  EXPECT_EQ(calls[0].header.user, 7u);
}

TEST_F(XcmClientTest, ReplyReachesItsCallbackAfterTheSendingCopyIsGone) {
  devicesim::Faults faults;
  faults.replyDelayMs = 100;
  sim_->setFaults(faults);
  Recorder replies;
  {
    XcmClient client(url().c_str(), 0, 0);
    XcmClient copy(client, 0, 0);
    copy.sendRequest(0, 0x00bc0c30, noPayload, &Recorder::callback, &replies);
    client.sendRequest(0, 0x01d60830, noPayload, &Recorder::callback, &replies);
  }
  ASSERT_TRUE(replies.waitFor(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  auto calls = replies.calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const Recorded& r : calls) {
    EXPECT_EQ(r.header.errorCode, 0u);
  }
}

TEST_F(XcmClientTest, DroppedConnectionReportsLossAndReconnects) {
  devicesim::Faults faults;
  faults.silentCommands = {0x00bc0c30};
  sim_->setFaults(faults);
  XcmClient client(url().c_str(), 0, 0);
  Recorder messages;
  ASSERT_EQ(connectAndWait(client, messages), p::MSG_CONNECTED);
  Recorder pending;
  client.sendRequest(5000, 0x00bc0c30, noPayload, &Recorder::callback, &pending);
  sim_->dropConnections(0);
  ASSERT_TRUE(messages.waitForCommand(p::MSG_CONNECTION_LOST));
  ASSERT_TRUE(pending.waitFor(1));
  EXPECT_EQ(pending.calls()[0].header.errorCode, p::ERROR_CONNECTION);
  EXPECT_FALSE(client.isConnected());
  client.connect();
  ASSERT_TRUE(messages.waitFor(3));
  EXPECT_EQ(messages.calls()[2].header.command, p::MSG_CONNECTED);
  EXPECT_TRUE(client.isConnected());
}

TEST_F(XcmClientTest, DisconnectEndsRequestsAndReportsIdle) {
  devicesim::Faults faults;
  faults.silentCommands = {0x00bc0c30};
  sim_->setFaults(faults);
  XcmClient client(url().c_str(), 0, 0);
  Recorder messages;
  ASSERT_EQ(connectAndWait(client, messages), p::MSG_CONNECTED);
  Recorder pending;
  client.sendRequest(5000, 0x00bc0c30, noPayload, &Recorder::callback, &pending);
  client.disconnect();
  ASSERT_TRUE(pending.waitFor(1));
  EXPECT_EQ(pending.calls()[0].header.errorCode, p::ERROR_CONNECTION);
  EXPECT_EQ(pending.calls()[0].header.connectFailure, p::CONNECT_FAILURE_NONE);
  ASSERT_TRUE(messages.waitForCommand(p::MSG_IDLE));
}

TEST_F(XcmClientTest, UnreachableDeviceFailsTheConnectAndItsRequestsSayingWhy) {
  // A listener that is closed again leaves a port where nothing answers; inside the test's
  // network namespace no name but localhost resolves.
  devicesim::DeviceInfo device = sim_->device(0);
  sim_->stop();
  struct Case {
    std::string host;
    uint32_t failure;
  };
  const Case cases[] = {{device.address, p::CONNECT_FAILURE_REFUSED},
                        {"no-such-device.invalid", p::CONNECT_FAILURE_HOST_NOT_FOUND}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    XcmClient client(("xcm://live:live@" + c.host + ":" + std::to_string(device.protocolPort)).c_str(), 0, 0);
    Recorder messages;
    client.subscribeMessageCallback(&Recorder::callback, &messages, nullptr, 0, nullptr);
    Recorder reply;
    client.sendRequest(0, 0x00bc0c30, noPayload, &Recorder::callback, &reply);
    ASSERT_TRUE(reply.waitFor(1));
    EXPECT_EQ(reply.calls()[0].header.errorCode, p::ERROR_CONNECTION);
    EXPECT_EQ(reply.calls()[0].header.connectFailure, c.failure);
    ASSERT_TRUE(messages.waitForCommand(p::MSG_CONNECT_FAILED));
    client.unsubscribeMessageCallback(&Recorder::callback, &messages);
  }
}

TEST_F(XcmClientTest, AUrlThatNamesNoDeviceFailsEachConnectAndItsRequests) {
  for (const char* text : {"", "device", "xcm://", "ftp://127.0.0.1"}) {
    SCOPED_TRACE(text);
    XcmClient client(text, 0, 0);
    Recorder messages;
    client.subscribeMessageCallback(&Recorder::callback, &messages, nullptr, 0, nullptr);
    int result = 1;
    client.connect(result);
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(messages.waitFor(1));
    EXPECT_EQ(messages.calls()[0].header.command, p::MSG_CONNECT_FAILED);
    // A request starts an attempt of its own, which fails alike.
    Recorder reply;
    client.sendRequest(0, 0x00bc0c30, noPayload, &Recorder::callback, &reply);
    ASSERT_TRUE(reply.waitFor(1));
    EXPECT_EQ(reply.calls()[0].header.errorCode, p::ERROR_CONNECTION);
    ASSERT_TRUE(messages.waitFor(2));
    EXPECT_EQ(messages.calls()[1].header.command, p::MSG_CONNECT_FAILED);
    EXPECT_FALSE(client.isConnected());
    client.unsubscribeMessageCallback(&Recorder::callback, &messages);
  }
}

TEST_F(XcmClientTest, DeviceMessagesReachSubscribersOfTheirIds) {
  XcmClient client(url().c_str(), 0, 0);
  Recorder relay;
  Recorder other;
  uint32_t relayId = 0x01c10030;
  uint32_t otherId = 0x08070c30;
  client.subscribeMessageCallback(&Recorder::callback, &relay, &relayId, 1, nullptr);
  client.subscribeMessageCallback(&Recorder::callback, &other, &otherId, 1, nullptr);
  XcmOutputStream on;
  on.writeU8(1);
  client.sendRequest(0, 0x01c10031, 0, 1, on, nullptr, nullptr);
  ASSERT_TRUE(relay.waitFor(1));
  EXPECT_EQ(relay.calls()[0].header.command, relayId);
  EXPECT_EQ(relay.calls()[0].payload, std::vector<uint8_t>{1});
  sim_->pushMessage(0, otherId, {0x80, 0x00});
  ASSERT_TRUE(other.waitFor(1));
  EXPECT_EQ(other.calls()[0].payload, (std::vector<uint8_t>{0x80, 0x00}));
  EXPECT_EQ(other.count(), 1u);
  EXPECT_EQ(relay.count(), 1u);
}

TEST_F(XcmClientTest, UnregisteredContextGetsNoMoreCalls) {
  devicesim::Faults faults;
  faults.replyDelayMs = 100;
  sim_->setFaults(faults);
  XcmClient client(url().c_str(), 0, 0);
  Recorder dropped;
  Recorder kept;
  client.sendRequest(0, 0x00bc0c30, noPayload, &Recorder::callback, &dropped);
  client.sendRequest(0, 0x00bc0c30, noPayload, &Recorder::callback, &kept);
  System::unregisterCallback(nullptr, &dropped);
  ASSERT_TRUE(kept.waitFor(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(dropped.count(), 0u);
}

struct Guarded {
  std::atomic<bool> unregistered{false};
  std::atomic<bool> violated{false};
  std::atomic<int> calls{0};
  static void callback(void* context, const XcmHeader&, XcmInputStream&) {
    auto* self = static_cast<Guarded*>(context);
    if (self->unregistered.load()) {
      self->violated = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (self->unregistered.load()) {
      self->violated = true;
    }
    self->calls++;
  }
};

TEST_F(XcmClientTest, NoCallAfterUnregisterReturnsUnderLoad) {
  XcmClient client(url().c_str(), 0, 0);
  Recorder opened;
  client.sendRequest(0, 0x00bc0c30, noPayload, &Recorder::callback, &opened);
  ASSERT_TRUE(opened.waitFor(1));
  int calls = 0;
  for (int round = 0; round < 40; ++round) {
    Guarded guarded;
    for (int i = 0; i < 6; ++i) {
      client.sendRequest(0, 0x00bc0c30, noPayload, &Guarded::callback, &guarded);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 8)));
    if (round % 2) {
      client.unregisterCallback(nullptr, &guarded);
    } else {
      System::unregisterCallback(nullptr, &guarded);
    }
    guarded.unregistered = true;
    calls += guarded.calls.load();
    EXPECT_FALSE(guarded.violated.load()) << round;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(calls, 0);
}

// A callback that sends its next request while its context is being unregistered.
struct Chaining {
  XcmClient* client = nullptr;
  std::atomic<bool> running{false};
  std::atomic<bool> unregistered{false};
  std::atomic<int> lateCalls{0};
  static void callback(void* context, const XcmHeader&, XcmInputStream&) {
    auto* self = static_cast<Chaining*>(context);
    if (self->unregistered.load()) {
      self->lateCalls++;
      return;
    }
    self->running = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    self->client->sendRequest(0, 0x00bc0c30, noPayload, &Chaining::callback, self);
  }
};

TEST_F(XcmClientTest, ARequestSentByARunningCallbackEndsWithItsContext) {
  XcmClient client(url().c_str(), 0, 0);
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way ? "client" : "system");
    Chaining chaining;
    chaining.client = &client;
    client.sendRequest(0, 0x00bc0c30, noPayload, &Chaining::callback, &chaining);
    for (int i = 0; i < 500 && !chaining.running.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(chaining.running.load());
    if (way) {
      client.unregisterCallback(nullptr, &chaining);
    } else {
      System::unregisterCallback(nullptr, &chaining);
    }
    chaining.unregistered = true;
    // The request the callback sent during the unregistration would be answered by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(chaining.lateCalls.load(), 0);
  }
}

TEST_F(XcmClientTest, LiveCheckKeepsAnAnsweringDeviceOpen) {
  XcmClient client(url().c_str(), 0, 0);
  client.setLiveCheckInterval(1);
  Recorder messages;
  ASSERT_EQ(connectAndWait(client, messages), p::MSG_CONNECTED);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  // Pings were answered: still open.
  EXPECT_TRUE(client.isConnected());
  EXPECT_EQ(messages.count(), 1u);
}

class CertificateTest : public XcmClientTest {
 protected:
  static void onCertificate(void* context, const XcmHeader& header, XcmInputStream& payload) {
    auto* self = static_cast<CertificateTest*>(context);
    {
      std::lock_guard lock(self->mutex_);
      self->requestsAtCallback_ = self->sim_->requestCount(0);
      self->url_ = header.url;
    }
    Recorder::callback(&self->certificates_, header, payload);
  }
  void TearDown() override { XcmClient::setCertificateCheckingMode(1, false, nullptr, nullptr); }

  std::mutex mutex_;
  uint64_t requestsAtCallback_ = 99;
  std::string url_;
  Recorder certificates_;
};

TEST_F(CertificateTest, CertificateIsConfirmedBeforeAnythingIsExchanged) {
  XcmClient::setCertificateCheckingMode(1, false, &CertificateTest::onCertificate, this);
  std::string secure = sim_->url(0, "live", "live", true);
  XcmClient client(secure.c_str(), 0, 0);
  Recorder messages;
  client.subscribeMessageCallback(&Recorder::callback, &messages, nullptr, 0, nullptr);
  Recorder reply;
  client.sendRequest(0, 0x00bc0c30, noPayload, &Recorder::callback, &reply);
  ASSERT_TRUE(certificates_.waitFor(1));
  Recorded cert = certificates_.calls()[0];
  EXPECT_EQ(cert.header.command, p::MSG_CERTIFICATE_UNKNOWN);
  EXPECT_GT(cert.payload.size(), 100u);
  EXPECT_EQ(cert.payload[0], 0x30);   // DER sequence
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(url_, secure);
    EXPECT_EQ(requestsAtCallback_, 0u);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(messages.count(), 0u);
  EXPECT_EQ(reply.count(), 0u);
  EXPECT_EQ(client.getPrivilegeLevel(), 0u);

  XcmClient other(secure.c_str(), 0, 0);   // another client for that URL approves it
  other.approved(cert.payload);
  ASSERT_TRUE(reply.waitFor(1));
  EXPECT_EQ(reply.calls()[0].header.errorCode, 0u);
  ASSERT_TRUE(messages.waitForCommand(p::MSG_CONNECTED));
  EXPECT_EQ(client.getPrivilegeLevel(), 3u);

  // Approved once, the same certificate passes without asking again.
  client.disconnect();
  ASSERT_TRUE(messages.waitForCommand(p::MSG_IDLE));
  XcmClient again(secure.c_str(), 0, 0);
  Recorder againMessages;
  EXPECT_EQ(connectAndWait(again, againMessages), p::MSG_CONNECTED);
  EXPECT_EQ(certificates_.count(), 1u);
}

// The approval names the certificate the user was shown: one presented for the same address
// meanwhile (the device came back with another key, or someone answers in its place) is not let
// through with it, and its next connection asks again, marked changed.
TEST_F(CertificateTest, AnApprovalLetsOnlyTheShownCertificateThrough) {
  sim_.reset();
  devicesim::SimulatorOptions o = testOptions();
  o.cameras = 1;
  o.protocolPort = 47581;
  o.httpsPort = 47582;
  start(o);
  XcmClient::setCertificateCheckingMode(1, false, &CertificateTest::onCertificate, this);
  const std::string secure = sim_->url(0, "live", "live", true);
  XcmClient shown(secure.c_str(), 0, 0);
  shown.connect();
  ASSERT_TRUE(certificates_.waitFor(1));
  const std::vector<uint8_t> seen = certificates_.calls()[0].payload;

  // The same address and ports with a new key while the question is open.
  sim_.reset();
  start(o);
  XcmClient other(secure.c_str(), 0, 0);
  Recorder messages;
  other.subscribeMessageCallback(&Recorder::callback, &messages, nullptr, 0, nullptr);
  other.connect();
  ASSERT_TRUE(certificates_.waitFor(2));
  ASSERT_NE(certificates_.calls()[1].payload, seen);

  XcmClient approver(secure.c_str(), 0, 0);
  approver.approved(seen);
  ASSERT_TRUE(messages.waitFor(1));
  EXPECT_EQ(messages.calls()[0].header.command, p::MSG_CONNECT_FAILED);
  EXPECT_EQ(other.getPrivilegeLevel(), 0u);
  EXPECT_EQ(sim_->requestCount(0), 0u);

  XcmClient again(secure.c_str(), 0, 0);
  Recorder againMessages;
  again.subscribeMessageCallback(&Recorder::callback, &againMessages, nullptr, 0, nullptr);
  again.connect();
  ASSERT_TRUE(certificates_.waitFor(3));
  EXPECT_EQ(certificates_.calls()[2].header.command, p::MSG_CERTIFICATE_CHANGED);
  again.approved(certificates_.calls()[2].payload);
  ASSERT_TRUE(againMessages.waitForCommand(p::MSG_CONNECTED));
  approver.revokeApproval();
}

TEST_F(CertificateTest, UnapprovedCertificateEndsTheConnection) {
  XcmClient::setConnectTimeout(1000);
  XcmClient::setCertificateCheckingMode(1, false, &CertificateTest::onCertificate, this);
  XcmClient waiting(sim_->url(1, "live", "live", true).c_str(), 0, 0);
  Recorder messages;
  EXPECT_EQ(connectAndWait(waiting, messages), p::MSG_CONNECT_FAILED);
  EXPECT_EQ(certificates_.count(), 1u);
  EXPECT_EQ(sim_->requestCount(1), 0u);

  // Without a callback nothing can approve it: refused at once.
  XcmClient::setCertificateCheckingMode(0, false, nullptr, nullptr);
  XcmClient refused(sim_->url(0, "live", "live", true).c_str(), 0, 0);
  Recorder refusedMessages;
  EXPECT_EQ(connectAndWait(refused, refusedMessages), p::MSG_CONNECT_FAILED);
  EXPECT_EQ(refused.getPrivilegeLevel(), 0u);
}

}  // namespace
