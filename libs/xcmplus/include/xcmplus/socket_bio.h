#pragma once

typedef struct bio_st BIO;

namespace xcmplus {

// A TLS transport over a non-blocking socket that never raises SIGPIPE: writes to a peer that
// has gone end in an error instead of a signal that would end the process. The BIO does not own
// the descriptor.
BIO* newSocketBio(int fd);

}  // namespace xcmplus
