#pragma once

#include <cstdint>

namespace xcmplus {

// What a callback learns of a reply, a device message, a timer or a scan answer. The first six
// words keep a fixed order that callers read by position: command word, status (1 = a video
// connection was made), request id, line, session id, error code (0 = success).
struct XcmHeader {
  uint32_t command = 0;
  uint32_t status = 0;
  uint32_t requestId = 0;
  uint32_t line = 0;
  uint32_t sessionId = 0;
  uint32_t errorCode = 0;
  uint64_t user = 0;         // the value given with the request
  const char* url = "";      // URL text of the client's connection, as it was given
  uint32_t connectFailure = 0;  // with error 263: protocol::CONNECT_FAILURE_*
};

class XcmInputStream;

// Every library callback: (context, header, payload). It runs on a library thread.
using MessageCallback = void (*)(void* context, const XcmHeader& header, XcmInputStream& payload);

}  // namespace xcmplus
