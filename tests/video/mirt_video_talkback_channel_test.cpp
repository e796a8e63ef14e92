/*
 * Checks the talkback channel from microphone bytes to the packets a simulated camera receives. An
 * injected recorder hands mu-law blocks to the channel, which buffers them and sends them on in
 * 640-byte packets once it is connected, and the simulator's talkback report shows what arrived.
 * The tests with a simulator wait for the connection before they deliver audio, since packets
 * cannot go out earlier. The recorder, audio manager and devices are passed as pointers to locals,
 * so a channel is closed before they leave scope.
 */
#include "video/talkback/mirt_video_talkback_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "device_test_site.h"
#include "fake_session_device.h"
#include "foundation/audio/audio_recorder.h"
#include "injected_audio.h"

namespace {

// G.711 mu-law: bias 132, clip 32635, bits inverted.
uint8_t encodeMuLaw(int16_t pcm) {
  // The sample is widened to int so that negating -32768 gives 32768 instead of overflowing 16
  // bits.
  int sample = pcm;
  const uint8_t sign = sample < 0 ? 0x80 : 0;
  if (sample < 0) {
    sample = -sample;
  }
  // Clipping comes before the bias, so the sum is at most 32767 and bit 14 is the highest that can
  // be set.
  sample = std::min(sample, 32635) + 132;
  int exponent = 7;
  // Finds the highest set bit, from bit 14 for exponent 7 down to bit 7 for exponent 0. The bias
  // of 132 already sets bit 7, so silence ends at exponent 0.
  for (int mask = 0x4000; !(sample & mask) && exponent > 0; mask >>= 1) {
    --exponent;
  }
  // Takes the four bits below the leading one. For 1000 the biased value is 1132, the exponent 3
  // and the mantissa 1, which gives 0x31 and, inverted, 0xCE.
  const int mantissa = (sample >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | exponent << 4 | mantissa));
}

std::vector<uint8_t> tone(double hz, uint32_t samples) {
  std::vector<uint8_t> out(samples);
  for (uint32_t i = 0; i < samples; ++i) {
    // The phase comes from the sample index at 8000 samples a second, and the amplitude of 8000
    // stays well below the clip.
    out[i] = encodeMuLaw(static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * i / 8000.0)));
  }
  return out;
}

}  // namespace

TEST(MIRTVideoTalkbackChannel, BuffersOnlyMuLawAt8kHzUpToItsSize) {
  InjectedRecorder recorder;
  InjectedAudioManager audio(&recorder);
  video::MIRTVideoTalkbackChannel channel(utils::defaultHeap(), &audio);
  // 0xFF is what the encoder above gives for a zero sample, so the block is silence.
  const std::vector<uint8_t> block(100, 0xFF);
  EXPECT_FALSE(channel.onAudioData(block.data(), 100, 1, 8000));   // 16-bit
  EXPECT_FALSE(channel.onAudioData(block.data(), 100, audio::SF_MuLaw, 16000));
  EXPECT_EQ(channel.bufferedBytes(), 0u);
  for (int i = 0; i < 101; ++i) {
    ASSERT_TRUE(channel.onAudioData(block.data(), 100, audio::SF_MuLaw, 8000));
  }
  EXPECT_EQ(channel.bufferedBytes(), 10100u);
  const std::vector<uint8_t> big(200, 0xFF);
  // 10100 + 200 would pass 10240, so the whole block is dropped and none of it is stored. The
  // result is still true: it reports an accepted format, not stored bytes.
  EXPECT_TRUE(channel.onAudioData(big.data(), 200, audio::SF_MuLaw, 8000));
  EXPECT_EQ(channel.bufferedBytes(), 10100u);
  // 140 bytes fill the buffer exactly, so the limit itself is still allowed.
  EXPECT_TRUE(channel.onAudioData(big.data(), 140, audio::SF_MuLaw, 8000));
  EXPECT_EQ(channel.bufferedBytes(), 10240u);
}

class TalkbackSite : public DeviceTestSite {
 protected:
  void SetUp() override {
    DeviceTestSite::SetUp();
    startSite(1);
  }
};

// A tone from the microphone reaches the camera as 640-byte mu-law packets that decode back to
// its frequency; 1000 buffered bytes make one packet and leave 360.
TEST_F(TalkbackSite, ToneArrivesAtTheCamerasLoudspeaker) {
  InjectedRecorder recorder;
  InjectedAudioManager audio(&recorder);
  FakeSessionDevice camera(0, sim_->url(0, "user", "user", false));
  video::MIRTVideoTalkbackChannel* channel =
      video::MIRTVideoTalkbackChannel::open(utils::defaultHeap(), &audio, &camera);
  ASSERT_NE(channel, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return recorder.running(); }));

  const std::vector<uint8_t> a440 = tone(440, 8000 + 1000);
  // Until the camera has answered the connect, packets cannot go out.
  ASSERT_TRUE(pumpUntil([&] { return channel->isConnected(); }));
  const uint64_t before = sim_->talkback(0).packets;
  EXPECT_EQ(before, 0u);

  // Both this block and the later ones are cut from one tone, which keeps the phase continuous for
  // the frequency measurement.
  recorder.deliver(std::vector<uint8_t>(a440.begin(), a440.begin() + 1000));
  ASSERT_TRUE(pumpUntil([&] { return sim_->talkback(0).packets == before + 1; }));
  EXPECT_EQ(channel->bufferedBytes(), 360u);

  // One second more in 160-byte blocks, as the capture delivers it.
  for (size_t at = 1000; at + 160 <= a440.size(); at += 160) {
    recorder.deliver(std::vector<uint8_t>(a440.begin() + at, a440.begin() + at + 160));
  }
  // The integer division gives 14 full packets from 9000 bytes. They carry 8960, and the last 40
  // stay buffered.
  ASSERT_TRUE(pumpUntil([&] { return sim_->talkback(0).packets == before + 9000 / 640; }));
  const devicesim::TalkbackReport report = sim_->talkback(0);
  EXPECT_EQ(report.badPackets, 0u);
  EXPECT_EQ(report.audioBytes, report.packets * 640);
  EXPECT_NEAR(report.frequency, 440.0, 5.0);
  EXPECT_EQ(channel->bufferedBytes(), 9000u - 14 * 640);

  video::MIRTVideoTalkbackChannel::close(channel);
  // The counts are read right after close with no pumping between, so the recorder must be stopped
  // and given back by the time close returns.
  EXPECT_EQ(recorder.starts.load(), 1);
  EXPECT_EQ(recorder.stops.load(), 1);
  // One recorder for mu-law at 8 kHz in 20 ms blocks, given back on close.
  EXPECT_EQ(audio.requested, (std::vector<uint32_t>{audio::SF_MuLaw, 8000, 160, 16}));
  EXPECT_EQ(audio.created, 1);
  EXPECT_EQ(audio.destroyed, 1);
}

// Without an audio manager or a microphone the channel does not open.
TEST_F(TalkbackSite, NoRecorderNoChannel) {
  InjectedAudioManager audio(nullptr);
  FakeSessionDevice camera(0, sim_->url(0, "user", "user", false));
  EXPECT_EQ(video::MIRTVideoTalkbackChannel::open(utils::defaultHeap(), &audio, &camera), nullptr);
  EXPECT_EQ(video::MIRTVideoTalkbackChannel::open(utils::defaultHeap(), nullptr, &camera), nullptr);
  // The manager was asked once, in the first call, although it had no recorder to give. The second
  // call had no manager to ask.
  EXPECT_EQ(audio.created, 1);
}

// A camera behind its recorder talks through the recorder when the recorder's firmware allows
// it, else straight.
TEST_F(TalkbackSite, RouteThroughTheRecorderNeedsItsFirmware) {
  // SetUp has already started a site for one device; this test replaces it with two, device 0 as
  // the camera and device 1 as its recorder.
  sim_.reset();
  startSite(2);
  const struct {
    uint32_t firmware;
    // Index of the simulated device that should receive the audio.
    size_t device;
  } cases[] = {{0x03500001, 1}, {0x03500000, 0}};
  // The two firmware values are neighbours, so they pin the exact limit: 0x03500001 goes through
  // the recorder, 0x03500000 straight to the camera.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firmware);
    FakeSessionDevice recorderDevice(0, sim_->url(1, "user", "user", false));
    recorderDevice.detailsKnown_ = true;
    recorderDevice.firmware_ = c.firmware;
    FakeSessionDevice camera(0, sim_->url(0, "user", "user", false));
    camera.route_ = 2;
    camera.manager_ = &recorderDevice;
    camera.management_.type = video::DeviceManagementInfo::MST_Kyvo;
    camera.management_.manager = &recorderDevice;
    camera.management_.cameraNumber = 3;
    InjectedRecorder recorder;
    InjectedAudioManager audio(&recorder);
    video::MIRTVideoTalkbackChannel* channel =
        video::MIRTVideoTalkbackChannel::open(utils::defaultHeap(), &audio, &camera);
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return recorder.running(); }));
    // The simulator lives through both cases, so packets are counted from where each case begins.
    const uint64_t before = sim_->talkback(c.device).packets;
    const uint64_t otherBefore = sim_->talkback(1 - c.device).packets;
    ASSERT_TRUE(pumpUntil([&] { return channel->isConnected(); }));
    // 640 samples are 640 mu-law bytes, exactly one packet.
    recorder.deliver(tone(300, 640));
    ASSERT_TRUE(pumpUntil([&] { return sim_->talkback(c.device).packets == before + 1; }));
    // The other device is checked after the packet has arrived, when a wrong route would show.
    EXPECT_EQ(sim_->talkback(1 - c.device).packets, otherBefore);
    video::MIRTVideoTalkbackChannel::close(channel);
  }
}

namespace {

// Talkback switched on and off at once, again and again, before the camera answered: each
// channel gives its recorder back, started as often as stopped, and the next channel talks.
TEST_F(TalkbackSite, OpenedAndClosedAtOnceGivesItsRecorderBackAndTheNextTalks) {
  InjectedRecorder recorder;
  InjectedAudioManager audio(&recorder);
  FakeSessionDevice camera(0, sim_->url(0, "user", "user", false));
  constexpr int ROUNDS = 20;
  for (int i = 0; i < ROUNDS; ++i) {
    video::MIRTVideoTalkbackChannel* channel =
        video::MIRTVideoTalkbackChannel::open(utils::defaultHeap(), &audio, &camera);
    ASSERT_NE(channel, nullptr);
    // Closes without pumping or waiting for the connection, so the close can meet a channel that
    // is still starting.
    video::MIRTVideoTalkbackChannel::close(channel);
  }
  EXPECT_EQ(audio.created, ROUNDS);
  EXPECT_EQ(audio.destroyed, ROUNDS);
  // Compared with each other and not with ROUNDS, as a channel closed this early need not have
  // started its recorder.
  EXPECT_EQ(recorder.starts.load(), recorder.stops.load());

  video::MIRTVideoTalkbackChannel* channel =
      video::MIRTVideoTalkbackChannel::open(utils::defaultHeap(), &audio, &camera);
  ASSERT_NE(channel, nullptr);
  // Connection and recorder start are awaited together, so their order does not matter.
  ASSERT_TRUE(pumpUntil([&] { return channel->isConnected() && recorder.running(); }));
  recorder.deliver(tone(440, 640));
  // An absolute count works here because the earlier rounds delivered no audio.
  EXPECT_TRUE(pumpUntil([&] { return sim_->talkback(0).packets == 1; }));
  video::MIRTVideoTalkbackChannel::close(channel);
}

}  // namespace
