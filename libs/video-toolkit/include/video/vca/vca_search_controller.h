#pragma once

#include <cstdint>

#include "video/vca/forensic_search_event_report.h"

namespace video {

// Runs forensic searches over a device's recorded analytics metadata. Main thread.
class IVcaSearchController {
 public:
  virtual void onSessionStarted() {}
  virtual void onSessionStopped() {}
  // sessionType 1 is a device session; state 0 not connected, 1 connected, 2 stopped.
  virtual void onSessionStateChanged(uint32_t sessionType, uint32_t state) = 0;
  virtual ~IVcaSearchController() = default;
  virtual void setResultCallback(ForensicSearchCallback callback, void* context) = 0;
  // Searches the span between the two times (seconds, either order) for the criteria text.
  virtual void startSearch(uint32_t time1, uint32_t time2, const char* criteria) = 0;
  // The number of running searches.
  virtual uint32_t getResultCount() = 0;
  virtual void stopSearch() = 0;
};

}  // namespace video
