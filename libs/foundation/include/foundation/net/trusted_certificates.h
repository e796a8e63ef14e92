#pragma once

#include <string>

namespace net {

// The certificate authorities that requests with HRF_VerifyCertificate trust: a PEM file set by
// the program's configuration (tests trust their own test authority), or the system's store when
// none is set. Any thread; takes effect from the next request.
void setTrustedCertificateFile(const char* pemPath);
std::string trustedCertificateFile();

}  // namespace net
