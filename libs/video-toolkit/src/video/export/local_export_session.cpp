/*
 * Streams one export job from its device into MP4 files. For a recorded span, start connects, and
 * each reply sends the next request: two recording searches narrow the span, then the replay is
 * positioned and sped up. A live job is running as soon as it is connected. RTP packets take a
 * separate way, through the packet path to the writer, while device messages move the span forward
 * and end it. Results leave as events to the handler, and release ends the session and hands back
 * where a later one can go on.
 */
#include "local_export_session.h"

#include "foundation/utils/heap.h"
#include "local_export_event.h"
#include "mp4_writer_impl.h"
#include "video/deencap/encoded_frame_description.h"
#include "video/deencap/rtp_deencapsultor.h"
#include "video/export/export_job_info.h"
#include "xcmplus/video_session_commands.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace video {

namespace {

constexpr uint32_t CONNECT_CODING = 0x03000402;
constexpr uint32_t CONNECT_A = 64;
constexpr uint32_t CONNECT_E = 4097;
constexpr uint32_t RECORDING_SEARCH = 0x09010c30;
constexpr uint32_t SEARCH_ALL = 0xFFFFFFFFu;
constexpr uint32_t REPLAY_WINDOW[4] = {0x1002, 0x1003, 0, 0};
constexpr uint64_t MAXIMUM_FILE_SIZE = 0x28A00000;  // 650 MiB
constexpr uint64_t FREE_SPACE_RESERVE = 0x1F400000; // 500 MiB
constexpr uint64_t SPAN_REPLY_SIZE = 16;

// Reads the four 32-bit words of a search reply, 16 bytes in all. An error code or a shorter
// payload gives false and leaves the output untouched, which the callers report as
// EJE_NoRecording.
bool readSpan(const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload, uint32_t (&out)[4]) {
  if (header.errorCode != 0 || payload.unread() < SPAN_REPLY_SIZE) return false;
  for (uint32_t& v : out) v = payload.readU32();
  return true;
}

}  // namespace

// Returns null only when a part cannot be allocated. A writer that cannot be configured still
// yields a session: its result is kept and reported once the connection stands.
LocalExportSession* LocalExportSession::create(utils::IHeap* heap, io::IOManager* ioManager, const char* url,
                                               const Setup& setup) {
  auto* session = utils::heapNew<LocalExportSession>(heap, heap, url, setup);
  if (!session) return nullptr;
  session->deencapsulator_ =
      createRTPDeencapsultor(heap, 64, EncodedFrameDescription::Format_LengthPrefixed, nullptr);
  MP4WriterImpl* writer = MP4WriterImpl::create(heap, ioManager);
  session->writer_ = writer;
  if (!session->deencapsulator_ || !writer) {
    uint32_t position, next;
    // Also takes apart a half-built session, since it checks the writer and the deencapsulator for
    // null. The position and file number mean nothing here and are dropped.
    release(session, position, next);
    return nullptr;
  }
  // The writer gives frames back through releaseFrame with the deencapsulator as context, so the
  // deencapsulator has to outlive the writer.
  const MP4WriterOptions options{&ExportPacketPath::releaseFrame, session->deencapsulator_, setup.firstFileNumber,
                                 MAXIMUM_FILE_SIZE, FREE_SPACE_RESERVE, true};
  session->writerResult_ = writer->configure(setup.folder, setup.baseName, options);
  session->path_ = std::make_unique<ExportPacketPath>(session->deencapsulator_, writer, setup.live,
                                                      &LocalExportSession::onPathEvent, session);
  session->path_->setLensCallback(&LocalExportSession::onLens, session);
  return session;
}

LocalExportSession::LocalExportSession(utils::IHeap* heap, const char* url, const Setup& setup)
    : xcmplus::RtpVideoClient(url, 0),
      heap_(heap),
      handler_(setup.handler),
      jobId_(setup.jobId),
      serial_(setup.serial),
      live_(setup.live),
      span_(setup.start, setup.end, setup.position) {}

LocalExportSession::~LocalExportSession() = default;

// Returns before the connection is made; success or failure arrives in onConnected. The callbacks
// are registered before connecting, so that no early packet or message is missed.
void LocalExportSession::start(uint16_t line, const xcmplus::RtpSessionParams& descriptor) {
  registerReceiverCallback(&LocalExportSession::onRtpPacket, this);
  setVideoTimeout(REQUEST_TIMEOUT);
  // A connection that breaks reaches the packet path as the empty packet of a lost stream.
  static const uint32_t ids[] = {xcmplus::session::MSG_TIME, xcmplus::session::MSG_STATUS,
                                 xcmplus::protocol::MSG_CONNECTION_LOST, xcmplus::protocol::MSG_VIDEO_LOST};
  subscribeMessageCallback(&LocalExportSession::onMessage, this, ids, 4, nullptr);
  setLine(line);
  connectReplay(REQUEST_TIMEOUT, CONNECT_CODING, CONNECT_A, 0, 0, descriptor, 0, CONNECT_E,
                &LocalExportSession::onConnected, this);
}

// Ends the session and frees it; the pointer is invalid afterwards. Returns false when the last
// file could not be finished, which the manager turns into a writer failure. The position and next
// file number let a new session continue the job.
bool LocalExportSession::release(LocalExportSession* session, uint32_t& position, uint32_t& nextFileNumber) {
  // Nothing of the library calls into the session once these have returned.
  session->disconnect();
  session->registerReceiverCallback(nullptr, nullptr);
  session->unregisterCallback(nullptr, session);
  {
    sys::ScopedLock lock(session->spanLock_);
    position = session->span_.position();
  }
  // The path goes first because it uses both the writer and the deencapsulator. The file count is
  // read after finish and before the writer is deleted.
  session->path_.reset();
  const bool written = !session->writer_ || session->writer_->finish();
  nextFileNumber = session->writer_ ? session->writer_->fileCount() : 0;
  // Copied out because heap_ is a member of the session deleted below.
  utils::IHeap* heap = session->heap_;
  utils::heapDelete(heap, session->writer_);
  if (session->deencapsulator_) destroyRTPDeencapsultor(session->deencapsulator_);
  utils::heapDelete(heap, session);
  return written;
}

// The serial lets the manager drop late events: if a job was restarted as session 8, an event
// still queued from session 7 no longer matches and is ignored.
void LocalExportSession::post(uint32_t kind, uint32_t value) {
  handler_->onSessionEvent(LocalExportEvent{kind, jobId_, value, serial_, {}});
}

void LocalExportSession::onLens(void* context, const ExportPacketPath::LensCopy& lens) {
  auto* self = static_cast<LocalExportSession*>(context);
  self->handler_->onSessionEvent(LocalExportEvent{LEK_Lens, self->jobId_, 0, self->serial_, lens});
}

// Only the first failure is posted. A broken connection can be noticed by a message and by the
// packet path, and the exchange lets just one of them through.
void LocalExportSession::fail(uint32_t error) {
  if (!failed_.exchange(true)) post(LEK_Failed, error);
}

// Asks for the recording nearest to a time. From 1000, a forward search sends 1000, 0xFFFFFFFF, 1,
// 0 and a backward one sends 1000, 0, 1, 0.
void LocalExportSession::searchRecording(uint32_t from, bool forward, xcmplus::MessageCallback reply) {
  xcmplus::XcmOutputStream out;
  out.writeU32(from).writeU32(forward ? SEARCH_ALL : 0).writeU32(1).writeU32(0);
  sendRequest(REQUEST_TIMEOUT, RECORDING_SEARCH, out, reply, this);
}

void LocalExportSession::onConnected(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream&) {
  auto* self = static_cast<LocalExportSession*>(context);
  if (header.errorCode != 0) {
    self->fail(EJE_Connection);
    return;
  }
  // The configure result from create is reported here, with a full disk told apart from other
  // writer errors.
  if (self->writerResult_ != MWR_Written) {
    self->fail(self->writerResult_ == MWR_NoDiskSpace ? EJE_DiskSpace : EJE_Writer);
    return;
  }
  // A live export has no span to search or position, so it is running at once.
  if (self->live_) {
    self->post(LEK_Running, 0);
    return;
  }
  xcmplus::XcmOutputStream window;
  for (uint32_t v : REPLAY_WINDOW) window.writeU32(v);
  self->sendRequest(REQUEST_TIMEOUT, xcmplus::session::CMD_REPLAY_WINDOW, window, &XcmClient::noResponse, nullptr);
  uint32_t start;
  {
    sys::ScopedLock lock(self->spanLock_);
    start = self->span_.effectiveStart();
  }
  self->searchRecording(start, true, &LocalExportSession::onFirstSpanReply);
}

void LocalExportSession::onFirstSpanReply(void* context, const xcmplus::XcmHeader& header,
                                          xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<LocalExportSession*>(context);
  uint32_t end;
  {
    sys::ScopedLock lock(self->spanLock_);
    if (!readSpan(header, payload, self->firstSpan_)) {
      // Posting under spanLock_ does not deadlock: the manager only queues a task, and release,
      // which takes the same lock, runs later from there.
      self->fail(EJE_NoRecording);
      return;
    }
    end = self->span_.effectiveEnd();
  }
  self->searchRecording(end, false, &LocalExportSession::onSecondSpanReply);
}

void LocalExportSession::onSecondSpanReply(void* context, const xcmplus::XcmHeader& header,
                                           xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<LocalExportSession*>(context);
  uint32_t position;
  {
    sys::ScopedLock lock(self->spanLock_);
    if (!readSpan(header, payload, self->secondSpan_)) {
      self->fail(EJE_NoRecording);
      return;
    }
    // The start comes from the first word of the forward reply, the end from the second word of
    // the backward reply. Both must be applied before the position is read, as that is where the
    // replay begins.
    self->span_.applyRecording(self->firstSpan_[0], self->secondSpan_[1]);
    // The recording after the start begins after the one before the end stops: the span lies in
    // a gap, and the replay would show what follows it.
    if (self->span_.effectiveStart() > self->span_.effectiveEnd()) {
      self->fail(EJE_NoRecording);
      return;
    }
    position = self->span_.position();
  }
  self->requestPosition(position, 0, nullptr);
  self->setSpeed(EXPORT_SPEED);
  self->post(LEK_Running, 0);
}

void LocalExportSession::onMessage(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload) {
  auto* self = static_cast<LocalExportSession*>(context);
  // Checked before the live and session tests, because a lost connection must also fail a live
  // export.
  if (header.command == xcmplus::protocol::MSG_CONNECTION_LOST || header.command == xcmplus::protocol::MSG_VIDEO_LOST) {
    self->fail(EJE_Connection);
    return;
  }
  if (self->live_ || header.sessionId != self->getSessionId()) return;
  if (header.command == xcmplus::session::MSG_STATUS) {
    // Set before the event is posted, so that the next packet already stops the writing, without
    // waiting for the main thread to release the session.
    self->spanDone_ = true;
    self->post(LEK_Complete, 0);
    return;
  }
  if (payload.unread() < 8) return;
  const uint32_t position = payload.readU32();
  // The second word of the time message is read and not used.
  payload.readU32();
  uint32_t percent = 0;
  bool running;
  {
    sys::ScopedLock lock(self->spanLock_);
    running = self->span_.onPosition(position, percent);
  }
  if (running) {
    self->post(LEK_Progress, percent);
  } else {
    // The position has left the span. MSG_STATUS may report the same end, so the handler has to
    // cope with a second LEK_Complete.
    self->spanDone_ = true;
    self->post(LEK_Complete, 0);
  }
}

void LocalExportSession::onRtpPacket(void* context, const uint8_t* packet, uint32_t length) {
  auto* self = static_cast<LocalExportSession*>(context);
  // Writing is stopped here and not in onMessage, so the path is used only from the packet
  // callback while the session streams. Repeated for each packet that still arrives after the end.
  if (self->spanDone_.load(std::memory_order_acquire)) self->path_->stopWriting();
  self->path_->onRtpPacket(packet, length);
}

void LocalExportSession::onPathEvent(void* context, uint32_t event, uint32_t value) {
  auto* self = static_cast<LocalExportSession*>(context);
  if (event == ExportPacketPath::Event_Failed) {
    self->fail(value);
    return;
  }
  // Any event other than a failure asks the device for a key frame; the answer is ignored.
  self->sendRequest(0, xcmplus::session::CMD_KEY_FRAME, xcmplus::XcmOutputStream(), &XcmClient::noResponse, nullptr);
}

}  // namespace video
