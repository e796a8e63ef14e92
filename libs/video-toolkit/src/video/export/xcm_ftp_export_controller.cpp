/*
 * Fetches the export accounts kept on a device, follows their states and starts exports to them. A
 * count reply leads to one request per account number, each usable account leads to a state
 * request, and the last awaited account reply posts the whole list to the session. States arrive
 * separately and are posted one by one. Callers and reply handlers share the records and counters
 * through mutex_, which some methods take again while their caller holds it, so one thread must be
 * able to lock it twice. The session has to be stopped before the controller is destroyed.
 */
#include "video/export/xcm_ftp_export_controller.h"

#include <algorithm>
#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "video/device/device.h"
#include "video/export/device_export_manager.h"
#include "video/session/video_session.h"
#include "video/session/video_status_event.h"
#include "xcmplus/xcm_client.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace video {

namespace {

// Byte widths of the texts in an account reply, in the order parseAccount lists its fields; the
// record's own fields may differ in size.
constexpr uint32_t TEXT_FIELDS[5] = {32, 64, 32, 64, 64};

DeviceAccount emptyAccount() {
  DeviceAccount a;
  std::memset(&a, 0, sizeof a);
  a.type = DAT_None;
  a.state = -1;
  return a;
}

// Copies a fixed device text up to its first 0, cut to the record's field.
void copyText(char* field, size_t fieldSize, const uint8_t* text, size_t textSize) {
  // fieldSize must be at least 1, as the terminator is written in any case. A 32-byte text without
  // a 0, copied to a 32-byte field, stops at n = 31: its last byte is dropped and field[31] ends
  // it.
  size_t n = 0;
  while (n < textSize && n + 1 < fieldSize && text[n] != 0) {
    ++n;
  }
  std::memcpy(field, text, n);
  field[n] = 0;
}

DeviceAccount parseAccount(uint32_t number, xcmplus::XcmInputStream& payload) {
  DeviceAccount a = emptyAccount();
  a.number = number;
  // The code word and the five texts take 4 + 256 = 260 bytes, which this check has to cover
  // because the texts are read through the raw current() pointer. A shorter reply gives a record
  // with its number, no type and state -1, which the caller still stores and counts.
  if (payload.unread() < XcmFtpExportController::ACCOUNT_REPLY_SIZE) {
    return a;
  }
  const uint32_t code = payload.readU32();
  a.type = code == 1 ? DAT_NetworkA : code == 2 ? DAT_NetworkB : DAT_None;
  char* fields[5] = {a.text1, a.text2, a.text3, a.text4, a.text5};
  const size_t sizes[5] = {sizeof a.text1, sizeof a.text2, sizeof a.text3, sizeof a.text4, sizeof a.text5};
  for (int i = 0; i < 5; ++i) {
    copyText(fields[i], sizes[i], payload.current(), TEXT_FIELDS[i]);
    payload.skip(TEXT_FIELDS[i]);
  }
  return a;
}

// These bring two sets of device codes onto one scale: A turns 0 and 2 into 0 and 1, B turns 1 and
// 0 into 0 and 1, and the rest become 2. The handlers' defaults for a short payload, 4 and 3,
// therefore end as 2.
int32_t mapStateA(int32_t code) { return code == 0 ? 0 : code == 2 ? 1 : 2; }
int32_t mapStateB(uint32_t code) { return code == 0 ? 1 : code == 1 ? 0 : 2; }

}  // namespace

XcmFtpExportController* XcmFtpExportController::create(utils::IHeap* heap) {
  return utils::heapNew<XcmFtpExportController>(heap, heap);
}

void XcmFtpExportController::destroy(XcmFtpExportController* controller) {
  if (controller) {
    utils::heapDelete(controller->heap_, controller);
  }
}

XcmFtpExportController::XcmFtpExportController(utils::IHeap* heap) : heap_(heap) {
  for (DeviceAccount& a : accounts_) {
    a = emptyAccount();
  }
}

XcmFtpExportController::~XcmFtpExportController() {
  FATAL_ASSERT(owningSession_ == NULL);
}

xcmplus::XcmClient* XcmFtpExportController::client() const {
  return info_.serving ? info_.serving->getClient() : nullptr;
}

void XcmFtpExportController::onSessionStarted(const StreamSetting&, IVideoSession* session) {
  owningSession_ = session;
}

void XcmFtpExportController::onSessionStopped() {
  // The reply handlers take mutex_, so unregistering stays outside it: waiting for a running
  // handler with the lock held would block both.
  if (xcmplus::XcmClient* c = client()) {
    c->unregisterCallback(nullptr, this);
  }
  sys::ScopedLock lock(mutex_);
  owningSession_ = nullptr;
}

void XcmFtpExportController::onSessionStateChanged(const VideoSessionInfo& info, uint32_t) {
  sys::ScopedLock lock(mutex_);
  info_ = info;
  streamState_ = info.state;
}

uint32_t XcmFtpExportController::startExport(DeviceExportManager* exporter, uint32_t timeA,
                                             uint32_t timeB, const DeviceExportTarget& target) {
  const uint32_t accountIdx = target.accountIndex;
  FATAL_ASSERT(accountIdx < MAX_NUM_DEVICE_ACCOUNTS);
  DeviceAccount account;
  Device* camera;
  {
    // Copies what the export needs, so that the exporter is called without mutex_ held.
    sys::ScopedLock lock(mutex_);
    account = accounts_[accountIdx];
    camera = info_.camera;
  }
  // The device knows the account by its number; the request carries it as its option word.
  uint32_t options[DEVICE_EXPORT_OPTION + 1] = {};
  options[DEVICE_EXPORT_OPTION] = account.number;
  uint32_t handle = 0;
  // The two times may come in either order: 500 and 200 are passed on as 200 and 500.
  return exporter->startDeviceExport(handle, camera, std::min(timeA, timeB), std::max(timeA, timeB), options);
}

void XcmFtpExportController::requestAccounts() {
  // A list already known, from replies or from setAccounts, is posted at once without asking the
  // device.
  if (accountsKnown()) {
    postAccounts();
    return;
  }
  if (xcmplus::XcmClient* c = client()) {
    c->sendRequest(0, ACCOUNT_COUNT_COMMAND, xcmplus::XcmOutputStream(), onCountReply, this);
  }
}

void XcmFtpExportController::onCountReply(void* context, const xcmplus::XcmHeader& header,
                                          xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<XcmFtpExportController*>(context);
  if (header.errorCode != 0 || payload.unread() < 4) {
    return;
  }
  const uint32_t count = payload.readU32();
  if (count == 0) {
    return;
  }
  xcmplus::XcmClient* c;
  {
    sys::ScopedLock lock(self->mutex_);
    // The check runs on the 32-bit count before it is narrowed to 16 bits; 65537 would otherwise
    // be stored as 1.
    if (count > MAX_NUM_DEVICE_ACCOUNTS - self->numLocalAccounts_) {
      // More accounts than the records hold: the reply is not ours to trust.
      ++self->ignoredReplies_;
      return;
    }
    self->numNetworkAccounts_ = static_cast<uint16_t>(count);
    // Set before the first request goes out, since replies may arrive while the loop below is
    // still sending.
    self->awaitedReplies_ = static_cast<uint16_t>(count);
    c = self->client();
  }
  if (!c) {
    return;
  }
  // Account numbers start at 1. Each travels with its request and is read back from header.line,
  // which is how onAccountReply finds the record.
  for (uint32_t number = 1; number <= count; ++number) {
    c->sendRequest(0, ACCOUNT_COMMAND, c->getSessionId(), static_cast<uint16_t>(number),
                   xcmplus::XcmOutputStream(), onAccountReply, self);
  }
}

void XcmFtpExportController::onAccountReply(void* context, const xcmplus::XcmHeader& header,
                                            xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<XcmFtpExportController*>(context);
  if (header.errorCode != 0) {
    return;
  }
  const uint32_t number = header.line;
  sys::ScopedLock lock(self->mutex_);
  if (number == 0 || number >= MAX_NUM_DEVICE_ACCOUNTS) {
    ++self->ignoredReplies_;
    return;
  }
  DeviceAccount account = parseAccount(number, payload);
  // An account of type A with an empty fifth text is stored as DAT_None, so neither this reply nor
  // refreshAccountStates asks for its state.
  const bool wantsState =
      account.type == DAT_NetworkB || (account.type == DAT_NetworkA && account.text5[0] != 0);
  if (!wantsState) {
    account.type = DAT_None;
  }
  // The record goes in first because requestState reads the type from accounts_.
  self->accounts_[number] = account;
  if (wantsState) {
    self->requestState(number);
  }
  // Accounts without a type count down too, so with three announced the third accepted reply posts
  // the list. The test for > 0 keeps a surplus reply from wrapping the counter.
  if (self->awaitedReplies_ > 0 && --self->awaitedReplies_ == 0) {
    self->accountsKnown_ = true;
    self->postAccounts();
  }
}

// Both callers hold mutex_. An account of type DAT_None sends nothing.
void XcmFtpExportController::requestState(uint32_t index) {
  xcmplus::XcmClient* c = client();
  if (!c) {
    return;
  }
  const uint32_t type = accounts_[index].type;
  if (type == DAT_NetworkA) {
    c->sendRequest(STATE_TIMEOUT_MS, STATE_A_COMMAND, c->getSessionId(), static_cast<uint16_t>(index),
                   xcmplus::XcmOutputStream(), onStateReplyA, this);
  } else if (type == DAT_NetworkB) {
    c->sendRequest(STATE_TIMEOUT_MS, STATE_B_COMMAND, c->getSessionId(), static_cast<uint16_t>(index),
                   xcmplus::XcmOutputStream(), onStateReplyB, this);
  }
}

void XcmFtpExportController::onStateReplyA(void* context, const xcmplus::XcmHeader& header,
                                           xcmplus::XcmInputStream& payload) {
  if (header.errorCode != 0) {
    return;
  }
  const int32_t code = payload.unread() >= 4 ? payload.readS32() : 4;
  static_cast<XcmFtpExportController*>(context)->storeState(header.line, mapStateA(code));
}

void XcmFtpExportController::onStateReplyB(void* context, const xcmplus::XcmHeader& header,
                                           xcmplus::XcmInputStream& payload) {
  if (header.errorCode != 0) {
    return;
  }
  const uint32_t code = payload.unread() >= 1 ? payload.readU8() : 3;
  static_cast<XcmFtpExportController*>(context)->storeState(header.line, mapStateB(code));
}

void XcmFtpExportController::storeState(uint32_t index, int32_t state) {
  sys::ScopedLock lock(mutex_);
  if (index >= MAX_NUM_DEVICE_ACCOUNTS) {
    ++ignoredReplies_;
    return;
  }
  accounts_[index].state = state;
  if (owningSession_) {
    owningSession_->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_ExportAccountState)
                                 .put<uint32_t>(0, index + 1)
                                 .put<int32_t>(4, state));
  }
}

void XcmFtpExportController::postAccounts() {
  sys::ScopedLock lock(mutex_);
  if (!owningSession_) {
    return;
  }
  const uint32_t total = numLocalAccounts_ + numNetworkAccounts_;
  // The event carries the address of accounts_ rather than a copy, so the array must outlive its
  // handling; the total follows after the pointer's 8 bytes.
  owningSession_->postTask(VideoStatusEvent::make(VideoStatusEvent::Kind_ExportAccounts)
                               .put<uint64_t>(0, reinterpret_cast<uint64_t>(accounts_))
                               .put<uint32_t>(8, total));
}

void XcmFtpExportController::refreshAccountStates() {
  sys::ScopedLock lock(mutex_);
  for (uint32_t number = 1; number <= numNetworkAccounts_ && number < MAX_NUM_DEVICE_ACCOUNTS; ++number) {
    requestState(number);
  }
}

bool XcmFtpExportController::supportsExport() const {
  sys::ScopedLock lock(mutex_);
  return info_.serving && info_.serving->hasCapabilities(EXPORT_CAPABILITY);
}

// out must have room for the local and network counts together, at most MAX_NUM_DEVICE_ACCOUNTS
// records.
void XcmFtpExportController::getAccounts(DeviceAccount* out, uint32_t* count) const {
  sys::ScopedLock lock(mutex_);
  const uint32_t totalAccountCount = numLocalAccounts_ + numNetworkAccounts_;
  FATAL_ASSERT(totalAccountCount <= MAX_NUM_DEVICE_ACCOUNTS);
  for (uint32_t i = 0; i < totalAccountCount; ++i) {
    FATAL_ASSERT(i < MAX_NUM_DEVICE_ACCOUNTS);
    out[i] = accounts_[i];
  }
  *count = totalAccountCount;
}

void XcmFtpExportController::setAccounts(const DeviceAccount* accounts, uint32_t numAccounts) {
  FATAL_ASSERT(numAccounts <= MAX_NUM_DEVICE_ACCOUNTS);
  sys::ScopedLock lock(mutex_);
  // Both counters are rebuilt from the types: NetworkA, None and NetworkB give two network
  // accounts and one local.
  numLocalAccounts_ = 0;
  numNetworkAccounts_ = 0;
  for (uint32_t i = 0; i < numAccounts; ++i) {
    accounts_[i] = accounts[i];
    if (accounts[i].type == DAT_NetworkA || accounts[i].type == DAT_NetworkB) {
      ++numNetworkAccounts_;
    } else {
      ++numLocalAccounts_;
    }
  }
  accountsKnown_ = true;
}

bool XcmFtpExportController::accountsKnown() const {
  sys::ScopedLock lock(mutex_);
  return accountsKnown_;
}

uint64_t XcmFtpExportController::ignoredReplies() const {
  sys::ScopedLock lock(mutex_);
  return ignoredReplies_;
}

}  // namespace video
