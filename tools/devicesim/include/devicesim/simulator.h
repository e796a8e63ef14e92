#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace devicesim {

// An account's recorder rights word that follows its level: the recorder's own, and per camera
// the rights it lists for each.
constexpr uint32_t RIGHTS_OF_LEVEL = 0xFFFFFFFF;
// A recorder rights word with live video and talk (bit 16), playback (17), export (21) and PTZ
// with its pre-positions (27).
constexpr uint32_t RECORDER_ALL_RIGHTS = 1u << 16 | 1u << 17 | 1u << 21 | 1u << 27;

struct UserAccount {
  std::string name;
  std::string password;
  uint32_t level;   // 1 user, 2 service, 3 live
  // What a recorder grants the account on the site and on every camera; RIGHTS_OF_LEVEL: by level.
  uint32_t recorderRights = RIGHTS_OF_LEVEL;
  // What a recorder grants the account on one of its cameras (by camera number) in place of that.
  std::map<uint16_t, uint32_t> cameraRights;
};

enum class Codec : uint8_t { H264 = 0, H265 = 1, Jpeg = 2 };

// One stream profile of every camera; stream number n (1-based) plays profile n.
struct StreamProfile {
  Codec codec;
  uint16_t width;
  uint16_t height;
  uint8_t fps;
};

struct Faults {
  bool refuseLogin = false;            // every login gets privilege 0 and error 160
  uint32_t replyDelayMs = 0;           // every reply waits this long
  std::map<uint32_t, uint32_t> commandDelays;    // command -> ms its replies wait instead (out of order)
  uint32_t dropAfterRequests = 0;      // a connection closes after this many requests (0: never)
  uint32_t replayStatus = 0;           // every "/replay.jpg" gets this HTTP status, no picture (0: none)
  double rtpLoss = 0;                  // share of RTP packets not sent (sequence numbers still count)
  std::vector<uint32_t> silentCommands;          // never answered
  std::map<uint32_t, uint32_t> errorCommands;    // command -> error code to answer with
  std::vector<uint8_t> extraScanReply;           // sent before the devices' scan replies
  // command -> payloads answered in turn (the last one repeats), in place of the device's own
  std::map<uint32_t, std::vector<std::vector<uint8_t>>> scriptedReplies;
  // The devices are out of transcoder sessions: a video connect for a transcoded stream is
  // refused with error 112.
  bool outOfTranscoderSessions = false;
};

// How the devices answer the handshake of a video session.
struct SessionOptions {
  uint8_t liveConnectFlag = 1;      // the payload of the live connect check
  uint32_t holdStatus = 0;          // status in the hold notification
  bool holdNoticeFirst = false;     // the hold notification goes before the hold reply
  uint16_t switchToken = 0x5e11;    // header value of the connect-parameter reply
};

// How the devices replay a recording for an export (a video connect whose first value is 64).
struct ExportReplayOptions {
  uint32_t firstTimestamp = 0;     // not 0: the export's RTP timestamps start here
  uint32_t pauseAfterSeconds = 0;  // not 0: the recording pauses 10 s after this many seconds
};

// The export jobs that devices run by themselves (0x0af40c31).
struct DeviceExportJobOptions {
  uint32_t runMs = 1500;          // from start to complete
  bool failJobs = false;          // halfway a job fails (status 2, failure detail 1)
  bool foreignJob = false;        // each device runs an adoptable job that another client started
  bool unterminatedName = false;  // file names fill all 128 bytes without a terminator
};

// What one device reports of itself in place of its own identity: a unit whose firmware or type
// a client refuses, or another unit at a known device's address.
struct IdentityOverride {
  // Not 0: the firmware version, major << 24 | minor << 16 | build (major and minor below 100,
  // build below 1000, as the version text can say it).
  uint32_t firmware = 0;
  uint32_t deviceType = 0;   // not 0: the device type its capability list gives (1 to 4)
  bool replaced = false;     // it reports another MAC than the one DeviceInfo gives
};

// One export account of a camera: its type code (1 an FTP account, 2 a cloud account), its name,
// host, folder, path and target, and whether its target is ready.
struct ExportAccount {
  uint32_t code;
  std::string name;
  std::string host;
  std::string folder;
  std::string path;
  std::string target;
  bool ready = true;
};

struct SimulatorOptions {
  uint32_t cameras = 2;
  bool recorder = false;                  // one more device, a recorder, after the cameras
  uint32_t transcoderLines = 0;           // not 0: a transcoder with that many lines comes last
  std::string addressPrefix = "127.0.1."; // device n listens on prefix + n (1-based)
  // Ports of every device; 0 picks a free port per device (tests). The scan responder listens
  // on every address at scanPort (0: a free one).
  uint16_t protocolPort = 1756;
  uint16_t httpPort = 80;
  uint16_t httpsPort = 443;
  uint16_t scanPort = 1757;
  std::vector<StreamProfile> profiles = {{Codec::H264, 320, 180, 25}, {Codec::H265, 320, 180, 25}};
  uint32_t loopFrames = 25;               // length of the encoded loop
  bool encodeAtStart = false;             // else each profile is encoded at its first stream
  bool vcaMetadata = false;               // video streams come with analytics metadata (type 98)
  // Not 0: that camera (1-based) is a ceiling fisheye whose pictures carry their lens.
  uint32_t fisheyeCamera = 0;
  // The cameras report geographic positions around one place with their headings, camera 2 none,
  // the fisheye camera (camera 3 when fisheyeCamera is 0) is a ceiling fisheye and camera 4 a
  // wall fisheye (camera_placement.h); else every camera reports the same local position.
  bool placedSite = false;
  // Not 0: that camera (1-based) has no geolocation (its installation reply gives support 0).
  uint32_t noGeolocationCamera = 0;
  // Not 0: that camera (1-based) reports a position in a local cartesian system, also on a placed
  // site (elsewhere every camera does).
  uint32_t cartesianCamera = 0;
  // Not 0: that camera (1-based) reports its PTZ head: it has the PTZ capability, and its H.264
  // pictures carry the head's orientation and zoom.
  uint32_t ptzCamera = 0;
  // Not 0: that camera (1-based) searches its recording for faces (capability 12).
  uint32_t faceSearchCamera = 0;
  // "operator" and "guest" are the recorder's two users: the first with every right, the second
  // with none (no talk, playback, PTZ, pre-position editing or alarm output).
  std::vector<UserAccount> users = {{"user", "user", 1},
                                    {"service", "service", 2},
                                    {"live", "live", 3},
                                    {"operator", "operator", 2, RECORDER_ALL_RIGHTS},
                                    {"guest", "guest", 3, 0}};
  // Levels that differ on one camera (1-based) from the account's: user name to level. A login
  // without the export right (the live level) is refused a device export.
  std::map<uint32_t, std::map<std::string, uint32_t>> cameraLevels;
  // The export accounts of one camera (1-based), at most 4; every other device has two ready ones:
  // "Archive" (code 1) and "Share" (code 2).
  std::map<uint32_t, std::vector<ExportAccount>> exportAccounts;
  // By device number (1-based, the recorder and the transcoder counted after the cameras).
  std::map<uint32_t, IdentityOverride> identities;
  Faults faults;
  SessionOptions session;
  ExportReplayOptions exportReplay;
  DeviceExportJobOptions deviceExports;
  // The recording's detail list carries motion events on track 2 (see motionEvents below).
  bool motionEvents = false;
  // Cameras send the live recording message (0x091d0c30) this often; 0: only on splitRecording.
  uint32_t recordingMessageMs = 0;
  uint32_t seed = 1;
};

struct DeviceInfo {
  std::string name;
  std::string address;
  uint8_t mac[6];
  uint16_t protocolPort;
  uint16_t httpPort;
  uint16_t httpsPort;
  bool recorder;
};

// A request as a device received it.
struct ReceivedCommand {
  uint32_t command;
  uint32_t session;   // the header's value
  uint16_t line;      // the header's 16-bit value
  std::vector<uint8_t> payload;
};

// What a device keeps of one open video session, as its commands set it.
struct VideoSessionInfo {
  uint32_t session;
  bool replay;
  bool started;              // 0x0b6d0131 with 1
  uint32_t streamFlags;
  uint32_t replayWindow[4];
  uint32_t trackCount;
  uint32_t holdMs;
  uint16_t paramsLine;       // from the connect parameters
  uint16_t paramsStream;
  uint32_t positionSeconds;  // the last position request
  uint16_t positionMs;
  uint16_t region[4];        // x, y, w, h in 1/32768; all 0 without a region
  uint64_t keyFrameRequests;
  bool transcoded;           // the connect asked for a stream the device transcodes
  uint16_t clientPort;       // the client's UDP port the stream goes to; 0 inside the connection
  // The stream's quality as the last commit of its quality commands set it (level 10 to 2000,
  // grade 1 to 4); 0 before the first commit.
  uint32_t qualityLevel;
  uint32_t qualityGrade;
  uint32_t qualityCommits;
};

// A camera's PTZ head: pan in hundredths of a degree (below 36000), tilt + 90 degrees in
// hundredths (0 to 18000), zoom x 100.
struct PtzPosition {
  uint16_t pan;
  uint16_t tilt;
  uint16_t zoom;
};

// What a camera's loudspeaker received: every talkback packet, the malformed ones, the audio
// bytes of the good ones and the frequency of that audio (Hz, from its zero crossings).
struct TalkbackReport {
  uint64_t packets;
  uint64_t badPackets;
  uint64_t audioBytes;
  double frequency;
};

// One segment of a camera's recording, in seconds since 2000-01-01 (the protocol's recording seconds).
struct RecordedSegment {
  uint32_t start;
  uint32_t end;
  uint32_t flags;
  uint32_t sequence;
};

// A motion event of a camera's recording: seconds since 2000 and the milliseconds of its start,
// and the box of the moving bar (left, top, right, bottom, 0 to 255, from the highest byte).
struct MotionEvent {
  uint32_t start;
  uint16_t milliseconds;
  uint32_t end;
  uint32_t box;
};

// What a device's HTTP side served.
struct HttpStats {
  uint64_t requests = 0;
  uint32_t maxInFlight = 0;   // most requests answered at the same time
  // Per request in arrival order (the first 256): path and query, and the requests being
  // answered at its arrival, itself included.
  std::vector<std::string> targets;
  std::vector<uint32_t> inFlightAtArrival;
  // The scheme of each such request's Authorization header ("Digest", "Basic"; empty for none).
  std::vector<std::string> authorizations;
};

class SimulatorImpl;

// A whole installation of simulated devices on loopback, served by two threads of its own (the
// network loop and the RTP pump). Any thread may call it; owned by its creator.
class Simulator {
 public:
  explicit Simulator(const SimulatorOptions& options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  bool start(std::string* error);
  void stop();

  size_t deviceCount() const;
  DeviceInfo device(size_t index) const;
  uint16_t scanPort() const;
  // "xcm://user:password@address:port" (plain) or "https://...:httpsPort" (TLS).
  std::string url(size_t index, const std::string& user, const std::string& password,
                  bool secure) const;

  void setFaults(const Faults& faults);
  // Closes every open connection of the device.
  void dropConnections(size_t index);
  // The device's connections still open as its network loop sees them, once it has read what
  // came before (a client's requests sent before it closed have been answered when it is gone).
  size_t connectionCount(size_t index);
  // Pushes a device message to every logged-in connection of the device.
  void pushMessage(size_t index, uint32_t command, const std::vector<uint8_t>& payload);
  uint64_t requestCount(size_t index) const;
  // The device's last requests in arrival order (at most 256), and how many of a command came.
  std::vector<ReceivedCommand> receivedCommands(size_t index) const;
  uint64_t commandCount(size_t index, uint32_t command) const;
  // The device's open video sessions.
  std::vector<VideoSessionInfo> videoSessions(size_t index) const;
  PtzPosition ptzPosition(size_t index) const;
  TalkbackReport talkback(size_t index) const;
  // The device's recording, oldest first; the running segment ends now.
  std::vector<RecordedSegment> recording(size_t index) const;
  // The motion events of the device's recording, oldest first (none unless motionEvents is set).
  std::vector<MotionEvent> motionEvents(size_t index) const;
  // Ends the running segment and starts the next; the device's connections hear the live
  // recording message (0x091d0c30) before and after.
  void splitRecording(size_t index);
  HttpStats httpStats(size_t index) const;
  // Gives the account a new password on the device and closes the device's connections, so that
  // a client holding the old one fails its next log-on. Returns once the device has it.
  void setPassword(size_t index, const std::string& user, const std::string& password);

 private:
  std::unique_ptr<SimulatorImpl> impl_;
};

}  // namespace devicesim
