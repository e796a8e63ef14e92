#pragma once

#include <cstdint>

// Constants of our wire format (libs/xcmplus/README.md) that the library and the device
// simulator share.
namespace xcmplus::protocol {

// Command word: id << 16 | payload kind << 8 | direction.
constexpr uint32_t DIRECTION_READ = 0x30;
constexpr uint32_t DIRECTION_WRITE = 0x31;
constexpr uint32_t DIRECTION_MESSAGE = 0x20;
constexpr uint32_t commandId(uint32_t command) { return command >> 16; }
constexpr uint32_t payloadKind(uint32_t command) { return (command >> 8) & 0xff; }
constexpr uint32_t direction(uint32_t command) { return command & 0xff; }

// Connection messages given to subscribers of a client's connection.
constexpr uint32_t MSG_CONNECTED = 0x00100020;
constexpr uint32_t MSG_IDLE = 0x00110020;               // closed by disconnect()
constexpr uint32_t MSG_CONNECTION_LOST = 0x00120020;    // an open connection broke
constexpr uint32_t MSG_ACCESS_DENIED = 0x00130020;      // the device refused the credentials
constexpr uint32_t MSG_CONNECT_FAILED = 0x00140020;     // refused, unreachable or certificate not approved
constexpr uint32_t MSG_CONNECT_TIMEOUT = 0x00150020;
constexpr uint32_t MSG_VIDEO_LOST = 0x00400020;         // no RTP packet within the video time-out
// Certificate confirmation: block kind (DER bytes); low bit set when an approved certificate
// of that address changed.
constexpr uint32_t MSG_CERTIFICATE_UNKNOWN = 0x00600c20;
constexpr uint32_t MSG_CERTIFICATE_CHANGED = 0x00600c21;

// Error codes of a header.
constexpr uint32_t ERROR_NONE = 0;
constexpr uint32_t ERROR_REFUSED = 64;          // the device does not support or refuses it
constexpr uint32_t ERROR_MODE_REFUSED = 112;
constexpr uint32_t ERROR_NO_DATA = 144;
constexpr uint32_t ERROR_ACCESS_DENIED = 160;
constexpr uint32_t ERROR_NOT_REFUSED = 176;
constexpr uint32_t ERROR_TIMEOUT = 257;         // no answer in time; also the end of a scan
constexpr uint32_t ERROR_CONNECTION = 263;      // the connection failed or closed

// Why a connection could not be made, in XcmHeader::connectFailure of the requests it ends with
// error 263.
constexpr uint32_t CONNECT_FAILURE_NONE = 0;            // closed, lost, or another failure
constexpr uint32_t CONNECT_FAILURE_REFUSED = 1;         // the host answered: nothing listens there
constexpr uint32_t CONNECT_FAILURE_HOST_NOT_FOUND = 2;  // the name does not resolve
constexpr uint32_t CONNECT_FAILURE_TIMED_OUT = 3;       // no connection within the time-out

// Commands of the library itself, in an id range the device family does not use.
constexpr uint32_t CMD_HELLO = 0xfe000c20;        // device -> client: u8 version, 16-byte nonce
constexpr uint32_t CMD_LOGIN = 0xfe010c31;        // u16 user length, user, 32-byte proof
constexpr uint32_t CMD_VIDEO_CONNECT = 0xfe020c31;
constexpr uint32_t CMD_VIDEO_DISCONNECT = 0xfe030031;
constexpr uint32_t CMD_SCAN_REPLY = 0xfe100c20;
constexpr uint32_t CMD_SET_IP_ADDRESS = 0xfe110c31;

// Frame kinds.
constexpr uint8_t FRAME_REQUEST = 1;
constexpr uint8_t FRAME_REPLY = 2;
constexpr uint8_t FRAME_MESSAGE = 3;
constexpr uint8_t FRAME_RTP = 4;
constexpr uint8_t FRAME_PING = 5;
constexpr uint8_t FRAME_PONG = 6;

// The four bytes a client sends first on a plain connection; a TLS client starts its handshake.
constexpr char PREFACE[4] = {'X', 'C', 'M', '1'};
constexpr uint8_t VERSION = 1;
constexpr uint32_t NONCE_SIZE = 16;
constexpr uint32_t PROOF_SIZE = 32;

// Video connect: bit of the coding word that asks for RTP inside the TCP connection.
constexpr uint32_t CODING_RTP_OVER_TCP = 0x00040000;
constexpr uint32_t CODING_REPLAY = 0x00100000;
constexpr uint32_t CODING_SECOND_STREAM = 0x00800000;

// The family's ports.
constexpr uint16_t PORT_PROTOCOL = 1756;
constexpr uint16_t PORT_SCAN = 1757;

// Scan datagrams.
constexpr uint32_t SCAN_MAGIC_REQUEST = 0x58534351;   // "XSCQ"
constexpr uint32_t SCAN_MAGIC_REPLY = 0x58534352;     // "XSCR"
constexpr uint32_t SCAN_MAGIC_BY_MAC = 0x5853434d;    // "XSCM"
constexpr uint32_t SCAN_BINARY_REPLY = 0x9939a427;

}  // namespace xcmplus::protocol
