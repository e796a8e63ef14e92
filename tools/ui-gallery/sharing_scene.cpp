/*
 * Shows the exports panel in a bottom bar with its popover already open, fed by scripted jobs
 * instead of a running export service. Each job is sent as a change event to the listener on the
 * scripted service, so it takes the event path into the list that the panel reads. The popover is
 * then assembled by hand around the panel's button and added to the scene as an ordinary subview.
 * The factory sets the root view before the build step, as the popover needs a view manager that
 * knows the scene.
 */
#include "sharing_scene.h"

#include <cstdio>
#include <memory>

#include "app/fake_pane_device.h"
#include "app/session/export_record.h"
#include "app/session/sharing_controller.h"
#include "app/session/sharing_panel.h"
#include "app/sharing_job_list.h"
#include "gallery_view_manager.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_view.h"
#include "ui/icon_button.h"
#include "ui/popover_style.h"
#include "ui/popovercontroller.h"
#include "video/export/export_event.h"
#include "video/export/export_job_info.h"

namespace {

// The span's start of every job in seconds since 2000: 2026-12-17 09:01:27 UTC.
constexpr uint32_t kSpanStart = 850813287;
// Five minutes, so a job that is not live ends at 850813287 + 300 = 850813587.
constexpr uint32_t kSpanSeconds = 300;

UIColor palette(int32_t id) {
  UIColor c;
  UIStyle::color(&c, id);
  return c;
}

// The scene's root holds the cameras, the scripted export service and its list, the panel and
// the popover's content while it lives.
class SharingSceneRoot : public UIView {
 public:
  SharingSceneRoot() : UIView({0.0f, 0.0f}, {1024.0f, 600.0f}) {
    setBackgroundColor(palette(18));
    bar_ = std::make_shared<UIView>(UIPoint{0.0f, 540.0f}, UISize{1024.0f, 60.0f});
    bar_->setBackgroundColor(palette(39));
    bar_->setBorder(UIView::AR_TopFixed, palette(19), 1.0f);
    addSubview(bar_);
    const char16_t* names[5] = {u"Lobby", u"Parking", u"Entrance", u"Yard", u"Hall"};
    for (int i = 0; i < 5; ++i) {
      cameras_[i].name = names[i];
      // Camera i gets id i + 1, the same number that job() puts into the export handle.
      cameras_[i].id.bytes[0] = static_cast<uint8_t>(i + 1);
    }
  }
  // The popover goes before the content it shows. The panel is a subview and can still be alive
  // when the members are destroyed, so it is detached from the job list first; it is null if
  // build() never ran.
  ~SharingSceneRoot() override {
    popover_.reset();
    content_.reset();
    if (panel_) panel_->setExportsDataProvider(nullptr);
  }

  void build() {
    panel_ = std::make_shared<app::SharingPanel>(UIPoint{25.0f, 554.0f}, UISize{100.0f, 32.0f}, nullptr, nullptr);
    addSubview(panel_);
    panel_->setActionFlags(3);
    panel_->setExportsDataProvider(&jobs_.list);
    // The list puts each new job first: the last one scripted is the popover's first row.
    job(4, app::ETK_Local, video::EJS_Failed, 0, app::ERE_NoRecordings);
    job(3, app::ETK_Ftp, video::EJS_Finished, 100, 0, "ftp://archive.example/exports/export_7.mp4");
    job(2, app::ETK_Local, video::EJS_Finished, 100, 0, "file:///home/user/Videos/Vireska/Export_2026-12-17");
    job(1, app::ETK_Local, video::EJS_Running, 0, 0, nullptr, video::EJF_Live);
    job(0, app::ETK_Local, video::EJS_Running, 42);
    // The popover as the panel's button opens it; the gallery's manager presents nothing by
    // itself, so the scene holds it and its panel joins the scene.
    content_ = std::make_shared<app::SharingController>(panel_.get(), panel_->exportsProviderSlot(), 3);
    std::shared_ptr<UIView> content;
    content_->getView(&content);
    UIPopoverStyle style;
    UIStyle::stylePopover(&style, 0);
    style.preferredSize = *content->getSize();
    // The width is the same as the preferred one, so the popover can give way in height but not in
    // width.
    style.minimumSize = UISize{content->getSize()->width, app::SharingController::kMinimumPopoverHeight};
    UIStyle::color(&style.backgroundColor, 4);
    style.permittedArrowDirections = UIPopoverStyle::AD_Bottom;
    popover_ = std::make_shared<UIPopoverController>();
    popover_->setContentViewController(content_, &style);
    popover_->setSourceView(panel_->iconButton());
    panel_->setPopoverContent(content_, popover_);
    std::shared_ptr<UIView> view;
    popover_->getView(&view);
    addSubview(view);
    // Sends the two appearance steps in the order that a presentation would, as nothing else sends
    // them here.
    popover_->setAppearanceState(UIViewController::AS_WillAppear, nullptr, nullptr);
    popover_->setAppearanceState(UIViewController::AS_DidAppear, nullptr, nullptr);
    // Layout comes first, so that the placement works from the settled frames of the button and
    // the content.
    updateLayout(true);
    popover_->updatePlacement();
  }

 private:
  // Without a result the job lists no files. The job and the event live on the stack, so the
  // pointers in the event hold until the listener returns.
  void job(int camera, uint32_t kind, uint32_t state, uint32_t progress, uint32_t error = 0,
           const char* result = nullptr, uint32_t flags = 0) {
    video::ExportJobInfo info;
    // Camera 2, for example, gives number 3, matching its id byte; the second argument tells local
    // exports from those to an account.
    info.id = sharingtest::ScriptedExportService::handleOf(static_cast<uint32_t>(camera + 1), kind == app::ETK_Local);
    info.state = state;
    info.progress = progress;
    info.error = error;
    info.flags = flags;
    info.device = &cameras_[camera];
    info.start = kSpanStart;
    // The bit test binds tighter than the conditional, and the sum belongs to its last branch: a
    // live job ends at 0, the others at start plus span.
    info.end = flags & video::EJF_Live ? 0 : kSpanStart + kSpanSeconds;
    if (result) {
      video::ExportFileName name{};
      std::snprintf(name.text, sizeof(name.text), "%s", result);
      info.files.push_back(name);
    }
    video::ExportEvent event;
    event.kind = video::EEK_JobChanged;
    event.value.job = &info;
    event.key.recordCount = 1;
    utils::CallbackList::Entry entry{};
    // A job is dropped silently when nothing listens, so the list has to be connected before the
    // first call.
    if (jobs_.service.listener) jobs_.service.listener(jobs_.service.listenerContext, &event, entry);
  }

  // Jobs carry the addresses of these cameras, so the array is declared before the list and
  // destroyed after it.
  panetest::FakePaneDevice cameras_[5];
  sharingtest::ScriptedJobList jobs_;
  std::shared_ptr<UIView> bar_;
  std::shared_ptr<app::SharingPanel> panel_;
  std::shared_ptr<app::SharingController> content_;
  std::shared_ptr<UIPopoverController> popover_;
};

}  // namespace

std::shared_ptr<UIView> makeSharingScene(GalleryViewManager& manager) {
  auto root = std::make_shared<SharingSceneRoot>();
  manager.setRootView(root);
  root->updateLayout(true);
  root->build();
  return root;
}
