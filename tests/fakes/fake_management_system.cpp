#include "fakes/fake_management_system.h"

#include <chrono>
#include <thread>


namespace fakes {

FakeManagementSystem::FakeManagementSystem(bool secure) : server_(secure) {
  httplib::Server& s = server_.server();
  auto note = [this](const httplib::Request& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [name, value] : request.headers) {
      seen_.push_back(request.path + " " + name + "=" + value);
    }
  };
  s.Get("/srvinfo.aspx", [this, note](const httplib::Request& request, httplib::Response& r) {
    note(request);
    int delay = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      delay = overrides_.serverInfoDelayMs;
    }
    if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string body =
        overrides_.serverInfo.empty()
            ? R"({"interfaces":[{"mac":")" + recorderMac_ +
                  R"(","ipv4":[{"address":"127.0.0.1"}]}]})"
            : overrides_.serverInfo;
    r.set_content(body, "application/json");
  });
  s.Get("/Dorn/DirectCall/Login", [this, note](const httplib::Request& request,
                                               httplib::Response& r) {
    note(request);
    std::lock_guard<std::mutex> lock(mutex_);
    r.status = overrides_.loginStatus;
    if (!overrides_.login.empty()) {
      r.set_content(overrides_.login, "application/json");
      return;
    }
    const bool known = request.get_header_value("Username") == user_ &&
                       request.get_header_value("Password") == password_;
    r.set_content(known ? std::string(R"({"ResultString":{"ErrorCode":0,"Value":")") + SESSION +
                              R"("}})"
                        : R"({"ResultString":{"ErrorCode":1,"Value":"denied"}})",
                  "application/json");
  });
  s.Get("/Dorn/DirectCall/Sources", [this, note](const httplib::Request& request,
                                                 httplib::Response& r) {
    note(request);
    std::lock_guard<std::mutex> lock(mutex_);
    if (request.get_header_value("LogOnID") != SESSION) {
      // An expired or unknown session.
      r.set_content(R"({"ResultSourceInformations":{"ErrorCode":4,"Value":[]}})",
                    "application/json");
      return;
    }
    if (overrides_.folders > 0) {
      std::string value;
      const bool root = request.get_header_value("NodeID").empty();
      for (int i = 0; root && i < overrides_.folders; ++i) {
        if (i) value += ",";
        value += R"({"Id":"f)" + std::to_string(i) + R"(","Name":"Folder","TypeName":"Folder"})";
      }
      r.set_content(R"({"ResultSourceInformations":{"ErrorCode":0,"Value":[)" + value + "]}}",
                    "application/json");
      return;
    }
    r.set_content(overrides_.sources.empty() ? sourcesJson(request.get_header_value("NodeID"))
                                             : overrides_.sources,
                  "application/json");
  });
  s.Get("/Dorn/DirectCall/Logoff", [this, note](const httplib::Request& request,
                                                httplib::Response& r) {
    note(request);
    ++logoffs_;
    r.set_content("{}", "application/json");
  });
}

FakeManagementSystem::~FakeManagementSystem() {
  server_.stop();
}

bool FakeManagementSystem::start() {
  if (!server_.start()) return false;
  if (!server_.secure()) return true;
  // Clients verify the server: its self-signed certificate is an authority they trust.
  return trustCertificate(*server_.certificate());
}

void FakeManagementSystem::setRecorder(const std::string& mac, const std::string& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  recorderMac_ = mac;
  recorderConnection_ = connection;
}

void FakeManagementSystem::setCredentials(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_ = user;
  password_ = password;
}

void FakeManagementSystem::setCameras(const std::vector<Camera>& root,
                                      const std::vector<Camera>& hall) {
  std::lock_guard<std::mutex> lock(mutex_);
  root_ = root;
  hall_ = hall;
}

void FakeManagementSystem::setOverrides(const Overrides& overrides) {
  std::lock_guard<std::mutex> lock(mutex_);
  overrides_ = overrides;
}

std::vector<std::string> FakeManagementSystem::seen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

std::string FakeManagementSystem::cameraJson(const Camera& camera, int index) const {
  return R"({"Id":"cam-)" + std::to_string(index) + R"(","Name":")" + camera.name +
         R"(","TypeName":"Camera",)" + camera.grants + R"(,"ConnectionInformationCamera":{)"
         R"("SourceType":"GCA.Hux.DeviceProxy","ConnectionString":")" + camera.connection +
         R"(","RemoteConnectionString":"https%3A%2F%2Fcam.example.test%3A8443%2F",)"
         R"("VideoInputNumber":)" + std::to_string(camera.line) +
         R"(},"Recorder":{"TypeName":"Kyvo","ConnectionInformation":{"ConnectionString":")" +
         recorderConnection_ +
         R"(","RemoteConnectionString":"https%3A%2F%2Frec%3Arpw%40127.0.0.1%3A1%2F"}}})";
}

std::string FakeManagementSystem::sourcesJson(const std::string& node) const {
  std::string value;
  const bool hall = node == "hall";
  const std::vector<Camera>& cameras = hall ? hall_ : root_;
  if (!hall) value = R"({"Id":"hall","Name":"Hall","TypeName":"Folder"})";
  for (size_t i = 0; i < cameras.size(); ++i) {
    if (!value.empty()) value += ",";
    value += cameraJson(cameras[i], static_cast<int>(i) + (hall ? 100 : 0));
  }
  return R"({"ResultSourceInformations":{"ErrorCode":0,"Value":[)" + value + "]}}";
}

}  // namespace fakes
