#pragma once

#include <cstdint>

// Command words of a device's video session, shared by the RTP video client and the device
// simulator that answers them.
namespace xcmplus::session {

constexpr uint32_t CMD_LIVE_CHECK = 0x0ba00030;      // read: one octet, the connect flag
constexpr uint32_t CMD_CONNECT_PARAMS = 0xff130c31;  // line, stream, host values and texts
constexpr uint32_t CMD_SWITCH = 0x09630831;          // u32: 1 live, 0 replay
constexpr uint32_t CMD_HOLD = 0x0b640831;            // u32: hold in milliseconds
constexpr uint32_t CMD_START = 0x0b6d0131;
constexpr uint32_t CMD_STREAM_FLAGS = 0xff140831;
constexpr uint32_t CMD_REPLAY_WINDOW = 0x0b560c31;
constexpr uint32_t CMD_TRACKS = 0x09a20c31;
constexpr uint32_t CMD_SPEED = 0x09020431;           // i32, 100 normal
constexpr uint32_t CMD_POSITION = 0x09050c31;
constexpr uint32_t CMD_KEY_FRAME = 0x06050831;
constexpr uint32_t CMD_STEP = 0x09070431;            // i32: 1 one frame forward, -1 back
constexpr uint32_t CMD_KEEPALIVE_A = 0xff000c30;
constexpr uint32_t CMD_KEEPALIVE_B = 0xffc20830;

// Notifications, with the session id in the header.
constexpr uint32_t MSG_STATUS = 0x09030030;          // the replay reached the end of the recording
constexpr uint32_t MSG_SPEED = 0x09020430;
constexpr uint32_t MSG_TIME = 0x09050c30;            // u32 seconds, u32 milliseconds
constexpr uint32_t MSG_HOLD = 0x0b660c30;            // u32 0, u32 status

}  // namespace xcmplus::session
