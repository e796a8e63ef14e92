/*
 * Takes a non-blocking flock on a lock file and keeps the descriptor open for the life of the
 * object, so the lock lasts just as long.
 */
#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "app/platform/launch_channel.h"

SingleInstance::~SingleInstance() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

SingleInstance::Role SingleInstance::acquire() {
  char path[256];
  // A new open and flock would conflict with the lock already held here, so a repeated call
  // answers from the kept descriptor.
  if (lockFd_ >= 0) return Role::First;
  if (!app::launch::preparePrivateFolder() || !app::launch::filePath(app::launch::LOCK_NAME, path, sizeof(path)))
    return Role::Unguarded;
  // Close-on-exec, so that programs this one starts (the shell's URL opener) never hold the lock.
  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Role::Unguarded;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lockFd_ = fd;
    return Role::First;
  }
  // errno is read before close, which may change it. EWOULDBLOCK alone means another holder; other
  // errors give Unguarded.
  const bool held = errno == EWOULDBLOCK;
  ::close(fd);
  return held ? Role::Second : Role::Unguarded;
}

bool SingleInstance::handOff(const char* text) { return app::launch::sendText(text); }
