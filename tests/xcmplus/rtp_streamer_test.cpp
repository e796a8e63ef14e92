/*
 * Tests video received through RtpStreamer from a simulated device, live and replayed, over UDP
 * and inside the TCP connection. A test registers a PacketLog as receiver, calls connectVideo,
 * waits for the reply in a Recorder and then for a number of packets in the log. The checks read
 * the RTP headers directly, and one test also rebuilds the bitstream and decodes it with
 * libavcodec. The log is declared after the streamer and so destroyed before it, which is why the
 * tests end the video or take the receiver away before they return.
 */
#include "xcmplus/rtp_streamer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "devicesim/simulator.h"
#include "recorder.h"
#include "xcmplus/xcm_output_stream.h"
#include "xcmplus/xcm_protocol.h"

using namespace xcmplus;

namespace {

// Keeps a copy of each packet in order of arrival. receive() appends under the mutex and wakes
// waitFor(), which gives up after 5 s. packets() returns a snapshot, so a test can walk it while
// more packets come in.
class PacketLog {
 public:
  static void receive(void* context, const uint8_t* packet, uint32_t length) {
    auto* self = static_cast<PacketLog*>(context);
    std::lock_guard lock(self->mutex_);
    self->packets_.emplace_back(packet, packet + length);
    self->changed_.notify_all();
  }
  bool waitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return packets_.size() >= count; });
  }
  std::vector<std::vector<uint8_t>> packets() {
    std::lock_guard lock(mutex_);
    return packets_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<uint8_t>> packets_;
};

// The RTP sequence number, high byte first: 0x12 0x34 gives 0x1234. The packet must hold at least
// the RTP header; this is not checked here.
uint16_t sequence(const std::vector<uint8_t>& p) { return static_cast<uint16_t>(p[2] << 8 | p[3]); }
// Each byte that is shifted is widened to unsigned first, so a top byte of 0x80 or more does not
// shift into the sign bit of an int.
uint32_t timestamp(const std::vector<uint8_t>& p) {
  return uint32_t{p[4]} << 24 | uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7];
}

// Rebuilds Annex-B access units from H.264 (FU-A) or H.265 (FU) packets.
std::vector<uint8_t> depacketize(const std::vector<std::vector<uint8_t>>& packets, bool h265) {
  std::vector<uint8_t> out;
  const uint8_t start[4] = {0, 0, 0, 1};
  for (const auto& p : packets) {
    // Skips the fixed RTP header of 12 bytes. Each packet must be longer than that, or the size
    // below wraps round.
    const uint8_t* pl = p.data() + 12;
    size_t n = p.size() - 12;
    // The NAL unit type sits in the low five bits for H.264 and in bits 1 to 6 for H.265. A first
    // byte of 0x7c gives 28 in H.264, and 0x62 gives 49 in H.265, the two fragment types.
    int type = h265 ? (pl[0] >> 1) & 0x3f : pl[0] & 0x1f;
    bool fragment = h265 ? type == 49 : type == 28;
    // A payload that is not a fragment is taken as one whole NAL unit and only gets a start code
    // in front.
    if (!fragment) {
      out.insert(out.end(), start, start + 4);
      out.insert(out.end(), pl, pl + n);
      continue;
    }
    // The FU header comes last: after one indicator byte in H.264, after the two-byte payload
    // header in H.265.
    size_t header = h265 ? 3 : 2;
    uint8_t fu = pl[header - 1];
    // Only the first fragment has the start bit. The NAL unit's own header is not sent, so it is
    // put together here from the payload header and the type in the FU header. Later fragments
    // just add their data.
    if (fu & 0x80) {
      out.insert(out.end(), start, start + 4);
      if (h265) {
        // Keeps the outer two bits and puts the type between them: 0x62 with an FU header of 0x93
        // gives type 19 and the byte 0x26.
        out.push_back(static_cast<uint8_t>((pl[0] & 0x81) | ((fu & 0x3f) << 1)));
        out.push_back(pl[1]);
      } else {
        // Keeps the top three bits and takes the type from the FU header: 0x7c with 0x85 gives
        // 0x65, an IDR slice.
        out.push_back(static_cast<uint8_t>((pl[0] & 0xe0) | (fu & 0x1f)));
      }
    }
    out.insert(out.end(), pl + header, pl + n);
  }
  return out;
}

// Decodes the stream and gives the size of its first picture (0 x 0 when none decodes).
std::pair<int, int> decodedSize(const std::vector<uint8_t>& bitstream, bool h265) {
  const AVCodec* codec = avcodec_find_decoder(h265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_open2(c, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<uint8_t> data(bitstream);
  // libavcodec may read past the end of its input, so the copy gets zero padding. The packet size
  // below counts the real bytes only.
  data.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  // The packet only points into the vector and holds no buffer reference, so av_packet_free()
  // leaves these bytes alone and data must live until decoding is done.
  packet->data = data.data();
  packet->size = static_cast<int>(bitstream.size());
  std::pair<int, int> size{0, 0};
  avcodec_send_packet(c, packet);
  // A null packet starts draining: the decoder then gives out pictures it would otherwise hold
  // back while waiting for more input.
  avcodec_send_packet(c, nullptr);
  if (avcodec_receive_frame(c, frame) == 0) {
    size = {frame->width, frame->height};
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  return size;
}

// googletest builds the fixture anew for every test, so faults set and sessions opened in one test
// do not carry over to the next.
class RtpStreamerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<devicesim::Simulator>(testOptions(1));
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
  }
  std::unique_ptr<devicesim::Simulator> sim_;
};

TEST_F(RtpStreamerTest, PacketsArriveInOrderAndDecodeToTheProfile) {
  // One case takes H.264 over UDP from stream 1, the other H.265 over the TCP connection from
  // stream 2. The payload type is what the packets must carry.
  struct Case {
    uint32_t coding;
    uint8_t stream;
    uint8_t payloadType;
    bool h265;
  } cases[] = {
      {0x01000402, 1, 35, false},
      {0x01000402 | protocol::CODING_RTP_OVER_TCP, 2, 102, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coding);
    RtpStreamer streamer(sim_->url(0, "live", "live", false).c_str(), 1);
    PacketLog log;
    streamer.registerReceiverCallback(&PacketLog::receive, &log);
    Recorder connected;
    streamer.connectVideo(0, c.coding, 704, 0, 0, 0, c.stream, 0, 4097, &Recorder::callback, &connected);
    ASSERT_TRUE(connected.waitFor(1));
    Recorded reply = connected.calls()[0];
    ASSERT_EQ(reply.header.errorCode, 0u);
    EXPECT_EQ(reply.header.status, 1u);
    EXPECT_NE(reply.header.sessionId, 0u);
    EXPECT_EQ(streamer.getSessionId(), reply.header.sessionId);
    ASSERT_TRUE(log.waitFor(24));
    streamer.disconnectVideo();
    auto packets = log.packets();
    uint32_t frames = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
      ASSERT_GE(packets[i].size(), 12u);
      EXPECT_EQ(packets[i][0] >> 6, 2);
      EXPECT_EQ(packets[i][1] & 0x7f, c.payloadType);
      if (i > 0) {
        // The cast keeps 16 bits, so the step from 65535 to 0 counts as consecutive.
        ASSERT_EQ(sequence(packets[i]), static_cast<uint16_t>(sequence(packets[i - 1]) + 1));
        uint32_t step = timestamp(packets[i]) - timestamp(packets[i - 1]);
        bool previousEndedFrame = packets[i - 1][1] & 0x80;
        // The marker bit ends a frame. Packets of one frame share a timestamp, and the next frame
        // is 3600 ticks of the 90 kHz clock later, which is 40 ms or 25 frames a second.
        EXPECT_EQ(step, previousEndedFrame ? 3600u : 0u);
      }
      frames += (packets[i][1] & 0x80) ? 1 : 0;
    }
    EXPECT_GT(frames, 1u);
    EXPECT_EQ(decodedSize(depacketize(packets, c.h265), c.h265), std::make_pair(320, 180));
  }
}

// Sends one RTP packet of payload type 77 with the given sequence number from a socket bound to
// `from` (any port) to the port of a client whose device is at `device`.
void sendFrom(const std::string& from, const std::string& device, uint16_t clientPort, uint16_t seq) {
  sockaddr_in deviceAddress{};
  deviceAddress.sin_family = AF_INET;
  deviceAddress.sin_port = htons(9);
  inet_pton(AF_INET, device.c_str(), &deviceAddress.sin_addr);
  // The client listens on the local address of the route to its device.
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in client{};
  socklen_t length = sizeof client;
  // Connecting a datagram socket sends nothing. It makes the system choose the route and with it
  // the local address, which getsockname() then reads back.
  ASSERT_EQ(::connect(probe, reinterpret_cast<sockaddr*>(&deviceAddress), sizeof deviceAddress), 0);
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&client), &length), 0);
  ::close(probe);
  // The address is the client's, but the port read back belongs to the probe and has to be
  // replaced.
  client.sin_port = htons(clientPort);
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &source.sin_addr);
  // The bind sets the sender address that the client sees. The source port stays 0, so the system
  // picks a free one.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&source), sizeof source), 0) << from;
  // 0x80 is RTP version 2 without padding, extension or CSRC entries, and 77 has the marker bit
  // clear. The other 12 bytes are zero.
  const uint8_t packet[16] = {0x80, 77, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq)};
  EXPECT_EQ(::sendto(s, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&client), sizeof client),
            static_cast<ssize_t>(sizeof packet));
  ::close(s);
}

// The video port is open to anyone: packets are taken only from the device's host, from any of
// its ports.
TEST_F(RtpStreamerTest, UdpPacketsFromAnotherHostAreDropped) {
  RtpStreamer streamer(sim_->url(0, "live", "live", false).c_str(), 1);
  PacketLog log;
  streamer.registerReceiverCallback(&PacketLog::receive, &log);
  Recorder connected;
  streamer.connectVideo(0, 0x01000402, 704, 0, 0, 0, 1, 0, 4097, &Recorder::callback, &connected);
  ASSERT_TRUE(connected.waitFor(1));
  ASSERT_EQ(connected.calls()[0].header.errorCode, 0u);
  // Real video has to flow first, so that the client's port is known to be open and receiving
  // before packets are injected.
  ASSERT_TRUE(log.waitFor(4));
  const auto sessions = sim_->videoSessions(0);
  ASSERT_EQ(sessions.size(), 1u);
  ASSERT_NE(sessions[0].clientPort, 0u);
  const std::string device = sim_->device(0).address;
  // Number 1 comes from a foreign host, number 2 from the device's host but from a port the device
  // does not use for the video.
  sendFrom("127.0.0.9", device, sessions[0].clientPort, 1);
  sendFrom(device, device, sessions[0].clientPort, 2);
  // The sequence numbers of the injected packets that got through; payload type 77 sets them apart
  // from the video.
  const auto marked = [&] {
    std::vector<uint16_t> seqs;
    for (const auto& p : log.packets())
      if ((p[1] & 0x7f) == 77) seqs.push_back(sequence(p));
    return seqs;
  };
  // Both went into one receive queue in that order: the second's arrival means the first was read.
  for (int i = 0; i < 500 && marked().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  streamer.disconnectVideo();
  EXPECT_EQ(marked(), std::vector<uint16_t>{2});
}

// A pane closed (or switched) before its stream was answered: the device must not go on
// streaming for it, into a closed port or into the connection the next stream shares.
TEST_F(RtpStreamerTest, ADisconnectBeforeTheConnectIsAnsweredEndsTheStreamTheDeviceOpens) {
  devicesim::Faults faults;
  // Holds back the device's replies, so that the disconnect below comes before the answer to the
  // connect.
  faults.replyDelayMs = 100;
  sim_->setFaults(faults);
  for (uint32_t coding : {0x01000402u, 0x01000402u | protocol::CODING_RTP_OVER_TCP}) {
    SCOPED_TRACE(coding);
    RtpStreamer streamer(sim_->url(0, "live", "live", false).c_str(), 1);
    PacketLog log;
    streamer.registerReceiverCallback(&PacketLog::receive, &log);
    Recorder given;
    streamer.connectVideo(0, coding, 704, 0, 0, 0, 1, 0, 4097, &Recorder::callback, &given);
    streamer.disconnectVideo();
    // A later connect on the same streamer is answered as usual.
    Recorder connected;
    streamer.connectVideo(0, coding, 704, 0, 0, 0, 1, 0, 4097, &Recorder::callback, &connected);
    ASSERT_TRUE(connected.waitFor(1));
    ASSERT_EQ(connected.calls()[0].header.errorCode, 0u);
    const uint32_t session = connected.calls()[0].header.sessionId;
    EXPECT_EQ(streamer.getSessionId(), session);
    ASSERT_TRUE(log.waitFor(10));
    // Leaves time for the first stream to show up at the device if it had not been ended; the
    // session list is read only then.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<devicesim::VideoSessionInfo> open = sim_->videoSessions(0);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].session, session);
    // The abandoned connect is not reported to its callback at all, not even with an error.
    EXPECT_EQ(given.count(), 0u);
    streamer.disconnectVideo();
    EXPECT_FALSE(streamer.isVideoConnected());
  }
}

TEST_F(RtpStreamerTest, SilentVideoReportsLossAfterTheTimeout) {
  RtpStreamer streamer(sim_->url(0, "live", "live", false).c_str(), 1);
  Recorder messages;
  uint32_t lost = protocol::MSG_VIDEO_LOST;
  streamer.subscribeMessageCallback(&Recorder::callback, &messages, &lost, 1, nullptr);
  // Short enough for the loss to be reported well within the 5 s that waitFor() allows.
  streamer.setVideoTimeout(200);
  Recorder connected;
  // A talkback connection carries no video towards the client.
  streamer.connectVideo(0, 0x8008, 0, 2, 0, &Recorder::callback, &connected);
  ASSERT_TRUE(connected.waitFor(1));
  ASSERT_EQ(connected.calls()[0].header.errorCode, 0u);
  uint8_t audio[640] = {};
  // Audio going out does not count as video coming in, so the loss is still reported.
  EXPECT_TRUE(streamer.transmit(0, audio, sizeof audio, 0, false));
  ASSERT_TRUE(messages.waitFor(1));
  EXPECT_EQ(messages.calls()[0].header.errorCode, protocol::ERROR_TIMEOUT);
}

TEST_F(RtpStreamerTest, ReplayFollowsPositionWithTimestampsOfTheRecording) {
  RtpStreamer streamer(sim_->url(0, "live", "live", false).c_str(), 1);
  PacketLog log;
  streamer.registerReceiverCallback(&PacketLog::receive, &log);
  Recorder connected;
  streamer.connectVideo(0, 0x03000402 | protocol::CODING_REPLAY, 704, 0, 0, 1, 1, 0, 4097,
                        &Recorder::callback, &connected);
  ASSERT_TRUE(connected.waitFor(1));
  ASSERT_EQ(connected.calls()[0].header.errorCode, 0u);
  // A moment of the camera's running recording, in its recording seconds.
  const uint32_t position = sim_->recording(0).back().start + 10;
  XcmOutputStream request;
  request.writeU32(position).writeU32(0);
  Recorder positioned;
  streamer.sendRequest(0, 0x09050c31, request, &Recorder::callback, &positioned);
  ASSERT_TRUE(positioned.waitFor(1));
  ASSERT_TRUE(log.waitFor(30));
  bool sawPosition = false;
  // Packets sent before the new position took effect may be in the log too, so one packet in the
  // right range is enough.
  for (const auto& p : log.packets()) {
    // The position is in seconds and the timestamp in 90 kHz ticks. Both wrap at 32 bits, and the
    // unsigned subtraction cancels that. A packet 2 s past the position gives 180000, below the
    // limit of 450000, while one just before it gives a huge number and does not count.
    uint32_t offset = timestamp(p) - position * 90000u;
    sawPosition = sawPosition || offset < 90000u * 5;
  }
  EXPECT_TRUE(sawPosition);
  // The log goes before the streamer: no packet may reach it after that.
  streamer.registerReceiverCallback(nullptr, nullptr);
}

TEST_F(RtpStreamerTest, KeyFrameRequestRestartsTheLoopWithRunningNumbers) {
  devicesim::SimulatorOptions o = testOptions(1);
  o.loopFrames = 50;   // the loop's own key frame is two seconds apart
  // A simulator of its own: the fixture's loop of 10 frames would soon bring a key frame without
  // any request.
  devicesim::Simulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;
  RtpStreamer streamer(sim.url(0, "live", "live", false).c_str(), 1);
  PacketLog log;
  streamer.registerReceiverCallback(&PacketLog::receive, &log);
  Recorder connected;
  streamer.connectVideo(0, 0x01000402 | protocol::CODING_RTP_OVER_TCP, 704, 0, 0, 0, 1, 0, 4097,
                        &Recorder::callback, &connected);
  ASSERT_TRUE(connected.waitFor(1));
  ASSERT_TRUE(log.waitFor(40));
  Recorder answered;
  streamer.sendRequest(0, 0x06050831, XcmOutputStream(), &Recorder::callback, &answered);
  ASSERT_TRUE(answered.waitFor(1));
  EXPECT_EQ(answered.calls()[0].header.errorCode, 0u);
  // Taken after the answer has arrived; the search for the key frame starts at this index.
  const size_t requested = log.packets().size();
  ASSERT_TRUE(log.waitFor(requested + 40));
  const auto sessions = sim.videoSessions(0);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].keyFrameRequests, 1u);
  EXPECT_EQ(sim.commandCount(0, 0x06050831), 1u);
  streamer.disconnectVideo();

  // True for an H.264 packet that opens a key frame: an IDR slice (5), a sequence parameter set
  // (7), or the first fragment of an IDR slice, such as 0x7c 0x85 after the RTP header.
  auto startsKeyFrame = [](const std::vector<uint8_t>& p) {
    const uint8_t type = p[12] & 0x1f;
    return type == 5 || type == 7 || (type == 28 && (p[13] & 0x80) && (p[13] & 0x1f) == 5);
  };
  const auto packets = log.packets();
  size_t framesToKey = 0;
  bool found = false;
  for (size_t i = requested; i < packets.size() && !found; ++i) {
    found = startsKeyFrame(packets[i]);
    framesToKey += (packets[i][1] & 0x80) ? 1 : 0;
  }
  EXPECT_TRUE(found);
  // At most two frame ends may pass up to and including the packet that was found, far fewer than
  // the 50 frames of the loop.
  EXPECT_LE(framesToKey, 2u);
  // Checks the whole log, across the restart: the loop jumps back to its beginning, but sequence
  // numbers and timestamps run on as if it had not.
  for (size_t i = 1; i < packets.size(); ++i) {
    ASSERT_EQ(sequence(packets[i]), static_cast<uint16_t>(sequence(packets[i - 1]) + 1));
    const uint32_t step = timestamp(packets[i]) - timestamp(packets[i - 1]);
    EXPECT_EQ(step, (packets[i - 1][1] & 0x80) ? 3600u : 0u);
  }
}

}  // namespace
