/*
 * Runs a network verification over the context's records and mirrors its progress in a table.
 * begin creates and starts the run; its events pass through onNetworkEvent to handleEvent, which
 * keeps one entry per target and updates its row. A finished target goes to completeTarget, which
 * reports new or changed devices to the result delegate, and summarize closes the run. Row taps,
 * log-ons and certificate approvals feed back into the run, but only while networkCfg_ is set.
 */
#include "app/devicetree/configuration/config_verify_device_selection_controller.h"

#include <cstring>

#include "app/app_context.h"
#include "app/certificates/certificate_manager.h"
#include "app/devicetree/configuration/config_context.h"
#include "app/devicetree/configuration/config_record_text.h"
#include "app/devicetree/configuration/config_target_address.h"
#include "app/devicetree/configuration/config_texts.h"
#include "app/devicetree/configuration/config_verification_state.h"
#include "app/devicetree/configuration/i_config_page_host.h"
#include "app/devicetree/configuration/network_camera_status_cell.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/i_config_result_delegate.h"
#include "ui/commondialogs.h"
#include "ui/core/animation/ui_animation.h"
#include "ui/core/animation/ui_animation_manager.h"
#include "ui/core/animation/ui_easing.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/label.h"
#include "ui/tableview.h"
#include "video/configuration/config_data.h"
#include "video/configuration/network_config.h"
#include "video/device/device.h"
#include "video/device/device_manager.h"

namespace {

constexpr int32_t ODD_ROW_COLOR = 16;
constexpr int32_t EVEN_ROW_COLOR = 6;
constexpr UIColor MARK_COLOR{0.0f, 150.0f / 255.0f, 64.0f / 255.0f, 1.0f};
// The device state that completeTarget takes as refused credentials.
constexpr uint32_t ACCESS_DENIED = 4;

UIColor palette(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

// Null counts as empty text. The size keeps the comparison inside a record field that has no
// terminator, and it also means that text beyond the field's length is not compared.
bool sameText(const char* a, const char* b, size_t size) { return std::strncmp(a ? a : "", b ? b : "", size) == 0; }

}  // namespace

ConfigVerifyDeviceSelectionController::ConfigVerifyDeviceSelectionController(IConfigPageHost* host,
                                                                             app::AppServices* services)
    : host_(host), services_(services) {
  setTitle(configtext::text(configtext::VERIFICATION));
}

ConfigVerifyDeviceSelectionController::~ConfigVerifyDeviceSelectionController() {
  // Animations, the run, the approval listener and the table all hold a bare pointer to this page,
  // so each is detached before the members go.
  UIAnimation::manager()->stopAnimationsOf(this);
  stopWorkflow();
  // Still set when the page is destroyed without viewWillDisappear having run.
  if (listening_) {
    if (app::CertificateManager* certificates = app::getAppContext()->certificateManager) {
      certificates->removeApprovalListener(&onApproval, this);
    }
  }
  if (table_) {
    table_->setDataSource(nullptr);
    table_->setDelegate(nullptr);
  }
}

void ConfigVerifyDeviceSelectionController::begin(ConfigContext& context) {
  // Only the pointer is kept, so the context must stay alive while rows, events and approvals read
  // records through it.
  context_ = &context;
  hadProblems_ = false;
  host_->refreshDescription();
  // An earlier run has to end before networkCfg_ is overwritten, or nothing would be left to stop
  // and destroy it.
  stopWorkflow();
  networkCfg_ = cfg::createNetworkConfig(context.heap, context.taskQueue);
  networkCfg_->setVerifyOnly(1);
  host_->refreshActionButton(false);
  // The old entries carry target ids of the previous run. The reload brings the table to zero
  // rows, so that later insertions match entries_.
  entries_.clear();
  if (table_) {
    table_->reloadData();
    // Undoes the fade of summarize, which leaves the table transparent and the mark visible.
    table_->setAlpha(1.0f);
  }
  if (summary_) summary_->setAlpha(0.0f);
  cfg::NetworkConfigOptions options;
  options.verifyOnly = 1;
  // Started last: networkCfg_ is set and the rows are empty, so an event raised during this very
  // call is already handled correctly.
  networkCfg_->startVerification(options, context.data, &onNetworkEvent, this);
}

void ConfigVerifyDeviceSelectionController::commit(ConfigContext&) { stopWorkflow(); }

void ConfigVerifyDeviceSelectionController::cancel(ConfigContext&) { stopWorkflow(); }

// The member is cleared before stop, so an event raised while stopping no longer matches it and
// onNetworkEvent drops it. A second call finds null and does nothing.
void ConfigVerifyDeviceSelectionController::stopWorkflow() {
  if (!networkCfg_) return;
  cfg::NetworkConfig* config = networkCfg_;
  networkCfg_ = nullptr;
  config->stop();
  cfg::destroyNetworkConfig(config);
}

const char16_t* ConfigVerifyDeviceSelectionController::getDescription() {
  // An empty list does not count as passed, so the page says it is checking until the first target
  // reports.
  bool allPassed = !entries_.empty();
  for (const Entry& entry : entries_) allPassed = allPassed && entry.state == VS_Passed;
  if (allPassed) return configtext::text(configtext::VERIFIED_ALL);
  return configtext::text(hadProblems_ ? configtext::PROBLEMS_FOUND : configtext::CHECKING);
}

void ConfigVerifyDeviceSelectionController::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIViewControllerRootView>(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight}, this);
  table_ = std::make_shared<UITableView>(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight});
  table_->setAutoresizingMask(15);
  // The table gets bare pointers to this page; viewDidUnload and the destructor take them back.
  table_->setDataSource(this);
  table_->setDelegate(this);
  table_->setAllowsSelection(false);
  root->addSubview(table_);
  // The mark lies over the whole table and stays transparent until summarize fades it in.
  summary_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight}, iconGlyph(static_cast<EIcon>(kMarkIcon)));
  summary_->setAutoresizingMask(15);
  summary_->setFont(kMarkFontClass, 0.0f);
  summary_->setTextAlignment(2);
  summary_->setVerticalAlignment(2);
  summary_->setTextColor(MARK_COLOR);
  summary_->setAlpha(0.0f);
  root->addSubview(summary_);
  *out = root;
}

void ConfigVerifyDeviceSelectionController::viewWillAppear(UIViewController*, AnyData*) {
  if (app::CertificateManager* certificates = app::getAppContext()->certificateManager) {
    // The result is kept so that a listener is removed only if it was really added.
    listening_ = certificates->addApprovalListener(&onApproval, this);
  }
  hadProblems_ = false;
  if (table_) table_->reloadData();
}

void ConfigVerifyDeviceSelectionController::viewWillDisappear(UIViewController*) {
  if (!listening_) return;
  // Cleared here so that the destructor does not remove the listener a second time.
  listening_ = false;
  if (app::CertificateManager* certificates = app::getAppContext()->certificateManager) {
    certificates->removeApprovalListener(&onApproval, this);
  }
}

void ConfigVerifyDeviceSelectionController::viewDidUnload() {
  // The fade works on raw pointers to the table and the mark, so it must end before they are
  // released below.
  UIAnimation::manager()->stopAnimationsOf(this);
  if (table_) {
    table_->setDataSource(nullptr);
    table_->setDelegate(nullptr);
  }
  table_.reset();
  summary_.reset();
}

uint64_t ConfigVerifyDeviceSelectionController::numberOfRowsInSection(uint64_t) { return entries_.size(); }

void ConfigVerifyDeviceSelectionController::createCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseIdentifier) {
  if (reuseIdentifier != NetworkCameraStatusCell::kReuseIdentifier) return;
  auto cell = std::make_shared<NetworkCameraStatusCell>();
  // A cell may outlive the page. The weak pointer is checked before this is touched, and a tap
  // after the page's end does nothing.
  std::weak_ptr<UIViewController> weak = weak_from_this();
  cell->onTap = [this, weak](int32_t targetId, uint32_t state) {
    if (weak.lock()) onRowTapped(targetId, state);
  };
  out = cell;
}

void ConfigVerifyDeviceSelectionController::cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table,
                                                       uint64_t index, bool) {
  table->dequeueReusableCell(out, NetworkCameraStatusCell::kReuseIdentifier);
  auto* cell = dynamic_cast<NetworkCameraStatusCell*>(out.get());
  // The index can be beyond the entries or the cell of another type; the cell then stays
  // unconfigured.
  if (!cell || index >= entries_.size()) return;
  const Entry& entry = entries_[index];
  const cfg::DeviceConfigRecord* record = recordOf(entry.targetId);
  if (!record) return;
  cell->setCellBackgroundColor(palette(index % 2 == 1 ? ODD_ROW_COLOR : EVEN_ROW_COLOR));
  cell->configure(*record, entry.targetId, entry.state, entry.detail);
}

float ConfigVerifyDeviceSelectionController::heightForRow(uint64_t) { return NetworkCameraStatusCell::kHeight; }

// Gives null before the first begin, and callers take null as nothing to do.
cfg::DeviceConfigRecord* ConfigVerifyDeviceSelectionController::recordOf(uint32_t targetId) const {
  return context_ && context_->data ? context_->data->getRecord(targetId) : nullptr;
}

void ConfigVerifyDeviceSelectionController::onNetworkEvent(void* context, cfg::NetworkConfig* config, uint32_t event,
                                                           uint32_t targetId) {
  auto* self = static_cast<ConfigVerifyDeviceSelectionController*>(context);
  // A stopped run says nothing more.
  if (config != self->networkCfg_) return;
  self->handleEvent(event, targetId);
}

void ConfigVerifyDeviceSelectionController::handleEvent(uint32_t event, uint32_t targetId) {
  // This event concerns the whole run, so it is handled before the target id is used for a lookup.
  if (event == cfg::NCC_AllDone) {
    summarize();
    return;
  }
  cfg::DeviceConfigRecord* record = recordOf(targetId);
  if (!record) return;
  size_t row = 0;
  while (row < entries_.size() && entries_[row].targetId != targetId) ++row;
  const bool added = row == entries_.size();
  // A row appears with the first event of its target, so the rows follow the order of events and
  // not of target ids.
  if (added) entries_.push_back({targetId, VS_Checking, VD_Started});
  // Taken after the push_back, which may move the entries and would leave an earlier reference
  // dangling.
  Entry& entry = entries_[row];
  switch (event) {
    case cfg::NCC_WaitingForCredentials: {
      const video::Device* known =
          context_->deviceManager ? context_->deviceManager->findDeviceByMac(record->discovered.mac, 0) : nullptr;
      const video::NetworkAccess& access = record->networkAccess;
      // Offering the pair that was just used would gain nothing, so equal credentials lead to the
      // log-on row instead.
      const bool differ = known && (!sameText(known->getUserName(), access.user, sizeof access.user) ||
                                    !sameText(known->getPassword(), access.password, sizeof access.password));
      // The site's credentials go only to the peer at the site device's own address.
      if (differ && isSameDeviceAddress(*known, *record)) {
        // The entry keeps its state here, so the row does not ask for a log-on while the site's
        // credentials are tried.
        networkCfg_->setTargetCredentials(targetId, known->getUserName(), known->getPassword());
      } else {
        entry.state = VS_LogOn;
        hadProblems_ = true;
        host_->refreshDescription();
      }
      break;
    }
    case cfg::NCC_Failed:
      // A tap on a row in this state makes onRowTapped retry the target.
      entry.state = VS_Unreachable;
      break;
    case cfg::NCC_Done:
      completeTarget(entry, *record);
      break;
    case cfg::NCC_Started:
      // Withdraws an earlier result. completeTarget passes a target only from the checking state,
      // so a retry depends on this reset.
      record->accepted = 0;
      entry.state = VS_Checking;
      break;
    case cfg::NCC_UnsupportedDevice:
    case cfg::NCC_CapabilitiesRefused:
    case cfg::NCC_ExternalHostMismatch:
    case cfg::NCC_MacMismatch:
    case cfg::NCC_LocalAddressUnreachable:
      entry.state = VS_Failed;
      // The event number is stored unchanged as the detail, so whoever reads the detail depends on
      // the numbering of these events.
      entry.detail = event;
      break;
    default:
      break;
  }
  if (!table_) return;
  // The table has to follow entries_ exactly: a new entry needs an insertion, a known one only a
  // reload of its row.
  if (added) {
    table_->insertRow(row, UITableView::RA_None);
  } else {
    table_->reloadRow(row, true);
  }
}

// Works in a fixed order: look for the device in the site, help its sibling lines, then set the
// result and report it. The siblings come before the early return, so they are served even when
// the device is already present.
void ConfigVerifyDeviceSelectionController::completeTarget(Entry& entry, cfg::DeviceConfigRecord& record) {
  video::DeviceManager* devices = context_->deviceManager;
  const uint8_t* mac = record.discovered.mac;
  const uint32_t lineCount = record.verifiedCapabilities.videoLineCount;
  bool present = false;
  if (checkDuplicates_ && devices) {
    if (lineCount > 0) {
      present = true;
      for (uint32_t line = 1; line <= lineCount; ++line) present = present && devices->findDeviceByMac(mac, line);
    } else {
      present = devices->findDeviceByMac(mac, 0) != nullptr;
    }
  }
  const video::NetworkAccess& access = record.networkAccess;
  for (uint32_t line = 1; devices && line <= lineCount; ++line) {
    // The record's own line is the one being verified; only the others are siblings.
    if (line == record.line) continue;
    video::Device* sibling = devices->findDeviceByMac(mac, line);
    if (!sibling) continue;
    const bool differ = !sameText(sibling->getPassword(), access.password, sizeof access.password) ||
                        !sameText(sibling->getUserName(), access.user, sizeof access.user);
    if (sibling->getState() == ACCESS_DENIED && differ) {
      // The verified credentials go only to the unit at the verified address.
      if (isSameDeviceAddress(*sibling, record)) sibling->setCredentials(access.user, access.password);
    } else if (sibling->hasTypeMismatch()) {
      sibling->connect(true);
    }
  }
  if (present) {
    // The record is not marked accepted here, so summarize does not count this target as passed.
    entry.state = VS_InSite;
    return;
  }
  // A repeated completion without a new start ends here, so the delegate is not told twice.
  if (entry.state != VS_Checking) return;
  record.accepted = 1;
  entry.state = VS_Passed;
  entry.detail = VD_None;
  // A record that is not marked verified still shows as passed, but nothing is reported for it.
  if (!record.verified || !context_->resultDelegate) return;
  if (context_->targetData) {
    // Every line of an edited device names the same tree item: it is updated once.
    if (context_->targetData->dataType == tree::CT_Device) {
      context_->resultDelegate->updateDevice(static_cast<tree::DeviceData*>(context_->targetData), record);
    }
    return;
  }
  // A device that reports no line count has its one line.
  for (uint32_t line = lineCount ? lineCount : 1; line >= 1; --line) {
    // Lines the site already holds are skipped, which completes a partly known device without
    // doubling it.
    if (checkDuplicates_ && devices && devices->findDeviceByMac(mac, line)) continue;
    context_->resultDelegate->addDevice(record, line);
  }
}

void ConfigVerifyDeviceSelectionController::summarize() {
  uint32_t passed = 0;
  const uint32_t count = context_->data->getCount();
  for (uint32_t i = 0; i < count; ++i) {
    const cfg::DeviceConfigRecord* record = context_->data->getRecord(i);
    // Counts records and not rows, so a target that never raised an event still keeps the run from
    // being a full success.
    if (record->verified && record->accepted) ++passed;
  }
  hadProblems_ = passed != count;
  host_->refreshDescription();
  if (hadProblems_ || !table_ || !summary_) return;
  // The raw pointers hold because the animation is registered for this page, and viewDidUnload and
  // the destructor stop the page's animations before the views go.
  UITableView* table = table_.get();
  UILabel* mark = summary_.get();
  UIAnimation::animate(
      UIAnimation::manager(), kFadeSeconds,
      [table, mark](UIAnimationController*) {
        table->setAlpha(0.0f);
        mark->setAlpha(1.0f);
      },
      {}, UIEasing::cubicInOut, 0, this);
}

void ConfigVerifyDeviceSelectionController::onRowTapped(int32_t targetId, uint32_t state) {
  // A negative id would turn into a huge index in the cast below, and without a run there is
  // nothing to retry.
  if (targetId < 0 || !networkCfg_) return;
  const uint32_t target = static_cast<uint32_t>(targetId);
  if (state == VS_LogOn) {
    askLogOn(target);
  } else if (state == VS_Unreachable) {
    const cfg::DeviceConfigRecord* record = recordOf(target);
    if (record && !record->accepted) networkCfg_->retryTarget(target);
  }
}

void ConfigVerifyDeviceSelectionController::askLogOn(uint32_t targetId) {
  auto dialog = std::make_shared<UIAuthenticationDialog>();
  // The dialog can still be open when the page is gone. The confirm callback therefore locks this
  // pointer before it reads networkCfg_.
  std::weak_ptr<UIViewController> weak = weak_from_this();
  dialog->setConfirmCallback([this, weak, targetId](UIDialog* shown, AnyData*) {
    auto* logOn = static_cast<UIAuthenticationDialog*>(shown);
    const std::u16string user = logOn->getUserName();
    // An empty user name sends nothing, yet the dialog closes all the same. The run is checked
    // again because it may have stopped while the dialog was open.
    if (!user.empty() && weak.lock() && networkCfg_) {
      // Longer input is cut at a character boundary to fit these buffers and always ends with a
      // terminator.
      char name[kMaxUserBytes];
      char password[kMaxPasswordBytes];
      configrecord::putUtf8(name, sizeof name, user);
      configrecord::putUtf8(password, sizeof password, logOn->getPassword());
      networkCfg_->setTargetCredentials(targetId, name, password);
    }
    shown->dismiss({});
  });
  dialog_ = dialog;
  dialog->show(nullptr);
}

// The listener interface passes the count untyped; the cast relies on the sender pointing to a
// uint32_t.
void ConfigVerifyDeviceSelectionController::onApproval(void* context, const void* count, const utils::CallbackList::Entry&) {
  static_cast<ConfigVerifyDeviceSelectionController*>(context)->onCertificatesApproved(
      *static_cast<const uint32_t*>(count));
}

void ConfigVerifyDeviceSelectionController::onCertificatesApproved(uint32_t count) {
  if (count == 0 || !networkCfg_ || !context_) return;
  const uint32_t records = context_->data->getCount();
  for (uint32_t target = 0; target < records; ++target) {
    // An approved certificate may clear the way for any target that has not passed, so all of
    // those run again. Accepted ones are left out, since a new run would complete and report them
    // once more.
    if (!context_->data->getRecord(target)->accepted) networkCfg_->retryTarget(target);
  }
}
