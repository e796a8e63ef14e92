#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devicesim {

// Cuts one baseline JPEG picture into RTP/JPEG payloads (RFC 2435) of at most maxPayload bytes:
// the headers of the file are dropped, each payload starts with the main JPEG header, then the
// restart marker header when the picture has restart intervals (every payload marked F = L = 1,
// count 0x3FFF: fragments do not follow interval boundaries), and the first payload with q >= 128
// carries both quantisation tables in band. With q < 128 the tables are left out; the picture
// must then use the tables RFC 2435 derives from q.
//
// The picture must be 8-bit YCbCr with 4:2:2 (type 0) or 4:2:0 (type 1) sampling, tables 0 / 1 /
// 1 and a size in multiples of 8 up to 2040; false, with nothing added, when it is not. Its
// Huffman tables must be the standard ones, which the receiver rebuilds; they are not compared
// (libjpeg-turbo writes them unless told to optimise its tables).
bool packetiseJpeg(const uint8_t* jpeg, size_t size, uint8_t q, size_t maxPayload,
                   std::vector<std::vector<uint8_t>>& payloads);

}  // namespace devicesim
