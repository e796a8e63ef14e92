#pragma once

#include <cstdint>

namespace utils {
class IHeap;
}

namespace json {

struct Node;

// The reader's scanning kernels: the plain loops and 16- and 32-byte vector forms of them. parse
// uses the widest the processor has unless one was chosen.
enum class ScanKernel : int32_t { Plain = 0, Sse2 = 1, Avx2 = 2 };

// The kernel parse uses now.
ScanKernel scanKernel();
// Makes parse use the kernel; false (and no change) when the processor lacks it.
bool selectScanKernel(ScanKernel kernel);

// parse with the token-by-token reader alone, which parse leaves the leniencies and errors to:
// the reference its structured walk is compared with.
Node* parseTokenByToken(char* text, char** errorPosition, const char** errorText, int* errorLine,
                        utils::IHeap* heap, uint64_t length);

}  // namespace json
