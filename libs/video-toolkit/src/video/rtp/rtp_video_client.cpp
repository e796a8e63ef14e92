/*
 * Drives one RTP video session over XCM requests: it opens a live or replay connection, runs the
 * handshake as a state machine and then keeps speed, position, tracks and keepalive going. Public
 * calls and network callbacks meet in one private state object behind a state lock. step() sends
 * the next handshake request, the reply handlers evaluate the answer, and connected() ends the
 * handshake and hands the result to the stored completion. A mode change during a handshake is
 * only noted and acted on when the reply comes. Speed changes are dropped outside connection state
 * 2, while positions wait until it is reached.
 */
#include "video/rtp/rtp_video_client.h"

#include <cstring>
#include <algorithm>
#include <vector>

#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/mutex.h"
#include "xcmplus/system.h"
#include "xcmplus/video_session_commands.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

namespace xcmplus {

namespace {

using namespace session;
constexpr int32_t NO_SPEED = 0x7fffffff;
constexpr uint32_t KEEPALIVE_MS = 5000;

// The one process-wide lock around event callbacks and the server time.
sys::Mutex& clientLock() {
  static sys::Mutex lock("RtpVideoClient events");
  return lock;
}

void setTimer(uint32_t delay, uint32_t period, MessageCallback callback, void* context) {
  System::setTimer(delay, period, callback, context, XcmOutputStream());
}

}  // namespace

struct RtpVideoClientPriv {
  RtpVideoClient* client;
  // Guards the session fields below, except the track records, which have tracksLock, and the
  // event callback and server time, which sit under clientLock(). Where locks nest, this one is
  // taken first and the other second; the reverse order could deadlock.
  sys::Mutex lock{"RtpVideoClientPriv: state"};
  uint32_t pendingPositionTime = 0;
  // 65535 stands for "no param", which keeps 0 usable as a real value.
  uint16_t pendingPositionParam = 65535;
  float pendingPositionRegion[4] = {};
  // The last speed sent, as opposed to wantedSpeed, the last one asked for, and reportedSpeed, the
  // last one announced through Event_Speed. update() compares wanted with sent, so a server that
  // answers with a different speed does not cause endless resending.
  int32_t sentSpeed = NO_SPEED;
  bool positionInFlight = false;
  // Cleared by the 500 ms pass of update() and not by the reply, so it works as a rate limit.
  bool speedInFlight = false;
  int32_t wantedSpeed = NO_SPEED;
  uint64_t lastSpeedSendTime = 0;
  uint8_t connectFlag = 0;
  int32_t reportedSpeed = NO_SPEED;
  // 0 after a reset, 2 while connected, 3 after a failed position request or a lost-video message.
  uint32_t connectionState = 0;
  RtpVideoClient::EventCallback eventCallback = nullptr;
  void* eventContext = nullptr;
  MessageCallback completion = nullptr;
  void* completionContext = nullptr;
  uint32_t serverSeconds = 0;
  uint32_t reconnectHold = 0;
  uint32_t streamFlags = 0;
  int firstArrival = 0;  // 0 none, 1 hold reply, 2 hold notification
  // Handshake position: 0 idle, -1 start, -2 waiting for both hold answers, -4 hold answered while
  // connected, -5 ready for the next request, -6 request sent, 1 established or free to go on
  // without a hold. connectSession() takes a negative value as a handshake already under way.
  int32_t sessionState = 0;
  int32_t holdStatus = -1;
  uint32_t mode = 0;
  uint32_t stepSession = 0;      // session id of the running handshake
  bool holdFirstRequest = false;  // first-request flag of the step that asked for the hold
  uint32_t switchMode = 0;       // mode the last live/replay switch was sent for
  uint16_t switchParam = 0;      // header value of the connect-parameter reply
  uint32_t paramsMode = 0;       // mode the last connect-parameter request was sent for
  RtpSessionParams sessionParams{};
  sys::Mutex tracksLock{"RtpVideoClientPriv: decoder sessions"};
  uint8_t tracks[RtpVideoClient::MAX_TRACKS][5] = {};
  uint32_t trackCount = 0;
  uint32_t requestTimeout = 3000;

  // The callback runs with the process-wide lock held, so callbacks of different clients never
  // overlap, and setEventCallback() from another thread waits for a running one. Several callers
  // also hold the state lock, so a callback must not wait for a thread that needs this client.
  void event(uint32_t code, const void* data) {
    sys::ScopedLock l(clientLock());
    if (eventCallback) eventCallback(eventContext, code, data);
  }
  // Takes the completion out under the lock and calls it after release. It therefore runs at most
  // once per connect, and it may start a new connect itself, whose asserts demand that both fields
  // are empty.
  void complete(const XcmHeader& h, XcmInputStream& in) {
    MessageCallback cb;
    void* ctx;
    {
      sys::ScopedLock l(lock);
      cb = completion;
      ctx = completionContext;
      completion = nullptr;
      completionContext = nullptr;
    }
    if (cb) cb(ctx, h, in);
  }
  void sendSpeed(int32_t speed) {
    XcmOutputStream out;
    out.writeS32(speed);
    speedInFlight = true;
    sentSpeed = speed;
    client->sendRequest(requestTimeout, CMD_SPEED, out, &RtpVideoClientPriv::onSpeedReply, this);
  }
  void sendPosition() {
    XcmOutputStream out;
    RtpVideoClient::writePosition(out, pendingPositionTime, pendingPositionParam,
                                  pendingPositionRegion[2] > 0 ? pendingPositionRegion : nullptr);
    // The pending values are emptied as soon as they are written out, so whatever is found there
    // when the reply arrives was asked for in the meantime.
    pendingPositionTime = 0;
    pendingPositionParam = 65535;
    std::memset(pendingPositionRegion, 0, sizeof(pendingPositionRegion));
    positionInFlight = true;
    client->sendRequest(requestTimeout, CMD_POSITION, out, &RtpVideoClientPriv::onPositionReply, this);
  }
  void sendStreamFlags() {
    XcmOutputStream out;
    out.writeU32(RtpVideoClient::streamFlagsValue(streamFlags));
    client->sendRequest(requestTimeout, CMD_STREAM_FLAGS, out, &XcmClient::noResponse, nullptr);
  }
  void sendTracks() {
    sys::ScopedLock l(tracksLock);
    if (!trackCount) return;
    XcmOutputStream out;
    RtpVideoClient::writeTracks(out, tracks, trackCount);
    client->sendRequest(requestTimeout, CMD_TRACKS, out, &XcmClient::noResponse, nullptr);
  }
  // value 1 live, 0 replay. Without a reply callback it is fire and forget.
  void sendSwitch(uint32_t value, uint32_t sessionId, uint16_t param, MessageCallback reply) {
    XcmOutputStream out;
    out.writeU32(value);
    // Remembers the mode at sending time. onSwitchReply() compares it with the current mode to
    // notice that the caller changed their mind while the request was under way.
    switchMode = mode;
    client->sendRequest(requestTimeout, CMD_SWITCH, sessionId, param, out, reply, this);
  }
  void subscribe() {
    static const uint32_t ids[] = {MSG_STATUS, MSG_SPEED, MSG_TIME, MSG_HOLD};
    client->subscribeMessageCallback(&RtpVideoClientPriv::onMessage, this, ids, 4, nullptr);
  }

  // Session step; lock held.
  void step(uint32_t sessionId, bool firstRequest) {
    // Session id 0 means the client's current session. The result is stored because a step resumed
    // after a hold or a mode change has to address the same session.
    stepSession = sessionId ? sessionId : client->getSessionId();
    if (connectionState != 2 && sessionState == -1) {
      holdStatus = -1;
      // With a hold time set, the step stops here and waits for two answers. The first-request
      // flag is saved so that holdDone() can resume with the same kind of request.
      if (stepSession && reconnectHold) {
        sessionState = -2;
        firstArrival = 0;
        holdFirstRequest = firstRequest;
        event(RtpVideoClient::Event_HoldRequested, &holdStatus);
        XcmOutputStream hold;
        hold.writeU32(reconnectHold);
        // The timeout covers the hold time itself plus a normal answer of at least 3000: a hold of
        // 10000 with a request timeout of 1000 gives 13000.
        client->sendRequest(reconnectHold + std::max<uint32_t>(requestTimeout, 3000), CMD_HOLD, stepSession, 0, hold,
                            &RtpVideoClientPriv::onHoldReply, this);
        return;
      }
      sessionState = 1;
    }
    // Only a ready session sends. In state -6 a request is already out, and in -2 or -4 a hold
    // answer is still awaited, so a further call does nothing.
    if (sessionState != -5 && sessionState != 1) return;
    sessionState = -6;
    if (firstRequest) {
      // Mode 0 is live and is sent as 1, any other mode is replay and is sent as 0.
      sendSwitch(mode == 0 ? 1 : 0, stepSession, sessionParams.requestParam, &RtpVideoClientPriv::onSwitchReply);
    } else {
      XcmOutputStream out;
      RtpVideoClient::writeConnectParams(out, sessionParams);
      paramsMode = mode;
      client->sendRequest(requestTimeout, CMD_CONNECT_PARAMS, stepSession, client->getLine(), out,
                          &RtpVideoClientPriv::onConnectParamsReply, this);
    }
  }

  // Both answers of the hold request: its reply (1) and the hold notification (2), in either order.
  void holdArrived(int which) {
    // The first answer is only recorded, and a repeat of the same kind is ignored. With a
    // notification (2) first, a second notification changes nothing and the reply (1) then
    // completes the pair.
    if (sessionState == -2) {
      if (firstArrival == 0) {
        firstArrival = which;
        return;
      }
      if (firstArrival == which) return;
      holdDone();
    } else if (sessionState == -4) {
      sessionState = -5;
      holdStatus = 0;
      step(stepSession, holdFirstRequest);
    }
  }
  void holdDone() {
    // If the connection is in state 2, the session is parked in -4: step() then sends nothing, and
    // the next hold answer moves it on through holdArrived(). Otherwise -5 lets step() send at
    // once.
    sessionState = connectionState == 2 ? -4 : -5;
    step(stepSession, holdFirstRequest);
  }

  void connected(const XcmHeader& h, XcmInputStream& in) {
    {
      sys::ScopedLock l(lock);
      // Drops replies that belong to an earlier session and a second success for a session already
      // connected, which would otherwise repeat the start requests and the event.
      if (h.sessionId != client->getSessionId() || connectionState == 2) return;
    }
    if (h.errorCode != 0) {
      complete(h, in);
      return;
    }
    {
      sys::ScopedLock l(lock);
      XcmOutputStream one;
      one.writeU8(1);
      client->sendRequest(requestTimeout, CMD_START, one, &XcmClient::noResponse, nullptr);
      sendStreamFlags();
      if (mode == 1) {
        if (wantedSpeed != reportedSpeed) {
          reportedSpeed = wantedSpeed;
          event(RtpVideoClient::Event_Speed, &reportedSpeed);
        }
        XcmOutputStream window;
        window.writeU32(4096).writeU32(4096).writeU32(0).writeU32(0);
        client->sendRequest(requestTimeout, CMD_REPLAY_WINDOW, window, &XcmClient::noResponse, nullptr);
      }
      connectionState = 2;
      // The array lives on the stack, so the receiver must not keep the pointer. sessionState
      // becomes 1 only further down, so the second value still comes from the handshake, for
      // example -6 as 0xfffffffa.
      const uint32_t info[3] = {mode, static_cast<uint32_t>(sessionState), client->getSessionId()};
      event(RtpVideoClient::Event_Connected, info);
      sendTracks();
      // Sends a position that was asked for before the connection stood. It applies to replay
      // only.
      if (mode == 1 && hasPendingPosition() && !positionInFlight) sendPosition();
      // Connected before the completion runs, so that it may already change the session.
      setTimer(KEEPALIVE_MS, KEEPALIVE_MS, &RtpVideoClientPriv::onKeepAlive, this);
      sessionState = 1;
    }
    // Called after the state lock is released, because complete() takes that lock itself and the
    // completion may call back into the client.
    complete(h, in);
  }
  // A region counts only if its third value is above 0, the same test writePosition() uses. A
  // request for time 0 with param 0 still counts as pending, since 0 is below 65535.
  bool hasPendingPosition() const {
    return pendingPositionTime || pendingPositionParam < 65535 || pendingPositionRegion[2] > 0;
  }

  static void onKeepAlive(void* ctx, const XcmHeader&, XcmInputStream&) {
    auto* p = static_cast<RtpVideoClientPriv*>(ctx);
    sys::ScopedLock l(p->lock);
    // The timer may still fire after the connection has left state 2; such a tick sends nothing.
    if (p->connectionState != 2) return;
    XcmOutputStream none;
    p->client->sendRequest(p->requestTimeout, CMD_KEEPALIVE_A, none, &XcmClient::noResponse, nullptr);
    p->client->sendRequest(p->requestTimeout, CMD_KEEPALIVE_B, none, &XcmClient::noResponse, nullptr);
  }

  static void onSpeedReply(void* ctx, const XcmHeader& h, XcmInputStream& in) {
    auto* p = static_cast<RtpVideoClientPriv*>(ctx);
    if (h.errorCode != 0 || in.unread() < 4) return;
    const int32_t speed = in.readS32();
    sys::ScopedLock l(p->lock);
    if (speed != p->reportedSpeed) {
      p->reportedSpeed = speed;
      p->event(RtpVideoClient::Event_Speed, &p->reportedSpeed);
    }
  }

  static void onPositionReply(void* ctx, const XcmHeader& h, XcmInputStream&) {
    auto* p = static_cast<RtpVideoClientPriv*>(ctx);
    sys::ScopedLock l(p->lock);
    p->positionInFlight = false;
    if (h.errorCode != 0 || h.command == protocol::MSG_VIDEO_LOST) {
      p->connectionState = 3;
      p->event(RtpVideoClient::Event_ConnectionLost, &h.errorCode);
      if (h.command == protocol::MSG_VIDEO_LOST) setTimer(KEEPALIVE_MS, KEEPALIVE_MS, &onKeepAlive, p);
    }
    // Requests made while one was in flight overwrote each other, so only the newest is sent: with
    // A in flight, B and then C leave just C.
    if (p->hasPendingPosition()) p->sendPosition();
  }

  static void onLiveCheck(void* ctx, const XcmHeader& h, XcmInputStream& in) {
    auto* p = static_cast<RtpVideoClientPriv*>(ctx);
    if (h.errorCode != 0) {
      p->complete(h, in);
      return;
    }
    XcmOutputStream none;
    p->client->sendRequest(p->requestTimeout, CMD_LIVE_CHECK, none, &onLiveCheckReply, p);
  }

  static void onLiveCheckReply(void* ctx, const XcmHeader& h, XcmInputStream& in) {
    auto* p = static_cast<RtpVideoClientPriv*>(ctx);
    // Looking at the first byte consumes the stream, so the payload is copied and the completion
    // gets a new stream that starts at the beginning. The copy must outlive the complete() call.
    std::vector<uint8_t> bytes(in.unread());
    if (!bytes.empty()) in.readBytes(bytes.data(), bytes.size());
    XcmInputStream reply(bytes.data(), bytes.size());
    if (!bytes.empty()) {
      sys::ScopedLock l(p->lock);
      p->connectFlag = bytes[0] != 0;
    }
    XcmHeader copy = h;
    // Error code 64 is turned into success for the caller; other codes pass unchanged.
    if (copy.errorCode == 64) copy.errorCode = 0;
    p->complete(copy, reply);
  }

  static void onReplayConnect(void* ctx, const XcmHeader& h, XcmInputStream& in) {
    auto* p = static_cast<RtpVideoClientPriv*>(ctx);
    if (h.status != 1) {
      {
        sys::ScopedLock l(p->lock);
        p->sessionState = 0;
      }
      p->complete(h, in);
      return;
    }
    // Subscribed before the step, because the step may ask for a hold whose notification arrives
    // as a message. Without it the session would stay in -2 with only one of the two answers.
    p->subscribe();
    sys::ScopedLock l(p->lock);
    p->step(h.sessionId, false);
  }

  static void onConnectParamsReply(void* ctx, const XcmHeader& h, XcmInputStream& in) {
    auto* p = static_cast<RtpVideoClientPriv*>(ctx);
    uint32_t mode;
    {
      sys::ScopedLock l(p->lock);
      // The branch follows the mode the request was sent for.
      mode = p->paramsMode;
      if (mode == 0 && h.errorCode == 0) {
        // Live takes two stages: the reply's line value is kept, and the switch carrying it goes
        // out from the timer 500 ms later. The session stays in -6 meanwhile.
        p->switchParam = static_cast<uint16_t>(h.line);
        setTimer(500, 0, &onDelayedSwitch, p);
        return;
      }
      if (mode == 1 && p->mode != 1) {
        // Live was asked for while the replay parameters were on their way: switch over.
        p->sessionState = -5;
        p->step(p->stepSession, true);
        return;
      }
    }
    if (mode == 0) {
      p->complete(h, in);
      return;
    }
    p->connected(h, in);
  }

  static void onDelayedSwitch(void* ctx, const XcmHeader&, XcmInputStream&) {
    auto* p = static_cast<RtpVideoClientPriv*>(ctx);
    sys::ScopedLock l(p->lock);
    p->sendSwitch(1, p->client->getSessionId(), p->switchParam, &onSwitchReply);
  }

  // The mode number itself travels as the pointer value. A receiver must cast it back and not
  // dereference it; mode 0 arrives as a null pointer.
  static const void* modeData(uint32_t mode) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(mode)); }

  static void onSwitchReply(void* ctx, const XcmHeader& h, XcmInputStream& in) {
    auto* p = static_cast<RtpVideoClientPriv*>(ctx);
    {
      sys::ScopedLock l(p->lock);
      if (h.errorCode != 0) {
        p->sessionState = 0;
        p->event(RtpVideoClient::Event_SwitchRefused, modeData(p->switchMode));
      } else {
        p->event(RtpVideoClient::Event_SwitchAccepted, modeData(p->switchMode));
        // The mode changed while the switch was under way. Example: a switch for mode 0 is out and
        // connectSession() stores mode 1; the reply finds 1 against 0, goes back to -5 and sends a
        // switch for replay. The completion waits for that second reply.
        if (p->mode != p->switchMode) {
          p->sessionState = -5;
          p->step(p->stepSession, true);
          return;
        }
      }
    }
    if (h.errorCode != 0) {
      p->complete(h, in);
      return;
    }
    p->connected(h, in);
  }

  static void onHoldReply(void* ctx, const XcmHeader& h, XcmInputStream&) {
    auto* p = static_cast<RtpVideoClientPriv*>(ctx);
    sys::ScopedLock l(p->lock);
    if (h.errorCode != 0) {
      // A refused hold is not asked for again until setReconnectMode() sets a new time. The
      // handshake goes on without waiting for a notification.
      p->reconnectHold = 0;
      p->holdStatus = 0;
      if (p->sessionState == -2) p->holdDone();
      return;
    }
    p->holdArrived(1);
  }

  static void onMessage(void* ctx, const XcmHeader& h, XcmInputStream& in) {
    auto* p = static_cast<RtpVideoClientPriv*>(ctx);
    // Messages for a session other than the current one are ignored.
    if (h.sessionId != p->client->getSessionId()) return;
    switch (h.command) {
      case MSG_STATUS:
        p->event(RtpVideoClient::Event_Notification, nullptr);
        break;
      case MSG_TIME:
        if (in.unread() >= 8) {
          const uint32_t seconds = in.readU32();
          sys::ScopedLock l(clientLock());
          p->serverSeconds = seconds;
        }
        break;
      case MSG_HOLD: {
        sys::ScopedLock l(p->lock);
        if (in.unread() >= 8) {
          const uint32_t first = in.readU32();
          const int32_t status = in.readS32();
          // The status is taken over only if the first word is 0, but the notification counts as
          // an arrival in any case, even with a short payload.
          if (first == 0) p->holdStatus = status;
        }
        p->holdArrived(2);
        break;
      }
      default:
        break;
    }
  }
};

RtpVideoClient::RtpVideoClient(const char* url, uint16_t line) : RtpStreamer(url, line), priv_(new RtpVideoClientPriv) {
  priv_->client = this;
}

RtpVideoClient::~RtpVideoClient() {
  // Registrations that carry priv_ as context go first; a callback arriving after the delete would
  // work on freed memory.
  System::unregisterCallback(nullptr, priv_);
  unsubscribeMessageCallback(&RtpVideoClientPriv::onMessage, priv_);
  std::memset(&priv_->sessionParams, 0, sizeof(priv_->sessionParams));
  delete priv_;
}

uint16_t RtpVideoClient::connectLive(uint32_t timeout, uint32_t coding, uint32_t a, uint32_t b, uint32_t c,
                                     uint8_t handshake, uint8_t stream, uint32_t d, uint32_t e,
                                     MessageCallback completion, void* context) {
  setTimer(0, 0, &RtpVideoClientPriv::onDelayedSwitch, priv_);
  {
    sys::ScopedLock l(priv_->lock);
    priv_->connectFlag = 0;
    // With bit 0 of handshake clear there is no live check: the caller's completion goes straight
    // to connectVideo() and connectFlag stays 0.
    if (!(handshake & 1)) return connectVideo(timeout, coding, a, b, c, handshake, stream, d, e, completion, context);
    FATAL_ASSERT_MSG(priv_->completion == nullptr, "priv->m_connectCb == 0");
    FATAL_ASSERT_MSG(priv_->completionContext == nullptr, "priv->m_connectedCallbackPtr == 0");
    priv_->completion = completion;
    priv_->completionContext = context;
    priv_->requestTimeout = timeout;
  }
  // onLiveCheck() sends a second request once connected, and only its reply, which fills
  // connectFlag, releases the stored completion.
  return connectVideo(timeout, coding, a, b, c, handshake, stream, d, e, &RtpVideoClientPriv::onLiveCheck, priv_);
}

uint16_t RtpVideoClient::connectReplay(uint32_t timeout, uint32_t coding, uint32_t a, uint32_t b, uint32_t c,
                                       const RtpSessionParams& params, uint32_t d, uint32_t e,
                                       MessageCallback completion, void* context) {
  setTimer(0, 0, &RtpVideoClientPriv::onDelayedSwitch, priv_);
  {
    sys::ScopedLock l(priv_->lock);
    priv_->connectFlag = 0;
    priv_->requestTimeout = timeout;
    FATAL_ASSERT_MSG(priv_->completion == nullptr, "priv->m_connectedCallback == 0");
    FATAL_ASSERT_MSG(priv_->completionContext == nullptr, "priv->m_connectedCallbackPtr == 0");
    priv_->completion = completion;
    priv_->completionContext = context;
    priv_->sessionParams = params;
    // The last byte is forced to 0, so both texts are terminated even if the caller filled the
    // arrays completely.
    priv_->sessionParams.text1[sizeof(params.text1) - 1] = 0;
    priv_->sessionParams.text2[sizeof(params.text2) - 1] = 0;
    priv_->mode = params.mode;
    // Makes the step started by onReplayConnect() begin at the hold decision.
    priv_->sessionState = -1;
  }
  return connectVideo(timeout, coding | 0x00100000u, a, b, c, 0, static_cast<uint8_t>(params.stream), d, e,
                      &RtpVideoClientPriv::onReplayConnect, priv_);
}

uint16_t RtpVideoClient::connectReplayAt(uint32_t timeout, uint32_t coding, uint32_t a, uint32_t b, uint32_t c,
                                         uint16_t stream, uint32_t d, uint32_t e, MessageCallback completion,
                                         void* context) {
  // Zeroed host values and texts make writeConnectParams() send its short form of four bytes.
  RtpSessionParams params{};
  params.line = getLine();
  params.stream = stream;
  params.mode = 1;
  return connectReplay(timeout, coding, a, b, c, params, d, e, completion, context);
}

int32_t RtpVideoClient::connectSession(uint32_t timeout, uint32_t mode, MessageCallback completion, void* context) {
  setTimer(0, 0, &RtpVideoClientPriv::onDelayedSwitch, priv_);
  sys::ScopedLock l(priv_->lock);
  priv_->requestTimeout = timeout;
  priv_->mode = mode;
  priv_->wantedSpeed = priv_->sentSpeed = priv_->reportedSpeed = NO_SPEED;
  priv_->connectionState = 0;
  priv_->event(Event_Reset, nullptr);
  priv_->completion = completion;
  priv_->completionContext = context;
  // A live session has no replay connect to subscribe its notifications (the hold one above all).
  priv_->subscribe();
  // A handshake is already running. It takes over the mode and completion stored above, and its
  // reply handler switches again if the mode differs, so no second request is sent here.
  if (priv_->sessionState < 0) return priv_->sessionState;
  // Only an idle session passes through -1 and may be held. One in state 1 is switched directly.
  if (priv_->sessionState == 0) priv_->sessionState = -1;
  priv_->step(0, true);
  return priv_->sessionState;
}

void RtpVideoClient::disconnect() {
  setTimer(0, 0, &RtpVideoClientPriv::onDelayedSwitch, priv_);
  // Done before the state lock is taken: unregistering waits for a running callback, and that
  // callback may itself be waiting for the lock.
  unregisterCallback(nullptr, priv_);
  disconnectVideo();
  {
    sys::ScopedLock t(priv_->tracksLock);
    priv_->trackCount = 0;
  }
  sys::ScopedLock l(priv_->lock);
  priv_->streamFlags = 0;
  priv_->wantedSpeed = priv_->sentSpeed = priv_->reportedSpeed = NO_SPEED;
  priv_->sessionState = 0;
  priv_->connectionState = 0;
  priv_->event(Event_Reset, nullptr);
  std::memset(priv_->pendingPositionRegion, 0, sizeof(priv_->pendingPositionRegion));
  // Its reply callback is gone with the connection: a new connection must be free to send one.
  priv_->positionInFlight = false;
  priv_->connectFlag = 0;
  // A completion still outstanding is dropped without being called.
  priv_->completion = nullptr;
  priv_->completionContext = nullptr;
  // The replay texts may carry credentials: nothing of them outlives the connection.
  std::memset(&priv_->sessionParams, 0, sizeof(priv_->sessionParams));
}

void RtpVideoClient::update(uint64_t now) {
  sys::ScopedLock l(priv_->lock);
  // Lets a pass through at most every 500 ms. setSpeed(2) goes out at once, while 3 and 4
  // following quickly are only stored; the next pass sends 4 and skips 3.
  if (now - priv_->lastSpeedSendTime < sys::msToCounter(500)) return;
  priv_->speedInFlight = false;
  if (priv_->wantedSpeed != priv_->sentSpeed && priv_->connectionState == 2) priv_->sendSpeed(priv_->wantedSpeed);
  // Stamped on each pass that gets this far, even if nothing was sent.
  priv_->lastSpeedSendTime = now;
}

void RtpVideoClient::setSpeed(int32_t speed) {
  sys::ScopedLock l(priv_->lock);
  if (speed == priv_->wantedSpeed || priv_->connectionState != 2) return;
  priv_->wantedSpeed = speed;
  if (!priv_->speedInFlight) priv_->sendSpeed(speed);
}

void RtpVideoClient::requestPosition(uint32_t time, uint16_t param, const float* region) {
  sys::ScopedLock l(priv_->lock);
  // All three empty means "back to live" and sends a switch without waiting for a reply. To seek
  // to time 0, pass 65535 as param or give a region.
  if (time == 0 && param == 0 && !region) {
    priv_->sendSwitch(1, getSessionId(), priv_->sessionParams.requestParam, &XcmClient::noResponse);
    return;
  }
  priv_->pendingPositionTime = time;
  priv_->pendingPositionParam = param;
  if (region) std::memcpy(priv_->pendingPositionRegion, region, sizeof(priv_->pendingPositionRegion));
  else std::memset(priv_->pendingPositionRegion, 0, sizeof(priv_->pendingPositionRegion));
  // Otherwise the position stays pending, and connected() or onPositionReply() sends it later.
  if (priv_->connectionState == 2 && !priv_->positionInFlight) priv_->sendPosition();
}

void RtpVideoClient::setStreamFlags(uint32_t flags) {
  sys::ScopedLock l(priv_->lock);
  priv_->streamFlags = flags;
  // A session id is enough here; connected() sends the stored flags again once the handshake is
  // done.
  if (getSessionId()) priv_->sendStreamFlags();
}

void RtpVideoClient::setTracks(const uint8_t (*records)[5], uint32_t count) {
  bool send;
  {
    sys::ScopedLock t(priv_->tracksLock);
    // Records beyond MAX_TRACKS are cut off. They are stored before the connection state is read,
    // so a connection completed in between sends them from connected(). The two locks are taken
    // one after the other, never nested.
    priv_->trackCount = count < MAX_TRACKS ? count : MAX_TRACKS;
    std::memcpy(priv_->tracks, records, priv_->trackCount * 5);
  }
  {
    sys::ScopedLock l(priv_->lock);
    send = priv_->connectionState == 2;
  }
  if (send) priv_->sendTracks();
}

int32_t RtpVideoClient::setReconnectMode(uint32_t hold) {
  sys::ScopedLock l(priv_->lock);
  const int32_t previous = priv_->sessionState;
  priv_->reconnectHold = hold;
  // Sends an established session back to idle, so that the next connectSession() starts at -1 and
  // asks for the hold. In state 1 it would skip it.
  if (priv_->sessionState == 1 && hold) priv_->sessionState = 0;
  return previous;
}

void RtpVideoClient::setEventCallback(EventCallback callback, void* context) {
  sys::ScopedLock l(clientLock());
  priv_->eventCallback = callback;
  priv_->eventContext = context;
}

uint64_t RtpVideoClient::getServerTime() const {
  sys::ScopedLock l(clientLock());
  // Widened before multiplying: in 32 bits the product would overflow from 47722 seconds on. 10
  // seconds give 900000.
  return static_cast<uint64_t>(priv_->serverSeconds) * 90000;
}

uint8_t RtpVideoClient::getConnectFlag() const {
  sys::ScopedLock l(priv_->lock);
  return priv_->connectFlag;
}

uint32_t RtpVideoClient::getConnectionState() const {
  sys::ScopedLock l(priv_->lock);
  return priv_->connectionState;
}

// Writes 8 bytes for a plain time and 32 with the optional block, which appears if there is a
// param or a usable region. A region without a param gets param 0.
void RtpVideoClient::writePosition(XcmOutputStream& out, uint32_t time, uint16_t param, const float* region) {
  out.writeU32(time);
  const bool withRegion = region && region[2] > 0;
  if (param < 65535 || withRegion) {
    out.writeU16(param < 65535 ? param : 0).writeU16(0);
    if (withRegion) {
      // Fixed point with 32768 for 1.0, so 0.5 becomes 16384. Values must be at least 0 and below
      // 2, or they do not fit into 16 bits.
      for (int i = 0; i < 4; ++i) out.writeU16(static_cast<uint16_t>(region[i] * 32768.0f));
    } else {
      out.writeU32(0).writeU32(0);
    }
    out.writeU32(0).writeU32(0).writeU32(0);
  }
  out.writeU32(0);
}

void RtpVideoClient::writeTracks(XcmOutputStream& out, const uint8_t (*records)[5], uint32_t count) {
  out.writeU16(77).writeU16(0).writeU8(1).writeU8(0).writeU8(0).writeU8(0);
  for (uint32_t i = 0; i < count && i < MAX_TRACKS; ++i) {
    const uint8_t* r = records[i];
    // Moves the first byte of the record to the end: {9, 1, 2, 3, 4} goes out as 7, 0, 1, 2, 3, 4,
    // 9. The whole message has 8 bytes plus 7 per record.
    const uint8_t bytes[7] = {7, 0, r[1], r[2], r[3], r[4], r[0]};
    out.writeBytes(bytes, 7);
  }
}

// Keeps bits 0 and 1 and moves bit 12 down to bit 2: 0x1001 becomes 5, and other bits are dropped.
uint32_t RtpVideoClient::streamFlagsValue(uint32_t flags) { return (flags & 3u) | ((flags >> 12) & 1u) << 2; }

void RtpVideoClient::writeConnectParams(XcmOutputStream& out, const RtpSessionParams& p) {
  out.writeU8(0).writeU8(static_cast<uint8_t>(p.line)).writeU8(0).writeU8(static_cast<uint8_t>(p.stream));
  // The host block needs one host value and a first text; the second text may be empty. Line and
  // stream above keep only their low 8 bits.
  if ((p.hostValueA || p.hostValueB) && p.text1[0]) {
    const size_t len1 = strnlen(p.text1, sizeof(p.text1) - 1);
    const size_t len2 = strnlen(p.text2, sizeof(p.text2) - 1);
    out.writeU16(p.hostValueA).writeU16(p.hostValueB).writeU32(0);
    // The length includes the closing zero: "abc" is sent as 4, then the three letters and 0. An
    // empty second text becomes length 1 and a single 0.
    out.writeU16(static_cast<uint16_t>(len1 + 1)).writeBytes(p.text1, len1).writeU8(0);
    out.writeU16(static_cast<uint16_t>(len2 + 1)).writeBytes(p.text2, len2).writeU8(0);
  }
}

}  // namespace xcmplus
