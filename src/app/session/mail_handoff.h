#pragma once

#include <cstdint>

namespace io {
class IOManager;
}

namespace app {

// Result codes of the hand-off.
constexpr uint32_t MAPI_SUCCESS = 0;
constexpr uint32_t MAPI_E_FAILURE = 2;
// Flags: let the mail client log on and show its message window.
constexpr uint32_t MAPI_LOGON_UI = 0x1;
constexpr uint32_t MAPI_DIALOG = 0x8;

// One attachment: a file by its UTF-8 path and the name it carries in the message.
struct MapiFileDescW {
  uint32_t reserved = 0;
  uint32_t flags = 0;
  uint32_t position = 0xFFFFFFFF;  // no place in the text
  const char* pathName = nullptr;
  const char* fileName = nullptr;
  const void* fileType = nullptr;
};

// A message for the mail client: subject and text, and its attachments. A record of our own.
struct MapiMessageW {
  uint32_t reserved = 0;
  const char16_t* subject = nullptr;
  const char16_t* noteText = nullptr;
  uint32_t fileCount = 0;
  const MapiFileDescW* files = nullptr;
};

// Hands the message to the desktop's mail client (one xdg-email process, started with an
// argument vector) and returns at once: MAPI_SUCCESS when the client was started, MAPI_E_FAILURE
// when it could not be. The process is reaped on a thread of its own, which logs a failed exit.
// session, window and reserved have no meaning here. Main thread.
uint32_t sendMapiMail(uintptr_t session, uintptr_t window, const MapiMessageW* message, uint32_t flags,
                      uint32_t reserved);
// Waits for every started hand-off to end (tests and shut-down).
void waitForMailHandoffs();

// A mail client counts when the desktop names an installed handler of mailto: links and
// xdg-email is on PATH. Nothing is started.
bool isMailClientAvailable();

// "<application data>/mail", the folder of the copies that mails attach: they outlive the dialog
// that made them, and the program empties the folder when it starts.
bool mailFolderPath(io::IOManager* ioManager, char* out, uint64_t size);
// Creates the folder (only the user may enter it); false when it cannot be had.
bool prepareMailFolder(io::IOManager* ioManager, char* out, uint64_t size);
// Deletes the folder with what it holds.
void clearMailFolder(io::IOManager* ioManager);

}  // namespace app
