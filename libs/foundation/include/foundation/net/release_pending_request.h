#pragma once

#include <cstdint>

namespace net {

class HTTPConnection;

// Releases the connection's pending requests whose descriptor carries both contexts, as
// HTTPRequest::release does. Unlike a release through a kept pointer it is safe while such a
// request completes on another thread: a request whose completion has already ended is no longer
// pending and is left alone instead of being touched after it was freed.
void releasePendingRequest(HTTPConnection* connection, uint64_t context1, uint64_t context2);

}  // namespace net
