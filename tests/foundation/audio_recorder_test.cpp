/*
 * Tests the mu-law encoder, the recorder's folding to mono and cutting into blocks, and the
 * manager with a capture through SDL. In the recorder tests InjectedStream takes the device's
 * place: push queues a packet and signals the recorder's event, the recorder fetches it through
 * nextPacket, and onBlock stores the resulting blocks in a Delivery and signals the test. Those
 * tests stop the recorder before they read the blocks without the lock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "audio/capture_stream.h"
#include "audio/mu_law.h"
#include "audio/wasapi_audio_recorder.h"
#include "foundation/audio/audio_manager.h"
#include "foundation/audio/audio_recorder.h"
#include "foundation/utils/heap.h"
#include "platform/auto_reset_event.h"

namespace {

// The G.711 mu-law decoder: the centre of each code's interval.
int decodeMuLaw(uint8_t code) {
  // Codes are stored inverted. After this, bit 7 is the sign, bits 4 to 6 the exponent and the low
  // four the mantissa: 0xCE becomes 0x31, exponent 3 and mantissa 1, which gives (140 << 3) - 132
  // = 988.
  code = uint8_t(~code);
  int magnitude = ((((code & 0x0F) << 3) + 0x84) << ((code & 0x70) >> 4)) - 0x84;
  return (code & 0x80) ? -magnitude : magnitude;
}

TEST(MuLaw, EveryInputLiesInTheIntervalOfItsCode) {
  for (int sample = -32768; sample <= 32767; ++sample) {
    uint8_t code = audio::encodeMuLaw(int16_t(sample));
    int decoded = decodeMuLaw(code);
    // Larger magnitudes are clipped. The top code has its centre at 32124 and a half step of 512,
    // so 32635 is the last magnitude inside it.
    int magnitude = std::abs(sample) > 32635 ? 32635 : std::abs(sample);
    // The interval doubles with each exponent: for 1000, at exponent 3, it is 32 to either side of
    // 988, from 956 up to but not including 1020.
    int halfStep = 4 << ((uint8_t(~code) & 0x70) >> 4);
    // In the stored, inverted code the top bit is set for samples that are not negative.
    ASSERT_EQ(sample < 0, (code & 0x80) == 0) << sample;
    ASSERT_GE(magnitude, std::abs(decoded) - halfStep) << sample;
    ASSERT_LT(magnitude, std::abs(decoded) + halfStep) << sample;
  }
}

TEST(MuLaw, KnownCodes) {
  // 1 and -1 both lie in the interval around zero and differ only in the sign bit. -32768 has no
  // positive counterpart in 16 bits and must clip to the same code as -32635.
  const struct {
    int16_t sample;
    uint8_t code;
  } cases[] = {{0, 0xFF}, {-1, 0x7F}, {1, 0xFF}, {8, 0xFE}, {-32768, 0x00}, {-32635, 0x00},
               {32767, 0x80}, {32635, 0x80}, {1000, 0xCE}, {-1000, 0x4E}};
  for (const auto& c : cases) EXPECT_EQ(audio::encodeMuLaw(c.sample), c.code) << c.sample;
}

TEST(AudioRecorder, BitsPerSample) {
  EXPECT_EQ(audio::bitsPerSample(audio::SF_Unsigned8), 8u);
  EXPECT_EQ(audio::bitsPerSample(audio::SF_Signed16), 16u);
  EXPECT_EQ(audio::bitsPerSample(audio::SF_MuLaw), 8u);
  EXPECT_EQ(audio::bitsPerSample(0), 0u);
  EXPECT_EQ(audio::bitsPerSample(4), 0u);
}

// A PCM source fed by the test: each queued packet is handed out once, then the event is the
// recorder's to wait on.
class InjectedStream final : public audio::ICaptureStream {
 public:
  InjectedStream(sys::AutoResetEvent* event, uint32_t channels, uint32_t bits, bool startWorks)
      : event_(event), channels_(channels), bits_(bits), startWorks_(startWorks) {}

  uint32_t channels() const override { return channels_; }
  uint32_t bitsPerSample() const override { return bits_; }
  bool start() override {
    ++starts;
    return startWorks_;
  }
  void stop() override { ++stops; }
  // Frames are the packet's bytes divided by the bytes of one frame: 1920 bytes of 16-bit stereo
  // are 480 frames.
  bool nextPacket(const uint8_t** data, uint32_t* frames) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_ >= packets_.size()) return false;
    // The copy keeps the data in place until the next packet is fetched, even if push makes
    // packets_ reallocate meanwhile.
    current_ = packets_[next_++];
    *data = current_.data();
    *frames = uint32_t(current_.size() / (channels_ * bits_ / 8));
    return true;
  }
  void releasePacket() override { ++released; }

  void push(std::vector<uint8_t> packet) {
    {
      // The lock ends before the signal, so that the woken recorder does not run straight into it.
      std::lock_guard<std::mutex> lock(mutex_);
      packets_.push_back(std::move(packet));
    }
    event_->signal();
  }

  int starts = 0;
  int stops = 0;
  std::atomic<int> released{0};

 private:
  sys::AutoResetEvent* event_;
  uint32_t channels_;
  uint32_t bits_;
  bool startWorks_;
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> packets_;  // guarded by mutex_
  size_t next_ = 0;                            // guarded by mutex_
  std::vector<uint8_t> current_;
};

struct Delivery {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint32_t> formats;
  std::vector<uint32_t> rates;
  sys::AutoResetEvent arrived;
};

void onBlock(void* context, const void* data, uint32_t size, uint32_t format, uint32_t rate) {
  auto* delivery = static_cast<Delivery*>(context);
  {
    std::lock_guard<std::mutex> lock(delivery->mutex);
    auto* bytes = static_cast<const uint8_t*>(data);
    // The block is copied so that the test does not depend on the recorder's buffer after the
    // callback returns.
    delivery->blocks.emplace_back(bytes, bytes + size);
    delivery->formats.push_back(format);
    delivery->rates.push_back(rate);
  }
  delivery->arrived.signal();
}

std::vector<uint8_t> pcm16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

struct Recorder {
  Recorder(uint32_t format, uint32_t blockSize, uint32_t channels, uint32_t bits,
           bool startWorks = true)
      : recorder(utils::defaultHeap(), format, 8000, blockSize) {
    // The recorder has to exist first, because the stream signals the recorder's own event. The
    // pointer is kept for feeding and inspecting the stream; this struct does not free it.
    stream = utils::heapNew<InjectedStream>(utils::defaultHeap(), recorder.event(), channels, bits,
                                            startWorks);
    recorder.attach(stream);
  }
  // Waits until count blocks arrived.
  void waitFor(Delivery* delivery, size_t count) {
    // The count is checked before each wait because an auto-reset event merges signals: three
    // blocks may leave just one. A timeout returns only from this function, so the caller must
    // still check what arrived.
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(delivery->mutex);
        if (delivery->blocks.size() >= count) return;
      }
      ASSERT_TRUE(delivery->arrived.wait(10000));
    }
  }
  audio::WASAPIAudioRecorder recorder;
  InjectedStream* stream;
};

TEST(AudioRecorder, StereoMuLawPacketOf480FramesGivesThreeBlocksOf160InOrder) {
  Recorder r(audio::SF_MuLaw, 160, 2, 16);
  Delivery delivery;
  ASSERT_TRUE(r.recorder.start(onBlock, &delivery));
  std::vector<int16_t> samples;
  std::vector<uint8_t> expected;
  // Left runs from -14000 to 15219 and right from 3 to -8140, so all samples fit 16 bits. The
  // division truncates toward zero, as the recorder's fold must.
  for (int i = 0; i < 480; ++i) {
    int16_t left = int16_t(i * 61 - 14000);
    int16_t right = int16_t(-i * 17 + 3);
    samples.push_back(left);
    samples.push_back(right);
    expected.push_back(audio::encodeMuLaw(int16_t((left + right) / 2)));
  }
  samples[0] = 1000;  // folds to 0 with -1001 (rounded toward zero)
  samples[1] = -1001;
  expected[0] = audio::encodeMuLaw(0);
  r.stream->push(pcm16(samples));
  r.waitFor(&delivery, 3);
  r.recorder.stop();
  // One mu-law byte comes out per frame, so 480 frames fill three blocks of 160 bytes exactly.
  ASSERT_EQ(delivery.blocks.size(), 3u);
  std::vector<uint8_t> joined;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(delivery.blocks[i].size(), 160u);
    EXPECT_EQ(delivery.formats[i], uint32_t(audio::SF_MuLaw));
    EXPECT_EQ(delivery.rates[i], 8000u);
    joined.insert(joined.end(), delivery.blocks[i].begin(), delivery.blocks[i].end());
  }
  EXPECT_EQ(joined, expected);
  // Rounding down would have made the first frame -1, whose code is 0x7F.
  EXPECT_EQ(joined[0], 0xFF);
  // The packet is handed back once, not once for each block cut from it.
  EXPECT_EQ(r.stream->released.load(), 1);
}

TEST(AudioRecorder, FoldsAndSplitsPerFormat) {
  const struct {
    uint32_t format;
    // The width of the captured samples, not of the output: mu-law blocks are made from 16-bit
    // input.
    uint32_t bits;
    uint32_t channels;
    std::vector<uint8_t> packet;
    // Counted in bytes: 4 holds two 16-bit samples, so three frames give a full block and a short
    // one.
    uint32_t blockSize;
    std::vector<std::vector<uint8_t>> blocks;
  } cases[] = {
      // 8-bit stereo: the mean rounded down.
      {audio::SF_Unsigned8, 8, 2, {1, 2, 255, 254, 10, 20}, 2, {{1, 254}, {15}}},
      // 16-bit stereo: rounded toward zero on both sides.
      {audio::SF_Signed16, 16, 2, pcm16({3, 0, -3, 0, 1000, -1001}), 4, {pcm16({1, -1}), pcm16({0})}},
      // Mono is handed on as it is.
      {audio::SF_Signed16, 16, 1, pcm16({7, -7, 9}), 6, {pcm16({7, -7, 9})}},
      // A packet shorter than a block is one short block.
      {audio::SF_MuLaw, 16, 1, pcm16({0, -32768}), 160, {{0xFF, 0x00}}},
  };
  for (const auto& c : cases) {
    Recorder r(c.format, c.blockSize, c.channels, c.bits);
    Delivery delivery;
    ASSERT_TRUE(r.recorder.start(onBlock, &delivery));
    r.stream->push(c.packet);
    r.waitFor(&delivery, c.blocks.size());
    r.recorder.stop();
    EXPECT_EQ(delivery.blocks, c.blocks) << "format " << c.format << " channels " << c.channels;
  }
}

TEST(AudioRecorder, RefusedStartRunsNothingAndStopIsHarmless) {
  Recorder r(audio::SF_MuLaw, 160, 1, 16, false);
  Delivery delivery;
  r.recorder.stop();  // idle: nothing
  EXPECT_EQ(r.stream->stops, 0);
  EXPECT_FALSE(r.recorder.start(onBlock, &delivery));
  r.recorder.stop();
  EXPECT_EQ(r.stream->stops, 0);  // no thread was made, so nothing was stopped
  // The refused attempt still reached the stream, once.
  EXPECT_EQ(r.stream->starts, 1);
}

TEST(AudioRecorder, RestartsAfterStop) {
  // Four bytes are two mono samples, so each push below makes exactly one block.
  Recorder r(audio::SF_Signed16, 4, 1, 16);
  Delivery delivery;
  ASSERT_TRUE(r.recorder.start(onBlock, &delivery));
  r.stream->push(pcm16({1, 2}));
  // Waiting before the stop makes sure the first packet was delivered and does not mix with the
  // second run.
  r.waitFor(&delivery, 1);
  r.recorder.stop();
  ASSERT_TRUE(r.recorder.start(onBlock, &delivery));
  r.stream->push(pcm16({3, 4}));
  // The delivery is not cleared between the runs, so the second run's block is number two.
  r.waitFor(&delivery, 2);
  r.recorder.stop();
  EXPECT_EQ(r.stream->starts, 2);
  EXPECT_EQ(r.stream->stops, 2);
  EXPECT_EQ(delivery.blocks.back(), pcm16({3, 4}));
}

TEST(AudioManager, RefusesFormatsItCannotDeliver) {
  audio::IAudioManager* manager = audio::createAudioManager(utils::defaultHeap(), 0);
  ASSERT_NE(manager, nullptr);
  // Refused in turn: an unknown format, a block of one byte that cannot hold a 16-bit sample, and
  // a rate of zero.
  EXPECT_EQ(manager->createRecorder(0, 8000, 160, 16), nullptr);
  EXPECT_EQ(manager->createRecorder(audio::SF_Signed16, 8000, 1, 16), nullptr);
  EXPECT_EQ(manager->createRecorder(audio::SF_MuLaw, 0, 160, 16), nullptr);
  audio::destroyAudioManager(manager);
}

}  // namespace

namespace {

// SDL's disk driver reads the capture from a file: the whole path from the device to the blocks.
TEST(AudioManager, RecordsFromSdlsCaptureDevice) {
  char pattern[] = "/tmp/audio_capture_XXXXXX";
  // mkstemp writes the real file name into pattern, which is then passed to SDL and used for the
  // removal.
  int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  // A steady level: SDL may resample, and a resampler's first output is still settling.
  std::vector<int16_t> samples(8000, 1000);
  ASSERT_EQ(write(fd, samples.data(), samples.size() * 2), ssize_t(samples.size() * 2));
  close(fd);
  // Both variables must be set before the manager is made, since SDL chooses its driver when its
  // audio starts.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILEIN", pattern, 1);

  audio::IAudioManager* manager = audio::createAudioManager(utils::defaultHeap(), 0);
  EXPECT_TRUE(manager->hasCaptureDevice());
  audio::IAudioRecorder* recorder = manager->createRecorder(audio::SF_MuLaw, 8000, 160, 16);
  ASSERT_NE(recorder, nullptr);
  Delivery delivery;
  ASSERT_TRUE(recorder->start(onBlock, &delivery));
  // The driver reads at the device's pace (unpaced, it outruns the recorder's queue, which then
  // holds only the silence after the file's end). SDL may hand silence while the device starts:
  // the file's level must fill most of a block among the first fifty.
  const uint8_t code = audio::encodeMuLaw(1000);
  // Reads the blocks without locking, so the caller must hold delivery.mutex. More than half of a
  // block must carry the code: at least 81 bytes of 160.
  auto levelArrived = [&] {
    for (size_t i = 0; i < delivery.blocks.size() && i < 50; ++i) {
      const auto& block = delivery.blocks[i];
      if (!block.empty() && size_t(std::count(block.begin(), block.end(), code)) > block.size() / 2) return true;
    }
    return false;
  };
  // The limit of fifty blocks ends the loop even if the level never comes; the check after the
  // stop then fails.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(delivery.mutex);
      if (levelArrived() || delivery.blocks.size() >= 50) break;
    }
    ASSERT_TRUE(delivery.arrived.wait(10000));
  }
  recorder->stop();
  {
    std::lock_guard<std::mutex> lock(delivery.mutex);
    for (const auto& block : delivery.blocks) EXPECT_LE(block.size(), 160u);
    EXPECT_TRUE(levelArrived());
  }
  manager->destroyRecorder(recorder);
  audio::destroyAudioManager(manager);
  // The variables belong to the whole process and would steer later tests to the disk driver too.
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILEIN");
  unlink(pattern);
}

}  // namespace
