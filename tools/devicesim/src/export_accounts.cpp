#include "export_accounts.h"

#include <cstring>

#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace devicesim {

namespace {

struct AccountTexts {
  uint32_t code;
  const char* texts[5];
};

// Names, host, folder and target; no credentials are handed out.
const AccountTexts ACCOUNT_TEXTS[ExportAccounts::ACCOUNTS] = {
    {1, {"Archive", "127.0.0.1", "export", "/recordings", "ftp://127.0.0.1/recordings"}},
    {2, {"Share", "127.0.0.1", "export", "/share", "share://127.0.0.1/share"}},
};
constexpr size_t FIELD_SIZES[5] = {32, 64, 32, 64, 64};

}  // namespace

bool ExportAccounts::handle(uint32_t command, uint16_t line, const uint8_t*, size_t,
                            std::vector<uint8_t>& reply, uint32_t& errorCode) {
  xcmplus::XcmOutputStream out;
  switch (command) {
    case COUNT_COMMAND:
      out.writeU32(ACCOUNTS);
      break;
    case ACCOUNT_COMMAND: {
      if (line == 0 || line > ACCOUNTS) {
        errorCode = xcmplus::protocol::ERROR_REFUSED;
        return true;
      }
      const AccountTexts& a = ACCOUNT_TEXTS[line - 1];
      out.writeU32(a.code);
      for (size_t i = 0; i < 5; ++i) {
        char field[64] = {};
        std::strncpy(field, a.texts[i], FIELD_SIZES[i] - 1);
        out.writeBytes(field, FIELD_SIZES[i]);
      }
      break;
    }
    case STATE_A_COMMAND:
      out.writeU32(2);   // ready
      break;
    case STATE_B_COMMAND:
      out.writeU8(0);    // ready
      break;
    default:
      return false;
  }
  reply.assign(out.data(), out.data() + out.size());
  return true;
}

}  // namespace devicesim
