/*
 * Searches the recordings of one camera and shows what is found. A drop, an open request, a tapped
 * histogram or the page's appearance leads to openCamera, which creates the page's single session
 * or connects it to another camera. startSearch hands the span to the search layer; reports come
 * back through searchResultThunk to onSearchResult, which fills the histograms and results_. The
 * page is also the provider of the common timeline: it answers questions about results itself and
 * forwards the rest to the session. The session belongs to the context and is only borrowed, so
 * videoSession_ has to be cleared whenever it ends.
 */
#include "app/session/session_workspace_forensic_controller.h"

#include <algorithm>
#include <string>

#include "app/devicetree/device_data.h"
#include "app/devicetree/device_data_drag_wrapper.h"
#include "app/help_text.h"
#include "app/platform/app_services.h"
#include "app/session/camera_open_options.h"
#include "app/session/forensic_result_region.h"
#include "app/session/forensic_search_bar.h"
#include "app/session/forensic_search_result_panel.h"
#include "app/session/session_workspace_context.h"
#include "app/timeline/ui_date_time_field.h"
#include "app/timeline/ui_timeline.h"
#include "app/video/ui_playback_view.h"
#include "app/video/ui_video_control.h"
#include "app/video/ui_video_view.h"
#include "app/video/video_session_controller.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "timeline/event_node.h"
#include "timeline/timeline_engine.h"
#include "ui/activity_indicator_view.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_drag_and_drop_data.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"
#include "video/device_details.h"
#include "video/session/stream_mode.h"
#include "video/vca/forensic_search_event_report.h"

namespace app {

namespace {

constexpr uint32_t TEXT_DRAG_CAMERA = 528;
constexpr uint32_t TEXT_VIEW = 529;
constexpr uint32_t TEXT_INTERNAL_ERROR = 538;
constexpr uint32_t TEXT_NO_METADATA = 539;
constexpr uint32_t TEXT_SEARCH_FAILED = 540;
constexpr uint32_t TEXT_VIEW_HELP = 541;

constexpr EIcon DROP_ICON = static_cast<EIcon>(33);
constexpr EIcon VIEW_ICON = static_cast<EIcon>(105);
constexpr uint32_t ICON_FONT_CLASS = 8;
constexpr uint32_t PANEL_CACHE_MODE = 0x30000;
// The fields, the timeline and the results count in these ticks, while the search layer and the
// playback bar's selection use whole seconds.
constexpr uint64_t TICKS_PER_SECOND = 90000;
constexpr uint64_t RESULT_KIND = 4;

constexpr uint32_t CRITERION_LINE = 1;
constexpr uint32_t CRITERION_FIELD = 2;
// Bit n allows criterion n. 15 sets bits 0 to 3, so of the criteria 0, 1, 2 and 4 the last stays
// off; 31 adds bit 4 and with it the fourth button.
constexpr uint32_t CRITERIA_WITHOUT_FACES = 15;
constexpr uint32_t CRITERIA_WITH_FACES = 31;
constexpr uint32_t ROUTE_THROUGH_MANAGER = 2;
constexpr uint32_t NETWORK_REMOTE = 1;

// The criterion numbers of the bar's buttons, in their order.
constexpr int32_t CRITERIA[4] = {0, 1, 2, 4};

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// For these criteria the user draws on the picture. The shape editor, the view button and the
// display of detected objects all follow this answer.
bool drawsShapes(int32_t criterion) { return criterion == CRITERION_LINE || criterion == CRITERION_FIELD; }

}  // namespace

SessionWorkspaceForensicController::SessionWorkspaceForensicController(AppServices* services,
                                                                       SessionWorkspaceContext* context)
    : context_(context), services_(services), searchLayer_(services ? services->heap : nullptr) {
  // Registered for the whole life of the object and not just while the page is visible, because
  // histograms and the last search refer to devices that may go while another page is shown.
  if (services_ && services_->deviceManager) services_->deviceManager->addListener(&onDeviceEvents, this);
}

// The listener goes first, so that no device event arrives during the teardown. The error alert
// may still be on screen and outlive the page; its handler captures this and is therefore removed.
SessionWorkspaceForensicController::~SessionWorkspaceForensicController() {
  if (services_ && services_->deviceManager) services_->deviceManager->removeListener(&onDeviceEvents, this);
  unloadView();
  if (errorAlert_) errorAlert_->setConfirmCallback({});
}

// Laid out for a root of 800 by 600, with the masks doing the rest. The pane runs from 20 to 314,
// the strip with the search bar follows directly and ends at 404, and the result panel takes 423
// to 585.
void SessionWorkspaceForensicController::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIView>(UIPoint{0.0f, 0.0f}, UISize{800.0f, 600.0f});
  root->setDebugName("forensic0-1#SessionWorkspaceForensicController");
  root->setBackgroundColor(palette(18));
  root->setBorder(4 | 8, palette(19), 1.0f);
  root->setAutoresizingMask(15);

  videoControl_ = std::make_shared<UIVideoControl>(services_, context_, UIPoint{30.0f, 20.0f},
                                                   UISize{740.0f, 294.0f}, false);
  videoControl_->setAutoresizingMask(15);
  videoControl_->setKeepAspectRatio(false);
  // Its close button and the tree's release end the shown session, not the mode's pane.
  videoControl_->setStaysInParent(true);
  UIVideoView* view = videoControl_->videoView();
  view->setBackgroundColor(UIColor{0.0f, 0.0f, 0.0f, 0.0f});
  view->setAutoresizingMask(15);
  videoControl_->setMode(0, true);
  videoControl_->setDropHandler([this](UIDragAndDropData* data) { return data && onDrop(data->payload.get()); });
  root->addSubview(videoControl_);

  const UISize controlSize = *videoControl_->getSize();
  dropHint_ = std::make_shared<UILabel>(UIPoint{0.0f, 40.0f}, UISize{controlSize.width, controlSize.height - 40.0f},
                                        (std::u16string(iconGlyph(DROP_ICON)) + u"\n" + text(TEXT_DRAG_CAMERA)).c_str());
  dropHint_->setHidden(true);
  dropHint_->setAutoresizingMask(15);
  dropHint_->setTextColor(palette(36));
  dropHint_->setTextAlignment(2);
  dropHint_->setVerticalAlignment(2);
  dropHint_->setWordWrap(true);
  videoControl_->addSubview(dropHint_);

  // The layer is a member of this controller and is lent to the pane's view by address.
  // viewDidUnload has to take it out again before the pane is released.
  view->viewControl()->addLayer(&searchLayer_, SEARCH_LAYER_ORDER);
  searchLayer_.setShapeEditorFlag(false);
  searchLayer_.setEditable(false);

  const UIPoint controlOrigin = *videoControl_->getPosition();
  auto strip = std::make_shared<UIView>(UIPoint{controlOrigin.x, controlOrigin.y + controlSize.height},
                                        UISize{740.0f, 90.0f});
  strip->setBackgroundColor(palette(20));
  strip->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_BottomFixed);
  root->addSubview(strip);

  searchBar_ = std::make_shared<ForensicSearchBar>(UIPoint{30.0f, 0.0f},
                                                   UISize{ForensicSearchBar::WIDTH, ForensicSearchBar::HEIGHT},
                                                   &searchLayer_);
  searchBar_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed);
  searchBar_->onStart = [this] {
    startSearch();
    // startSearch leaves the editor flag alone, so it is switched off here to keep the shapes from
    // being edited while their search runs.
    searchLayer_.setShapeEditorFlag(false);
  };
  searchBar_->onStop = [this] { stopSearch(); };
  // The result tells the bar whether the span is usable. An empty or inverted one is refused, and
  // the timeline keeps its selection.
  searchBar_->onSpanChanged = [this](uint64_t start, uint64_t end) {
    if (start < end && timeline_) timeline_->setSelection(start, end, SPAN_MARGIN);
    return start < end;
  };
  searchBar_->onCriterion = [this](int32_t criterion) { applyCriterion(criterion); };
  strip->addSubview(searchBar_);

  viewButton_ = std::make_shared<UIIconButton>(VIEW_ICON, ICON_FONT_CLASS, text(TEXT_VIEW), UIPoint{0.0f, 8.0f},
                                               UISize{40.0f, 40.0f}, UIIconButton::IP_Above);
  // The width follows the translated title, but never drops below 40.
  UIRect content;
  viewButton_->getContentBounds(&content);
  viewButton_->setSize({std::max(40.0f, content.width()), 40.0f});
  viewButton_->setTitleAlignment(2);
  viewButton_->setTitleVerticalAlignment(1);
  viewButton_->setIconOffset({0.0f, 5.0f});
  viewButton_->setBehavior(UIButton::UBB_Toggle);
  viewButton_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_TopFixed);
  viewButton_->setToolTipProvider(helpText(0, TEXT_VIEW_HELP));
  // Toggled means viewing and not toggled means drawing, hence the negation. setViewMode writes
  // the same state back to the button.
  viewButton_->onClick = [this](UIButton* button, const UIEvent&) { setViewMode(!button->isToggled()); };
  searchBar_->addSubview(viewButton_);

  resultPanel_ = std::make_shared<ForensicSearchResultPanel>(UIPoint{30.0f, 423.0f}, UISize{740.0f, 162.0f}, this);
  resultPanel_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_BottomFixed);
  resultPanel_->setCacheMode(PANEL_CACHE_MODE);
  // The chosen bins become the visible range, the selection and the span in the bar, so the next
  // search covers just that part.
  resultPanel_->onBinsSelected = [this](uint64_t start, uint64_t end) {
    if (timeline_) {
      timeline_->setVisibleRange(start, end);
      timeline_->setSelection(start, end, 0);
    }
    setBarSpan(start, end);
  };
  resultPanel_->onHistogramTapped = [this](const CameraKey& camera) { reopenFromHistogram(camera); };
  resultPanel_->clear();
  root->addSubview(resultPanel_);

  // Answers false for null and for a camera that already has a histogram in the panel, and true
  // for other cameras. The handler captures this, so it must be emptied when the view goes.
  context_->followTimelineFilter_ = [this](const CameraKey* camera) {
    return camera && !(resultPanel_ && resultPanel_->hasHistogram(*camera));
  };
  *out = root;
}

// The layer has to be removed while the pane still exists. After that the context's filter is
// emptied and the controls are released; other methods may still run without a view and test for
// null.
void SessionWorkspaceForensicController::viewDidUnload() {
  if (videoControl_) videoControl_->videoView()->viewControl()->removeLayer(&searchLayer_);
  context_->followTimelineFilter_ = {};
  searchBar_.reset();
  videoControl_.reset();
  resultPanel_.reset();
  dropHint_.reset();
  viewButton_.reset();
}

// True means that the payload was a camera, not that it was opened: openCamera may still refuse
// it. The data type is checked before the cast to DeviceData, which would be invalid for another
// kind of tree item. The options point into that item, which is enough because openCamera uses
// them before it returns.
bool SessionWorkspaceForensicController::onDrop(AnyData* payload) {
  auto* wrapper = dynamic_cast<DeviceDataDragWrapper*>(payload);
  if (!wrapper || !wrapper->item || wrapper->item->dataType != tree::CT_Device) return false;
  auto* item = static_cast<tree::DeviceData*>(wrapper->item);
  const CameraKey camera{item->device, item->entry.line, item->entry.stream};
  CameraOpenOptions options;
  options.viewLayout = &item->viewLayout;
  options.showVca = &item->showVca;
  openCamera(camera, &options);
  return true;
}

// Registered as a plain function, with the page passed as the context pointer. The destroyed
// device is only compared by address here. Clearing search_.camera keeps a later result from
// asking the context about a device that no longer exists.
void SessionWorkspaceForensicController::onDeviceEvents(void* context, const video::DeviceEvent* events,
                                                        uint32_t count) {
  auto* self = static_cast<SessionWorkspaceForensicController*>(context);
  for (uint32_t i = 0; i < count; ++i) {
    if (events[i].kind != video::DE_DeviceDestroyed) continue;
    if (self->resultPanel_) self->resultPanel_->forgetDevice(events[i].device);
    if (self->search_.camera.device == events[i].device) self->search_.camera = CameraKey{};
  }
}

void SessionWorkspaceForensicController::reopenFromHistogram(const CameraKey& camera) {
  // The histogram of a camera that left the site opens nothing.
  if (!camera.device) return;
  // Tapping the histogram of the camera already on show must not connect it anew or stop its
  // search.
  if (videoSession_ && sameCamera(camera, videoSession_->source())) return;
  video::ViewLayout layout;
  uint8_t showVca = 0;
  CameraOpenOptions options;
  if (videoControl_) {
    // The new camera takes over the view layout and the VCA setting of the pane. Both are copied
    // into locals that live until openCamera has returned.
    options.viewLayout = videoControl_->videoView()->getViewLayout(&layout);
    options.showVca = videoControl_->videoView()->isVcaDisplayEnabled(&showVca);
  }
  openCamera(camera, &options);
}

// Puts a camera into the pane. Creating the session, connecting it to another camera and just
// applying the options are the three outcomes, depending on whether there is a session and which
// camera it shows. A null device only switches the criteria off and updates the panel; a session
// already shown stays.
void SessionWorkspaceForensicController::openCamera(const CameraKey& camera, const CameraOpenOptions* options) {
  if (!videoControl_) return;
  // Read before the panel changes. A camera with a histogram belongs to the present results, which
  // are then kept; for any other camera the panel is emptied.
  const bool isNew = !resultPanel_->hasHistogram(camera);
  // A search belongs to the camera it was started on, so it ends before anything else, even if the
  // new camera is then refused.
  if (searching_) {
    searchLayer_.stopSearch();
    onSearchFinished();
  }
  video::Device* device = camera.device;
  // Refused before the panel, the criteria or the session are touched, so the earlier camera stays
  // on show with its results.
  if (device && !device->hasPermissions(PERMISSION_PLAYBACK)) {
    auto alert = std::make_shared<UIAlertDialog>(UIAlertDialog::AK_AccessDenied, DDB_OK, DDB_OK, nullptr);
    alert->show(nullptr);
    return;
  }
  uint32_t mask = 0;
  if (device) {
    video::DeviceDetails details;
    // The flag is read only if the details could be gathered. A device reached through the manager
    // gets the larger mask whatever its details say.
    const bool faces = (device->getGatheredDetails(details) && (details.flag12 & 1)) ||
                       device->getConnectionRoute(nullptr) == ROUTE_THROUGH_MANAGER;
    mask = faces ? CRITERIA_WITH_FACES : CRITERIA_WITHOUT_FACES;
  }
  enableCriteria(mask);
  if (isNew) {
    resultPanel_->clear();
  } else {
    resultPanel_->highlightCamera(camera);
  }
  video::StreamMode mode;
  mode.mode = 0;
  mode.tweakParam = 1.0f;
  if (options && options->streamMode) mode = *options->streamMode;
  // Mode_4 from the caller is kept with its own parameters. Anything else is replaced: a remote
  // device gets Mode_8000 with -1, others get Mode_4 with 1. The default mode 0 on a device that
  // is not remote thus becomes Mode_4.
  if (device && device->getNetworkMode() == NETWORK_REMOTE) {
    if (mode.mode != video::StreamMode::Mode_4) mode = {video::StreamMode::Mode_8000, -1.0f, 0};
  } else if (mode.mode != video::StreamMode::Mode_4) {
    mode = {video::StreamMode::Mode_4, 1.0f, 0};
  }
  if (!device) return;

  searchLayer_.setSearchMode(0);
  searchLayer_.setEditable(false);
  searchBar_->syncCriteria();
  dropHint_->setHidden(true);
  setSearchBarEnabled(true);

  // Only the first camera creates a session. Later ones are connected to the same session, so the
  // result callback and the detach handler set up here remain valid.
  if (!videoSession_) {
    results_.clear();
    videoControl_->resetDisplay();
    // Opened in mode 1, playback, whatever mode the workspace had before, since the search works
    // on recordings.
    videoSession_ = context_->createVideoSession(videoControl_, &camera, 1, &mode);
    // A camera the context refuses (a stream number it cannot open) leaves the mode empty.
    if (!videoSession_) {
      dropHint_->setHidden(false);
      setSearchBarEnabled(false);
      return;
    }
    videoControl_->setMode(0, true);
    videoSession_->setVcaResultCallback(&searchResultThunk, this);
    // The pane's close button or the tree's release may end the session: the mode forgets it
    // before the context deletes it.
    videoControl_->sessionDetachedCallback_ = [this](UIVideoControl* pane, VideoSessionController* session) {
      onSessionEnded(session);
      context_->onSessionDetached(pane, session);
    };
  } else if (!sameCamera(videoSession_->source(), camera)) {
    videoControl_->resetDisplay();
    // Stored results are kept for a camera that has a histogram, because events on the timeline
    // refer to them by index.
    if (isNew) results_.clear();
    videoSession_->connect(camera, 1, &mode, false);
  }
  // The page itself is given as the provider, so the timeline asks it and not the session. Only a
  // plain pointer to the timeline is kept; viewWillDisappear clears it.
  timeline_ = context_->setVisualizer(videoSession_, this).get();

  UIVideoView* view = videoControl_->videoView();
  if (options) {
    if (options->viewLayout) view->setViewLayout(*options->viewLayout, false);
    if (options->showVca) view->applyVcaDisplaySetting(options->showVca, true);
  }
  view->setVcaDisplayEnabled(true);
  videoSession_->setEventInfoOption(false);
}

// Ignores sessions other than the page's own. The search is stopped while the session still
// exists, and the pointer is cleared before the context deletes it. The panel is not emptied, so a
// tap on a histogram can open its camera again.
void SessionWorkspaceForensicController::onSessionEnded(VideoSessionController* session) {
  if (session != videoSession_) return;
  if (searching_) {
    searchLayer_.stopSearch();
    onSearchFinished();
  }
  videoSession_ = nullptr;
  if (dropHint_) dropHint_->setHidden(false);
  setSearchBarEnabled(false);
}

// Shifts the mask by the criterion number and not by the button index: for the fourth button 15 >>
// 4 gives 0 and disables it, while 31 >> 4 gives 1. A mask of 0 disables all four.
void SessionWorkspaceForensicController::enableCriteria(uint32_t mask) {
  if (!searchBar_) return;
  for (size_t i = 0; i < searchBar_->criteriaButtons.size() && i < 4; ++i) {
    searchBar_->criteriaButtons[i]->setEnabled((mask >> CRITERIA[i]) & 1);
  }
}

void SessionWorkspaceForensicController::setSearchBarEnabled(bool enabled) {
  if (searchBar_) searchBar_->setEnabled(enabled);
}

void SessionWorkspaceForensicController::setBarSpan(uint64_t start, uint64_t end) {
  if (!searchBar_) return;
  searchBar_->startField->setTime(&start);
  searchBar_->endField->setTime(&end);
}

// Sets up the page for a newly chosen criterion. Criterion 1 enables the view button, opens the
// editor and hides the detected objects; criterion 0 disables the button, closes the editor and
// shows the objects. A selection is dropped before drawing, as its object is no longer displayed.
void SessionWorkspaceForensicController::applyCriterion(int32_t criterion) {
  if (!viewButton_ || !videoControl_) return;
  const bool drawing = drawsShapes(criterion);
  UIVideoView* view = videoControl_->videoView();
  viewButton_->setEnabled(drawing);
  searchLayer_.setShapeEditorFlag(drawing);
  searchLayer_.setEditable(drawing);
  view->setVcaDisplayEnabled(!drawing);
  if (drawing) view->clearVcaSelection();
  viewButton_->setToggled(!drawing);
}

// Switches between drawing and viewing within one criterion. Unlike applyCriterion it does not
// touch whether the button is enabled, so the user can switch back.
void SessionWorkspaceForensicController::setViewMode(bool drawing) {
  searchLayer_.setShapeEditorFlag(drawing);
  searchLayer_.setEditable(drawing);
  if (videoControl_) {
    UIVideoView* view = videoControl_->videoView();
    view->setVcaDisplayEnabled(!drawing);
    if (drawing) view->clearVcaSelection();
  }
  if (viewButton_) viewButton_->setToggled(!drawing);
}

// Discards the results, the histograms and the data of the previous search, and locks the controls
// that would change the running one. searching_ is set before the layer starts, because
// onSearchResult drops reports that arrive while it is false.
void SessionWorkspaceForensicController::startSearch() {
  errorCode_ = 0;
  results_.clear();
  search_ = Search{};
  search_.criterion = searchLayer_.searchKind();
  searching_ = true;
  if (searchBar_) {
    searchBar_->startButton->setHidden(true);
    searchBar_->stopButton->setHidden(false);
    searchBar_->criteriaGroup->setEnabled(false);
    searchBar_->startField->setEnabled(false);
    searchBar_->endField->setEnabled(false);
    searchBar_->activity->startAnimating();
  }
  if (videoControl_) videoControl_->videoView()->setVcaDisplayEnabled(false);
  if (viewButton_) viewButton_->setEnabled(false);
  if (resultPanel_) resultPanel_->clear();
  if (!videoSession_ || !searchBar_) return;
  uint64_t start = *searchBar_->startField->time();
  uint64_t end = *searchBar_->endField->time();
  if (start >= end) {
    // An empty or inverted span searches what the timeline shows.
    if (timeline_ && timeline_->timeAxis()) {
      start = timeline_->timeAxis()->rangeStart(true);
      end = timeline_->timeAxis()->rangeEnd(true);
    }
    if (timeline_) timeline_->setSelection(start, end, 0);
    // Writes the replaced span back into the fields, so that they show what is really searched.
    setBarSpan(start, end);
  } else if (timeline_) {
    timeline_->setSelection(start, end, 0);
  }
  search_.start = start;
  search_.end = end;
  resultPanel_->startSpan(start, end);
  // The division rounds down to whole seconds: 135,000 ticks are 1.5 seconds and are sent as 1.
  // The panel and search_ keep the exact ticks.
  searchLayer_.startSearch(static_cast<uint32_t>(start / TICKS_PER_SECOND), static_cast<uint32_t>(end / TICKS_PER_SECOND));
  search_.camera = videoSession_->source();
}

// The page is set back at once, without waiting for a last report. Since searching_ is then false,
// reports still on their way are ignored.
void SessionWorkspaceForensicController::stopSearch() {
  searchLayer_.stopSearch();
  onSearchFinished();
}

// The session takes a plain function and a context pointer; openCamera passes this page as that
// pointer.
void SessionWorkspaceForensicController::searchResultThunk(void* context, const video::ForensicSearchEventReport& report) {
  static_cast<SessionWorkspaceForensicController*>(context)->onSearchResult(report);
}

void SessionWorkspaceForensicController::onSearchResult(const video::ForensicSearchEventReport& report) {
  // What a stopped search still sends would count for the camera shown now.
  if (!searching_) return;
  // The type is a set of bits: 4 marks an error and 2 the last report. A type of 6 shows the error
  // and also ends the search. Results are read only from reports without the error bit.
  if (report.type & 4) {
    showSearchError(report.code);
  } else {
    const CameraKey shown = videoSession_ ? videoSession_->source() : search_.camera;
    for (uint32_t i = 0; i < report.resultCount && report.results; ++i) {
      const video::ForensicSearchResult& entry = report.results[i];
      // A very short result is widened to SHORTEST for the histogram, so that it has some extent
      // there. The stored result below keeps its real end.
      const uint64_t end = std::max(entry.end, entry.start + ForensicResults::SHORTEST);
      CameraKey camera;
      // A result may come from another connection of the searched device, chosen by entry.kind. If
      // the context finds none, or the device has gone, the result counts for the camera of the
      // search as recorded in search_.
      if (!search_.camera.device || !context_->connectionForDevice(search_.camera.device, entry.kind, &camera)) {
        camera = search_.camera;
      }
      resultPanel_->addResult(entry.start, end, camera, shown);
      ForensicResult result{entry.start, entry.end, {entry.data[0], entry.data[1], entry.data[2], entry.data[3]},
                            entry.value};
      // The tree is full: the rest of the report is dropped.
      if (!results_.add(result)) break;
    }
  }
  // Tested outside the branches, so the controls are released even if the last report carried an
  // error or the results were full.
  if (report.type & 2) onSearchFinished();
}

// Keeps to one alert at a time. While it is open, the same code changes nothing and a different
// code replaces its text. Codes without a text of their own are shown as the general message
// followed by " - " and the decimal number.
void SessionWorkspaceForensicController::showSearchError(uint32_t code) {
  if (code == ERROR_SILENT) return;
  std::u16string message;
  if (code == ERROR_NO_METADATA) {
    message = text(TEXT_NO_METADATA);
  } else {
    message = std::u16string(text(TEXT_INTERNAL_ERROR)) + u" - ";
    const std::string digits = std::to_string(code);
    message.append(digits.begin(), digits.end());
  }
  if (!errorAlert_) {
    errorAlert_ = std::make_shared<UIAlertDialog>(text(TEXT_SEARCH_FAILED), message.c_str(), DDB_OK, DDB_OK, nullptr);
    errorAlert_->setConfirmCallback([this](UIDialog* dialog, AnyData*) {
      // Resetting errorAlert_ may drop the last reference to the dialog; this one keeps it alive
      // until dismiss has returned.
      std::shared_ptr<UIViewController> keep = dialog->shared_from_this();
      errorAlert_.reset();
      errorCode_ = 0;
      dialog->dismiss({});
    });
    errorAlert_->show(nullptr);
  } else if (errorCode_ != code) {
    errorAlert_->setTitle(text(TEXT_SEARCH_FAILED));
    errorAlert_->setMessage(message);
  }
  errorCode_ = code;
}

// The counterpart of startSearch. It also runs when the page disappears without a search in
// progress, so it has to remain harmless when repeated. The view button comes back only for
// criteria that are drawn.
void SessionWorkspaceForensicController::onSearchFinished() {
  if (searchBar_) {
    searchBar_->startButton->setHidden(false);
    searchBar_->stopButton->setHidden(true);
    searchBar_->startField->setEnabled(true);
    searchBar_->endField->setEnabled(true);
    searchBar_->criteriaGroup->setEnabled(true);
    searchBar_->activity->stopAnimating();
  }
  if (resultPanel_) resultPanel_->searchFinished(results_.count());
  if (viewButton_) viewButton_->setEnabled(drawsShapes(searchLayer_.searchKind()));
  searching_ = false;
}

// The event's user value carries its kind and, in the lower 32 bits, the index into results_: a
// lower half of 5 means the sixth result. Other kinds, and an index left over from results already
// cleared, leave out untouched. Asking for a region also selects the found object in the picture,
// for which its display is switched on. The return value is true in each case.
bool SessionWorkspaceForensicController::getEventRegion(const Timeline::EventNode* event, EventRegion* out) {
  if (!event || !out) return true;
  const uint64_t value = event->userValue();
  const uint32_t index = static_cast<uint32_t>(value & 0xffffffffull);
  if (Timeline::eventKind(value) != RESULT_KIND || index >= results_.count()) return true;
  results_.regionOf(*event, out);
  if (videoControl_) {
    UIVideoView* view = videoControl_->videoView();
    view->setVcaDisplayEnabled(true);
    view->selectVcaObject(results_.at(index).objectId);
  }
  return true;
}

// results_ turns the height and the event's tag into the request, with 0 standing for no event.
// Without a session nothing is requested.
void SessionWorkspaceForensicController::requestThumbnail(int32_t handle, uint64_t time, int32_t height, bool,
                                                          const uint64_t* eventTag) {
  if (!videoSession_) return;
  const uint64_t key = eventTag ? *eventTag : 0;
  videoSession_->requestThumbnailAt(handle, time, results_.thumbnailRequest(static_cast<uint32_t>(height), key));
}

// This and the provider methods below pass the call to the session on show. Without one they give
// an empty answer: -1, null, false or cleared data. Handles come from the session, so they mean
// nothing to a session created later.
int32_t SessionWorkspaceForensicController::registerThumbnailCallback(PlaybackThumbnailCallback callback, void* sender) {
  return videoSession_ ? videoSession_->registerThumbnailCallback(callback, sender) : -1;
}

void SessionWorkspaceForensicController::unregisterThumbnailCallback(uint32_t handle) {
  if (videoSession_) videoSession_->unregisterThumbnailCallback(handle);
}

Timeline::EventTree* SessionWorkspaceForensicController::getSliceTree() {
  return videoSession_ ? videoSession_->getSliceTree() : nullptr;
}

bool SessionWorkspaceForensicController::setPlaybackController(SliceResetCallback callback, void* context) {
  return videoSession_ ? videoSession_->setPlaybackController(callback, context) : false;
}

void SessionWorkspaceForensicController::getSessionInfo(PlaybackSessionInfo* out) {
  if (videoSession_) {
    videoSession_->getSessionInfo(out);
  } else if (out) {
    *out = {};
  }
}

int32_t SessionWorkspaceForensicController::addTimeRange() { return videoSession_ ? videoSession_->addTimeRange() : -1; }

void SessionWorkspaceForensicController::removeTimeRange(int32_t index) {
  if (videoSession_) videoSession_->removeTimeRange(index);
}

void SessionWorkspaceForensicController::setTimeRange(int32_t index, uint32_t startSecond, uint32_t endSecond) {
  if (videoSession_) videoSession_->setTimeRange(index, startSecond, endSecond);
}

void SessionWorkspaceForensicController::viewWillAppear(UIViewController*, AnyData*) {
  videoSession_ = nullptr;
  // While the page is shown, a camera chosen elsewhere in the workspace opens in its single pane.
  // True means that the request was taken, even if openCamera then refuses the camera.
  context_->openDeviceRequest_ = [this](const CameraKey* camera, const CameraOpenOptions* options) {
    if (!camera) return false;
    openCamera(*camera, options);
    return true;
  };
  // Has to come before openCamera, or the session created there would lend its video as well.
  // viewWillDisappear returns the videos, and until then the workspace does not update these
  // sessions.
  for (const SessionEntry& entry : context_->sessions()) entry.controller->lendVideo(this);
  const SessionEntry* entry = context_->activeSession();
  // If no session is active but just one is open, the choice is clear and that camera is taken
  // over.
  if (!entry && context_->sessions().size() == 1) entry = &context_->sessions()[0];
  searchLayer_.setSearchMode(0);
  searchLayer_.setEditable(false);
  if (searchBar_) searchBar_->syncCriteria();
  if (entry && videoControl_) {
    // Opening adds a session to the context: what is needed of the entry is copied first.
    const CameraKey camera = entry->controller->source();
    video::ViewLayout layout;
    uint8_t showVca = 0;
    const video::StreamMode mode = entry->controller->streamModeParams();
    CameraOpenOptions options;
    options.viewLayout = entry->videoControl->videoView()->getViewLayout(&layout);
    options.showVca = entry->videoControl->videoView()->isVcaDisplayEnabled(&showVca);
    options.streamMode = &mode;
    openCamera(camera, &options);
    if (dropHint_) dropHint_->setHidden(true);
  } else if (videoControl_) {
    // Without a camera the page starts with the drop hint and a disabled bar. The timeline is
    // still fetched, cleared of the other sessions, so that a selection on it can reach the bar.
    videoControl_->resetDisplay();
    dropHint_->setHidden(false);
    setSearchBarEnabled(false);
    context_->detachAllVisualizers();
    timeline_ = context_->getTimelineView().get();
  }
  if (timeline_ && searchBar_) {
    const UITimeline::Selection selection = timeline_->getSelection();
    // A selection made before the page was opened becomes the span to search; an empty one leaves
    // the fields as they are.
    if (selection.start < selection.end) setBarSpan(selection.start, selection.end);
  }
  if (UIPlaybackView* playback = context_->playbackView()->get()) {
    playback->selectionCallback = [this](uint64_t startSecond, uint32_t endSecond) {
      // The playback bar reports seconds and the fields take ticks: second 10 becomes 900,000. An
      // empty selection changes nothing.
      if (startSecond < endSecond) setBarSpan(startSecond * TICKS_PER_SECOND, uint64_t{endSecond} * TICKS_PER_SECOND);
    };
  }
}

// The search ends while its session still exists. Detaching then runs the handler set in
// openCamera, through which the page forgets the session and the context ends it. Only afterwards
// are the videos returned and the visualizers attached, so the page's own session is not among
// those that go back on the timeline.
void SessionWorkspaceForensicController::viewWillDisappear(UIViewController*) {
  searchLayer_.stopSearch();
  onSearchFinished();
  if (videoControl_ && videoSession_) videoControl_->detachSession(0);
  if (UIPlaybackView* playback = context_->playbackView()->get()) playback->selectionCallback = {};
  if (timeline_) timeline_->setSelection(0, 0, 0);
  timeline_ = nullptr;
  videoSession_ = nullptr;
  if (resultPanel_) resultPanel_->clear();
  for (const SessionEntry& entry : context_->sessions()) entry.controller->returnVideo(this);
  context_->attachAllVisualizers();
}

// Called when the site closes, after the page has left the stack. Results, histograms and the last
// search name cameras of that site and must not be carried into the next one.
void SessionWorkspaceForensicController::reset() {
  results_.clear();
  if (resultPanel_) resultPanel_->clear();
  search_ = Search{};
}

}  // namespace app
