/*
 * Lets OpenSSL read and write a socket descriptor kept in the BIO's data pointer. Sending with
 * MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end the
 * process. No destroy callback is set, so freeing the BIO leaves the descriptor open for its owner
 * to close.
 */
#include "xcmplus/socket_bio.h"

#include <openssl/bio.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace xcmplus {

namespace {

int descriptor(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

bool transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int bioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  ssize_t n = ::send(descriptor(bio), data, static_cast<size_t>(length), MSG_NOSIGNAL);
  // The retry flag makes OpenSSL report a wait for writing instead of a fatal error.
  if (n < 0 && transient(errno)) {
    BIO_set_retry_write(bio);
  }
  return static_cast<int>(n);
}

int bioRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  ssize_t n = ::recv(descriptor(bio), data, static_cast<size_t>(length), 0);
  if (n < 0 && transient(errno)) {
    BIO_set_retry_read(bio);
  }
  return static_cast<int>(n);
}

long bioControl(BIO*, int command, long, void*) {
  // Nothing is buffered here, but OpenSSL treats a failed flush as a failed handshake step.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* method() {
  static BIO_METHOD* m = [] {
    BIO_METHOD* created = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "xcmplus socket");
    BIO_meth_set_write(created, bioWrite);
    BIO_meth_set_read(created, bioRead);
    BIO_meth_set_ctrl(created, bioControl);
    BIO_meth_set_create(created, bioCreate);
    return created;
  }();
  return m;
}

}  // namespace

BIO* newSocketBio(int fd) {
  BIO* bio = BIO_new(method());
  if (bio) {
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  }
  return bio;
}

}  // namespace xcmplus
