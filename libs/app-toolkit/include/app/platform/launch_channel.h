#pragma once

#include <cstddef>
#include <cstdint>

// How a second instance of the program hands its start text to the running one: both ends take
// the paths and the message form from here. The folder "$XDG_RUNTIME_DIR/vireska" (mode 0700)
// holds the single-instance lock "instance.lock" (flock) and the stream socket "launch.sock"
// (mode 0600). A message is the text's bytes and a NUL, at most LAUNCH_TEXT_MAX bytes before it,
// and nothing after it; the receiver takes only peers of its own user.
namespace app::launch {

constexpr uint32_t LAUNCH_TEXT_MAX = 255;
constexpr uint32_t MESSAGE_MAX = LAUNCH_TEXT_MAX + 1;
constexpr const char* FOLDER_NAME = "vireska";
constexpr const char* LOCK_NAME = "instance.lock";
constexpr const char* SOCKET_NAME = "launch.sock";

// "$XDG_RUNTIME_DIR/vireska" into out; false without XDG_RUNTIME_DIR or when it does not fit.
bool folderPath(char* out, size_t capacity);
// The folder's file of that name; false as above.
bool filePath(const char* name, char* out, size_t capacity);
// Makes the folder when it is missing; true when it is a directory of ours (not a link) that
// nobody else may enter (0700, set again when it was wider).
bool preparePrivateFolder();

// The text of a received message: true with its length when bytes[0, size) are at most
// LAUNCH_TEXT_MAX bytes and one NUL that ends them; false for anything else.
bool parseMessage(const char* bytes, size_t size, uint32_t* textLength);

// The second instance's end: connects to the running instance's socket without waiting and
// sends text (at most LAUNCH_TEXT_MAX bytes; null sends the empty text) with its NUL. False when
// nobody listens there, the folder is not ours alone, or the text is too long.
bool sendText(const char* text);

}  // namespace app::launch
