#include "foundation/net/rest_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_http_server.h"
#include "foundation/json/json.h"
#include "foundation/utils/base64.h"
#include "foundation/utils/heap.h"
#include "support/http_waiter.h"

namespace {

using nettest::Waiter;

// What a callback saw of its tree, copied out of the call.
struct Reply {
  net::HTTPResult result;
  int status;
  int rootType;  // -1 for a null root
  std::string text;  // the string root, or member "a" of an object as text
  uint64_t context2;
};

struct Replies {
  Waiter waiter;
  std::mutex mutex;
  std::vector<Reply> list;
  std::vector<Reply> all() {
    std::lock_guard<std::mutex> lock(mutex);
    return list;
  }
};

void onReply(net::HTTPResult result, RESTResult* rest) {
  auto* replies = reinterpret_cast<Replies*>(rest->context1);
  Reply reply{result, rest->statusCode, rest->root ? rest->root->type : -1, "", rest->context2};
  if (rest->root && rest->root->type == json::JT_String) reply.text = rest->root->value.string;
  if (const json::Node* a = json::findChild(rest->root, "a", json::JT_Any)) {
    reply.text = a->type == json::JT_Integer ? std::to_string(a->value.integer) : "?";
  }
  {
    std::lock_guard<std::mutex> lock(replies->mutex);
    replies->list.push_back(reply);
  }
  replies->waiter.add({});
}

class RESTClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    httplib::Server& s = server_.server();
    s.Get("/obj", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(R"({"a":1,"b":"x"})", "application/json");
    });
    s.Get("/wrapped", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(R"(cb({"a":2}))", "application/javascript");
    });
    s.Get("/bad", [](const httplib::Request&, httplib::Response& r) {
      r.status = 400;
      r.set_content(R"({"a":3})", "application/json");
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& r) { r.status = 204; });
    ASSERT_TRUE(server_.start());
    client_ = std::make_unique<RESTClient>(utils::defaultHeap(), server_.baseURL().c_str(), nullptr);
  }

  RESTRequestDesc desc(uint32_t unwrap = 0, uint64_t context2 = 0) {
    RESTRequestDesc d{};
    d.callback = &onReply;
    d.context1 = reinterpret_cast<uint64_t>(&replies_);
    d.context2 = context2;
    d.unwrap = unwrap;
    return d;
  }
  Reply run(const char* path, uint32_t unwrap = 0) {
    const size_t before = replies_.waiter.count();
    RESTRequestDesc d = desc(unwrap);
    EXPECT_TRUE(client_->request(path, &d, nullptr, 0, net::HV_Get)) << path;
    EXPECT_NE(d.request, nullptr);
    EXPECT_TRUE(replies_.waiter.waitFor(before + 1)) << path;
    auto all = replies_.all();
    return all.size() > before ? all[before] : Reply{};
  }

  fakes::FakeHTTPServer server_;
  Replies replies_;
  std::unique_ptr<RESTClient> client_;
};

TEST_F(RESTClientTest, RepliesAsTrees) {
  struct {
    const char* path;
    uint32_t unwrap;
    net::HTTPResult result;
    int status;
    int rootType;
    const char* text;
  } cases[] = {
      {"/obj", 0, net::HR_Success, 200, json::JT_Object, "1"},
      {"/wrapped", 1, net::HR_Success, 200, json::JT_Object, "2"},
      {"/wrapped", 0, net::HR_Success, 200, json::JT_String, R"(cb({"a":2}))"},
      {"/bad", 0, net::HR_Failed, 400, json::JT_Object, "3"},
      {"/status/404", 0, net::HR_Failed, 404, -1, ""},
      {"/empty", 0, net::HR_Failed, 204, -1, ""},
      {"/status/200", 0, net::HR_Success, 200, json::JT_String, "status 200"},
  };
  for (const auto& c : cases) {
    const Reply reply = run(c.path, c.unwrap);
    EXPECT_EQ(reply.result, c.result) << c.path;
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_EQ(reply.rootType, c.rootType) << c.path;
    EXPECT_EQ(reply.text, c.text) << c.path;
  }
}

TEST_F(RESTClientTest, SendsHeadersAndVerb) {
  const net::HTTPHeader headers[] = {{"LogOnID", "42"}, {nullptr, nullptr}};
  RESTRequestDesc d = desc();
  ASSERT_TRUE(client_->request("/echo", &d, headers, 0, net::HV_Post));
  ASSERT_TRUE(replies_.waiter.waitFor(1));
  const std::string text = replies_.all()[0].text;
  // The slot is freed just after the callback returns.
  for (int i = 0; i < 200 && client_->hasPendingRequests(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(text.rfind("POST /echo", 0), 0u) << text;
  EXPECT_NE(text.find("LogOnID: 42"), std::string::npos);
  const net::HTTPHeader injected[] = {{"LogOnID", "42\r\nX-Evil: 1"}, {nullptr, nullptr}};
  EXPECT_FALSE(client_->request("/echo", &d, injected, 0, net::HV_Get));
  EXPECT_FALSE(client_->hasPendingRequests());
}

TEST_F(RESTClientTest, SixtyFifthRequestIsRefusedUntilOneCompletes) {
  RESTRequestDesc d = desc();
  // A burst of 64 connections waits for SYN retransmits at the fake's short listen backlog.
  for (uint32_t i = 0; i < RESTClient::MAX_REQUESTS; ++i) {
    ASSERT_TRUE(client_->request("/slow/100", &d, nullptr, 30000, net::HV_Get)) << i;
  }
  EXPECT_FALSE(client_->request("/slow/100", &d, nullptr, 30000, net::HV_Get));
  ASSERT_TRUE(replies_.waiter.waitFor(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(client_->request("/status/200", &d, nullptr, 0, net::HV_Get));
  ASSERT_TRUE(replies_.waiter.waitFor(RESTClient::MAX_REQUESTS + 1, 60));
}

TEST_F(RESTClientTest, CancelAndNewBaseURLCallNothing) {
  RESTRequestDesc d = desc();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client_->request("/slow/200", &d, nullptr, 0, net::HV_Get));
  EXPECT_TRUE(client_->hasPendingRequests());
  client_->cancelAllRequests();
  EXPECT_FALSE(client_->hasPendingRequests());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client_->request("/slow/200", &d, nullptr, 0, net::HV_Get));
  client_->setBaseURL(server_.baseURL().c_str(), nullptr);
  EXPECT_FALSE(client_->hasPendingRequests());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(replies_.waiter.count(), 0u);
  EXPECT_EQ(run("/obj").text, "1");  // the new connection works

  client_->setBaseURL(nullptr, nullptr);
  EXPECT_FALSE(client_->request("/obj", &d, nullptr, 0, net::HV_Get));
}

// A callback that cancels everything and asks again from inside its own reply.
struct Restart {
  RESTClient* client = nullptr;
  Replies* replies = nullptr;
  std::atomic<int> calls{0};
};

void onRestart(net::HTTPResult result, RESTResult* rest) {
  auto* restart = reinterpret_cast<Restart*>(rest->context1);
  if (rest->context2 == 1) {
    restart->client->cancelAllRequests();
    RESTRequestDesc again{};
    again.callback = &onRestart;
    again.context1 = rest->context1;
    again.context2 = 2;
    restart->client->request("/slow/300", &again, nullptr, 0, net::HV_Get);
  }
  restart->calls.fetch_add(1);
}

TEST_F(RESTClientTest, RequestMadeAfterCancellingInsideACallbackStaysPending) {
  Restart restart;
  restart.client = client_.get();
  RESTRequestDesc d{};
  d.callback = &onRestart;
  d.context1 = reinterpret_cast<uint64_t>(&restart);
  d.context2 = 1;
  ASSERT_TRUE(client_->request("/status/200", &d, nullptr, 0, net::HV_Get));
  for (int i = 0; i < 200 && restart.calls.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(restart.calls.load(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The second request runs in the slot the first one had; finishing the first leaves it.
  EXPECT_TRUE(client_->hasPendingRequests());
  for (int i = 0; i < 200 && restart.calls.load() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(restart.calls.load(), 2);
  for (int i = 0; i < 200 && client_->hasPendingRequests(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(client_->hasPendingRequests());
}

struct IdleCount {
  std::atomic<int> calls{0};
  std::atomic<int> repliesAtIdle{-1};
  Replies* replies;
};

void onIdle(RESTClient*, void* context) {
  auto* count = static_cast<IdleCount*>(context);
  ++count->calls;
  count->repliesAtIdle = static_cast<int>(count->replies->waiter.count());
}

TEST_F(RESTClientTest, IdleAfterTheLastOfThree) {
  IdleCount idle;
  idle.replies = &replies_;
  client_->setIdleCallback(&onIdle, &idle);
  RESTRequestDesc d = desc();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client_->request("/slow/200", &d, nullptr, 0, net::HV_Get));
  ASSERT_TRUE(replies_.waiter.waitFor(3));
  for (int i = 0; i < 200 && idle.calls.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(idle.calls.load(), 1);
  EXPECT_EQ(idle.repliesAtIdle.load(), 3);
}

TEST(Base64, Decode) {
  struct {
    const char* text;
    uint32_t capacity;
    std::string bytes;  // empty: the result is 0
  } cases[] = {
      {"TWFu", 3, "Man"},        {"TWE=", 3, "Ma"},         {"TQ==", 3, "M"},
      {"TWFuTWE=", 6, "ManMa"},  {"TWFuT", 6, ""},          {"", 3, ""},
      {"TWFu", 2, ""},           {"+/+/", 3, "\xfb\xff\xbf"},
      // Absent characters are padding at the end only; no byte comes from the marker value.
      {"=AAA", 3, ""},           {"A=AA", 3, ""},           {"AA=A", 3, ""},
      {"Zm9v\r\nYmFy==", 9, ""}, {"TQ==TWFu", 6, ""},       {"TQ.=", 3, "M"},
      {"====", 3, ""},           {"TWE=", 2, ""},
  };
  for (const auto& c : cases) {
    uint8_t out[8] = {};
    const uint32_t length = static_cast<uint32_t>(std::strlen(c.text));
    EXPECT_EQ(utils::base64Decode(c.text, length, out, c.capacity), c.bytes.size()) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.bytes.size()), c.bytes) << c.text;
  }
}

}  // namespace
