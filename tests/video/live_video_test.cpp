#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devicesim/colour_bars.h"
#include "devicesim/simulator.h"
#include "foundation/platform/counter.h"
#include "foundation/platform/thread.h"
#include "video/decode/decoder.h"
#include "video/decode/decoder_frame_transfer.h"
#include "video/decode/video_frame_scheduler.h"
#include "video/rtp/rtp_video_client.h"
#include "video_test_device.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace {

// The reply to a request; it arrives on a library thread, possibly after the first picture.
struct Completion {
  std::mutex mutex;
  std::condition_variable called;
  int calls = 0;          // guarded by mutex
  uint32_t error = ~0u;   // guarded by mutex
  static void callback(void* ctx, const xcmplus::XcmHeader& h, xcmplus::XcmInputStream&) {
    auto* self = static_cast<Completion*>(ctx);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->error = h.errorCode;
    ++self->calls;
    self->called.notify_all();
  }
  // The error of the first reply; ~0u when none came within the time.
  uint32_t waitForError(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    called.wait_for(lock, timeout, [this] { return calls > 0; });
    return error;
  }
};

// The RTP headers of what a stream delivered, next to the decoder that gets the packets.
struct Receiver {
  struct Header {
    uint8_t payloadType;
    bool marker;
    uint16_t sequence;
    uint32_t timestamp;
  };
  video::Decoder* decoder;
  std::mutex mutex;
  std::vector<Header> headers;   // guarded by mutex

  static void callback(void* ctx, const uint8_t* packet, uint32_t length) {
    auto* self = static_cast<Receiver*>(ctx);
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->headers.push_back(
          {static_cast<uint8_t>(packet[1] & 0x7f), (packet[1] & 0x80) != 0,
           static_cast<uint16_t>(packet[2] << 8 | packet[3]),
           uint32_t{packet[4]} << 24 | uint32_t{packet[5]} << 16 | uint32_t{packet[6]} << 8 | packet[7]});
    }
    self->decoder->decodeFromRTP(packet, length, 0);
  }
};

// Decoder, transfer and scheduler of one stream; the test plays the main thread. Asks the
// camera for a key frame when the decoder wants one, as the video feed does.
struct Pipeline {
  VideoTestDevice dev{48, 320, 192};
  video::VideoFrameScheduler scheduler{dev.pool};
  video::DecoderManager* manager = video::createDecoderManager(utils::defaultHeap(), dev.device, true, nullptr);
  video::DecoderFrameTransfer* transfer =
      video::createDecoderFrameTransfer(utils::defaultHeap(), dev.device, &scheduler);
  std::atomic<xcmplus::RtpVideoClient*> client{nullptr};
  video::Decoder* decoder = video::DecoderPLXMMX::init(manager, transfer, &scheduler, &Pipeline::onStatus, this);

  ~Pipeline() {
    video::destroyDecoder(decoder);
    scheduler.resetScheduler(false);
    scheduler.advanceScheduler(0);
    video::destroyDecoderFrameTransfer(transfer);
    video::destroyDecoderManager(manager);
  }
  static void onStatus(uint32_t code, void* ctx) {
    xcmplus::RtpVideoClient* c = static_cast<Pipeline*>(ctx)->client.load();
    if (code == video::Decoder::Status_KeyFrameRequested && c) {
      c->sendRequest(0, 0x06050831, xcmplus::XcmOutputStream(), &xcmplus::XcmClient::noResponse, nullptr);
    }
  }
  // Runs the main thread's part until the shown frame satisfies the predicate; bounded.
  template <typename Pred>
  const video::DecodedVideoFrame* showUntil(Pred pred) {
    for (int i = 0; i < 20000; ++i) {
      decoder->update();
      transfer->update();
      scheduler.advanceScheduler(sys::performanceCounter());
      const video::DecodedVideoFrame* f = scheduler.getCurrentFrame();
      if (f && pred(*f)) return f;
      sys::sleepMs(1);
    }
    return nullptr;
  }
};

// Lossy coding moves a flat bar's samples by a few steps at most.
constexpr int BAR_TOLERANCE = 12;

// A camera of the simulator through the whole live path: client, decoder, transfer, scheduler.
// The pictures arrive at their size and with their colour bars in the luma and chroma textures.
TEST(LiveVideo, SimulatedCameraStreamsReachTheSchedulerWithTheirPicture) {
  devicesim::SimulatorOptions o;
  o.cameras = 1;
  o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
  o.loopFrames = 10;
  // RTP/JPEG sizes are multiples of 8; 200 x 120 ends in partial 16 x 16 blocks.
  o.profiles = {{devicesim::Codec::H264, 320, 180, 25},
                {devicesim::Codec::H265, 320, 180, 25},
                {devicesim::Codec::Jpeg, 320, 176, 25},
                {devicesim::Codec::Jpeg, 200, 120, 25}};
  devicesim::Simulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;

  const struct {
    uint8_t stream;
    const char* codec;
    uint32_t width, height;
    uint8_t payloadType;
  } cases[] = {{1, "H.264", 320, 180, 35},
               {2, "H.265", 320, 180, 102},
               {3, "JPEG", 320, 176, 26},
               {4, "JPEG, partial blocks", 200, 120, 26}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    Pipeline pipe;
    {
      xcmplus::RtpVideoClient client(sim.url(0, "live", "live", false).c_str(), 1);
      Receiver receiver{pipe.decoder, {}, {}};
      client.registerReceiverCallback(&Receiver::callback, &receiver);
      Completion done;
      client.connectLive(0, 0x01000402, 704, 0, 0, 0, c.stream, 0, 4097, &Completion::callback, &done);
      ASSERT_TRUE(pipe.showUntil([&](const video::DecodedVideoFrame& f) {
        return f.width == c.width && f.height == c.height;
      }));
      EXPECT_EQ(done.waitForError(std::chrono::seconds(10)), 0u);
      video::DecodedVideoFrame info;
      ASSERT_TRUE(pipe.scheduler.getFrameInfo(&info));
      // Every JPEG picture stands alone.
      if (c.payloadType == 26) {
        EXPECT_TRUE(info.flags & video::DecodedVideoFrame::Flag_Key);
      }
      const rhi::NativeTexture* luma = rhi::getNativeTexture(info.texturePlane);
      const rhi::NativeTexture* chroma = rhi::getNativeTexture(info.texturePlaneChroma);
      ASSERT_TRUE(luma && chroma);
      // The decoder shows its own pictures in place, three planes of unsigned bytes.
      EXPECT_EQ(info.planeLayout, 3u);
      const rhi::NativeTexture* chromaV = rhi::getNativeTexture(info.texturePlaneChroma2);
      ASSERT_TRUE(chromaV);
      const devicesim::ColourBarsLayout bars = devicesim::colourBarsLayout(c.width, c.height);
      const uint32_t y = (bars.top + c.height) / 2;
      for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const uint32_t x = (bars.edges[i] + bars.edges[i + 1]) / 2;
        const devicesim::ColourBar& bar = devicesim::COLOUR_BARS[i];
        EXPECT_NEAR(luma->data[y * luma->rowPitch + x], bar.y, BAR_TOLERANCE);
        EXPECT_NEAR(chroma->data[y / 2 * chroma->rowPitch + x / 2], bar.cb, BAR_TOLERANCE);
        EXPECT_NEAR(chromaV->data[y / 2 * chromaV->rowPitch + x / 2], bar.cr, BAR_TOLERANCE);
      }
      // Above the bars a real picture, not an empty texture: luma spans a range.
      uint8_t lo = 255, hi = 0;
      for (uint32_t row = 0; row < bars.top; ++row)
        for (uint32_t col = 0; col < c.width; ++col) {
          lo = std::min(lo, luma->data[row * luma->rowPitch + col]);
          hi = std::max(hi, luma->data[row * luma->rowPitch + col]);
        }
      EXPECT_GT(hi - lo, 64);
      client.registerReceiverCallback(nullptr, nullptr);
      // Every packet has the stream's payload type; a picture's packets share a timestamp, the
      // last one has the marker, and pictures are 3600 ticks of 90 kHz apart at 25 per second
      // (checked between packets that follow each other without loss).
      std::lock_guard<std::mutex> lock(receiver.mutex);
      ASSERT_GE(receiver.headers.size(), 2u);
      for (size_t i = 0; i < receiver.headers.size(); ++i) {
        const Receiver::Header& h = receiver.headers[i];
        EXPECT_EQ(h.payloadType, c.payloadType) << i;
        const bool next = i + 1 < receiver.headers.size() &&
                          receiver.headers[i + 1].sequence == static_cast<uint16_t>(h.sequence + 1);
        if (next) {
          const uint32_t step = receiver.headers[i + 1].timestamp - h.timestamp;
          EXPECT_EQ(step, h.marker ? 3600u : 0u) << i;
        }
      }
      client.disconnect();
    }
  }
  sim.stop();
}

// Packets lost on the way make the decoder ask the camera for a key frame; the camera starts its
// loop again at one, and the picture comes back long before the loop's own next key frame.
TEST(LiveVideo, LossAsksTheCameraForAKeyFrameAndThePictureRecovers) {
  constexpr uint32_t LOOP = 250;  // ten seconds between the loop's own key frames
  devicesim::SimulatorOptions o;
  o.cameras = 1;
  o.protocolPort = o.httpPort = o.httpsPort = o.scanPort = 0;
  o.loopFrames = LOOP;
  o.profiles = {{devicesim::Codec::H264, 320, 180, 25}};
  devicesim::Simulator sim(o);
  std::string error;
  ASSERT_TRUE(sim.start(&error)) << error;
  Pipeline pipe;
  {
    xcmplus::RtpVideoClient client(sim.url(0, "live", "live", false).c_str(), 1);
    pipe.client = &client;
    client.registerReceiverCallback(
        [](void* ctx, const uint8_t* packet, uint32_t length) {
          static_cast<video::Decoder*>(ctx)->decodeFromRTP(packet, length, 0);
        },
        pipe.decoder);
    Completion done;
    client.connectLive(0, 0x01000402, 704, 0, 0, 0, 1, 0, 4097, &Completion::callback, &done);
    const video::DecodedVideoFrame* first = pipe.showUntil([](const video::DecodedVideoFrame&) { return true; });
    ASSERT_TRUE(first);
    const uint32_t before = first->streamTimestamp;
    const uint64_t requestsBefore = sim.commandCount(0, 0x06050831);

    devicesim::Faults faults;
    faults.rtpLoss = 1.0;
    sim.setFaults(faults);
    sys::sleepMs(300);
    sim.setFaults(devicesim::Faults{});

    // A picture from after the loss, within a fraction of the loop: only the requested key frame
    // can have started it.
    const video::DecodedVideoFrame* recovered = pipe.showUntil([&](const video::DecodedVideoFrame& f) {
      return f.streamTimestamp - before > 20 * 3600u;
    });
    ASSERT_TRUE(recovered);
    EXPECT_LT(recovered->streamTimestamp - before, LOOP / 2 * 3600u);
    EXPECT_GT(sim.commandCount(0, 0x06050831), requestsBefore);
    client.registerReceiverCallback(nullptr, nullptr);
    pipe.client = nullptr;
    client.disconnect();
  }
  sim.stop();
}

}  // namespace
