// The sharing panel, its export cells, the sharing rows and the sharing popover over the real
// export-job list and the real view manager: the run loop and the pulse, the bar, the cells'
// state and error tables with reuse, the rows' press scripts, the popover's heights, rows and
// actions, and the mail client detection.
#include "app/session/sharing_panel.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "app/session/export_item_cell.h"
#include "app/session/export_record.h"
#include "app/session/mail_handoff.h"
#include "app/session/session_exports_data_provider.h"
#include "app/session/sharing_controller.h"
#include "app/session/ui_sharing_view.h"
#include "fake_pane_device.h"
#include "fakes/xvfb_display.h"
#include "kit/view_manager_harness.h"
#include "sharing_job_list.h"
#include "ui/button.h"
#include "ui/core/clipboard/clipboard.h"
#include "ui/core/style/ui_style.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/notificationcenter.h"
#include "ui/popovercontroller.h"
#include "ui/progress_bar.h"
#include "ui/tableview.h"
#include "video/export/export_job_info.h"

namespace {

using app::ExportItemCell;
using app::ExportRecord;
using app::SharingController;
using app::SharingPanel;
using sharingtest::ScriptedExportService;

// Turns the out-parameter lookup into a value, so that expectations can compare colours directly.
UIColor palette(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

struct PanelTest : ::testing::Test {
  uitest::ViewManagerHarness h;
  sharingtest::ScriptedJobList jobs;
  panetest::FakePaneDevice camera;
  // Declared after the job list and the camera, so even without the destructor's reset it would be
  // destroyed before them.
  std::shared_ptr<SharingPanel> panel =
      std::make_shared<SharingPanel>(UIPoint{600, 550}, UISize{120, 40}, nullptr, nullptr);

  PanelTest() {
    jobs.service.device = &camera;
    h.manager->getContentLayer()->addSubview(panel);
    h.root->updateLayout(true);
  }
  ~PanelTest() override {
    // Popovers are opened with a raw pointer to the panel, so they are dismissed and settled while
    // the panel still exists. A test that drops the panel itself has to put a new one in place
    // before it ends, because the lines below dereference it.
    h.manager->dismissAllModals();
    h.settle();
    panel->removeFromParent(false);
    panel.reset();
  }
  std::u16string lastNotice(uint32_t* kind = nullptr) {
    UINotificationCenter* center = h.manager->getNotificationCenter();
    // With no notice queued the result is empty and `kind` keeps its old value, so a caller should
    // check the text before relying on the kind.
    if (!center || center->getQueue().empty()) return u"";
    if (kind) *kind = center->getQueue().back().kind;
    return center->getQueue().back().text;
  }
};

TEST_F(PanelTest, ThePanelIsInTheRunLoopExactlyWhileExportsRunAndItsBarShowsTheProgress) {
  // Both action bits are set by default: bit 1 gives the snapshot row and bit 2 the export row, as
  // the popover tests below show.
  EXPECT_EQ(panel->actionFlags(), 3);
  const size_t before = h.runLoop.size();
  panel->setExportsDataProvider(&jobs.list);
  // A count above 0 joins the run loop, while the negative progress means that no progress is
  // known.
  panel->updateActivity(2, -1.0f);
  EXPECT_TRUE(panel->isInRunLoop());
  EXPECT_EQ(h.runLoop.size(), before + 1);
  // The pulse follows the elapsed time of the loop.
  h.runLoop.tick(16, 16);
  h.runLoop.tick(484, 500);
  EXPECT_EQ(panel->pulseTime(), 500u);
  // Going from 2 to 3 exports while already pulsing must neither restart the pulse nor join the
  // loop a second time, hence the unchanged time and size.
  panel->updateActivity(3, -1.0f);
  EXPECT_EQ(panel->pulseTime(), 500u);
  EXPECT_EQ(h.runLoop.size(), before + 1);
  panel->updateActivity(0, -1.0f);
  EXPECT_FALSE(panel->isInRunLoop());
  // A second count of 0 changes nothing.
  panel->updateActivity(0, -1.0f);
  EXPECT_FALSE(panel->isInRunLoop());
  EXPECT_EQ(h.runLoop.size(), before);
  // Joining again starts the pulse from 0.
  panel->updateActivity(1, -1.0f);
  EXPECT_EQ(panel->pulseTime(), 0u);

  struct Case {
    float progress;
    float shown;
  };
  // A small positive progress is raised to 0.06 so that the bar shows something, whereas exactly 0
  // stays empty. So 0.01 gives 0.06, 0.06 is unchanged, and 0.5 passes through.
  const Case cases[] = {{0.01f, 0.06f}, {0.0f, 0.0f}, {0.5f, 0.5f}, {0.06f, 0.06f}, {1.0f, 1.0f}};
  for (const Case& c : cases) {
    panel->updateActivity(1, c.progress);
    EXPECT_FLOAT_EQ(panel->progressBar()->getProgress(), c.shown) << c.progress;
  }
  // A negative progress leaves the bar.
  panel->updateActivity(1, -1.0f);
  EXPECT_FLOAT_EQ(panel->progressBar()->getProgress(), 1.0f);
  // The list's progress event reaches the panel.
  app::ExportListEvent progress{};
  progress.type = app::ELE_Progress;
  progress.count = 1;
  // The event takes the same path as a direct update, so 0.02 is raised to 0.06 here as well.
  progress.progress = 0.02f;
  panel->onExportsChanged(progress);
  EXPECT_FLOAT_EQ(panel->progressBar()->getProgress(), 0.06f);
  panel->setExportsDataProvider(nullptr);
}

// The manager keeps a job that ended until it is cleared, so its count stays above 0: the panel
// stops pulsing once no export runs, also when the list never saw the job's progress move.
TEST_F(PanelTest, ThePanelLeavesTheRunLoopWhenTheLastExportEndsWithoutProgress) {
  struct Case {
    const char* name;
    std::vector<uint32_t> states;  // as the manager reports the one job, in order
  };
  const Case cases[] = {
      {"failed at its first report", {video::EJS_Failed}},
      {"finished at its first report", {video::EJS_Finished}},
      {"waiting, then finished", {video::EJS_Waiting, video::EJS_Finished}},
      {"waiting, then failed", {video::EJS_Waiting, video::EJS_Failed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sharingtest::ScriptedJobList list;
    list.service.device = &camera;
    // Set once and left at 1 after the job has ended, which is what makes the count useless as a
    // sign that an export is still running.
    list.service.jobs = 1;
    panel->setExportsDataProvider(&list.list);
    const uint32_t handle = ScriptedExportService::handleOf(1, true);
    for (uint32_t state : c.states) {
      const bool ended = state == video::EJS_Finished || state == video::EJS_Failed;
      // Finished jobs report 100 percent and failed ones error 3; a waiting job reports neither.
      list.service.job(handle, state, state == video::EJS_Finished ? 100 : 0, {}, state == video::EJS_Failed ? 3 : 0);
      // Waiting counts as running: the panel pulses from the first report and leaves the loop on
      // the report that ends the job.
      if (!ended) {
        EXPECT_TRUE(panel->isInRunLoop());
      }
    }
    EXPECT_FALSE(panel->isInRunLoop());
    // A new export pulses again.
    list.service.jobs = 2;
    // A second job with its own handle, 0x202, joins the ended one in the list, so the panel has
    // to notice one running export among finished or failed records.
    list.service.job(ScriptedExportService::handleOf(2, true), video::EJS_Running, 10);
    EXPECT_TRUE(panel->isInRunLoop());
    list.service.job(ScriptedExportService::handleOf(2, true), video::EJS_Finished, 100);
    EXPECT_FALSE(panel->isInRunLoop());
    // The list belongs to this iteration while the panel lives on, so it is detached before it is
    // destroyed. The update after it empties the bar and leaves the loop for the next case.
    panel->setExportsDataProvider(nullptr);
    panel->updateActivity(0, 0.0f);
  }
}

TEST_F(PanelTest, ThePulseWeightIsTheCubicOfTheSineAndColoursTheIcon) {
  // The four points are a quarter period apart on a sine of 2000 ms: the middle at 0, the top at
  // 500, the middle again at 1000 and the bottom at 1500.
  EXPECT_NEAR(SharingPanel::pulseWeight(0), 0.5f, 1e-5);
  EXPECT_NEAR(SharingPanel::pulseWeight(500), 1.0f, 1e-5);
  EXPECT_NEAR(SharingPanel::pulseWeight(1000), 0.5f, 1e-5);
  EXPECT_NEAR(SharingPanel::pulseWeight(1500), 0.0f, 1e-5);
  // x = 0.5 sin(pi / 4) + 0.5 on the upper half of the curve.
  const double x = 0.5 * std::sin(3.14159265358979 / 4) + 0.5;
  // Here x is about 0.8536, so 2x - 2 is about -0.2929, its cube about -0.0251, and the weight
  // about 0.9874. The cubic flattens the curve near its top, where the plain sine would give
  // 0.8536.
  EXPECT_NEAR(SharingPanel::pulseWeight(250), ((2 * x - 2) * (2 * x - 2) * (2 * x - 2) + 2) / 2, 1e-5);
  panel->updateActivity(1, -1.0f);
  // Read before the first tick, while the icon still has its resting colour, to compare with after
  // the pulse has ended.
  const UIColor rest = panel->iconButton()->getDrawnIconColor();
  // A tick colours the icon first and adds its elapsed time afterwards. One tick of 500 ms would
  // therefore still show the weight 0.5 of time 0, and a second tick is needed to see the full
  // colour.
  h.runLoop.tick(500, 500);  // draws the weight of 0 ms
  h.runLoop.tick(16, 516);   // the weight of 500 ms: palette colour 25 whole
  const UIColor pulse = palette(25);
  EXPECT_NEAR(panel->iconButton()->getDrawnIconColor().r, pulse.r, 1e-4);
  EXPECT_NEAR(panel->iconButton()->getDrawnIconColor().g, pulse.g, 1e-4);
  EXPECT_NEAR(panel->iconButton()->getDrawnIconColor().b, pulse.b, 1e-4);
  // Leaving resets the icon to the title's colour.
  panel->updateActivity(0, -1.0f);
  EXPECT_EQ(panel->iconButton()->getDrawnIconColor(), rest);
}

// A job record as the list keeps it.
ExportRecord record(uint32_t state, uint32_t kind, float progress, uint32_t error = 0, uint8_t live = 0,
                    uint32_t handle = 0x102) {
  ExportRecord r;
  r.handle = handle;
  r.state = state;
  r.kind = kind;
  r.progress = progress;
  r.error = error;
  r.live = live;
  const char16_t title[] = u"Entrance";
  // The 9 units are the eight letters and the terminator, and the 19 below are eighteen characters
  // and theirs. A changed text needs a changed count, or the title is cut or read past its end.
  std::copy(title, title + 9, r.title);
  const char16_t subtitle[] = u"01.02.2026 - 10:00";
  std::copy(subtitle, subtitle + 19, r.subtitle);
  return r;
}

TEST(ExportItemCellTest, StatesAndErrorsGiveTheirIconsWordsAndActions) {
  // One row gives a job and what its cell must show. `cancel`, `bar`, `live` and `icon` are true
  // for a visible part, the opposite of isHidden(), so the checks negate it.
  struct Case {
    const char* name;
    ExportRecord job;
    std::u16string status;
    std::u16string action;  // empty: hidden
    bool cancel;
    bool bar;
    bool live;
    bool icon;
    std::u16string detail;
    float detailWidth;  // 0: the title's
  };
  // Extra width of the detail text when a failed job has no action button and the text can take
  // its place. Pending and active jobs without a button keep the title's width.
  const float wide = 54.0f;
  // The rows fix these rules. Cancel is offered while a job is pending, active or suspended, and
  // goes once it has finished or failed. A live job shows "LIVE" instead of a percentage and a
  // bar, and progress 1.5 is capped at "100%". FTP jobs get no pause, resume or retry, just "Copy
  // link" when finished. An error code without a text of its own, such as 9, reads "Internal
  // error".
  const Case cases[] = {
      {"pending", record(app::ERS_Pending, app::ETK_Local, 0.0f), u"Wait", u"", true, false, false, true,
       u"01.02.2026 - 10:00", 0},
      {"active local", record(app::ERS_Active, app::ETK_Local, 0.42f), u"42%", u"Pause", true, true, false, false,
       u"01.02.2026 - 10:00", 0},
      {"active FTP", record(app::ERS_Active, app::ETK_Ftp, 0.5f), u"50%", u"", true, true, false, false,
       u"01.02.2026 - 10:00", 0},
      {"live", record(app::ERS_Active, app::ETK_Local, 0.3f, 0, 1), u"LIVE", u"Pause", true, false, true, false,
       u"01.02.2026 - 10:00", 0},
      {"beyond 100", record(app::ERS_Active, app::ETK_Local, 1.5f), u"100%", u"Pause", true, true, false, false,
       u"01.02.2026 - 10:00", 0},
      {"paused", record(app::ERS_Suspended, app::ETK_Local, 0.2f), u"20%", u"Resume", true, true, false, false,
       u"01.02.2026 - 10:00", 0},
      {"finished local", record(app::ERS_Finished, app::ETK_Local, 1.0f), u"Done", u"Open", false, false, false,
       true, u"01.02.2026 - 10:00", 0},
      {"finished FTP", record(app::ERS_Finished, app::ETK_Ftp, 1.0f), u"Done", u"Copy link", false, false, false,
       true, u"01.02.2026 - 10:00", 0},
      {"no recordings", record(app::ERS_Failed, app::ETK_Local, 0.0f, app::ERE_NoRecordings), u"Error", u"", false,
       false, false, true, u"No recordings in export range", wide},
      {"no connection", record(app::ERS_Failed, app::ETK_Local, 0.0f, app::ERE_NoConnection), u"Warning",
       u"Resume", false, false, false, true, u"No connection to device", 0},
      {"unreachable", record(app::ERS_Failed, app::ETK_Local, 0.0f, app::ERE_TargetUnreachable), u"Error", u"Retry",
       false, false, false, true, u"Cannot connect to target", 0},
      {"not writable", record(app::ERS_Failed, app::ETK_Local, 0.0f, app::ERE_TargetWrite), u"Warning", u"Resume",
       false, false, false, true, u"Cannot write to target", 0},
      {"disk full", record(app::ERS_Failed, app::ETK_Local, 0.0f, app::ERE_DiskFull), u"Warning", u"Resume", false,
       false, false, true, u"Out of disk space", 0},
      {"internal", record(app::ERS_Failed, app::ETK_Local, 0.0f, 9), u"Error", u"Retry", false, false, false, true,
       u"Internal error", 0},
      {"failed FTP", record(app::ERS_Failed, app::ETK_Ftp, 0.0f, app::ERE_NoConnection), u"Warning", u"", false,
       false, false, true, u"No connection to device", wide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = std::make_shared<ExportItemCell>();
    // The 7 is the row number; both buttons carry it as their tag, which is how a press can be
    // traced to its job.
    configureExportCell(cell.get(), c.job, 7);
    EXPECT_EQ(cell->statusLabel()->getText(), c.status);
    EXPECT_EQ(cell->actionButton()->isHidden(), c.action.empty());
    if (!c.action.empty()) {
      EXPECT_EQ(cell->actionButton()->getTitle(), c.action);
    }
    EXPECT_EQ(!cell->cancelButton()->isHidden(), c.cancel);
    EXPECT_EQ(!cell->progressBar()->isHidden(), c.bar);
    EXPECT_EQ(!cell->liveLabel()->isHidden(), c.live);
    EXPECT_EQ(!cell->iconLabel()->isHidden(), c.icon);
    EXPECT_EQ(cell->detailLabel()->getText(), c.detail);
    // Compared with the title's width rather than a fixed number, so the check holds for whatever
    // width the cell gives its title.
    EXPECT_FLOAT_EQ(cell->detailLabel()->getSize()->width, cell->titleLabel()->getSize()->width + c.detailWidth);
    EXPECT_EQ(cell->titleLabel()->getText(), u"Entrance");
    EXPECT_EQ(cell->actionButton()->getTag(), 7u);
    EXPECT_EQ(cell->cancelButton()->getTag(), 7u);
  }
  auto cell = std::make_shared<ExportItemCell>();
  configureExportCell(cell.get(), record(app::ERS_Active, app::ETK_Local, 0.0f), 0);
  EXPECT_EQ(cell->liveLabel()->getText(), ExportItemCell::kLiveGlyph);
  EXPECT_EQ(cell->cancelButton()->getBorderWidths()[0], 1.0f);
}

TEST(ExportItemCellTest, AReusedCellShowsOnlyItsNewJobAndDoneStaysDone) {
  auto cell = std::make_shared<ExportItemCell>();
  // The handles differ from job to job in this test, so each new handle stands for the cell being
  // given to another row's job. Repeated handles further down stand for an update of the same job.
  configureExportCell(cell.get(), record(app::ERS_Active, app::ETK_Local, 0.4f, 0, 1, 0x102), 0);
  EXPECT_EQ(cell->statusLabel()->getText(), u"LIVE");
  // Another job of the same state and target on the reused cell: no "LIVE", its own percentage.
  configureExportCell(cell.get(), record(app::ERS_Active, app::ETK_Local, 0.25f, 0, 0, 0x202), 1);
  EXPECT_EQ(cell->statusLabel()->getText(), u"25%");
  EXPECT_TRUE(cell->liveLabel()->isHidden());
  EXPECT_FALSE(cell->progressBar()->isHidden());
  // A failed job, then another failed job with another error.
  configureExportCell(cell.get(), record(app::ERS_Failed, app::ETK_Local, 0.0f, app::ERE_NoRecordings, 0, 0x302), 2);
  EXPECT_TRUE(cell->actionButton()->isHidden());
  // State, target and row equal those of the previous job; just the handle and the error differ.
  // The hidden button has to come back with "Resume", so comparing the state alone would not be
  // enough to decide whether the cell must be refreshed.
  configureExportCell(cell.get(), record(app::ERS_Failed, app::ETK_Local, 0.0f, app::ERE_DiskFull, 0, 0x402), 2);
  EXPECT_EQ(cell->detailLabel()->getText(), u"Out of disk space");
  EXPECT_FALSE(cell->actionButton()->isHidden());
  EXPECT_EQ(cell->actionButton()->getTitle(), u"Resume");
  // A finished job whose progress moves keeps "Done".
  configureExportCell(cell.get(), record(app::ERS_Finished, app::ETK_Local, 0.5f, 0, 0, 0x502), 3);
  // Progress goes from 0.5 to 0.9 on one handle. Were the percentage written on each progress
  // change, "90%" would replace "Done".
  configureExportCell(cell.get(), record(app::ERS_Finished, app::ETK_Local, 0.9f, 0, 0, 0x502), 3);
  EXPECT_EQ(cell->statusLabel()->getText(), u"Done");
  // Only the progress changes: only the bar and the percentage follow.
  configureExportCell(cell.get(), record(app::ERS_Active, app::ETK_Local, 0.1f, 0, 0, 0x602), 4);
  // Same handle and state, so this takes the path of a pure progress update: 0.1 to 0.2 gives
  // "20%" and a bar at 0.2.
  configureExportCell(cell.get(), record(app::ERS_Active, app::ETK_Local, 0.2f, 0, 0, 0x602), 4);
  EXPECT_EQ(cell->statusLabel()->getText(), u"20%");
  EXPECT_FLOAT_EQ(cell->progressBar()->getProgress(), 0.2f);
}

TEST_F(PanelTest, ASharingRowRunsItsActionOnceOnReleaseAndDropsItsHighlight) {
  auto row = std::make_shared<app::UISharingView>(UIPoint{10, 10}, UISize{320, 40}, u"Export video",
                                                  iconGlyph(static_cast<EIcon>(52)));
  h.manager->getContentLayer()->addSubview(row);
  h.root->updateLayout(true);
  int runs = 0;
  row->action_ = [&runs] { ++runs; };
  // The icon takes a square as wide as the row is high, 40, and the title starts where it ends.
  EXPECT_FLOAT_EQ(row->iconLabel()->getSize()->width, 40.0f);
  EXPECT_FLOAT_EQ(row->titleLabel()->getPosition()->x, 40.0f);
  EXPECT_EQ(row->getBackgroundColor(), palette(6));
  // The row covers x 10 to 330 and y 10 to 50, so this point is inside and x = 500 further down is
  // outside.
  h.send(uitest::press(50, 20));
  h.settle();
  EXPECT_EQ(row->getBackgroundColor(), palette(1));
  EXPECT_EQ(*row->titleLabel()->getTextColor(), palette(4));
  h.send(uitest::drag(500, 20));  // outside
  h.settle();
  EXPECT_EQ(row->getBackgroundColor(), palette(6));
  // Leaving the row dropped the highlight but not the press: coming back arms the row again, and a
  // release here counts.
  h.send(uitest::drag(60, 25));
  h.settle();
  EXPECT_TRUE(row->isHighlightPending());
  h.send(uitest::release(60, 25));
  h.settle();
  // One press with a way out and back in still gives a single run, made on the release and not on
  // the press or a drag.
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(row->isHighlightPending());
  EXPECT_EQ(row->getBackgroundColor(), palette(6));
  // A release without a press runs nothing.
  h.send(uitest::release(60, 25));
  EXPECT_EQ(runs, 1);
  // The action refers to the local counter, so the row must not stay in the content layer once the
  // test has returned.
  row->removeFromParent(false);
}

// The popover's content for the panel, presented above its button.
struct PopoverTest : PanelTest {
  std::shared_ptr<SharingController> open(uint16_t flags) {
    // Flags and list are set before the popover is built, since it takes its rows from them;
    // settling then lets the presentation finish, so callers measure the final layout.
    panel->setActionFlags(flags);
    panel->setExportsDataProvider(&jobs.list);
    std::shared_ptr<SharingController> content = app::showSharingPopover(panel.get(), panel->iconButton());
    h.settle();
    return content;
  }
  std::shared_ptr<UIView> view(SharingController& content) {
    std::shared_ptr<UIView> v;
    content.getView(&v);
    return v;
  }
  void addJobs(int n, bool local = true) {
    // New jobs go to the top of the list, so after addJobs(3) row 0 holds serial 3 and row 2 holds
    // serial 1.
    for (int i = 1; i <= n; ++i) jobs.service.job(ScriptedExportService::handleOf(i, local), video::EJS_Running, 10);
  }
  ExportItemCell* cellOf(SharingController& content, uint64_t row) {
    // The cast gives null for a missing cell or one of another type, which is why most callers
    // assert the result before using it.
    return dynamic_cast<ExportItemCell*>(content.tableView()->getVisibleCell(row));
  }
};

TEST_F(PopoverTest, WithoutAListTheButtonShowsNothing) {
  // The fixture's panel has no list until a test sets one. A missing panel is answered the same
  // way, with null and no popover.
  EXPECT_EQ(app::showSharingPopover(panel.get(), panel->iconButton()), nullptr);
  EXPECT_EQ(app::showSharingPopover(nullptr, nullptr), nullptr);
}

TEST_F(PopoverTest, TheHeightFollowsTheActionsAndTheJobs) {
  struct Case {
    uint16_t flags;
    int jobs;
    float height;
  };
  // The height is 41 plus 40 for each action, and with jobs another 40 for the section bar and 60
  // for each job, capped at 500. So {3, 1} gives 41 + 80 + 40 + 60 = 221, while {3, 10} would be
  // 761 and is cut to 500.
  const Case cases[] = {{0, 0, 41}, {3, 0, 121}, {3, 1, 221}, {2, 2, 241}, {3, 10, 500}, {1, 0, 81}};
  for (const Case& c : cases) {
    // Names the case as flags times 100 plus jobs, so 310 is flags 3 with 10 jobs.
    SCOPED_TRACE(c.flags * 100 + c.jobs);
    sharingtest::ScriptedJobList list;
    list.service.device = &camera;
    panel->setExportsDataProvider(&list.list);
    for (int i = 1; i <= c.jobs; ++i) list.service.job(ScriptedExportService::handleOf(i, true), video::EJS_Running, 10);
    panel->setActionFlags(c.flags);
    std::shared_ptr<SharingController> content = app::showSharingPopover(panel.get(), panel->iconButton());
    ASSERT_TRUE(content);
    h.settle();
    EXPECT_FLOAT_EQ(view(*content)->getSize()->height, c.height);
    EXPECT_FLOAT_EQ(view(*content)->getSize()->width, 320.0f);
    EXPECT_EQ(content->tableView()->isHidden(), c.jobs == 0);
    EXPECT_EQ(content->sectionView()->isHidden(), c.jobs == 0);
    if (c.jobs == 10) {
      // The table holds the rest and scrolls: 10 rows of 60 in 500 - 161.
      EXPECT_FLOAT_EQ(content->tableView()->getSize()->height, 500.0f - 161.0f);
      EXPECT_EQ(content->tableView()->getNumberOfRows(), 10u);
    }
    // The controller stores a plain pointer to its popover, so shared ownership is taken here to
    // keep it alive through the dismissal below.
    const auto popover = std::dynamic_pointer_cast<UIPopoverController>(
        content->popover ? content->popover->shared_from_this() : nullptr);
    ASSERT_TRUE(popover);
    // The arrow sits on the lower edge because the popover opens above its button.
    EXPECT_EQ(popover->getStyle().permittedArrowDirections, UIPopoverStyle::AD_Bottom);
    EXPECT_FLOAT_EQ(popover->getStyle().preferredSize.height, c.height);
    // The popover has to be closed and settled before this case's list is detached and destroyed,
    // and before the next case opens another one.
    popover->dismiss(UIPopoverControllerBase::DR_Cancelled);
    h.settle();
    panel->setExportsDataProvider(nullptr);
  }
}

TEST_F(PopoverTest, OnlyExportVideoPutsItsRowAt41AndTheBarAt81) {
  std::shared_ptr<SharingController> content = open(2);
  // Added after opening, so the popover must grow while shown: from 81 with one action to 181,
  // which is 40 more for the bar and 60 for the job.
  addJobs(1);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->snapshotRow(), nullptr);
  ASSERT_TRUE(content->exportRow());
  EXPECT_FLOAT_EQ(content->exportRow()->getPosition()->y, 41.0f);
  EXPECT_FLOAT_EQ(content->sectionView()->getPosition()->y, 81.0f);
  EXPECT_FLOAT_EQ(content->tableView()->getPosition()->y, 121.0f);
  EXPECT_FLOAT_EQ(view(*content)->getSize()->height, 181.0f);
}

TEST_F(PopoverTest, AJobInsertedAtTheTopLeavesEveryCellsButtonsWithItsJobsRow) {
  addJobs(3);
  std::shared_ptr<SharingController> content = open(3);
  ASSERT_TRUE(content);
  // Lands in row 0 and pushes the three cells already shown down by one. Their tags have to be
  // renumbered, or a button would act on the job above its own.
  jobs.service.job(ScriptedExportService::handleOf(9, true), video::EJS_Waiting, 0);
  h.settle();
  ASSERT_EQ(content->tableView()->getNumberOfRows(), 4u);
  for (uint64_t row = 0; row < 4; ++row) {
    ExportItemCell* cell = cellOf(*content, row);
    ASSERT_TRUE(cell) << row;
    EXPECT_EQ(cell->actionButton()->getTag(), row);
    EXPECT_EQ(cell->cancelButton()->getTag(), row);
    EXPECT_EQ(cell->getCurrentIndex(), row);
  }
  EXPECT_EQ(cellOf(*content, 0)->statusLabel()->getText(), u"Wait");
  EXPECT_FLOAT_EQ(view(*content)->getSize()->height, 161.0f + 4 * 60.0f);
  // A removal shifts them back.
  jobs.service.job(ScriptedExportService::handleOf(9, true), video::EJS_Stopped, 0);
  h.settle();
  // A stopped job loses its record altogether, unlike the running job in the next test that the
  // manager drops, whose record stays as cancelled.
  ASSERT_EQ(content->tableView()->getNumberOfRows(), 3u);
  for (uint64_t row = 0; row < 3; ++row) EXPECT_EQ(cellOf(*content, row)->actionButton()->getTag(), row);
}

TEST_F(PopoverTest, TheActionButtonDoesWhatTheJobsStateAsks) {
  const uint32_t pending = ScriptedExportService::handleOf(1, true);
  const uint32_t active = ScriptedExportService::handleOf(2, true);
  const uint32_t paused = ScriptedExportService::handleOf(3, true);
  const uint32_t failed = ScriptedExportService::handleOf(4, true);
  const uint32_t failedFtp = ScriptedExportService::handleOf(5, false);
  const uint32_t dropped = ScriptedExportService::handleOf(6, true);
  // A running job the manager dropped: its record stays, cancelled, below the others.
  jobs.service.job(dropped, video::EJS_Running, 30);
  // The job has to be reported as running first; dropping it then turns the existing record into a
  // cancelled one.
  jobs.service.gone(dropped);
  ASSERT_EQ(jobs.list.recordAt(0).state, app::ERS_Cancelled);
  // The jobs arrive in reverse because each goes to the top. The rows end up as pending, active,
  // paused, failed, failed FTP and cancelled, from 0 to 5.
  jobs.service.job(failedFtp, video::EJS_Failed, 0, {}, 2);
  jobs.service.job(failed, video::EJS_Failed, 0, {}, 2);
  jobs.service.job(paused, video::EJS_Paused, 10);
  jobs.service.job(active, video::EJS_Running, 10);
  jobs.service.job(pending, video::EJS_Waiting, 0);
  std::shared_ptr<SharingController> content = open(3);
  ASSERT_EQ(jobs.list.recordCount(), 6);
  ASSERT_EQ(jobs.list.recordAt(5).state, app::ERS_Cancelled);
  for (uint64_t row = 0; row < 6; ++row) content->onExportItemAction(row);
  // Six presses give four requests: pending and active jobs are paused, paused and failed local
  // ones resumed. The failed FTP job and the cancelled one ask nothing of the service.
  EXPECT_EQ(jobs.service.calls,
            (std::vector<std::string>{"pause " + std::to_string(pending), "pause " + std::to_string(active),
                                      "resume " + std::to_string(paused), "resume " + std::to_string(failed)}));
  // Past the end: nothing.
  jobs.service.calls.clear();
  content->onExportItemAction(99);
  EXPECT_TRUE(jobs.service.calls.empty());
  // Row 1 is the active job, and the log was emptied before, so its front entry is this request.
  content->onCancelExportItem(1);
  EXPECT_EQ(jobs.service.calls.front(), "cancel " + std::to_string(active));
}

TEST_F(PopoverTest, AFinishedFtpJobCopiesItsFirstLinkWholeAndSaysHowMany) {
  // The clipboard is the X server's, served from a window of the program's own.
  if (!fakes::XvfbDisplay::installed()) GTEST_SKIP() << "Xvfb is not installed";
  fakes::XvfbDisplay xvfb;
  ASSERT_TRUE(xvfb.start(64, 64));
  // SDL connects to the display when its video part starts, so the X server must already be
  // running.
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("clipboard", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr);
  Clipboard::setOwnerWindow(window);
  // The literal is split after the two UTF-8 bytes of the umlaut because a hex escape takes in as
  // many hex digits as follow, and the "be" of "ber" would count as such. The whole link has 206
  // bytes, which shows that long ones are not cut.
  const std::string first = "ftp://cam.example/exports/" + std::string(170, 'a') + "/\xc3\xbc" + "ber.mp4";
  ASSERT_GE(first.size(), 200u);
  jobs.service.job(ScriptedExportService::handleOf(1, false), video::EJS_Finished, 100, {first});
  jobs.service.job(ScriptedExportService::handleOf(2, false), video::EJS_Finished, 100,
                   {first, "ftp://cam.example/b.mp4", "ftp://cam.example/c.mp4"});
  std::shared_ptr<SharingController> content = open(3);
  // Row 0 is the job reported last, the one with three files.
  content->onExportItemAction(0);  // the three paths
  uint32_t kind = 0;
  EXPECT_EQ(lastNotice(&kind), u"Export consists of multiple files (first link was copied to the clipboard)");
  EXPECT_EQ(kind, 3u);
  char16_t copied[512] = {};
  ASSERT_GT(Clipboard::getText(Clipboard::CF_UnicodeText, copied, sizeof(copied)), 0u);
  // Leaves off the last 9 bytes, two for the umlaut and seven for "ber.mp4". The rest is ASCII,
  // where widening byte by byte is right; the umlaut is one UTF-16 unit and is added separately.
  std::u16string expected(first.begin(), first.end() - 9);
  expected += u"\u00fcber.mp4";
  EXPECT_EQ(std::u16string(copied), expected);
  content->onExportItemAction(1);  // one path
  EXPECT_EQ(lastNotice(&kind), u"Link copied to clipboard");
  EXPECT_EQ(kind, 1u);
  // Undone in reverse order: the clipboard lets go of the window before it is destroyed, and SDL
  // closes its video part before the server it is connected to stops.
  Clipboard::setOwnerWindow(nullptr);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  xvfb.stop();
}

TEST_F(PopoverTest, ClearRemovesTheFinishedJobsAndTheTableFollows) {
  jobs.service.job(ScriptedExportService::handleOf(1, true), video::EJS_Finished, 100, {"/nonexistent/a.mp4"});
  jobs.service.job(ScriptedExportService::handleOf(2, true), video::EJS_Running, 10);
  std::shared_ptr<SharingController> content = open(3);
  // Opening a result that is no existing absolute path reaches no handler.
  content->onExportItemAction(1);
  // Clears the finished job in row 1 and leaves the running one, so the height falls from 161 +
  // 120 = 281 to 161 + 60 = 221.
  content->onClearExports();
  h.settle();
  EXPECT_EQ(jobs.list.recordCount(), 1);
  EXPECT_EQ(content->tableView()->getNumberOfRows(), 1u);
  EXPECT_FLOAT_EQ(view(*content)->getSize()->height, 221.0f);
}

TEST_F(PopoverTest, APanelThatGoesFirstLeavesThePopoverWithoutItsList) {
  addJobs(2);
  std::shared_ptr<SharingController> content = open(3);
  panel->removeFromParent(false);
  // The popover content is still held by the test and has to cope without panel and list: it
  // reports no rows, and the two actions below must simply return.
  panel.reset();
  h.settle();
  EXPECT_EQ(content->numberOfRowsInSection(0), 0u);
  content->openSnapshotDialog();
  content->onExportItemAction(0);
  // Replaces the dropped panel because the fixture's destructor takes it out of its parent.
  panel = std::make_shared<SharingPanel>(UIPoint{600, 550}, UISize{120, 40}, nullptr, nullptr);
}

// A temporary XDG tree for the mail client detection, with a PATH of its own.
struct XdgTree {
  std::filesystem::path root;
  std::string savedPath, savedConfig, savedData;
  XdgTree() {
    // mkdtemp writes the chosen name over the X characters, so it needs a writable array and not a
    // string literal.
    char pattern[] = "/tmp/vireska_xdg_XXXXXX";
    root = ::mkdtemp(pattern);
    auto keep = [](const char* name) {
      const char* v = std::getenv(name);
      // Copied at once, because a later setenv may invalidate the pointer from getenv. An unset
      // variable is kept as an empty string, which the XDG rules treat like an unset one for the
      // two home folders.
      return std::string(v ? v : "");
    };
    savedPath = keep("PATH");
    savedConfig = keep("XDG_CONFIG_HOME");
    savedData = keep("XDG_DATA_HOME");
    // The system-wide search folders are pointed at "none", which is not created, so handlers
    // installed on the machine cannot influence a result.
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "data/applications");
    std::filesystem::create_directories(root / "bin");
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
    ::setenv("PATH", (root / "bin").c_str(), 1);
  }
  ~XdgTree() {
    ::setenv("PATH", savedPath.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    ::unsetenv("XDG_CONFIG_DIRS");
    ::unsetenv("XDG_DATA_DIRS");
    std::filesystem::remove_all(root);
  }
  void handler(const std::string& entry) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // the detection reads it.
    std::ofstream(root / "config/mimeapps.list") << "[Default Applications]\nx-scheme-handler/mailto=" << entry << "\n";
  }
  void entry(const std::string& name) {
    std::ofstream(root / "data/applications" / name) << "[Desktop Entry]\nExec=mail %u\n";
  }
  void xdgEmail() {
    const auto script = root / "bin/xdg-email";
    std::ofstream(script) << "#!/bin/sh\nexit 0\n";
    // A newly written file is not executable, and a lookup on PATH would pass it over. The script
    // names /bin/sh in full, as PATH holds just the tree's own folder.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
};

TEST(MailClientTest, AMailClientNeedsAnInstalledMailtoHandlerAndXdgEmail) {
  struct Case {
    const char* name;
    bool handler;
    bool entry;
    bool xdgEmail;
    bool available;
  };
  // Each failing row takes away exactly one of the three conditions, so none of them can be
  // dropped from the detection unnoticed.
  const Case cases[] = {
      {"handler with its entry", true, true, true, true},
      {"no handler", false, true, true, false},
      {"a handler to a missing entry", true, false, true, false},
      {"no xdg-email on PATH", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case keeps files of an earlier one from counting; its destructor
    // restores the environment before the next is made.
    XdgTree tree;
    if (c.handler) tree.handler("mailer.desktop");
    if (c.entry) tree.entry("mailer.desktop");
    if (c.xdgEmail) tree.xdgEmail();
    EXPECT_EQ(app::isMailClientAvailable(), c.available);
  }
}

// A finished local job's first result is the URL of its batch folder, as the local export gives
// it ("file://" and the path): "Open" hands the folder's path to the desktop, one argument.
TEST_F(PopoverTest, OpenHandsAFinishedLocalJobsFolderToTheDesktop) {
  XdgTree tree;
  const std::filesystem::path log = tree.root / "opened.txt";
  const std::filesystem::path script = tree.root / "bin/xdg-open";
  // Writes a bar after each argument. The folder name contains a space, so a path split in two
  // would leave "Export|1|" at the end instead of "Export 1|".
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" >> " << log.string() << "\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::filesystem::path batch = tree.root / "Videos/Vireska/Export 1";
  std::filesystem::create_directories(batch / "videos");
  // Reported first, so it ends up in row 2. Row 1 points to a folder that does not exist and row 0
  // to a relative path; both are tried before the valid one.
  jobs.service.job(ScriptedExportService::handleOf(1, true), video::EJS_Finished, 100, {"file://" + batch.string()});
  jobs.service.job(ScriptedExportService::handleOf(2, true), video::EJS_Finished, 100,
                   {"file://" + (tree.root / "gone").string()});
  jobs.service.job(ScriptedExportService::handleOf(3, true), video::EJS_Finished, 100, {"file://relative/videos"});
  std::shared_ptr<SharingController> content = open(3);
  for (uint64_t row = 0; row < 3; ++row) content->onExportItemAction(row);
  // xdg-open runs on its own: its line is waited for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::error_code noSize;
  // The size counts and not just the existence, because the shell creates the log empty before
  // printf writes to it.
  auto written = [&] { return std::filesystem::exists(log) && std::filesystem::file_size(log, noSize) > 0; };
  while (!written() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream opened(log);
  std::string line;
  // The script writes no line break, so further calls logged by now would show up in this same
  // line and fail the comparison.
  std::getline(opened, line);
  // Only the existing folder, given as an absolute path.
  EXPECT_EQ(line, batch.string() + "|");
}

}  // namespace

TEST_F(PopoverTest, AJobAddedOrRemovedWhileThePopoverComesUpReachesTheTable) {
  struct Case {
    int before;
    bool add;
    uint64_t rows;
  };
  // The first row starts without a table and bar, so both must appear during the presentation; the
  // others grow or shrink a table that is already there.
  const Case cases[] = {{0, true, 1}, {2, true, 3}, {2, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before * 10 + c.add);
    sharingtest::ScriptedJobList list;
    list.service.device = &camera;
    for (int i = 1; i <= c.before; ++i) list.service.job(ScriptedExportService::handleOf(i, true), video::EJS_Running, 10);
    panel->setActionFlags(3);
    panel->setExportsDataProvider(&list.list);
    std::shared_ptr<SharingController> content = app::showSharingPopover(panel.get(), panel->iconButton());
    ASSERT_TRUE(content);
    // One frame into the presentation.
    h.clock.advance(0.016f);
    // Runs a single frame of 16 ms instead of settling, so the change below arrives while the
    // popover is still coming up.
    h.root->updateLayout(false);
    if (c.add) {
      list.service.job(ScriptedExportService::handleOf(9, true), video::EJS_Waiting, 0);
    } else {
      // Serial 1 is the older of the two jobs and sits in row 1, so row 0 keeps its job and its
      // tag.
      list.service.job(ScriptedExportService::handleOf(1, true), video::EJS_Stopped, 0);
    }
    h.settle();
    EXPECT_EQ(content->tableView()->getNumberOfRows(), c.rows);
    // Gives 221 for one row and 341 for three, the same heights as if the jobs had been there
    // before opening.
    EXPECT_FLOAT_EQ(view(*content)->getSize()->height, 161.0f + 60.0f * static_cast<float>(c.rows));
    for (uint64_t row = 0; row < c.rows; ++row) {
      ExportItemCell* cell = cellOf(*content, row);
      ASSERT_TRUE(cell) << row;
      EXPECT_EQ(cell->actionButton()->getTag(), row);
    }
    // The popover is closed and its content released before the list is detached, since the list
    // is destroyed when this iteration ends.
    h.manager->dismissAllModals();
    h.settle();
    content.reset();
    panel->setExportsDataProvider(nullptr);
  }
}
