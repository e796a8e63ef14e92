#include "video/lobby/lobby_zorb_replies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/json/json.h"
#include "foundation/utils/linear_heap.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_info.h"

namespace {

// A parsed reply; the tree lives as long as the object.
class Reply {
 public:
  explicit Reply(const std::string& text) : text_(text.begin(), text.end()) {
    text_.push_back(0);
    char* position = nullptr;
    const char* error = nullptr;
    int line = 0;
    root_ = json::parse(text_.data(), &position, &error, &line, &heap_, text.size());
  }
  const json::Node* root() const { return root_; }

 private:
  std::vector<char> text_;
  utils::LinearHeap heap_{utils::defaultHeap(), 4096, 4096};
  const json::Node* root_ = nullptr;
};

TEST(ZorbReplies, ServerInformationNeedsAWholeMacAndAnIpv4Address) {
  struct Case {
    const char* json;
    bool hasMac, hasIpv4;
  };
  const Case cases[] = {
      {R"({"interfaces":[{"mac":"0011223344aB","ipv4":[{"address":"10.0.0.2"}]}]})", true, true},
      {R"({"interfaces":[{"mac":"0011223344","ipv4":[{"address":"10.0.0.2"}]}]})", false, true},
      {R"({"interfaces":[{"mac":"00112233445G","ipv4":[{"address":"10.0.0"}]}]})", false, false},
      {R"({"interfaces":[{"mac":1234,"ipv4":{"address":"10.0.0.2"}}]})", false, false},
      {R"({"interfaces":{"mac":"001122334455"}})", false, false},
      {R"({"interfaces":[{"mac":"001122334455","ipv4":[{"address":"255.255.255.255"}]}]})", true,
       false},
      {R"([1,2])", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Reply reply(c.json);
    lby::ZorbServerInfo info;
    lby::readZorbServerInfo(reply.root(), &info);
    EXPECT_EQ(info.hasMac, c.hasMac);
    EXPECT_EQ(info.hasIpv4, c.hasIpv4);
    if (c.hasMac) {
      const uint8_t last = c.hasIpv4 ? 0xAB : 0x55;
      const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, last};
      EXPECT_EQ(std::memcmp(info.mac, mac, 6), 0);
    }
  }
  lby::ZorbServerInfo info;
  lby::readZorbServerInfo(nullptr, &info);
  EXPECT_FALSE(info.hasMac || info.hasIpv4);
}

TEST(ZorbReplies, LoginGivesTheSessionOrTheFailureKind) {
  const std::string longId(200, 'x');
  const std::string longestId(lby::ZORB_SESSION_BYTES - 1, 's');
  struct Case {
    std::string json;
    uint32_t outcome;
    const char* session;
  };
  const Case cases[] = {
      {R"({"ResultString":{"ErrorCode":0,"Value":"abc-123"}})", lby::ZLO_Success, "abc-123"},
      {R"({"ResultString":{"ErrorCode":5,"Value":"abc"}})", lby::ZLO_Refused, ""},
      {R"({"ResultString":{"ErrorCode":"0","Value":"abc"}})", lby::ZLO_Refused, ""},
      {R"({"ResultString":{"ErrorCode":0,"Value":7}})", lby::ZLO_Refused, ""},
      {R"({"ResultString":{"ErrorCode":0,"Value":""}})", lby::ZLO_Refused, ""},
      {R"({"ResultString":"ok"})", lby::ZLO_Malformed, ""},
      {R"({"Other":1})", lby::ZLO_Malformed, ""},
      {R"({"ResultString":{"ErrorCode":0,"Value":")" + longId + R"("}})", lby::ZLO_Malformed, ""},
      {R"({"ResultString":{"ErrorCode":0,"Value":")" + longestId + R"("}})", lby::ZLO_Success,
       longestId.c_str()},
      {R"({"ResultString":{"ErrorCode":0,"Value":")" + longestId + R"(x"}})", lby::ZLO_Malformed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Reply reply(c.json);
    // A canary after the capacity shows a write past it.
    char session[lby::ZORB_SESSION_BYTES + 1];
    session[lby::ZORB_SESSION_BYTES] = '#';
    EXPECT_EQ(lby::readZorbLogin(reply.root(), session), c.outcome);
    EXPECT_STREQ(session, c.session);
    EXPECT_EQ(session[lby::ZORB_SESSION_BYTES], '#');
  }
}

constexpr const char* CAMERA =
    R"({"Id":"c1","Name":"Door","TypeName":"Camera","AllowLive":true,"AllowPTZ":true,)"
    R"("AllowExport":false,"ConnectionInformationCamera":{"SourceType":"GCA.Hux.DeviceProxy",)"
    R"("ConnectionString":"http://cam:pw@10.0.0.7:80/","VideoInputNumber":2,)"
    R"("RemoteConnectionString":"https%3A%2F%2Fcam%3Apw%40cam.example.test%3A8443%2F"},)"
    R"("Recorder":{"TypeName":"Kyvo","ConnectionInformation":{)"
    R"("ConnectionString":"https://rec:rpw@10.0.0.2:443/",)"
    R"("RemoteConnectionString":"https%3A%2F%2Frec%3Arpw%40rec.example.test%3A9443%2F"}}})";

TEST(ZorbReplies, ACameraElementBecomesADeviceWithItsRecorder) {
  Reply reply(std::string(R"({"ResultSourceInformations":{"ErrorCode":0,"Value":[)") + CAMERA +
              "]}}");
  const json::Node* list = lby::zorbSourceList(reply.root());
  ASSERT_NE(list, nullptr);
  lby::ZorbSource source;
  lby::LobbyDeviceEntry device;
  device.init();
  lby::readZorbSource(list->firstChild, &source, &device);
  ASSERT_EQ(source.kind, lby::ZSK_Camera);
  const uint8_t ip[4] = {10, 0, 0, 7};
  EXPECT_EQ(std::memcmp(device.localIpv4, ip, 4), 0);
  EXPECT_STREQ(device.user, "cam");
  EXPECT_STREQ(device.password, "pw");
  EXPECT_EQ(device.line, 2);
  EXPECT_EQ(device.useHttps, 1);
  EXPECT_EQ(device.localHttpsPort, 443);
  EXPECT_STREQ(device.externalHost, "cam.example.test");
  EXPECT_EQ(device.externalHttpsPort, 8443);
  EXPECT_EQ(device.externalHttpPort, 0);
  EXPECT_EQ(source.rights, 0x80001u | 0x10000u);
  // Reached over plain HTTP: its HTTPS port is asked at the connection string.
  EXPECT_TRUE(source.needsPortQuery);
  EXPECT_STREQ(source.cameraUrl, "http://cam:pw@10.0.0.7:80/");
  ASSERT_TRUE(source.hasRecorder);
  EXPECT_STREQ(source.recorderLocal.hostname, "10.0.0.2");
  EXPECT_STREQ(source.recorderExternal.hostname, "rec.example.test");
  EXPECT_EQ(source.recorderExternal.port, 9443);
}

TEST(ZorbReplies, MalformedSourceElementsAreSkipped) {
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string element;
    uint32_t kind;
    bool recorder;
    uint16_t line = 2;  // of a camera
  };
  const std::string camera = CAMERA;
  const Case cases[] = {
      {"a folder", R"({"Id":"f","Name":"Hall","TypeName":"Folder"})", lby::ZSK_Folder, false},
      {"no id", R"({"Name":"Hall","TypeName":"Folder"})", lby::ZSK_Skipped, false},
      {"a numeric name", R"({"Id":"f","Name":3,"TypeName":"Folder"})", lby::ZSK_Skipped, false},
      {"another type", R"({"Id":"f","Name":"x","TypeName":"Map"})", lby::ZSK_Skipped, false},
      {"line as text", replace(camera, R"("VideoInputNumber":2)", R"("VideoInputNumber":"2")"),
       lby::ZSK_Skipped, false},
      {"line out of range",
       replace(camera, R"("VideoInputNumber":2)", R"("VideoInputNumber":70000)"),
       lby::ZSK_Skipped, false},
      {"line 65535", replace(camera, R"("VideoInputNumber":2)", R"("VideoInputNumber":65535)"),
       lby::ZSK_Camera, true, 65535},
      {"line 65536", replace(camera, R"("VideoInputNumber":2)", R"("VideoInputNumber":65536)"),
       lby::ZSK_Skipped, false},
      {"another source type", replace(camera, "GCA.Hux.DeviceProxy", "Other"), lby::ZSK_Skipped,
       false},
      {"no host", replace(camera, "http://cam:pw@10.0.0.7:80/", "http://[zz]/"), lby::ZSK_Skipped,
       false},
      {"over https", replace(camera, "http://cam", "https://cam"), lby::ZSK_Camera, true},
      {"another recorder type", replace(camera, R"("TypeName":"Kyvo")", R"("TypeName":"X")"),
       lby::ZSK_Camera, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply(c.element);
    ASSERT_NE(reply.root(), nullptr);
    lby::ZorbSource source;
    lby::LobbyDeviceEntry device;
    device.init();
    lby::readZorbSource(reply.root(), &source, &device);
    EXPECT_EQ(source.kind, c.kind);
    EXPECT_EQ(source.hasRecorder, c.recorder);
    if (c.kind == lby::ZSK_Camera) {
      EXPECT_EQ(device.line, c.line);
    }
    if (std::strcmp(c.name, "over https") == 0) {
      EXPECT_FALSE(source.needsPortQuery);
    }
  }
  for (const char* list : {R"({"ResultSourceInformations":{"ErrorCode":1,"Value":[]}})",
                           R"({"ResultSourceInformations":{"ErrorCode":0,"Value":{}}})",
                           R"({"ResultSourceInformations":[]})"}) {
    Reply reply(list);
    EXPECT_EQ(lby::zorbSourceList(reply.root()), nullptr) << list;
  }
}

TEST(ZorbReplies, TheCameraListStopsAtAMalformedEntryAndAtTheLimit) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> cameras;  // camera numbers read
  };
  const Case cases[] = {
      {"two entries, one with extra bytes",
       {0, 12, 0, 1, 10, 0, 0, 7, 0, 2, 0xEE, 0xEE, 0, 10, 0, 2, 10, 0, 0, 8, 0, 1},
       {1, 2}},
      {"a short tail is ignored", {0, 10, 0, 3, 10, 0, 0, 7, 0, 2, 0, 10, 0}, {3}},
      {"an entry length below the fields ends the list",
       {0, 2, 0, 4, 10, 0, 0, 7, 0, 2, 0, 10, 0, 5, 10, 0, 0, 8, 0, 1},
       {4}},
      {"an entry one byte below the fields ends the list",
       {0, 9, 0, 4, 10, 0, 0, 7, 0, 2, 0, 10, 0, 5, 10, 0, 0, 8, 0, 1},
       {4}},
      {"an entry longer than the rest ends the list", {0, 200, 0, 6, 10, 0, 0, 7, 0, 3}, {6}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lby::ZorbTrack tracks[lby::ZORB_MAX_TRACKS];
    const uint32_t count =
        lby::readZorbTracks(c.bytes.data(), c.bytes.size(), tracks, lby::ZORB_MAX_TRACKS);
    std::vector<uint32_t> cameras;
    for (uint32_t i = 0; i < count; ++i) cameras.push_back(tracks[i].cameraNumber);
    EXPECT_EQ(cameras, c.cameras);
  }
  // The first entry's address and line.
  const uint8_t one[] = {0, 10, 0, 9, 10, 0, 0, 7, 0, 3};
  lby::ZorbTrack track;
  ASSERT_EQ(lby::readZorbTracks(one, sizeof(one), &track, 1), 1u);
  const uint8_t ip[4] = {10, 0, 0, 7};
  EXPECT_EQ(std::memcmp(&track.ipv4, ip, 4), 0);
  EXPECT_EQ(track.line, 3u);
  // Beyond the limit, entries are ignored.
  std::vector<uint8_t> many;
  for (int i = 0; i < 200; ++i) many.insert(many.end(), {0, 10, 0, 1, 10, 0, 0, 7, 0, 1});
  std::vector<lby::ZorbTrack> room(lby::ZORB_MAX_TRACKS);
  EXPECT_EQ(lby::readZorbTracks(many.data(), many.size(), room.data(), lby::ZORB_MAX_TRACKS),
            lby::ZORB_MAX_TRACKS);
}

}  // namespace
