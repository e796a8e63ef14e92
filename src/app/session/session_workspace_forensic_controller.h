#pragma once

#include <cstdint>
#include <memory>

#include "app/session/forensic_results.h"
#include "app/video/camera_key.h"
#include "app/video/i_playback_data_provider.h"
#include "ui/core/controller/ui_view_controller.h"
#include "video/view/video_view_search_state.h"

class UIAlertDialog;
class UIIconButton;
class UILabel;
namespace video {
struct DeviceEvent;
struct ForensicSearchEventReport;
struct StreamMode;
}  // namespace video

namespace app {

struct AppServices;
struct CameraOpenOptions;
class ForensicSearchBar;
class ForensicSearchResultPanel;
class SessionWorkspaceContext;
class UITimeline;
class UIVideoControl;
class VideoSessionController;

// The workspace's forensic mode: one camera at a time in a video control, a criterion and a span
// picked in the search bar, the search run by the camera over its recording's analytics metadata,
// and the hits shown as histograms per camera and, because it stands in as the camera's provider
// on the common timeline, as the timeline's events. Everything else the timeline asks of a
// provider goes to the shown camera's session. While the mode shows it borrows the videos of the
// workspace's sessions. Made once by the workspace; main thread only; held by a shared pointer.
class SessionWorkspaceForensicController : public UIViewController, public IPlaybackDataProvider {
 public:
  static constexpr uint32_t SEARCH_LAYER_ORDER = 65535;
  static constexpr uint32_t PERMISSION_PLAYBACK = 4;
  static constexpr uint32_t SPAN_MARGIN = 5400000;  // a minute of ticks
  static constexpr uint32_t ERROR_NO_METADATA = 7;
  static constexpr uint32_t ERROR_SILENT = 8;

  // The search under way or last run: its criterion (-1 none), span and camera.
  struct Search {
    int32_t criterion = -1;
    uint64_t start = 0;
    uint64_t end = 0;
    CameraKey camera;
  };

  // The services and the context are not owned and outlive the controller.
  SessionWorkspaceForensicController(AppServices* services, SessionWorkspaceContext* context);
  ~SessionWorkspaceForensicController() override;

  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewWillDisappear(UIViewController* other) override;

  // Shows a camera; of the options it takes the view layout, the analytics overlay setting and the
  // stream mode (each may be null).
  void openCamera(const CameraKey& camera, const CameraOpenOptions* options);
  void startSearch();
  // The stop button: the device stops searching, the bar goes idle.
  void stopSearch();
  void onSearchResult(const video::ForensicSearchEventReport& report);
  void showSearchError(uint32_t code);
  void onSearchFinished();
  void setViewMode(bool drawing);
  // Forgets results and search (the site closed).
  void reset();

  // IPlaybackDataProvider: the hits are the events; the rest is the shown session's.
  int32_t registerThumbnailCallback(PlaybackThumbnailCallback callback, void* sender) override;
  void requestThumbnail(int32_t handle, uint64_t time, int32_t height, bool withMilliseconds,
                        const uint64_t* eventTag) override;
  void unregisterThumbnailCallback(uint32_t handle) override;
  Timeline::EventTree* getEventTree() override { return results_.tree(); }
  Timeline::EventTree* getSliceTree() override;
  bool setPlaybackController(SliceResetCallback callback, void* context) override;
  void getSessionInfo(PlaybackSessionInfo* out) override;
  void setActiveItem(uint32_t, void*) override {}
  int32_t addTimeRange() override;
  void removeTimeRange(int32_t index) override;
  void setTimeRange(int32_t index, uint32_t startSecond, uint32_t endSecond) override;
  bool getEventRegion(const Timeline::EventNode* event, EventRegion* out) override;

  VideoSessionController* videoSession() const { return videoSession_; }
  UIVideoControl* videoControl() const { return videoControl_.get(); }
  UITimeline* timeline() const { return timeline_; }
  UIIconButton* viewButton() const { return viewButton_.get(); }
  ForensicSearchBar* searchBar() const { return searchBar_.get(); }
  ForensicSearchResultPanel* resultPanel() const { return resultPanel_.get(); }
  UILabel* dropHint() const { return dropHint_.get(); }
  const ForensicResults& results() const { return results_; }
  const Search& search() const { return search_; }
  video::VideoViewSearchState* searchLayer() { return &searchLayer_; }
  UIAlertDialog* errorAlert() const { return errorAlert_.get(); }
  uint32_t errorCode() const { return errorCode_; }
  bool isSearching() const { return searching_; }

 private:
  static void searchResultThunk(void* context, const video::ForensicSearchEventReport& report);
  static void onDeviceEvents(void* context, const video::DeviceEvent* events, uint32_t count);
  void applyCriterion(int32_t criterion);
  void enableCriteria(uint32_t mask);
  void setSearchBarEnabled(bool enabled);
  void setBarSpan(uint64_t start, uint64_t end);
  bool onDrop(AnyData* payload);
  void reopenFromHistogram(const CameraKey& camera);
  void onSessionEnded(VideoSessionController* session);

  SessionWorkspaceContext* context_;
  AppServices* services_;
  VideoSessionController* videoSession_ = nullptr;  // the context's
  video::VideoViewSearchState searchLayer_;
  std::shared_ptr<UIVideoControl> videoControl_;
  UITimeline* timeline_ = nullptr;  // the context's playback view's, while the mode shows
  std::shared_ptr<UIIconButton> viewButton_;
  std::shared_ptr<ForensicSearchBar> searchBar_;
  std::shared_ptr<ForensicSearchResultPanel> resultPanel_;
  ForensicResults results_;
  Search search_;
  std::shared_ptr<UILabel> dropHint_;
  std::shared_ptr<UIAlertDialog> errorAlert_;
  uint32_t errorCode_ = 0;
  bool searching_ = false;
};

}  // namespace app
