/*
 * Connects videos to their cameras and decides when a video gets its session. connect makes the
 * session at once if the camera's route is ready; otherwise the video goes into the waiting list,
 * and a later device event attaches it. A video leaves through disconnect, whose delete runs the
 * video's destructor, and that calls back into removeVideo and removeSession. The sessions advance
 * only when update is called.
 */
#include "video_manager_impl.h"

#include <algorithm>

#include "foundation/platform/counter.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "video/decode/decoder.h"
#include "video/device/device.h"
#include "video/session/mirt_video_session.h"
#include "video/session/video_connection_state.h"
#include "video_impl.h"

namespace video {

namespace {

constexpr uint32_t ROUTE_DIRECT = 3;
constexpr uint32_t ROUTE_THROUGH_MANAGER = 2;

}  // namespace

VideoManager::VideoManager(const VideoManagerDesc& desc)
    : desc_(desc), scratch_(desc.heap, SCRATCH_HEAP_SIZE, SCRATCH_HEAP_SIZE), queue_(sys::getMainTaskQueue()) {
  services_.heap = desc.heap;
  services_.device = desc.device;
  services_.texturePool = desc.texturePool;
  services_.ioManager = desc.ioManager;
  // Only bit 0 of decoderFlags is looked at here.
  services_.decoderManager = createDecoderManager(desc.heap, desc.device, (desc.decoderFlags & 1) != 0, nullptr);
  services_.deviceManager = desc.deviceManager;
  services_.audioManager = desc.audioManager;
  // The same object in a second role, so the decoder manager has to be created first.
  services_.decoderServices = services_.decoderManager;
  // Registered last: a device event can lead to attach, which creates sessions from services_.
  if (desc_.deviceManager) desc_.deviceManager->addListener(&VideoManager::onDeviceEvents, this);
}

// Deletes neither videos nor sessions. Videos have to be disconnected before, because their
// destructors call the manager.
VideoManager::~VideoManager() {
  // Comes first, so that no device event can start an attach while the lists are being torn down.
  if (desc_.deviceManager) desc_.deviceManager->removeListener(&VideoManager::onDeviceEvents, this);
  for (WaitingEntry& e : waiting_) destroyVideoConnectionState(e.saved);
  if (services_.decoderManager) destroyDecoderManager(services_.decoderManager);
}

void VideoManager::removeSession(IVideoSession* session) {
  auto sessionIter = std::find(sessions_.begin(), sessions_.end(), session);
  FATAL_ASSERT_MSG(sessionIter != sessions_.end(), "Session not in manager");
  // The downcast holds because attach is the one place that fills sessions_, with sessions from
  // MirtVideoSession::create.
  MirtVideoSession::destroy(static_cast<MirtVideoSession*>(session));
  sessions_.erase(sessionIter);
}

// Null is returned only when the allocation fails. A video that has to wait for its camera is
// returned as well.
Video* VideoManager::connect(const StreamSetting& setting, const StreamMode& mode) {
  StreamSetting s = setting;
  // The manager's flags are added in a copy, and the caller's setting stays as it was.
  s.streamFlags |= desc_.streamFlags;
  Video* video = utils::heapNew<Video>(desc_.heap, this, s, mode);
  if (!video) return nullptr;
  videos_.push_back(video);
  Device* camera = s.camera;
  Device* managing = nullptr;
  const uint32_t route = camera->getConnectionRoute(&managing);
  if (route != ROUTE_DIRECT && !managing && desc_.deviceManager) {
    managing = desc_.deviceManager->getManagementHandle(camera);
  }
  // Ready means either a direct route with no managing device, or a route through a managing
  // device that is itself reached directly. A direct route that does name a managing device still
  // waits.
  const bool ready = (route == ROUTE_DIRECT && !managing) ||
                     (managing && managing->getConnectionRoute(nullptr) == ROUTE_DIRECT && route == ROUTE_THROUGH_MANAGER);
  if (ready) {
    attach(video, nullptr);
    return video;
  }
  waiting_.push_back({video, camera, managing, nullptr});
  video->postStatus(VideoStatusEvent::Kind_Waiting, 0);
  // Refused login is reported in addition to waiting, and only if the managing device, where there
  // is one, refuses access too.
  if (camera->getState() == DS_AccessDenied && (!managing || managing->getState() == DS_AccessDenied)) {
    video->postStatus(VideoStatusEvent::Kind_LoginRefused, 0);
  }
  return video;
}

void VideoManager::attach(Video* video, IVideoConnectionState* saved) {
  // Resolved before the session is created, since the session starts with this mode.
  video->setMode(StreamMode::resolveForDevice(video->mode(), video->getSource(), video->requestedState()));
  MirtVideoSession* session = MirtVideoSession::create(services_, video->getSource(), video->mode());
  if (!session) return;
  sessions_.push_back(session);
  video->attachSession(session, saved);
}

// The result points into the vector and is valid only until waiting_ changes.
VideoManager::WaitingEntry* VideoManager::waitingEntryOf(const Video* video) {
  for (WaitingEntry& e : waiting_) {
    if (e.video == video) return &e;
  }
  return nullptr;
}

void VideoManager::removeVideo(Video* video) {
  auto entry = std::find_if(waiting_.begin(), waiting_.end(), [&](const WaitingEntry& e) { return e.video == video; });
  if (entry != waiting_.end()) {
    destroyVideoConnectionState(entry->saved);
    waiting_.erase(entry);
  }
  auto it = std::find(videos_.begin(), videos_.end(), video);
  const bool removed = it != videos_.end();
  // Checked before the erase, because erasing the end iterator is undefined.
  FATAL_ASSERT_MSG(removed, "Instance not in manager!");
  videos_.erase(it);
}

void VideoManager::disconnect(Video* video) { utils::heapDelete(desc_.heap, video); }

void VideoManager::update() {
  const uint64_t now = sys::performanceCounter();
  for (IVideoSession* session : sessions_) {
    session->update(&scratch_, now);
    // Scratch memory is reclaimed after each session, so a session must not keep anything
    // allocated from it beyond its update.
    scratch_.reset();
  }
}

void VideoManager::onDeviceEvents(void* context, const DeviceEvent* events, uint32_t count) {
  auto* self = static_cast<VideoManager*>(context);
  for (uint32_t i = 0; i < count; ++i) {
    if (events[i].kind == DE_StateChanged) self->onStateChanged(events[i].device, events[i].payload.state);
  }
}

void VideoManager::onStateChanged(Device* device, uint32_t state) {
  const bool ready = state == DS_Ready;
  // A camera routed through a manager is attached even when it disconnects or refuses access
  // itself.
  const bool lost = (state == DS_Disconnected || state == DS_AccessDenied) &&
                    device->getConnectionRoute(nullptr) == ROUTE_THROUGH_MANAGER;
  if (!ready && !lost) return;
  for (size_t i = 0; i < waiting_.size();) {
    // A copy, because the slot is overwritten before the entry is used.
    WaitingEntry e = waiting_[i];
    bool attachNow = false;
    if (ready && (e.camera == device || e.managing == device)) {
      const uint32_t route = e.camera->getConnectionRoute(nullptr);
      // Without a managing device the camera's own readiness is enough. With one, that device must
      // be ready too, and the camera must have one of the two known routes.
      attachNow = !e.managing || (e.managing->getState() == DS_Ready &&
                                  (route == ROUTE_THROUGH_MANAGER || route == ROUTE_DIRECT));
    } else if (lost && e.camera == device) {
      attachNow = true;
    }
    if (!attachNow) {
      ++i;
      continue;
    }
    // The last entry moves into this slot, so i does not advance and the moved entry is looked at
    // next. Removing before attach leaves e as the sole owner of the saved state.
    waiting_[i] = waiting_.back();
    waiting_.pop_back();
    attach(e.video, e.saved);
    e.video->postStatus(VideoStatusEvent::Kind_SessionAttached, 0);
    // attach only reads the state; the clone belonged to the waiting entry and is freed here.
    destroyVideoConnectionState(e.saved);
  }
}

// --- the public functions ------------------------------------------------------------------------

VideoManager* createVideoManager(const VideoManagerDesc& desc) { return utils::heapNew<VideoManager>(desc.heap, desc); }

void destroyVideoManager(VideoManager* manager) {
  if (manager) utils::heapDelete(manager->desc().heap, manager);
}

IVideo* connectVideo(VideoManager* manager, const StreamSetting& setting, const StreamMode& mode) {
  return manager->connect(setting, mode);
}

void disconnectVideo(IVideo* video) {
  if (!video) return;
  // The downcast holds because connectVideo hands out nothing but Video objects.
  auto* v = static_cast<Video*>(video);
  v->manager()->disconnect(v);
}

void updateVideoManager(VideoManager* manager) { manager->update(); }

}  // namespace video
