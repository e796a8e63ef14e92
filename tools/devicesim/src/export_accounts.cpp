/*
 * Answers read-only requests about a fixed list of export accounts. The count needs no account and
 * is answered first; the other commands take the line as a 1-based account number. A refused
 * request still counts as handled: it returns true with errorCode set and leaves the reply as it
 * was.
 */
#include "export_accounts.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace devicesim {

namespace {

// In the order of texts in handle(); with the u32 code before them the reply is 4 + 256 = 260
// bytes.
constexpr size_t FIELD_SIZES[5] = {32, 64, 32, 64, 64};

// size may be at most 64, the buffer's length. Text is cut to size - 1 so that a zero always
// follows: a 40-character name keeps 31 characters in its 32-byte field.
void writeField(xcmplus::XcmOutputStream& out, const std::string& text, size_t size) {
  char field[64] = {};
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
  out.writeBytes(field, size);
}

}  // namespace

std::vector<ExportAccount> ExportAccounts::defaults() {
  // Names, host, folder and target; no credentials are handed out.
  return {{1, "Archive", "127.0.0.1", "export", "/recordings", "ftp://127.0.0.1/recordings", true},
          {2, "Share", "127.0.0.1", "export", "/share", "share://127.0.0.1/share", true}};
}

bool ExportAccounts::handle(uint32_t command, uint16_t line, const uint8_t*, size_t, std::vector<uint8_t>& reply,
                            uint32_t& errorCode) const {
  if (command != COUNT_COMMAND && command != ACCOUNT_COMMAND && command != STATE_A_COMMAND &&
      command != STATE_B_COMMAND)
    return false;
  xcmplus::XcmOutputStream out;
  if (command == COUNT_COMMAND) {
    out.writeU32(static_cast<uint32_t>(accounts_.size()));
    reply.assign(out.data(), out.data() + out.size());
    return true;
  }
  const ExportAccount* account = line >= 1 && line <= accounts_.size() ? &accounts_[line - 1] : nullptr;
  // 0 stands for ACCOUNT_COMMAND, which accepts an account of either code; a state command is
  // refused for an account of the other code.
  const uint32_t stateCode = command == STATE_A_COMMAND ? 1 : command == STATE_B_COMMAND ? 2 : 0;
  if (!account || (stateCode != 0 && account->code != stateCode)) {
    errorCode = xcmplus::protocol::ERROR_REFUSED;
    return true;
  }
  if (command == ACCOUNT_COMMAND) {
    out.writeU32(account->code);
    const std::string* texts[5] = {&account->name, &account->host, &account->folder, &account->path,
                                   &account->target};
    for (size_t i = 0; i < 5; ++i) writeField(out, *texts[i], FIELD_SIZES[i]);
  } else if (command == STATE_A_COMMAND) {
    out.writeU32(account->ready ? 0 : 2);
  } else {
    out.writeU8(account->ready ? 1 : 0);
  }
  reply.assign(out.data(), out.data() + out.size());
  return true;
}

}  // namespace devicesim
