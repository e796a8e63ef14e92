#pragma once

#include <cstdint>

#include "video/session/video_session_listener.h"
#include "video/vca/forensic_search_event_report.h"

namespace video {

// Runs forensic searches over a device's recorded analytics metadata. Main thread.
class IVcaSearchController : public IVideoSessionListener {
 public:
  void onSessionStarted(const StreamSetting&, IVideoSession*) override {}
  void onSessionStopped() override {}
  // Connection 0 not connected, 1 connected, 2 stopped.
  void onSessionStateChanged(const VideoSessionInfo& info, uint32_t connection) override = 0;
  ~IVcaSearchController() override = default;
  virtual void setResultCallback(ForensicSearchCallback callback, void* context) = 0;
  // Searches the span between the two times (seconds, either order) for the criteria text.
  virtual void startSearch(uint32_t time1, uint32_t time2, const char* criteria) = 0;
  // The number of running searches.
  virtual uint32_t getResultCount() = 0;
  virtual void stopSearch() = 0;
};

}  // namespace video
