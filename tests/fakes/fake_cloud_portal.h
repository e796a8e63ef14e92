#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"

namespace fakes {

// A cloud portal's REST service over HTTPS on 127.0.0.1: an account's groups and devices under
// "/rest/video/v1", behind Basic authentication, answering from small JSON fixtures. Tests switch
// its answers to other bodies, statuses or slow replies. Handlers run on the server's threads.
class FakeCloudPortal {
 public:
  // A route's replacement; an empty body means the fixture.
  struct Overrides {
    std::string groups;
    std::string devices;
    int devicesStatus = 200;
    int devicesDelayMs = 0;
    std::string relay;  // the relay reply of every device
    std::string peer;   // the peer-to-peer reply of every device
    int connectionDelayMs = 0;  // each connection request answers this late
  };

  FakeCloudPortal();
  ~FakeCloudPortal();

  // Binds, serves and approves its certificate for the HTTP layer.
  bool start();
  std::string baseURL() const { return server_.baseURL(); }

  void setCredentials(const std::string& user, const std::string& password);
  void setOverrides(const Overrides& overrides);
  size_t deviceRequests() const { return deviceRequests_.load(); }
  // The MACs of the connection requests seen, as "relay MAC" or "p2p MAC" lines.
  std::vector<std::string> connectionRequests();

 private:
  bool authorized(const httplib::Request& request, httplib::Response& response);

  FakeHTTPServer server_{true};
  std::mutex mutex_;
  std::string user_ = "viewer@portal.test";
  std::string password_ = "acc-secret";
  Overrides overrides_;
  std::atomic<size_t> deviceRequests_{0};
  std::vector<std::string> connectionRequests_;  // guarded by mutex_
};

}  // namespace fakes
