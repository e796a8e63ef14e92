#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_http_server.h"

namespace fakes {

// A management system's REST service over HTTPS on 127.0.0.1: server information, login,
// source tree and logoff, answering from small JSON fixtures. Tests switch its answers to
// refusals, expired sessions, slow or malformed replies. Handlers run on the server's threads.
class FakeManagementSystem {
 public:
  struct Camera {
    std::string name;
    std::string connection;        // "http://user:password@host:port/"
    int line;
    std::string grants = R"("AllowLive":true)";  // the camera's Allow members
  };
  // A route's replacement body; empty for the fixture.
  struct Overrides {
    std::string serverInfo;
    std::string login;
    std::string sources;
    int loginStatus = 200;
    int serverInfoDelayMs = 0;  // the server information answers this late
    int folders = 0;  // the root lists this many empty folders instead of the fixture
  };

  explicit FakeManagementSystem(bool secure = true);
  ~FakeManagementSystem();

  // Binds, serves and approves its certificate for the HTTP layer.
  bool start();
  // "https://127.0.0.1:port" ("http://..." when not secure).
  std::string baseURL() const { return server_.baseURL(); }
  int port() const { return server_.port(); }

  void setRecorder(const std::string& mac, const std::string& connection);
  void setCredentials(const std::string& user, const std::string& password);
  // Cameras at the root and in one folder named "Hall".
  void setCameras(const std::vector<Camera>& root, const std::vector<Camera>& hall);
  void setOverrides(const Overrides& overrides);

  // Request headers seen, as "path name=value" lines, for checks of what was sent.
  std::vector<std::string> seen();
  size_t logoffs() const { return logoffs_.load(); }

 private:
  std::string cameraJson(const Camera& camera, int index) const;
  std::string sourcesJson(const std::string& node) const;

  FakeHTTPServer server_;
  std::mutex mutex_;
  std::string recorderMac_ = "001122334455";
  std::string recorderConnection_ = "https://rec:rpw@127.0.0.1:1/";
  std::string user_ = "operator";
  std::string password_ = "op-secret";
  std::vector<Camera> root_;
  std::vector<Camera> hall_;
  Overrides overrides_;
  std::vector<std::string> seen_;
  std::atomic<size_t> logoffs_{0};
  static constexpr const char* SESSION = "session-7f3a";
};

}  // namespace fakes
