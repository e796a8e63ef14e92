/*
 * Drives a stack of configuration pages inside a fixed frame and keeps the pages' begin, commit
 * and cancel calls in step with that stack. Site starts and tree selections build a page and hand
 * it to showPage; the stack change comes back through willShowViewController, which ends or
 * commits the page before it and begins the new one with the shared context_. The current page
 * fills the action button and the description through the host calls, which return early until
 * loadView has made those views. The record data behind context_ is created with the controller
 * and destroyed after the current page is cancelled.
 */
#include "app/devicetree/configuration/config_navigation_controller.h"

#include <algorithm>

#include "app/devicetree/configuration/config_device_properties_controller.h"
#include "app/devicetree/configuration/config_group_properties_controller.h"
#include "app/devicetree/configuration/config_remote_device_properties_controller.h"
#include "app/devicetree/configuration/config_start_controller_devices.h"
#include "app/devicetree/configuration/config_start_controller_empty.h"
#include "app/devicetree/configuration/config_start_controller_remote.h"
#include "app/devicetree/configuration/config_texts.h"
#include "app/devicetree/configuration/i_config_page.h"
#include "app/devicetree/configuration/ui_simple_arrow_view.h"
#include "app/devicetree/device_data.h"
#include "app/devicetree/i_config_result_delegate.h"
#include "app/platform/app_services.h"
#include "ui/button.h"
#include "ui/core/navigation/ui_navigation_bar.h"
#include "ui/core/navigation/ui_navigation_transition.h"
#include "ui/core/style/e_icon.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_view.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/label.h"
#include "ui/text_box.h"
#include "video/configuration/config_data.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_info.h"

namespace {

constexpr EIcon ICON_WATERMARK = static_cast<EIcon>(54);
constexpr EIcon ICON_ROOT_PAGE = static_cast<EIcon>(46);
constexpr EIcon ICON_BACK = static_cast<EIcon>(27);
constexpr uint32_t WATERMARK_FONT_CLASS = 5;
constexpr uint32_t ROOT_ICON_FONT_CLASS = 7;
constexpr uint32_t CAPTION_FONT_CLASS = 2;
constexpr uint32_t TITLE_FONT_CLASS = 4;
// An alpha of 20 out of 255, about 0.078, so the white glyph stays faint behind the description
// text.
constexpr float WATERMARK_ALPHA = 20.0f / 255.0f;
constexpr float WATERMARK_SIZE = 200.0f;
constexpr float WATERMARK_RIGHT = 140.0f;
constexpr float BAR_TEXT_LEFT = 60.0f;
constexpr float CAPTION_TOP = 14.0f;
constexpr float TITLE_TOP = 26.0f;
constexpr float BAR_TEXT_HEIGHT = 20.0f;
// The description panel's lower edge, where the arrow's colour turns over 5 pixels.
constexpr float PANEL_BOTTOM = ConfigNavigationController::kHeaderHeight + ConfigNavigationController::kDescriptionHeight;
// With the panel's lower edge at 60 + 100 = 160, the blend runs from y = 157.5 to y = 162.5.
constexpr float BLEND_PIXELS = 5.0f;

// Returned by value, because the pointer that color gives back may point at the local c, which
// ends with this call.
UIColor palette(int32_t id) {
  UIColor c;
  return *UIStyle::color(&c, id);
}

// Empty bounds count as width 0, so a button without a title falls back to the minimum width in
// buttonWidth.
float titleWidth(const UIButton& button) {
  UIRect bounds;
  button.getContentBounds(&bounds);
  return bounds.isEmpty() ? 0.0f : bounds.width();
}

// Padding on both sides of the title, but at least the minimum: a title 30 wide gives 40 + 30 = 70
// and is raised to 80, one 65 wide gives 105.
float buttonWidth(const UIButton& button) {
  return std::max(2.0f * ConfigNavigationController::kButtonPadding + titleWidth(button),
                  ConfigNavigationController::kButtonMinWidth);
}

}  // namespace

// Fills context_ before the first page is pushed, since that page begins with it. The arrow is
// made here and not in loadView because updateArrow uses it without a null test, and
// setArrowPosition may be called before the view is loaded.
ConfigNavigationController::ConfigNavigationController(app::AppServices* services, IConfigResultDelegate* resultDelegate)
    : IConfigPageHost(UINavigationBar::NBS_BackAndTitle), services_(services) {
  context_.resultDelegate = resultDelegate;
  context_.deviceManager = services->deviceManager;
  context_.heap = services->heap;
  context_.taskQueue = services->mainTaskQueue;
  context_.data = cfg::createConfigData(services->heap);
  arrow_ = std::make_shared<UISimpleArrowView>(UIPoint{kArrowLeft, 0.0f}, UISize{kArrowWidth, kArrowHeight});
  arrow_->setBackgroundColor(UIStyle::WHITE);
  setBarColor(palette(kBarColor));
  // Keeps the pages clear of the frame: 15 on the left for the arrow, 60 + 100 = 160 at the top
  // for the bar and description, 60 at the bottom for the footer. loadView places its views in
  // these margins, so both must change together.
  setContentInsets({kLeftStrip, kHeaderHeight + kDescriptionHeight, 0.0f, kFooterHeight});
  setBarPosition({kLeftStrip, 0.0f});
  setBarHeight(kHeaderHeight);
  // Set before the push below; otherwise willShowViewController would not run for the empty start
  // page and it would not become the current page.
  setDelegate(this);
  pushViewController(std::make_shared<ConfigStartControllerEmpty>(this), NTA_None, nullptr);
}

// Steps down as delegate first, so that a stack change during teardown no longer reaches
// willShowViewController.
ConfigNavigationController::~ConfigNavigationController() {
  setDelegate(nullptr);
  // The top page stops what runs over the records (the verification) before they go.
  if (IConfigPage* page = currentPage_) {
    // Cleared before cancel, so a host call the page makes while it is cancelled finds no current
    // page and returns.
    currentPage_ = nullptr;
    page->cancel(context_);
  }
  // Comes after cancel, which still receives context_ with the live data.
  cfg::destroyConfigData(context_.data);
}

// Adds the frame to the root view made by the base class. A page has already begun by then, so the
// last lines repeat the updates that returned early while these views did not exist.
void ConfigNavigationController::loadView(std::shared_ptr<UIView>* out) {
  UINavigationController::loadView(out);
  std::shared_ptr<UIView> root = *out;
  const float W = root->getSize()->width;
  const float H = root->getSize()->height;
  root->addSubview(arrow_);
  getContentView()->setBackgroundColor(UIStyle::WHITE);

  const std::shared_ptr<UINavigationBar>& bar = getNavigationBar();
  // Narrowed by the strip that setBarPosition moved the bar to the right, so its right edge meets
  // the pane's edge.
  bar->setSize({W - kLeftStrip, kHeaderHeight});
  const float barWidth = bar->getSize()->width;

  footer_ = std::make_shared<UIView>(UIPoint{kLeftStrip, H - kFooterHeight}, UISize{W - kLeftStrip, kFooterHeight});
  footer_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_BottomFixed);
  footer_->setBackgroundColor(palette(kFooterColor));
  footer_->setBorder(4, palette(kFooterBorderColor), 1.0f);
  root->addSubview(footer_);

  const float buttonTop = (kFooterHeight - kButtonHeight) / 2.0f;
  closeButton_ = std::make_shared<UIButton>(configtext::text(configtext::CLOSE), UIPoint{0.0f, buttonTop},
                                            UISize{kButtonMinWidth, kButtonHeight}, 0);
  UIStyle::styleButton(closeButton_.get(), kCloseButtonStyle, 0);
  closeButton_->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_BottomFixed);
  footer_->addSubview(closeButton_);
  // Measured after styling, so a font set by the style counts in the width; the button is then
  // resized and placed from the footer's right edge. In a footer 435 wide, a width of 80 puts it
  // at 435 - 10 - 80 = 345.
  const float closeWidth = buttonWidth(*closeButton_);
  closeButton_->setSize({closeWidth, kButtonHeight});
  closeButton_->setPosition({footer_->getSize()->width - kButtonGap - closeWidth, buttonTop});
  closeButton_->onClick = [this](UIButton*, const UIEvent&) {
    if (!closeHandler) return;
    // A copy is called, so the callback stays alive even if running it replaces closeHandler or
    // releases this pane.
    const utils::Callback<void()> handler = closeHandler;
    handler();
  };

  // Starts hidden and without a title; refreshActionButton gives it title, width and place once a
  // page offers an action.
  actionButton_ = std::make_shared<UIButton>(u"", UIPoint{closeButton_->getPosition()->x - kButtonGap - kButtonMinWidth, buttonTop},
                                             UISize{kButtonMinWidth, kButtonHeight}, 0);
  UIStyle::styleButton(actionButton_.get(), kActionButtonStyle, 0);
  actionButton_->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_BottomFixed);
  actionButton_->setHidden(true);
  actionButton_->onClick = [this](UIButton*, const UIEvent&) { runPageAction(); };
  footer_->addSubview(actionButton_);
  std::shared_ptr<UIView> next = closeButton_;
  actionButton_->setNextFirstResponder(next);

  descriptionPanel_ = std::make_shared<UIView>(UIPoint{kLeftStrip, kHeaderHeight}, UISize{W - kLeftStrip, kDescriptionHeight});
  descriptionPanel_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed);
  descriptionPanel_->setBackgroundColor(palette(kDescriptionColor));
  descriptionPanel_->setBorder(4, palette(kDescriptionBorderColor), 1.0f);
  // The watermark is twice as high as the panel and reaches past its right edge, so without
  // clipping it would draw over the bar and beyond.
  descriptionPanel_->setClipsToBounds(true);
  root->addSubview(descriptionPanel_);
  const float panelWidth = descriptionPanel_->getSize()->width;
  // A top of -100 puts the label's centre on the panel's upper edge, so its lower half shows.
  // Starting 140 from the right edge with a width of 200, it loses its last 60 to the clip.
  watermark_ = std::make_shared<UILabel>(UIPoint{panelWidth - WATERMARK_RIGHT, -WATERMARK_SIZE / 2.0f},
                                         UISize{WATERMARK_SIZE, WATERMARK_SIZE}, iconGlyph(ICON_WATERMARK));
  watermark_->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_TopFixed);
  watermark_->setFont(WATERMARK_FONT_CLASS, 0.0f);
  watermark_->setTextColor({1.0f, 1.0f, 1.0f, WATERMARK_ALPHA});
  watermark_->setTextAlignment(2);
  watermark_->setVerticalAlignment(2);
  descriptionPanel_->addSubview(watermark_);
  descriptionText_ = std::make_shared<UITextBox>(UIPoint{0.0f, 0.0f}, *descriptionPanel_->getSize(), u"");
  descriptionText_->setAutoresizingMask(15);
  descriptionText_->getLabel()->setTextColor(UIStyle::WHITE);
  descriptionPanel_->addSubview(descriptionText_);

  // A square as high as the bar, so its right edge lies at 60. The caption starts at the same 60,
  // and updateNavigationBar takes the title's left edge from this label.
  rootPageIcon_ = std::make_shared<UILabel>(UIPoint{0.0f, 0.0f}, UISize{kHeaderHeight, kHeaderHeight},
                                            iconGlyph(ICON_ROOT_PAGE));
  rootPageIcon_->setFont(ROOT_ICON_FONT_CLASS, 0.0f);
  rootPageIcon_->setTextAlignment(2);
  rootPageIcon_->setVerticalAlignment(2);
  rootPageIcon_->setTextColor(palette(kBarTextColor));
  bar->addSubview(rootPageIcon_);

  const std::shared_ptr<UIButton>& back = bar->getBackButton();
  back->setTitle(iconGlyph(ICON_BACK));
  back->setTitleColor(palette(kBackTitleColor), UBS_Highlighted);
  back->setTitleColor(palette(kBackTitleColor), UBS_Pressed);

  caption_ = std::make_shared<UILabel>(UIPoint{BAR_TEXT_LEFT, CAPTION_TOP}, UISize{barWidth - BAR_TEXT_LEFT, BAR_TEXT_HEIGHT},
                                       configtext::text(configtext::CONFIGURATION));
  caption_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_RightFixed | UIView::AR_TopFixed);
  caption_->setFont(CAPTION_FONT_CLASS, 0.0f);
  caption_->setTextColor(palette(kBarTextColor));
  caption_->setTextAlignment(0);
  bar->addSubview(caption_);

  const std::shared_ptr<UILabel>& title = bar->getTitleLabel();
  title->setFont(TITLE_FONT_CLASS, 0.0f);
  title->setTextColor(palette(kBarTextColor));
  title->setTextAlignment(0);
  title->setVerticalAlignment(2);
  // Earlier calls returned before placing the title, because rootPageIcon_ did not exist; this one
  // places it.
  updateNavigationBar(getTopViewController().get());
  // The page that began before the chrome existed gets its description now.
  descriptionText_->setHidden(true);
  refreshDescription();
  updateArrow();
}

// With these two pointers empty, updateNavigationBar does no more than the base class and
// refreshDescription returns at once, until loadView makes the views again.
void ConfigNavigationController::viewDidUnload() {
  rootPageIcon_.reset();
  descriptionText_.reset();
  UINavigationController::viewDidUnload();
}

void ConfigNavigationController::updateNavigationBar(UIViewController* top) {
  UINavigationController::updateNavigationBar(top);
  const std::shared_ptr<UILabel> title = getBarTitleLabel();
  if (!title || !rootPageIcon_) return;
  // The back button takes the icon's place once a page can be left backwards.
  rootPageIcon_->setHidden(getPendingCount() >= 2);
  // A hidden icon keeps its frame, so the title starts at 60 with or without the back button.
  const float left = rootPageIcon_->getPosition()->x + rootPageIcon_->getSize()->width;
  const float barWidth = getNavigationBar()->getSize()->width;
  title->setPosition({left, TITLE_TOP});
  title->setSize({barWidth - left, BAR_TEXT_HEIGHT});
}

// Asks the current page for its offer and shows the button only when show is set and the offer has
// both a title and an action. Hiding leaves buttonAction_ stored; willShowViewController is what
// clears it.
void ConfigNavigationController::refreshActionButton(bool show) {
  if (!currentPage_ || !actionButton_) return;
  ConfigPageAction offered;
  currentPage_->getActionButton(offered);
  if (!show || !offered.title || !offered.title[0] || !offered.action) {
    actionButton_->setHidden(true);
    return;
  }
  buttonAction_ = offered.action;
  actionButton_->setTitle(offered.title);
  const float width = buttonWidth(*actionButton_);
  actionButton_->setSize({width, kButtonHeight});
  // The right edge stays 10 left of Close, so a longer title grows to the left: with Close at 345
  // and a width of 105, x is 345 - 10 - 105 = 230.
  actionButton_->setPosition({closeButton_->getPosition()->x - kButtonGap - width, actionButton_->getPosition()->y});
  actionButton_->setHidden(false);
}

// Does nothing while no action is stored, as after a page change until the new page offers one.
void ConfigNavigationController::runPageAction() {
  if (!buttonAction_) return;
  // The action may replace the stored one (a page that begins refreshes the button).
  const utils::Callback<void()> action = buttonAction_;
  action();
}

// A null description hides the box, while an empty string still counts as a description and shows
// it.
void ConfigNavigationController::refreshDescription() {
  if (!currentPage_ || !descriptionText_) return;
  const char16_t* description = currentPage_->getDescription();
  if (!description) {
    descriptionText_->setHidden(true);
    return;
  }
  descriptionText_->setText(description);
  descriptionText_->setHidden(false);
}

// Runs the page's action without a click and tells whether there was one. An offer without a title
// still runs here although its button stays hidden; without an offered action the page's fallback
// is tried.
bool ConfigNavigationController::performPageAction() {
  if (!currentPage_) return false;
  refreshActionButton(true);
  ConfigPageAction offered;
  currentPage_->getActionButton(offered);
  if (!offered.action) currentPage_->getFallbackAction(offered);
  if (!offered.action) return false;
  const utils::Callback<void()> action = offered.action;
  action();
  return true;
}

// Keeps currentPage_ equal to the page on top. A page that leaves the stack is cancelled, one that
// is merely covered is committed, and either happens before the new page begins, so two pages do
// not work on context_ at once.
void ConfigNavigationController::willShowViewController(UINavigationController*, UIViewController* top,
                                                        uint32_t operation, bool) {
  wentBack_ = false;
  const bool leaves = operation == NO_Pop || operation == NO_Replace || operation == NO_PopToRoot;
  if (currentPage_ && leaves) {
    IConfigPage* left = currentPage_;
    currentPage_ = nullptr;
    left->cancel(context_);
    // Set before the new page begins, and only when a pop took away a page that had begun; a
    // replace leaves it false.
    if (operation == NO_Pop) wentBack_ = true;
  }
  // Still set only when the operation keeps the old page on the stack, as a push does; its edits
  // then go into the shared context for the page above it.
  if (currentPage_) {
    IConfigPage* covered = currentPage_;
    currentPage_ = nullptr;
    covered->commit(context_);
  }
  // The button runs the page that offered it: it goes with that page, and the new page shows
  // its own when it has one.
  buttonAction_ = {};
  if (actionButton_) actionButton_->setHidden(true);
  // Null when the top is empty or is no configuration page; the description is then hidden and
  // nothing begins.
  currentPage_ = dynamic_cast<IConfigPage*>(top);
  if (!currentPage_) {
    if (descriptionText_) descriptionText_->setHidden(true);
    return;
  }
  refreshDescription();
  // Runs last, with currentPage_ set and the old button gone, so the page can call
  // refreshActionButton and refreshDescription from inside begin.
  currentPage_->begin(context_);
}

// With a single page left the count stays below 2, so updateNavigationBar shows the root icon and
// no way back.
void ConfigNavigationController::showPage(std::shared_ptr<UIViewController> page) {
  popAllViewControllers(NTA_None);
  replaceTopViewController(std::move(page), NTA_None, nullptr);
}

void ConfigNavigationController::showDevicesStartPage() {
  // Cleared before showPage, because the page begins inside that call and reads the context then.
  context_.targetData = nullptr;
  showPage(std::make_shared<ConfigStartControllerDevices>(this, services_));
}

// Builds the page from the three stored values, so showItemProperties can return to it without
// being given them again.
void ConfigNavigationController::showRemoteStartPage() {
  showPage(std::make_shared<ConfigStartControllerRemote>(this, services_, accessKind_, configurationMode_, gatewayUrl_));
}

void ConfigNavigationController::startDeviceSiteConfiguration(lby::Lobby* lobby) {
  siteKind_ = SK_DeviceSite;
  context_.lobby = lobby;
  showDevicesStartPage();
}

// Stores its values before the page is built from them; siteKind_ later decides which branch
// showItemProperties takes.
void ConfigNavigationController::startRemoteSiteConfiguration(uint32_t accessKind, uint32_t configurationMode,
                                                              const std::u16string& gatewayUrl, lby::Lobby* lobby) {
  context_.lobby = lobby;
  accessKind_ = accessKind;
  configurationMode_ = configurationMode;
  gatewayUrl_ = gatewayUrl;
  siteKind_ = SK_RemoteSite;
  showRemoteStartPage();
}

void ConfigNavigationController::closeConfiguration() {
  popAllViewControllers(NTA_None);
  if (context_.resultDelegate) context_.resultDelegate->clearSelection();
  if (IUIViewManager* manager = UIViewManager::instance()) {
    std::shared_ptr<UIView> none;
    manager->resignFirstResponder(none);
  }
}

// Expects a non-null item. On a device site the stack is emptied before the type is looked at, so
// an item of another type leaves no page; on a remote site such an item leaves the present page in
// place.
void ConfigNavigationController::showItemProperties(tree::Data* item, int32_t, bool) {
  if (siteKind_ == SK_DeviceSite) {
    popAllViewControllers(NTA_None);
    switch (item->dataType) {
      case tree::CT_Category:
        showDevicesStartPage();
        break;
      case tree::CT_Device:
        // Set before showPage, since the new page begins inside it and finds its item here.
        context_.targetData = item;
        showPage(std::make_shared<ConfigDevicePropertiesController>(
            this, pinModel_, static_cast<tree::DeviceData*>(item)->device, services_));
        break;
      case tree::CT_Group:
        context_.targetData = item;
        showPage(std::make_shared<ConfigGroupPropertiesController>(this, services_));
        break;
      default:
        break;
    }
    return;
  }
  switch (item->dataType) {
    case tree::CT_Category:
    case tree::CT_Group:
      showRemoteStartPage();
      break;
    case tree::CT_Device:
      showGatewayDevicePage(item);
      break;
    default:
      break;
  }
}

// On a cloud site it returns before touching targetData or the stack, so the present page stays.
// Without a lobby the page is shown.
void ConfigNavigationController::showGatewayDevicePage(tree::Data* item) {
  // The cloud's sites keep their devices' locations to themselves.
  if (context_.lobby) {
    const uint32_t type = context_.lobby->getInfo().type;
    if (type == lby::LOBBY_TYPE_CLOUD || type == lby::LOBBY_TYPE_CLOUD_ACCOUNT) return;
  }
  context_.targetData = item;
  showPage(std::make_shared<ConfigRemoteDevicePropertiesController>(
      this, pinModel_, static_cast<tree::DeviceData*>(item)->device, services_));
}

void ConfigNavigationController::setArrowPosition(float y) {
  arrowAnchorY_ = y;
  updateArrow();
}

void ConfigNavigationController::contentOffsetChanged(const UIPoint& offset) {
  scrollOffset_ = offset;
  updateArrow();
}

// Places the arrow at the anchor plus the scroll offset; a negative anchor means no selected row
// and hides it. Runs after a new anchor, a scroll and a load of the view.
void ConfigNavigationController::updateArrow() {
  if (arrowAnchorY_ < 0.0f) {
    arrow_->setHidden(true);
    return;
  }
  // An anchor of 200 with an offset of -40 gives 160; the arrow's top then lies 7.5 higher, at
  // 152.5, so its middle meets the row's.
  const float y = arrowAnchorY_ + scrollOffset_.y;
  arrow_->setHidden(false);
  arrow_->setPosition({kLeftStrip - kArrowWidth, y - kArrowHeight / 2.0f});
  // The share of the page colour: 0 up to y = 157.5, 0.5 at the edge at 160, 1 from 162.5. For y =
  // 158 it is -2 / 5 + 0.5 = 0.1.
  const float t = std::clamp((y - PANEL_BOTTOM) / BLEND_PIXELS + 0.5f, 0.0f, 1.0f);
  // Before loadView there is no panel to ask, so the palette entry the panel will be given is
  // used.
  const UIColor from = descriptionPanel_ ? descriptionPanel_->getBackgroundColor() : palette(kDescriptionColor);
  const UIColor to = palette(kPageColor);
  arrow_->setBackgroundColor({from.r + t * (to.r - from.r), from.g + t * (to.g - from.g), from.b + t * (to.b - from.b),
                              from.a + t * (to.a - from.a)});
}
