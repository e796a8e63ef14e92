/*
 * Answers a portal's group, device and connection requests for tests. The constructor only
 * registers the routes; start() then serves them and gets the certificate trusted. Each handler
 * checks the credentials first and takes the current overrides under mutex_, so a test may change
 * them while requests run. Requests are recorded on the way for the test to read.
 */
#include "fakes/fake_cloud_portal.h"

#include <chrono>
#include <thread>

namespace fakes {

namespace {

// Two groups (one nested), a recorder of its own, two cameras of the nested group (one
// connected), one camera of an unlisted group and one whose subscription ran out.
constexpr const char* GROUPS = R"([{"id":"10000000-0000-0000-0000-000000000001","name":"North",
  "longitude":10.5,"latitude":50.25,"children":[
    {"id":"10000000-0000-0000-0000-000000000002","name":"Gate"}]}])";
// The entries differ in form on purpose of coverage: one MAC uses dashes, the recorder has no
// groupId and the last two have no friendlyName, so a reader must cope with each.
constexpr const char* DEVICES = R"({"devices":[
  {"macAddress":"00:11:22:33:44:01","connected":true,"friendlyName":"Recorder","type":"RECORDER"},
  {"macAddress":"00:11:22:33:44:02","connected":false,"type":"CAMERA","friendlyName":"Gate A",
   "groupId":"10000000-0000-0000-0000-000000000002","remoteConnectStatus":"SUBSCRIBED"},
  {"macAddress":"00-11-22-33-44-03","connected":true,"type":"CAMERA","friendlyName":"Gate B",
   "groupId":"10000000-0000-0000-0000-000000000002","remoteConnectStatus":"SUBSCRIBED"},
  {"macAddress":"00:11:22:33:44:04","connected":true,"type":"CAMERA",
   "groupId":"20000000-0000-0000-0000-000000000009","longitude":3,"latitude":4},
  {"macAddress":"00:11:22:33:44:05","connected":true,"type":"CAMERA",
   "groupId":"10000000-0000-0000-0000-000000000001","remoteConnectStatus":"EXPIRED"}]})";

}  // namespace

FakeCloudPortal::FakeCloudPortal() {
  httplib::Server& s = server_.server();
  s.Get("/rest/video/v1/groups", [this](const httplib::Request& request, httplib::Response& r) {
    if (!authorized(request, r)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    r.set_content(overrides_.groups.empty() ? GROUPS : overrides_.groups, "application/json");
  });
  s.Get("/rest/video/v1/devices", [this](const httplib::Request& request, httplib::Response& r) {
    if (!authorized(request, r)) return;
    // Counted after the credentials check and before the delay: a 401 does not count, while a slow
    // request is visible before its answer.
    ++deviceRequests_;
    Overrides overrides;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The copy lets the handler sleep without the lock, which would otherwise block
      // setOverrides() and the other handlers.
      overrides = overrides_;
    }
    if (overrides.devicesDelayMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(overrides.devicesDelayMs));
    }
    r.status = overrides.devicesStatus;
    // A wrong type wins over the status a test has set; the body is sent all the same.
    if (request.get_param_value("type") != "ALL") r.status = 400;
    r.set_content(overrides.devices.empty() ? DEVICES : overrides.devices, "application/json");
  });
  // The MAC must be 17 characters of upper-case hex and dashes, such as 00-11-22-33-44-02; with
  // colons or lower case the route does not match.
  s.Post(R"(/rest/video/v1/devices/([0-9A-F-]{17})/(relay|p2p)_connections)",
         [this](const httplib::Request& request, httplib::Response& r) {
           if (!authorized(request, r)) return;
           Overrides overrides;
           {
             std::lock_guard<std::mutex> lock(mutex_);
             connectionRequests_.push_back(std::string(request.matches[2]) + " " +
                                           std::string(request.matches[1]));
             overrides = overrides_;
           }
           if (overrides.connectionDelayMs) {
             std::this_thread::sleep_for(std::chrono::milliseconds(overrides.connectionDelayMs));
           }
           const bool relay = request.matches[2] == "relay";
           // There is no built-in reply here, so one that was not set goes out as an empty body.
           r.set_content(relay ? overrides.relay : overrides.peer, "application/json");
         });
}

std::vector<std::string> FakeCloudPortal::connectionRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connectionRequests_;
}

// server_ is the first member and would be destroyed last, after the mutex and strings its
// handlers use, so it is stopped here.
FakeCloudPortal::~FakeCloudPortal() { server_.stop(); }

bool FakeCloudPortal::start() {
  if (!server_.start()) return false;
  return trustCertificate(*server_.certificate());
}

void FakeCloudPortal::setCredentials(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_ = user;
  password_ = password;
}

void FakeCloudPortal::setOverrides(const Overrides& overrides) {
  std::lock_guard<std::mutex> lock(mutex_);
  overrides_ = overrides;
}

bool FakeCloudPortal::authorized(const httplib::Request& request, httplib::Response& response) {
  std::string expected;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The helper returns the header's name and value; the value is compared as a whole.
    expected = httplib::make_basic_authentication_header(user_, password_).second;
  }
  // On false the 401 reply is already prepared, and the handler has to return without touching it.
  if (request.get_header_value("Authorization") == expected) return true;
  response.status = 401;
  response.set_header("WWW-Authenticate", "Basic realm=\"portal\"");
  return false;
}

}  // namespace fakes
