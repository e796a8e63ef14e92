#include "command_line.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

namespace devicesim {

const char COMMAND_LINE_USAGE[] =
    "Usage: devicesim [options]\n"
    "Plays cameras (and a recorder) at 127.0.1.1, 127.0.1.2, ... on loopback. Run it inside a\n"
    "network namespace of its own (scripts/devicesim does).\n"
    "\n"
    "Devices:\n"
    "  --cameras N            number of cameras (default 2)\n"
    "  --recorder             add a recorder after the cameras\n"
    "  --transcoder LINES     add a transcoder with that many video lines at the end\n"
    "  --address-prefix TEXT  device n listens on TEXT + n (default 127.0.1.)\n"
    "  --port P               protocol port of every device (default 1756; 0 = any free)\n"
    "  --http-port P          plain port (default 80)\n"
    "  --https-port P         TLS port (default 443)\n"
    "  --scan-port P          UDP scan port on every address (default 1757)\n"
    "Accounts (N: device number, 1-based; the recorder and transcoder count after the cameras):\n"
    "  --user NAME:PASS:LEVEL account with privilege 1 user, 2 service or 3 live; repeat it;\n"
    "                         replaces the default accounts user:user:1, service:service:2,\n"
    "                         live:live:3 and the recorder's two users operator:operator:2\n"
    "                         (every right) and guest:guest:3 (none)\n"
    "  --camera-level N:NAME:LEVEL\n"
    "                         account NAME has privilege LEVEL (1 to 3) on device N only;\n"
    "                         the live level (3) may not export; repeat it\n"
    "  --camera-rights CAMERA:NAME:RIGHTS\n"
    "                         the recorder grants account NAME the rights word RIGHTS (hex;\n"
    "                         bit 16 live, 17 playback, 21 export, 27 PTZ) on its camera\n"
    "                         CAMERA (1 to the number of cameras) in place of the account's\n"
    "                         own; needs --recorder; repeat it\n"
    "  --password-after SECONDS:N:NAME:NEWPASS\n"
    "                         SECONDS after the start, account NAME gets the password NEWPASS\n"
    "                         (the rest of the value, colons included) on device N, whose\n"
    "                         connections close; repeat it\n"
    "  --export-account N:TYPE:STATE:NAME:HOST:FOLDER:PATH:TARGET\n"
    "                         an export account of device N, TYPE ftp or cloud, STATE ready or\n"
    "                         unready, TARGET the rest of the value (colons included); repeat\n"
    "                         for accounts 1, 2, ... (at most 4); replaces the device's default\n"
    "                         accounts Archive (ftp) and Share (cloud), both ready\n"
    "Video:\n"
    "  --profile CODEC:WxH@FPS stream profile, CODEC h264, h265 or jpeg (RTP/JPEG: at most\n"
    "                         2040x2040, rounded down to multiples of 8); repeat for streams\n"
    "                         1, 2, ...\n"
    "                         (default h264:320x180@25 and h265:320x180@25)\n"
    "  --loop-frames N        frames in the encoded loop (default 25)\n"
    "  --lazy-encode          encode each profile at its first stream instead of at start\n"
    "  --fisheye-camera N     camera N (1-based) is a ceiling fisheye; H.264 pictures carry\n"
    "                         its lens and mounting\n"
    "  --unplaced             every camera reports the same local position (default: the\n"
    "                         cameras stand around one place, camera 2 without a position,\n"
    "                         the fisheye camera (3 by default) on a ceiling, camera 4 a\n"
    "                         fisheye on a wall)\n"
    "  --ptz-camera N         camera N (1-based) reports its PTZ head; H.264 pictures carry\n"
    "                         the head's orientation and zoom\n"
    "  --face-search-camera N camera N (1-based) searches its recording for faces\n"
    "                         (capability 12)\n"
    "Faults:\n"
    "  --refuse-login         every login gets privilege 0 (error 160)\n"
    "  --delay-replies MS     every reply waits MS milliseconds\n"
    "  --drop-after N         a connection closes after N requests\n"
    "  --replay-status CODE   every \"/replay.jpg\" is answered with HTTP status CODE and no\n"
    "                         picture\n"
    "  --rtp-loss SHARE       share of RTP packets lost, 0..1\n"
    "  --silent CMD           never answer the command word (hex); repeat it\n"
    "  --error CMD=CODE       answer the command word (hex) with the error code; repeat it\n"
    "  --seed N               seed of MAC addresses and losses (default 1)\n"
    "Identities:\n"
    "  --firmware N:VERSION   device N reports firmware VERSION (hex, major minor build as\n"
    "                         MMmmBBBB, e.g. 05000000; build below 1000)\n"
    "  --device-type N:TYPE   device N reports device type TYPE (1 to 4; 4 a recorder)\n"
    "  --replaced N           another unit answers at device N's address (another MAC)\n"
    "  --help                 this text\n";

namespace {

constexpr size_t MAX_EXPORT_ACCOUNTS = 4;

bool parseProfile(const char* text, StreamProfile& p) {
  char codec[8];
  unsigned w, h, fps;
  if (std::sscanf(text, "%7[^:]:%ux%u@%u", codec, &w, &h, &fps) != 4 || fps == 0 || fps > 60 ||
      w < 16 || h < 16 || w > 3840 || h > 2160) {
    return false;
  }
  if (std::strcmp(codec, "h264") == 0) {
    p.codec = Codec::H264;
  } else if (std::strcmp(codec, "h265") == 0) {
    p.codec = Codec::H265;
  } else if (std::strcmp(codec, "jpeg") == 0 && w <= 2040 && h <= 2040) {
    p.codec = Codec::Jpeg;
  } else {
    return false;
  }
  p.width = static_cast<uint16_t>(w);
  p.height = static_cast<uint16_t>(h);
  p.fps = static_cast<uint8_t>(fps);
  return true;
}

// "N:VALUE" with N a device number from 1 and VALUE in the base given.
bool parseDeviceValue(const char* text, int base, uint32_t& device, uint32_t& value) {
  char* end = nullptr;
  device = static_cast<uint32_t>(std::strtoul(text, &end, 10));
  if (device == 0 || !end || *end != ':' || !end[1]) return false;
  const char* digits = end + 1;
  value = static_cast<uint32_t>(std::strtoul(digits, &end, base));
  return end && *end == 0;
}

bool parseUser(const char* text, UserAccount& u) {
  std::string s(text);
  size_t a = s.find(':');
  size_t b = s.rfind(':');
  if (a == std::string::npos || b == a) {
    return false;
  }
  u.name = s.substr(0, a);
  u.password = s.substr(a + 1, b - a - 1);
  u.level = static_cast<uint32_t>(std::strtoul(s.c_str() + b + 1, nullptr, 10));
  return !u.name.empty() && u.level >= 1 && u.level <= 3;
}

// Digits only (no sign or space), within 32 bits.
bool readNumber(std::string_view text, int base, uint32_t& value) {
  const char* last = text.data() + text.size();
  auto [end, failure] = std::from_chars(text.data(), last, value, base);
  return !text.empty() && failure == std::errc() && end == last;
}

// Splits text at its first count - 1 colons; the last field is the rest. False with fewer colons.
bool splitFields(std::string_view text, size_t count, std::vector<std::string_view>& fields) {
  fields.clear();
  while (fields.size() + 1 < count) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    fields.push_back(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  fields.push_back(text);
  return true;
}

// A device number from 1 and an account name.
bool readDeviceAndName(std::string_view device, std::string_view name, uint32_t& number) {
  return readNumber(device, 10, number) && number >= 1 && !name.empty();
}

bool parsePasswordChange(const char* text, PasswordChange& change) {
  std::vector<std::string_view> f;
  if (!splitFields(text, 4, f) || !readNumber(f[0], 10, change.afterSeconds) ||
      !readDeviceAndName(f[1], f[2], change.device))
    return false;
  change.user = f[2];
  change.password = f[3];
  return true;
}

bool parseCameraLevel(const char* text, uint32_t& device, std::string& user, uint32_t& level) {
  std::vector<std::string_view> f;
  if (!splitFields(text, 3, f) || !readDeviceAndName(f[0], f[1], device) || !readNumber(f[2], 10, level) ||
      level < 1 || level > 3)
    return false;
  user = f[1];
  return true;
}

bool parseCameraRights(const char* text, uint32_t& camera, std::string& user, uint32_t& rights) {
  std::vector<std::string_view> f;
  if (!splitFields(text, 3, f) || !readDeviceAndName(f[0], f[1], camera) || camera > UINT16_MAX ||
      !readNumber(f[2], 16, rights))
    return false;
  user = f[1];
  return true;
}

bool parseExportAccount(const char* text, uint32_t& device, ExportAccount& account) {
  std::vector<std::string_view> f;
  if (!splitFields(text, 8, f) || !readDeviceAndName(f[0], f[3], device)) return false;
  if (f[1] == "ftp") {
    account.code = 1;
  } else if (f[1] == "cloud") {
    account.code = 2;
  } else {
    return false;
  }
  if (f[2] != "ready" && f[2] != "unready") return false;
  account.ready = f[2] == "ready";
  account.name = f[3];
  account.host = f[4];
  account.folder = f[5];
  account.path = f[6];
  account.target = f[7];
  return true;
}

// What names an account and a device, checked once every argument is read.
struct AccountReference {
  const char* option;
  uint32_t device;   // 0: names no device
  std::string user;
};

bool hasUser(const SimulatorOptions& options, const std::string& name) {
  for (const UserAccount& u : options.users) {
    if (u.name == name) return true;
  }
  return false;
}

}  // namespace

CommandLineResult parseCommandLine(int argc, const char* const* argv, CommandLine& line, std::string& error) {
  line = CommandLine{};
  SimulatorOptions& options = line.options;
  options.encodeAtStart = true;
  options.vcaMetadata = true;
  options.placedSite = true;
  bool profilesGiven = false;
  bool usersGiven = false;
  std::vector<AccountReference> references;
  std::map<std::string, std::map<uint16_t, uint32_t>> cameraRights;
  auto bad = [&](const std::string& message) {
    error = message;
    return CommandLineResult::Bad;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    bool missing = false;
    // The option's value; "" and missing when the arguments end.
    auto value = [&]() -> const char* {
      missing = i + 1 >= argc;
      return missing ? "" : argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      return CommandLineResult::Help;
    } else if (arg == "--cameras") {
      options.cameras = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
    } else if (arg == "--unplaced") {
      options.placedSite = false;
    } else if (arg == "--fisheye-camera") {
      options.fisheyeCamera = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
    } else if (arg == "--ptz-camera") {
      options.ptzCamera = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
    } else if (arg == "--face-search-camera") {
      options.faceSearchCamera = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
    } else if (arg == "--recorder") {
      options.recorder = true;
    } else if (arg == "--transcoder") {
      options.transcoderLines = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
    } else if (arg == "--address-prefix") {
      options.addressPrefix = value();
    } else if (arg == "--port") {
      options.protocolPort = static_cast<uint16_t>(std::strtoul(value(), nullptr, 10));
    } else if (arg == "--http-port") {
      options.httpPort = static_cast<uint16_t>(std::strtoul(value(), nullptr, 10));
    } else if (arg == "--https-port") {
      options.httpsPort = static_cast<uint16_t>(std::strtoul(value(), nullptr, 10));
    } else if (arg == "--scan-port") {
      options.scanPort = static_cast<uint16_t>(std::strtoul(value(), nullptr, 10));
    } else if (arg == "--user") {
      UserAccount u;
      if (!parseUser(value(), u)) return bad("--user wants NAME:PASS:LEVEL with level 1..3");
      if (!usersGiven) {
        options.users.clear();
        usersGiven = true;
      }
      options.users.push_back(u);
    } else if (arg == "--camera-level") {
      uint32_t device = 0;
      uint32_t level = 0;
      std::string user;
      if (!parseCameraLevel(value(), device, user, level)) return bad("--camera-level wants N:NAME:LEVEL with level 1..3");
      options.cameraLevels[device][user] = level;
      references.push_back({"--camera-level", device, user});
    } else if (arg == "--camera-rights") {
      uint32_t camera = 0;
      uint32_t rights = 0;
      std::string user;
      if (!parseCameraRights(value(), camera, user, rights)) return bad("--camera-rights wants CAMERA:NAME:RIGHTS (hex)");
      cameraRights[user][static_cast<uint16_t>(camera)] = rights;
      references.push_back({"--camera-rights", 0, user});
    } else if (arg == "--password-after") {
      PasswordChange change;
      if (!parsePasswordChange(value(), change)) return bad("--password-after wants SECONDS:N:NAME:NEWPASS");
      references.push_back({"--password-after", change.device, change.user});
      line.passwordChanges.push_back(std::move(change));
    } else if (arg == "--export-account") {
      uint32_t device = 0;
      ExportAccount account;
      if (!parseExportAccount(value(), device, account))
        return bad("--export-account wants N:ftp|cloud:ready|unready:NAME:HOST:FOLDER:PATH:TARGET");
      std::vector<ExportAccount>& accounts = options.exportAccounts[device];
      if (accounts.size() == MAX_EXPORT_ACCOUNTS)
        return bad("--export-account: device " + std::to_string(device) + " has at most 4 accounts");
      accounts.push_back(std::move(account));
      references.push_back({"--export-account", device, ""});
    } else if (arg == "--profile") {
      StreamProfile p;
      if (!parseProfile(value(), p)) return bad("--profile wants h264|h265|jpeg:WxH@FPS");
      if (!profilesGiven) {
        options.profiles.clear();
        profilesGiven = true;
      }
      options.profiles.push_back(p);
    } else if (arg == "--lazy-encode") {
      options.encodeAtStart = false;
    } else if (arg == "--loop-frames") {
      options.loopFrames = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
    } else if (arg == "--refuse-login") {
      options.faults.refuseLogin = true;
    } else if (arg == "--delay-replies") {
      options.faults.replyDelayMs = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
    } else if (arg == "--replay-status") {
      const char* text = value();
      char* end = nullptr;
      options.faults.replayStatus = static_cast<uint32_t>(std::strtoul(text, &end, 10));
      if (end == text || *end != 0 || options.faults.replayStatus < 100 || options.faults.replayStatus > 599) {
        return bad("--replay-status wants an HTTP status 100..599");
      }
    } else if (arg == "--drop-after") {
      options.faults.dropAfterRequests = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
    } else if (arg == "--rtp-loss") {
      options.faults.rtpLoss = std::strtod(value(), nullptr);
    } else if (arg == "--silent") {
      options.faults.silentCommands.push_back(static_cast<uint32_t>(std::strtoul(value(), nullptr, 16)));
    } else if (arg == "--error") {
      char* end = nullptr;
      uint32_t command = static_cast<uint32_t>(std::strtoul(value(), &end, 16));
      if (!end || *end != '=') return bad("--error wants CMD=CODE");
      options.faults.errorCommands[command] = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10));
    } else if (arg == "--firmware" || arg == "--device-type") {
      uint32_t device = 0;
      uint32_t word = 0;
      const bool firmware = arg == "--firmware";
      if (!parseDeviceValue(value(), firmware ? 16 : 10, device, word) || word == 0 || (!firmware && word > 4))
        return bad(arg + " wants N:" + (firmware ? "VERSION" : "TYPE"));
      if (firmware) {
        options.identities[device].firmware = word;
      } else {
        options.identities[device].deviceType = word;
      }
    } else if (arg == "--replaced") {
      const uint32_t device = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
      if (device == 0) return bad("--replaced wants a device number from 1");
      options.identities[device].replaced = true;
    } else if (arg == "--seed") {
      options.seed = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
    } else {
      return bad("unknown option " + arg + " (see --help)");
    }
    if (missing) return bad(arg + " needs a value");
  }
  // Accounts and devices named before --user, --cameras or --recorder came.
  const uint32_t devices = options.cameras + (options.recorder ? 1 : 0) + (options.transcoderLines ? 1 : 0);
  for (const AccountReference& r : references) {
    if (r.device > devices) return bad(std::string(r.option) + ": there is no device " + std::to_string(r.device));
    if (!r.user.empty() && !hasUser(options, r.user)) return bad(std::string(r.option) + ": no account " + r.user);
  }
  if (!cameraRights.empty() && !options.recorder) return bad("--camera-rights needs --recorder");
  for (const auto& [user, words] : cameraRights) {
    for (const auto& [camera, rights] : words) {
      if (camera > options.cameras) return bad("--camera-rights: the recorder has no camera " + std::to_string(camera));
    }
  }
  for (UserAccount& u : options.users) {
    const auto words = cameraRights.find(u.name);
    if (words != cameraRights.end()) u.cameraRights = words->second;
  }
  return CommandLineResult::Run;
}

}  // namespace devicesim
