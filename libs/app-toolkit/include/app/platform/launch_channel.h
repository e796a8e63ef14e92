#pragma once

#include <cstddef>
#include <cstdint>

// How a second instance of the program hands its start text to the running one: both ends take
// the paths and the message form from here. The folder "$XDG_RUNTIME_DIR/vireska" (mode 0700)
// holds the single-instance lock "instance.lock" (flock) and the stream socket "launch.sock"
// (mode 0600). A message is the text's bytes and a NUL, at most LAUNCH_TEXT_MAX bytes before it;
// the receiver takes only peers of its own user.
namespace app::launch {

constexpr uint32_t LAUNCH_TEXT_MAX = 255;
constexpr const char* FOLDER_NAME = "vireska";
constexpr const char* LOCK_NAME = "instance.lock";
constexpr const char* SOCKET_NAME = "launch.sock";

// "$XDG_RUNTIME_DIR/vireska" into out; false without XDG_RUNTIME_DIR or when it does not fit.
bool folderPath(char* out, size_t capacity);
// The folder's file of that name; false as above.
bool filePath(const char* name, char* out, size_t capacity);

}  // namespace app::launch
