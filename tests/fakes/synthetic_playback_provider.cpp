/*
 * Makes up timeline data and answers thumbnail requests on command. The recordings go into two
 * event trees, while listeners and time ranges are small fixed tables whose slot index is the
 * handle given out. requestThumbnail only queues; nothing reaches a listener until
 * deliverThumbnails or failThumbnails empties the queue and calls back synchronously. A client
 * must therefore register before it requests, and the test decides when the answers come.
 */
#include "fakes/synthetic_playback_provider.h"

#include <algorithm>

#include "timeline/event_node.h"
#include "video/thumbnail/thumbnail_fetcher.h"

namespace fakes {

namespace {
constexpr uint32_t kCapacity = 512000;
// Times are in ticks of 90000 a second, so a minute is 5,400,000.
constexpr uint64_t kMinute = 60 * SyntheticPlaybackProvider::kSecond;
}  // namespace

SyntheticPlaybackProvider::SyntheticPlaybackProvider(uint32_t seed)
    : seed_(seed), slices_(kCapacity), events_(kCapacity), format_(video::PF_BGRA8) {
  events_.setMergeValue(5.0f);
}

SyntheticPlaybackProvider::~SyntheticPlaybackProvider() = default;

void SyntheticPlaybackProvider::fillRecordings(uint64_t start, uint32_t days) {
  // The 32-bit part of the product counts only minutes, 1440 a day; kMinute widens it to 64 bits
  // before it becomes ticks.
  const uint64_t end = start + days * 24 * 60 * kMinute;
  uint64_t sliceStart = start;
  uint32_t minutes = 0;
  // The gaps count from the slices made, so the pattern repeats every 370 minutes: one day gets
  // 1410 slices and three gaps.
  while (sliceStart < end) {
    slices_.insert(sliceStart, sliceStart + kMinute);
    sliceStart += kMinute;
    // A gap of ten minutes every six hours.
    if (++minutes % 360 == 0) sliceStart += 10 * kMinute;
  }
  // Seed 75 shifts the events by 15 seconds. They keep their five-minute step through the gaps, so
  // some lie where no slice is.
  const uint64_t shift = (seed_ % 60) * kSecond;
  for (uint64_t t = start + shift; t + 20 * kSecond < end; t += 5 * kMinute)
    addEvent(t, t + 20 * kSecond, t / kSecond);
}

void SyntheticPlaybackProvider::addEvent(uint64_t start, uint64_t end, uint64_t value) {
  Timeline::EventNode* leaf = events_.insert(start, end);
  // The kind sits above EVENT_KIND_SHIFT and the value is ORed in below it, so a value must not
  // reach the kind's bits.
  if (leaf) events_.setUserData(leaf, (Timeline::EVENT_KIND_SESSION_EVENT << Timeline::EVENT_KIND_SHIFT) | value);
}

int32_t SyntheticPlaybackProvider::registerThumbnailCallback(app::PlaybackThumbnailCallback callback, void* sender) {
  // A slot is free while its callback is null; the lowest free one is taken, and -1 means the
  // table is full.
  for (int32_t i = 0; i < MAX_THUMBNAIL_LISTENERS; ++i) {
    if (listeners_[i].callback) continue;
    listeners_[i] = {callback, sender};
    return i;
  }
  return -1;
}

void SyntheticPlaybackProvider::unregisterThumbnailCallback(uint32_t handle) {
  if (handle >= MAX_THUMBNAIL_LISTENERS) return;
  listeners_[handle] = {};
  // The slot may go to another listener next, which would otherwise receive answers to requests it
  // never made.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                [handle](const Pending& p) { return p.handle == static_cast<int32_t>(handle); }),
                 pending_.end());
}

void SyntheticPlaybackProvider::requestThumbnail(int32_t handle, uint64_t time, int32_t height, bool,
                                                 const uint64_t* eventTag) {
  if (handle < 0 || handle >= MAX_THUMBNAIL_LISTENERS || !listeners_[handle].callback) return;
  // The tag is copied now, so eventTag need not outlive the call; 0 stands for none.
  pending_.push_back({handle, time, std::max(8, height), eventTag ? *eventTag : 0});
}

uint32_t SyntheticPlaybackProvider::deliverThumbnails() {
  std::vector<Pending> pending;
  // A callback may request again; that request lands in the emptied queue and waits for the next
  // call instead of changing the vector being walked.
  pending.swap(pending_);
  uint32_t delivered = 0;
  for (const Pending& p : pending) {
    const Listener& listener = listeners_[p.handle];
    // An earlier callback in this loop may have unregistered this listener, which clears its slot
    // but cannot reach the local list.
    if (!listener.callback) continue;
    // A test card 16:9 of the height: hue by the time, a light frame.
    const uint32_t h = static_cast<uint32_t>(p.height);
    const uint32_t w = h * 16 / 9;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    const uint32_t tint = static_cast<uint32_t>((p.time / kSecond) * 37 + seed_ * 91) & 0xFF;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const bool frame = x < 2 || y < 2 || x + 2 >= w || y + 2 >= h;
        // The ranges keep each channel within its byte: red 40 to 239, green 60 to 179, blue 73 to
        // 200.
        const uint32_t r = 40 + (tint * x / w) % 200;
        const uint32_t g = 60 + 120 * y / h;
        const uint32_t b = 200 - (tint / 2);
        pixels[y * w + x] = frame ? 0xFFE0E0E0u : 0xFF000000u | (r << 16) | (g << 8) | b;
      }
    }
    video::ThumbnailData data{};
    data.time = p.time;
    data.stride = w * 4;
    data.width = w;
    data.height = h;
    data.scale = 1.0f;
    data.pixelFormat = format_;
    // The pixels live only until the end of this pass, so a callback must copy what it keeps.
    data.pixels = reinterpret_cast<uint8_t*>(pixels.data());
    data.userWord = p.tag;
    listener.callback(&data, 1, listener.sender);
    ++delivered;
  }
  return delivered;
}

uint32_t SyntheticPlaybackProvider::failThumbnails(uint32_t pixelFormat) {
  std::vector<Pending> pending;
  pending.swap(pending_);
  uint32_t answered = 0;
  for (const Pending& p : pending) {
    const Listener& listener = listeners_[p.handle];
    if (!listener.callback) continue;
    video::ThumbnailData data{};
    data.time = p.time;
    data.scale = pixelFormat == video::PF_None ? 1.0f : 0.0f;
    data.pixelFormat = pixelFormat;
    data.userWord = p.tag;
    listener.callback(&data, 1, listener.sender);
    ++answered;
  }
  return answered;
}

void SyntheticPlaybackProvider::getSessionInfo(app::PlaybackSessionInfo* out) {
  *out = app::PlaybackSessionInfo{shownFrameTime_, pendingFirst_, pendingLast_};
}

uint32_t SyntheticPlaybackProvider::listenerCount() const {
  return static_cast<uint32_t>(
      std::count_if(std::begin(listeners_), std::end(listeners_), [](const Listener& l) { return l.callback != nullptr; }));
}

uint32_t SyntheticPlaybackProvider::timeRangeCount() const {
  return static_cast<uint32_t>(std::count(std::begin(ranges_), std::end(ranges_), true));
}

int32_t SyntheticPlaybackProvider::addTimeRange() {
  for (int32_t i = 0; i < MAX_TIME_RANGES; ++i) {
    if (ranges_[i]) continue;
    ranges_[i] = true;
    return i;
  }
  return -1;
}

void SyntheticPlaybackProvider::removeTimeRange(int32_t index) {
  if (index >= 0 && index < MAX_TIME_RANGES) ranges_[index] = false;
}

void SyntheticPlaybackProvider::setTimeRange(int32_t index, uint32_t startSecond, uint32_t endSecond) {
  // A range that was not claimed by addTimeRange leaves the last start and end as they were.
  if (index < 0 || index >= MAX_TIME_RANGES || !ranges_[index]) return;
  lastStart_ = startSecond;
  lastEnd_ = endSecond;
}

bool SyntheticPlaybackProvider::getEventRegion(const Timeline::EventNode* event, app::EventRegion* out) {
  if (!event || !regionsAvailable_) return false;
  *out = app::EventRegion{event->start, 0.25f, 0.75f, 0.5f, 0.5f};
  return true;
}

}  // namespace fakes
