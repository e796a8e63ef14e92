/*
 * Drives HTTP connections against local servers and checks what reaches a request's completion
 * callback. Most requests carry a Waiter's address in context1; the callback records the outcome
 * there, and the test waits for it because completions arrive on another thread. The tests cover
 * results and bodies, refused requests, authentication, resending after a lost connection, release
 * and destruction during transfers, process exit and certificate approval. Objects reached through
 * the contexts must outlive their requests, and approvals and the trusted file are shared by the
 * whole process, so tests reset them.
 */
#include "foundation/net/http_connection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_http_server.h"
#include "foundation/net/certificate_approvals.h"
#include "foundation/net/trusted_certificates.h"
#include "foundation/utils/heap.h"
#include "support/http_waiter.h"

namespace {

using nettest::Outcome;
using nettest::Waiter;

// The contexts are plain integers, so the Waiter's address comes back through a cast. The result
// is handed to the Waiter rather than checked here.
void recordCompletion(net::HTTPRequest*, net::HTTPResult result, net::HTTPResponseInfo* info) {
  reinterpret_cast<Waiter*>(info->context1)->add(Waiter::fromInfo(result, info));
}

// The braces set all members not named to zero or null, so there are no headers, buffer handlers,
// timeout or body limit unless a test adds them. The 77 is a mark that has to come back unchanged
// in context2.
net::HTTPRequestDesc descFor(Waiter* waiter, uint32_t verb = net::HV_Get, uint32_t flags = 0) {
  net::HTTPRequestDesc desc{};
  desc.verb = verb;
  desc.completion = &recordCompletion;
  desc.context1 = reinterpret_cast<uint64_t>(waiter);
  desc.context2 = 77;
  desc.flags = flags;
  return desc;
}

class HTTPConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()); }
  void TearDown() override {
    // The connection was given the credentials, so it goes first. A test that destroys connection_
    // itself sets it to null, or it would be destroyed a second time here.
    net::destroyHTTPConnection(connection_);
    net::destroyHTTPCredentials(credentials_);
  }
  // Without a user credentials_ stays null and the connection is made without any. The suffix
  // becomes the base path in front of the request paths.
  net::HTTPConnection* connect(const char* user = nullptr, const char* password = nullptr,
                               const std::string& suffix = "") {
    if (user) credentials_ = net::createHTTPCredentials(utils::defaultHeap(), user, password);
    connection_ = net::createHTTPConnection(utils::defaultHeap(), (server_.baseURL() + suffix).c_str(),
                                            credentials_, nullptr);
    return connection_;
  }
  // Runs one request and returns its outcome.
  Outcome fetch(const char* path, const net::HTTPRequestDesc& desc) {
    // Outcomes pile up in the Waiter over a test, so the new one is found at the index equal to
    // the old count. This holds while requests run one after another, as they do here.
    const size_t before = waiter_.count();
    EXPECT_NE(connection_->createRequest(path, &desc), nullptr) << path;
    EXPECT_TRUE(waiter_.waitFor(before + 1)) << path;
    auto outcomes = waiter_.outcomes();
    // If the request was refused or did not finish in time, a default Outcome is returned and the
    // caller's checks go on without reading past the end.
    return outcomes.size() > before ? outcomes[before] : Outcome{};
  }

  fakes::FakeHTTPServer server_;
  Waiter waiter_;
  net::HTTPConnection* connection_ = nullptr;
  net::HTTPCredentials* credentials_ = nullptr;
};

TEST_F(HTTPConnectionTest, StatusDecidesResultAndBody) {
  connect();
  // The body is handed over for 200 and for the three error codes 400, 409 and 429; for the others
  // it is null. A 204 counts as failed although it is a success code in HTTP, and 401 has a result
  // of its own.
  struct {
    const char* path;
    net::HTTPResult result;
    int status;
    const char* body;  // null: no body handed over
  } cases[] = {
      {"/status/200", net::HR_Success, 200, "status 200"},
      {"/status/400", net::HR_Failed, 400, "status 400"},
      {"/status/409", net::HR_Failed, 409, "status 409"},
      {"/status/429", net::HR_Failed, 429, "status 429"},
      {"/status/404", net::HR_Failed, 404, nullptr},
      {"/status/500", net::HR_Failed, 500, nullptr},
      {"/status/204", net::HR_Failed, 204, nullptr},
      {"/status/401", net::HR_AuthenticationFailed, 401, nullptr},
  };
  for (const auto& c : cases) {
    const Outcome outcome = fetch(c.path, descFor(&waiter_));
    EXPECT_EQ(outcome.result, c.result) << c.path;
    EXPECT_EQ(outcome.status, c.status) << c.path;
    EXPECT_EQ(outcome.bodyWasNull, c.body == nullptr) << c.path;
    if (c.body) {
      EXPECT_EQ(outcome.body, c.body) << c.path;
    }
    EXPECT_EQ(outcome.context1, reinterpret_cast<uint64_t>(&waiter_));
    EXPECT_EQ(outcome.context2, 77u);
  }
}

TEST_F(HTTPConnectionTest, VerbsHeadersAndBasePath) {
  // The base path and the request path are joined as they stand: "/ec" and "ho" make "/echo", with
  // no slash put between them.
  connect(nullptr, nullptr, "/ec");
  struct {
    uint32_t verb;
    const char* method;
  } verbs[] = {{net::HV_Get, "GET"}, {net::HV_Put, "PUT"}, {net::HV_Post, "POST"},
               {net::HV_Delete, "DELETE"}, {3, "GET"}};
  // The array has no count; a pair of null pointers ends it.
  const net::HTTPHeader headers[] = {{"X-Token", "abc def"}, {"Accept", "text/json"}, {nullptr, nullptr}};
  for (const auto& v : verbs) {
    net::HTTPRequestDesc desc = descFor(&waiter_, v.verb);
    desc.headers = headers;
    const Outcome outcome = fetch("ho", desc);
    EXPECT_EQ(outcome.result, net::HR_Success) << v.method;
    // The echoed body starts with the request line, so this compares method and path.
    EXPECT_EQ(outcome.body.substr(0, outcome.body.find('\n')), std::string(v.method) + " /echo");
    EXPECT_NE(outcome.body.find("X-Token: abc def\n"), std::string::npos) << outcome.body;
    EXPECT_NE(outcome.body.find("Accept: text/json\n"), std::string::npos);
    // No Content-Type is added on its own, not even for PUT and POST.
    EXPECT_EQ(outcome.body.find("Content-Type"), std::string::npos) << outcome.body;
  }
}

TEST_F(HTTPConnectionTest, RefusesUnsafeRequestsWithoutCallingBack) {
  // The base path has 100 characters, so the first path below, with 156, brings the total to 256.
  // The space and the line break in the next two would end the path early or start a header of
  // their own.
  connect(nullptr, nullptr, "/" + std::string(99, 'b'));
  net::HTTPRequestDesc desc = descFor(&waiter_);
  EXPECT_EQ(connection_->createRequest(("/" + std::string(155, 'p')).c_str(), &desc), nullptr);
  EXPECT_EQ(connection_->createRequest("/a b", &desc), nullptr);
  EXPECT_EQ(connection_->createRequest("/a\r\nX: y", &desc), nullptr);
  // Each entry breaks one rule: no line break in a value or a name, no colon in a name and no
  // empty name.
  const net::HTTPHeader injected[][2] = {{{"X-A", "v\r\nX-B: w"}, {nullptr, nullptr}},
                                         {{"X-A\n", "v"}, {nullptr, nullptr}},
                                         {{"X:A", "v"}, {nullptr, nullptr}},
                                         {{"", "v"}, {nullptr, nullptr}}};
  for (const auto& headers : injected) {
    desc.headers = headers;
    EXPECT_EQ(connection_->createRequest("/echo", &desc), nullptr) << headers[0].name;
  }
  // A refusal shows in the null return alone: neither the callback nor the server hears of the
  // request.
  EXPECT_EQ(waiter_.count(), 0u);
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(HTTPConnectionTest, CollectsTheFirstTwentyHeaders) {
  connect();
  // The server is asked for 25 headers, more than are collected, so the list has to stop at the
  // limit.
  const Outcome outcome = fetch("/headers/25", descFor(&waiter_, net::HV_Get, net::HRF_CollectHeaders));
  ASSERT_EQ(outcome.headers.size(), net::HTTP_MAX_RESPONSE_HEADERS);
  int numbered = 0;
  for (const auto& [name, value] : outcome.headers) {
    // The server numbers its headers so that name and value belong together: "X-H7" carries "v7".
    // A mismatch would mean that names and values got out of step.
    if (name.rfind("X-H", 0) == 0) {
      EXPECT_EQ("v" + name.substr(3), value);
      ++numbered;
    }
  }
  // The reply's other headers take places among the twenty too, so the exact number is left open.
  EXPECT_GT(numbered, 10);
  // Without the collect flag the list stays empty.
  EXPECT_TRUE(fetch("/headers/1", descFor(&waiter_)).headers.empty());
}

// Receiving side of a chunked transfer: buffer is lent out for one piece at a time, and bytes
// gathers what was committed.
struct Chunks {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> buffer;
  uint32_t contentLength = 0;
  int commits = 0;
};

// Resizing may move the buffer, so the pointer returned holds until the next call. contentLength
// is noted on each call and keeps the last value.
void* chunkBuffer(uint64_t, uint64_t context2, uint32_t bytes, uint32_t contentLength) {
  auto* chunks = reinterpret_cast<Chunks*>(context2);
  chunks->contentLength = contentLength;
  chunks->buffer.resize(bytes);
  return chunks->buffer.data();
}

// Takes over the committed number of bytes rather than the buffer's size, since a piece may fill
// less than was asked for. The pointer must be the one handed out last.
void chunkCommit(uint64_t, uint64_t context2, void* buffer, uint32_t bytes) {
  auto* chunks = reinterpret_cast<Chunks*>(context2);
  EXPECT_EQ(buffer, chunks->buffer.data());
  const auto* data = static_cast<const uint8_t*>(buffer);
  chunks->bytes.insert(chunks->bytes.end(), data, data + bytes);
  ++chunks->commits;
}

TEST_F(HTTPConnectionTest, ChunkedReceiveIntoCallerBuffers) {
  connect();
  struct {
    const char* path;
    size_t size;
    uint32_t contentLength;
  } cases[] = {{"/chunked/10000", 10000, net::HTTP_UNKNOWN_CONTENT_LENGTH},
               {"/bytes/70000", 70000, 70000}};
  for (const auto& c : cases) {
    Chunks chunks;
    net::HTTPRequestDesc desc = descFor(&waiter_, net::HV_Get, net::HRF_ChunkedReceive);
    // context2 now carries the Chunks in place of the 77, while context1 still leads the
    // completion to the Waiter.
    desc.context2 = reinterpret_cast<uint64_t>(&chunks);
    desc.bufferGetHandler = &chunkBuffer;
    desc.bufferCommitHandler = &chunkCommit;
    const Outcome outcome = fetch(c.path, desc);
    EXPECT_EQ(outcome.result, net::HR_Success);
    // The data went to the caller's buffers, so the completion gets no body as well.
    EXPECT_TRUE(outcome.bodyWasNull);
    ASSERT_EQ(chunks.bytes.size(), c.size) << c.path;
    // The server sends byte i as i % 251. ASSERT stops at the first wrong byte, which keeps a
    // shifted body from being reported thousands of times.
    for (size_t i = 0; i < c.size; ++i) ASSERT_EQ(chunks.bytes[i], i % 251) << i;
    EXPECT_EQ(chunks.contentLength, c.contentLength);
    EXPECT_GE(chunks.commits, 1);
  }
}

TEST_F(HTTPConnectionTest, BodiesAreCappedPerRequest) {
  connect();
  net::HTTPRequestDesc desc = descFor(&waiter_);
  // The limit is inclusive: 4096 bytes arrive whole. One more fails the request and drops the
  // body, but the status still reports the 200 the server sent.
  desc.maxBodySize = 4096;
  const Outcome small = fetch("/bytes/4096", desc);
  EXPECT_EQ(small.result, net::HR_Success);
  EXPECT_EQ(small.body.size(), 4096u);
  const Outcome large = fetch("/bytes/4097", desc);
  EXPECT_EQ(large.result, net::HR_Failed);
  EXPECT_EQ(large.status, 200);
  EXPECT_TRUE(large.bodyWasNull);
}

TEST_F(HTTPConnectionTest, Authentication) {
  struct {
    const char* path;
    const char* password;  // null: no credentials
    uint32_t flags;
    net::HTTPResult result;
    int status;
    // How many requests of the case carried an Authorization header: 1 for a wrong password shows
    // that it is not tried again, and 0 for Basic over plain http that the password never left the
    // client.
    size_t authorizationsSent;
  } cases[] = {
      {"/digest", "secret", 0, net::HR_Success, 200, 1},
      {"/digest", "wrong", 0, net::HR_AuthenticationFailed, 401, 1},
      {"/digest", nullptr, 0, net::HR_AuthenticationFailed, 401, 0},
      // Basic is not answered over plain http unless the caller allows it.
      {"/basic", "secret", 0, net::HR_AuthenticationFailed, 401, 0},
      {"/basic", "secret", net::HRF_AllowPlainBasic, net::HR_Success, 200, 1},
      {"/basic", "wrong", net::HRF_AllowPlainBasic, net::HR_AuthenticationFailed, 401, 1},
  };
  fakes::FakeHTTPServer& server = server_;
  for (const auto& c : cases) {
    // The server and its list serve all cases, so the difference is what counts.
    const size_t sentBefore = server.authorizations().size();
    net::HTTPCredentials* credentials =
        c.password ? net::createHTTPCredentials(utils::defaultHeap(), "admin", c.password) : nullptr;
    net::HTTPConnection* connection = net::createHTTPConnection(
        utils::defaultHeap(), server.baseURL().c_str(), credentials, nullptr);
    Waiter waiter;
    net::HTTPRequestDesc desc = descFor(&waiter, net::HV_Get, c.flags);
    ASSERT_NE(connection->createRequest(c.path, &desc), nullptr);
    ASSERT_TRUE(waiter.waitFor(1));
    const Outcome outcome = waiter.outcomes()[0];
    EXPECT_EQ(outcome.result, c.result) << c.path << " " << (c.password ? c.password : "-");
    EXPECT_EQ(outcome.status, c.status) << c.path;
    EXPECT_EQ(server.authorizations().size() - sentBefore, c.authorizationsSent) << c.path;
    // The same order as in TearDown: the connection before the credentials it was given.
    net::destroyHTTPConnection(connection);
    net::destroyHTTPCredentials(credentials);
  }
}

TEST_F(HTTPConnectionTest, Utf8CredentialsAndRememberedScheme) {
  // The bytes C3 A4 are "ä" in UTF-8, so the digest has to be computed over the same bytes on both
  // sides.
  server_.requireCredentials("admin", "p\xC3\xA4sswort");
  connect("admin", "p\xC3\xA4sswort");
  EXPECT_EQ(fetch("/digest", descFor(&waiter_)).result, net::HR_Success);
  // Setting credentials returns the scheme the connection had learned and forgets it, so the
  // second call finds none.
  EXPECT_EQ(connection_->setCredentials(credentials_), net::HAS_Digest);
  EXPECT_EQ(connection_->setCredentials(credentials_), net::HAS_None);
  // A user name of 64 characters is too long and gives null instead of a cut name.
  EXPECT_EQ(net::createHTTPCredentials(utils::defaultHeap(), std::string(64, 'u').c_str(), ""), nullptr);
}

TEST_F(HTTPConnectionTest, SlowReplyTimesOut) {
  connect();
  net::HTTPRequestDesc desc = descFor(&waiter_);
  // Far shorter than the delay asked of the server. The timeout has its own result, and the status
  // is -1 as no reply came.
  desc.timeout = 200;
  const Outcome outcome = fetch("/slow/5000", desc);
  EXPECT_EQ(outcome.result, net::HR_TimedOut);
  EXPECT_EQ(outcome.status, -1);
}

TEST_F(HTTPConnectionTest, RefusedConnectionFails) {
  // Starting and stopping a server yields the address of a port on which nobody listens any more.
  fakes::FakeHTTPServer closed;
  ASSERT_TRUE(closed.start());
  const std::string url = closed.baseURL();
  closed.stop();
  connection_ = net::createHTTPConnection(utils::defaultHeap(), url.c_str(), nullptr, nullptr);
  const Outcome outcome = fetch("/status/200", descFor(&waiter_));
  EXPECT_EQ(outcome.result, net::HR_Failed);
  EXPECT_EQ(outcome.status, -1);
}

// A plain HTTP server on 127.0.0.1 that resets a connection as its request number `resetAt`
// arrives (counted from 1 on that connection), as a server closing an idle kept-alive
// connection just as the client uses it again; every other request is answered, kept alive.
class ResettingServer {
 public:
  // The address leaves the port at 0, so the system picks a free one and getsockname tells which.
  // The thread starts last, when the listener it uses is ready.
  explicit ResettingServer(int resetAt) : resetAt_(resetAt) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting down the sockets wakes the thread from accept or recv, which would otherwise block
  // the join forever. The listener is closed after the join, so the thread does not use a closed
  // descriptor.
  ~ResettingServer() {
    // The client's connection cache may keep the last connection open.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // Read once, because the thread may set it to -1 between the test and the call.
    const int open = socket_.load();
    if (open >= 0) ::shutdown(open, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_.load(); }

 private:
  // Serves one connection at a time until accept fails, which is how the destructor ends it. It
  // looks for the end of the header block alone, so it suits requests without a body.
  void serve() {
    for (;;) {
      const int socket = ::accept(listener_, nullptr, nullptr);
      if (socket < 0) return;
      // Stored before stopping_ is read, while the destructor sets stopping_ before it reads
      // socket_. Whichever comes second sees the other's value, so a connection accepted during
      // the shutdown is still ended.
      socket_ = socket;
      if (stopping_) ::shutdown(socket, SHUT_RDWR);
      ++connections_;
      std::string pending;
      for (int request = 1;; ++request) {
        size_t end;
        // Header bytes may arrive in several pieces, so they are gathered until the blank line
        // shows up.
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
          char bytes[1024];
          const ssize_t got = ::recv(socket, bytes, sizeof(bytes), 0);
          // Zero means the client closed the connection and a negative value an error. This leaves
          // the inner loop with end still npos, which the test behind it uses to leave the
          // connection.
          if (got <= 0) break;
          pending.append(bytes, static_cast<size_t>(got));
        }
        if (end == std::string::npos) break;
        // Bytes behind the blank line already belong to the next request and are kept.
        pending.erase(0, end + 4);
        if (request == resetAt_) {
          // Lingering for zero seconds makes close send a reset instead of an orderly end.
          const linger reset = {1, 0};
          ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
          break;
        }
        // The body names the connection by number, so a test can tell which one answered.
        const std::string body = "reply " + std::to_string(connections_.load());
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(socket, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      // Cleared before the close, so that a destructor reading it afterwards does not shut down a
      // descriptor number that is no longer this socket.
      socket_ = -1;
      ::close(socket);
    }
  }

  int resetAt_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  // The connection being served, or -1 between connections.
  std::atomic<int> socket_{-1};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A request that a reused connection loses before any reply byte goes again on a new
// connection; one lost on the connection made for it fails as it is.
TEST_F(HTTPConnectionTest, ARequestLostOnAReusedConnectionIsSentAgain) {
  // Both verbs, since a POST has to be sent again just like a GET.
  for (const uint32_t verb : {uint32_t(net::HV_Get), uint32_t(net::HV_Post)}) {
    // "/one" is answered and "/two" is reset as the second request on connection 1. Sent again, it
    // is the first request on connection 2, as the count starts anew there, and so it gets "reply
    // 2".
    ResettingServer server(2);
    connection_ = net::createHTTPConnection(utils::defaultHeap(), server.url().c_str(), nullptr, nullptr);
    const Outcome first = fetch("/one", descFor(&waiter_, verb));
    EXPECT_EQ(first.result, net::HR_Success);
    EXPECT_EQ(first.body, "reply 1");
    const Outcome second = fetch("/two", descFor(&waiter_, verb));
    EXPECT_EQ(second.result, net::HR_Success) << verb;
    EXPECT_EQ(second.body, "reply 2");
    EXPECT_EQ(server.connections(), 2);
    net::destroyHTTPConnection(connection_);
    // Null keeps TearDown from destroying it again if a later step ends the test.
    connection_ = nullptr;
  }
  // Here the very first request is reset. One connection in total shows that it was not tried a
  // second time.
  ResettingServer server(1);
  connection_ = net::createHTTPConnection(utils::defaultHeap(), server.url().c_str(), nullptr, nullptr);
  const Outcome lost = fetch("/one", descFor(&waiter_, net::HV_Post));
  EXPECT_EQ(lost.result, net::HR_Failed);
  EXPECT_EQ(lost.status, -1);
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(HTTPConnectionTest, ReleasedRequestNeverCallsBack) {
  connect();
  Waiter cancelled;
  net::HTTPRequestDesc slow = descFor(&cancelled);
  net::HTTPRequest* request = connection_->createRequest("/slow/300", &slow);
  ASSERT_NE(request, nullptr);
  // Released while the server still holds back the reply, so the completion has not run yet; from
  // here on it must not.
  net::HTTPRequest::release(request);
  net::HTTPRequest::release(nullptr);
  // A later request on the same connection completes after the slow reply has been sent.
  EXPECT_EQ(fetch("/slow/400", descFor(&waiter_)).result, net::HR_Success);
  // Leaves time for a late callback to show up before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(cancelled.count(), 0u);
}

// State of a completion that releases its own request. It lives on the test's stack, so the
// completion must be done with it before the test goes on.
struct SelfRelease {
  std::atomic<int> calls{0};
  Waiter* waiter;
};

// A release from elsewhere waits for a running completion, so one from inside would wait for
// itself if it did not return at once. The info is still read after both releases. Reporting to
// the Waiter comes last, because that lets the test end and state go away.
void releaseInsideCompletion(net::HTTPRequest* request, net::HTTPResult result,
                             net::HTTPResponseInfo* info) {
  auto* state = reinterpret_cast<SelfRelease*>(info->context1);
  ++state->calls;
  net::HTTPRequest::release(request);  // returns at once
  net::HTTPRequest::release(request);  // does nothing
  state->waiter->add(Waiter::fromInfo(result, info));
}

TEST_F(HTTPConnectionTest, ReleaseInsideOwnCompletion) {
  connect();
  SelfRelease state;
  state.waiter = &waiter_;
  net::HTTPRequestDesc desc{};
  desc.verb = net::HV_Get;
  desc.completion = &releaseInsideCompletion;
  desc.context1 = reinterpret_cast<uint64_t>(&state);
  ASSERT_NE(connection_->createRequest("/status/200", &desc), nullptr);
  ASSERT_TRUE(waiter_.waitFor(1));
  EXPECT_EQ(state.calls.load(), 1);
}

TEST_F(HTTPConnectionTest, DestroyWithRequestsInFlightCallsNothing) {
  connect();
  Waiter waiter;
  net::HTTPRequestDesc desc = descFor(&waiter);
  // Four delayed requests and a quick one, so the destruction meets transfers in different stages.
  for (int i = 0; i < 4; ++i) ASSERT_NE(connection_->createRequest("/slow/200", &desc), nullptr);
  ASSERT_NE(connection_->createRequest("/status/200", &desc), nullptr);
  net::destroyHTTPConnection(connection_);
  connection_ = nullptr;
  // Longer than the delay of 200 in the slow requests, so any callback left over would have come
  // by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(waiter.count(), 0u);
}

// Releasing from another thread while the completion runs waits for it; afterwards the
// completion has returned and nothing more is called.
struct SlowCompletion {
  std::atomic<int> entered{0};
  std::atomic<int> finished{0};
};

// Counts its start and its end with a pause between them, which gives the test time to call
// release while it runs.
void slowCompletion(net::HTTPRequest*, net::HTTPResult, net::HTTPResponseInfo* info) {
  auto* state = reinterpret_cast<SlowCompletion*>(info->context1);
  ++state->entered;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ++state->finished;
}

TEST_F(HTTPConnectionTest, ReleaseWaitsForARunningCompletion) {
  connect();
  SlowCompletion state;
  net::HTTPRequestDesc desc{};
  desc.verb = net::HV_Get;
  desc.completion = &slowCompletion;
  desc.context1 = reinterpret_cast<uint64_t>(&state);
  net::HTTPRequest* request = connection_->createRequest("/status/200", &desc);
  ASSERT_NE(request, nullptr);
  while (state.entered.load() == 0) std::this_thread::yield();
  // The loop above has seen the completion start, and it still sleeps. With release waiting for
  // it, finished is 1 on return, and state on the stack can go.
  net::HTTPRequest::release(request);
  EXPECT_EQ(state.finished.load(), 1);
}

// An exit handler registered before the engine exists runs after the engine's own: by then no
// thread of the engine may be left, or it runs on in what exit frees (curl and OpenSSL).
void exitIfTheEngineStillRuns() {
  // Linux lists each thread of the process here as a directory whose comm file holds the thread's
  // name.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // The engine's threads are told by the start of their name. _Exit ends the process at once
    // with a code the test can distinguish, without running further handlers.
    if (name.rfind("HTTP", 0) == 0) std::_Exit(3);
  }
}

TEST(HTTPEngineAtExit, TransfersInFlightAtExitLeaveNoThreadRunning) {
  // In this style the child runs the test program afresh, so no engine thread or exit handler from
  // earlier tests is there before the handler below is registered.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "https" : "http");
    // In the child, code 2 means the setup failed, 3 that a thread was left, and the alarm ends a
    // child that hangs. The certificate must be approved before the https request, or that would
    // fail at once. Waiting for the request count makes sure that the transfer is under way when
    // exit is called.
    EXPECT_EXIT(
        {
          alarm(20);
          std::atexit(&exitIfTheEngineStillRuns);
          auto* server = new fakes::FakeHTTPServer(secure);  // left running to the exit
          if (!server->start()) std::_Exit(2);
          if (secure) {
            net::approveCertificate("127.0.0.1", server->port(), server->certificate()->fingerprint);
          }
          net::HTTPConnection* connection = net::createHTTPConnection(
              utils::defaultHeap(), server->baseURL().c_str(), nullptr, nullptr);
          Waiter waiter;
          net::HTTPRequestDesc desc = descFor(&waiter);
          desc.timeout = 10000;
          if (!connection->createRequest("/slow/5000", &desc)) std::_Exit(2);
          while (server->requestCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Set in the death test's child before it forks. The process forked from it inherits the value but
// has another id, which is how the handler tells the two apart.
pid_t forkingProcess = 0;

// Registered before the engine exists, it runs after the engine's exit work; a forked child
// ends there, before the leak check, which cannot run in a child forked from many threads.
void endForkedChild() {
  if (::getpid() != forkingProcess) ::_exit(0);
}

// A child forked from a process whose engine runs has none of its threads; its exit waits for none.
TEST(HTTPEngineAtExit, AForkedChildExitsWithoutWaitingForTheParentsThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One completed request makes sure the engine runs before the fork. Alarms are not inherited, so
  // the forked child sets its own of 5 seconds; if its exit hangs, the signal ends it, WIFEXITED
  // is false and the code becomes 3.
  EXPECT_EXIT(
      {
        alarm(20);
        forkingProcess = ::getpid();
        std::atexit(&endForkedChild);
        fakes::FakeHTTPServer server;
        if (!server.start()) std::_Exit(2);
        net::HTTPConnection* connection =
            net::createHTTPConnection(utils::defaultHeap(), server.baseURL().c_str(), nullptr, nullptr);
        Waiter waiter;
        const net::HTTPRequestDesc desc = descFor(&waiter);
        if (!connection->createRequest("/status/200", &desc) || !waiter.waitFor(1)) {
          std::_Exit(2);
        }
        const pid_t child = ::fork();
        if (child == 0) {
          alarm(5);
          std::exit(0);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child) std::_Exit(2);
        std::_Exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

class HTTPSConnectionTest : public ::testing::Test {
 protected:
  // Approvals belong to the process, not to the connection, so they are cleared before each test
  // as well as after it.
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    net::clearApprovedCertificates();
  }
  void TearDown() override { net::clearApprovedCertificates(); }
  fakes::FakeHTTPServer server_{true};
};

TEST_F(HTTPSConnectionTest, OnlyTheApprovedCertificateIsAccepted) {
  uint8_t other[32] = {1, 2, 3};
  struct {
    const char* label;
    const uint8_t* approved;  // null: none approved
    uint16_t approvedPortOffset;
    uint32_t flags;
    net::HTTPResult result;
    int status;
  } cases[] = {
      {"unapproved", nullptr, 0, 0, net::HR_Failed, -1},
      {"another fingerprint", other, 0, 0, net::HR_Failed, -1},
      {"approved for another port", server_.certificate()->fingerprint, 1, 0, net::HR_Failed, -1},
      {"approved", server_.certificate()->fingerprint, 0, 0, net::HR_Success, 200},
      {"verified self-signed", server_.certificate()->fingerprint, 0, net::HRF_VerifyCertificate,
       net::HR_Failed, -1},
  };
  for (const auto& c : cases) {
    // Drops what the previous case approved, so a case cannot pass on an older approval.
    net::clearApprovedCertificates();
    if (c.approved) {
      net::approveCertificate("127.0.0.1", static_cast<uint16_t>(server_.port() + c.approvedPortOffset),
                              c.approved);
    }
    net::HTTPConnection* connection = net::createHTTPConnection(
        utils::defaultHeap(), server_.baseURL().c_str(), nullptr, nullptr);
    Waiter waiter;
    net::HTTPRequestDesc desc = descFor(&waiter, net::HV_Get, c.flags);
    ASSERT_NE(connection->createRequest("/status/200", &desc), nullptr);
    ASSERT_TRUE(waiter.waitFor(1));
    EXPECT_EQ(waiter.outcomes()[0].result, c.result) << c.label;
    EXPECT_EQ(waiter.outcomes()[0].status, c.status) << c.label;
    net::destroyHTTPConnection(connection);
  }
}

TEST_F(HTTPSConnectionTest, VerifiedRequestsTrustTheConfiguredAuthority) {
  // The process id keeps test programs running at the same time from sharing the file.
  const std::string pem = "/tmp/vireska_trust_" + std::to_string(::getpid()) + ".pem";
  ASSERT_TRUE(server_.certificate()->writePem(pem));
  // The server's certificate is accepted when its own file is the trusted one. A file that cannot
  // be read fails the request; it does not fall back to the system's store.
  const struct {
    const char* label;
    const char* trusted;  // null: the system's store
    net::HTTPResult result;
  } cases[] = {
      {"system store", nullptr, net::HR_Failed},
      {"the server's own authority", pem.c_str(), net::HR_Success},
      {"a file that is not there", "/nonexistent/ca.pem", net::HR_Failed},
  };
  for (const auto& c : cases) {
    net::setTrustedCertificateFile(c.trusted);
    net::HTTPConnection* connection = net::createHTTPConnection(
        utils::defaultHeap(), server_.baseURL().c_str(), nullptr, nullptr);
    Waiter waiter;
    net::HTTPRequestDesc desc = descFor(&waiter, net::HV_Get, net::HRF_VerifyCertificate);
    ASSERT_NE(connection->createRequest("/status/200", &desc), nullptr);
    ASSERT_TRUE(waiter.waitFor(1));
    EXPECT_EQ(waiter.outcomes()[0].result, c.result) << c.label;
    net::destroyHTTPConnection(connection);
  }
  // The setting outlives the test, so it goes back to the system's store before the file is
  // removed.
  net::setTrustedCertificateFile(nullptr);
  ::unlink(pem.c_str());
}

// Works on the approval list alone, without a server. Host names match regardless of case, the
// port is part of the entry, and a fingerprint that differs in one bit is not approved.
TEST(CertificateApprovals, ListOperations) {
  net::clearApprovedCertificates();
  const uint8_t der[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  uint8_t fingerprint[32];
  ASSERT_TRUE(net::certificateFingerprint(der, sizeof(der), fingerprint));
  net::approveCertificate("Camera.local", 443, fingerprint);
  EXPECT_TRUE(net::isCertificateApproved("camera.LOCAL", 443, fingerprint));
  EXPECT_FALSE(net::isCertificateApproved("camera.local", 444, fingerprint));
  uint8_t changed[32];
  std::memcpy(changed, fingerprint, 32);
  changed[31] ^= 1;
  EXPECT_FALSE(net::isCertificateApproved("camera.local", 443, changed));
  net::approveCertificate("camera.local", 443, changed);  // replaces
  // The host has one entry per port: approving another fingerprint takes the place of the first,
  // and revoking needs just host and port.
  EXPECT_TRUE(net::isCertificateApproved("camera.local", 443, changed));
  net::revokeCertificate("camera.local", 443);
  EXPECT_FALSE(net::isCertificateApproved("camera.local", 443, changed));
}

}  // namespace
