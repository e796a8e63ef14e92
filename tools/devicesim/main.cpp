// devicesim: a simulated installation of the device family on loopback.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "devicesim/simulator.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

const char USAGE[] =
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
    "  --user NAME:PASS:LEVEL account with privilege 1 user, 2 service or 3 live; repeat it;\n"
    "                         replaces the default accounts user:user:1, service:service:2,\n"
    "                         live:live:3 and the recorder's two users operator:operator:2\n"
    "                         (every right) and guest:guest:3 (none)\n"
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
    "  --rtp-loss SHARE       share of RTP packets lost, 0..1\n"
    "  --silent CMD           never answer the command word (hex); repeat it\n"
    "  --error CMD=CODE       answer the command word (hex) with the error code; repeat it\n"
    "  --seed N               seed of MAC addresses and losses (default 1)\n"
    "Identities (N: device number, 1-based; the recorder and transcoder count after the cameras):\n"
    "  --firmware N:VERSION   device N reports firmware VERSION (hex, major minor build as\n"
    "                         MMmmBBBB, e.g. 05000000; build below 1000)\n"
    "  --device-type N:TYPE   device N reports device type TYPE (1 to 4; 4 a recorder)\n"
    "  --replaced N           another unit answers at device N's address (another MAC)\n"
    "  --help                 this text\n";

bool parseProfile(const char* text, devicesim::StreamProfile& p) {
  char codec[8];
  unsigned w, h, fps;
  if (std::sscanf(text, "%7[^:]:%ux%u@%u", codec, &w, &h, &fps) != 4 || fps == 0 || fps > 60 ||
      w < 16 || h < 16 || w > 3840 || h > 2160) {
    return false;
  }
  if (std::strcmp(codec, "h264") == 0) {
    p.codec = devicesim::Codec::H264;
  } else if (std::strcmp(codec, "h265") == 0) {
    p.codec = devicesim::Codec::H265;
  } else if (std::strcmp(codec, "jpeg") == 0 && w <= 2040 && h <= 2040) {
    p.codec = devicesim::Codec::Jpeg;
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

bool parseUser(const char* text, devicesim::UserAccount& u) {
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

}  // namespace

int main(int argc, char** argv) {
  devicesim::SimulatorOptions options;
  options.encodeAtStart = true;
  options.vcaMetadata = true;
  options.placedSite = true;
  bool profilesGiven = false;
  bool usersGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "devicesim: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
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
      devicesim::UserAccount u;
      if (!parseUser(value(), u)) {
        std::fprintf(stderr, "devicesim: --user wants NAME:PASS:LEVEL with level 1..3\n");
        return 2;
      }
      if (!usersGiven) {
        options.users.clear();
        usersGiven = true;
      }
      options.users.push_back(u);
    } else if (arg == "--profile") {
      devicesim::StreamProfile p;
      if (!parseProfile(value(), p)) {
        std::fprintf(stderr, "devicesim: --profile wants h264|h265|jpeg:WxH@FPS\n");
        return 2;
      }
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
    } else if (arg == "--drop-after") {
      options.faults.dropAfterRequests = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
    } else if (arg == "--rtp-loss") {
      options.faults.rtpLoss = std::strtod(value(), nullptr);
    } else if (arg == "--silent") {
      options.faults.silentCommands.push_back(
          static_cast<uint32_t>(std::strtoul(value(), nullptr, 16)));
    } else if (arg == "--error") {
      const char* v = value();
      char* end = nullptr;
      uint32_t command = static_cast<uint32_t>(std::strtoul(v, &end, 16));
      if (!end || *end != '=') {
        std::fprintf(stderr, "devicesim: --error wants CMD=CODE\n");
        return 2;
      }
      options.faults.errorCommands[command] = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 10));
    } else if (arg == "--firmware" || arg == "--device-type") {
      uint32_t device = 0;
      uint32_t v = 0;
      const bool firmware = arg == "--firmware";
      if (!parseDeviceValue(value(), firmware ? 16 : 10, device, v) || v == 0 || (!firmware && v > 4)) {
        std::fprintf(stderr, "devicesim: %s wants N:%s\n", arg.c_str(), firmware ? "VERSION" : "TYPE");
        return 2;
      }
      if (firmware) {
        options.identities[device].firmware = v;
      } else {
        options.identities[device].deviceType = v;
      }
    } else if (arg == "--replaced") {
      const uint32_t device = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
      if (device == 0) {
        std::fprintf(stderr, "devicesim: --replaced wants a device number from 1\n");
        return 2;
      }
      options.identities[device].replaced = true;
    } else if (arg == "--seed") {
      options.seed = static_cast<uint32_t>(std::strtoul(value(), nullptr, 10));
    } else {
      std::fprintf(stderr, "devicesim: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    }
  }
  devicesim::Simulator simulator(options);
  std::string error;
  if (!simulator.start(&error)) {
    std::fprintf(stderr, "devicesim: %s\n", error.c_str());
    return 1;
  }
  for (size_t i = 0; i < simulator.deviceCount(); ++i) {
    devicesim::DeviceInfo d = simulator.device(i);
    std::printf("%s at %s: protocol %u, plain %u, TLS %u, MAC %02X-%02X-%02X-%02X-%02X-%02X\n",
                d.name.c_str(), d.address.c_str(), d.protocolPort, d.httpPort, d.httpsPort,
                d.mac[0], d.mac[1], d.mac[2], d.mac[3], d.mac[4], d.mac[5]);
  }
  std::printf("scans on UDP port %u\n", simulator.scanPort());
  std::fflush(stdout);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  while (!stopRequested) {
    pause();
  }
  simulator.stop();
  return 0;
}
