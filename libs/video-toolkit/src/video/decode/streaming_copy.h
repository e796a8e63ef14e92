#pragma once

#include <cstddef>
#include <cstdint>

namespace video {

// Copies picture rows with stores that bypass the cache: a picture is written once here and read
// again only after it has left the cache anyway, so the decode threads keep theirs. Any thread.
void streamingCopy(uint8_t* dst, const uint8_t* src, size_t bytes);
// Orders the streaming stores before what follows (another thread reading the rows).
void streamingFence();

}  // namespace video
