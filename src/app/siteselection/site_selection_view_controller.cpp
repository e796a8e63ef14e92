/*
 * Hosts the grid and the map as two pages of a navigation controller and lays the shared controls
 * around them: settings button, title, page toggles, search bar and logo. The search bar has one
 * delegate at a time, the page asked for last, and its text is sent again whenever a page reports
 * that it has appeared, so both pages follow the same filter. A site picked on either page, or a
 * request for a new one, is wrapped in transition data and leaves through the siteChosen callback.
 * The pages exist from construction on, the controls only while the view is loaded.
 */
#include "app/siteselection/site_selection_view_controller.h"

#include <cmath>

#include "app/platform/app_services.h"
#include "app/session/header_bar.h"
#include "app/site_selection_screen.h"
#include "app/siteselection/mapview/site_selection_map_view_controller.h"
#include "app/siteselection/site_selection_grid_view_controller.h"
#include "app/siteselection/site_selection_transition_data.h"
#include "app/siteselection/sitesettings/site_settings_dialog.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "ui/button.h"
#include "ui/core/navigation/ui_navigation_bar.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/search_bar.h"
#include "ui/toggle_button.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

constexpr uint32_t kTextSettings = 44;
constexpr uint32_t kTextProductFirst = 400;
constexpr uint32_t kTextProductSecond = 401;
constexpr uint32_t kHelpSearch = 221;
constexpr uint32_t kTipSearch = 222;
constexpr uint32_t kAlignCentre = 2;
// These code points lie in Unicode's private use area, so they show only in a font that defines
// them.
constexpr char16_t kLogoGlyph[] = u"\uE3F8";
constexpr char16_t kGridGlyph[] = u"\uE403";
constexpr char16_t kMapGlyph[] = u"\uE433";
constexpr float kSearchHeight = 32.0f;
constexpr float kLogoHeight = 24.0f;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

std::shared_ptr<UILabel> makeLabel(UIPoint origin, UISize size, const char16_t* title, uint32_t fontClass,
                                   float fontSize, const UIColor& color) {
  auto label = std::make_shared<UILabel>(origin, size, title);
  label->setFont(fontClass, fontSize);
  label->setTextColor(color);
  label->setTextAlignment(kAlignCentre);
  label->setVerticalAlignment(kAlignCentre);
  return label;
}

std::shared_ptr<UIToggleButton> makeToggle(float x, const char16_t* glyph, uint64_t tag) {
  auto toggle = std::make_shared<UIToggleButton>(UIPoint{x, 0.0f}, UISize{60.0f, 60.0f}, glyph);
  UIStyle::styleToggleButton(toggle.get(), 1);
  // The tag carries the page number that the toggle group's handler passes to switchPage.
  toggle->setTag(tag);
  return toggle;
}

}  // namespace

SiteSelectionViewController::SiteSelectionViewController(AppServices* services, UserSettings* settings)
    : UINavigationController(UINavigationBar::NBS_None), services_(services) {
  grid_ = std::make_shared<SiteSelectionGridViewController>(services, settings);
  grid_->sitePicked = [this](const sys::UUID& siteId) { chooseSite(siteId); };
  grid_->newSiteRequested = [this](const SiteRequest& request) { requestNewSite(request); };
  grid_->pageAppeared = [this] { resendSearchText(); };
  // Uses map_ unchecked, so the grid must not report a change before map_ is made below.
  grid_->sitesChanged = [this] { map_->markSitesChanged(); };
  grid_->welcomePageShown = [this](bool shown) {
    // The button exists only between loadView and viewDidUnload, and the grid may report outside
    // that span.
    if (settingsButton_) settingsButton_->setHidden(shown);
  };

  map_ = std::make_shared<SiteSelectionMapViewController>(services);
  map_->onAppeared = [this] { resendSearchText(); };
  map_->onLogOnToSite = [this](const sys::UUID& siteId) { chooseSite(siteId); };
  map_->onCustomizeSite = [this](const lby::LobbyInfo& site, uint64_t lobbyIndex) {
    customizeSiteFromMap(site, lobbyIndex);
  };

  // The pages sit between the header band (the header bar and its 1 px edge) and the footer.
  setContentInsets(UIRect{0.0f, headerBarHeight() + 1.0f, 0.0f, headerBarHeight()});
  pushViewController(grid_, 0, nullptr);
  toggles_.onChange = [this](UIToggleButton* toggle) { switchPage(static_cast<uint32_t>(toggle->getTag()), nullptr); };
}

SiteSelectionViewController::~SiteSelectionViewController() {
  // The bar is given a plain pointer to a page, and the view tree was given the bar too, so it
  // must not be left pointing at a page that dies with this controller.
  if (searchBar_) searchBar_->setDelegate(nullptr);
}

void SiteSelectionViewController::loadView(std::shared_ptr<UIView>* out) {
  // The base class makes the root view first; its size at this moment is what the frames below are
  // worked out from.
  UINavigationController::loadView(out);
  const std::shared_ptr<UIView>& root = *out;
  const float w = root->getSize()->width;
  const float h = root->getSize()->height;
  const float bar = headerBarHeight();

  settingsButton_ = std::make_shared<UIButton>(text(kTextSettings), UIPoint{w - 300.0f, 18.0f}, UISize{100.0f, 25.0f}, 0u);
  settingsButton_->setAutoresizingMask(UIView::AR_RightFixed);
  UIStyle::styleButton(settingsButton_.get(), 0, 1);
  settingsButton_->setTitleVerticalAlignment(kAlignCentre);
  settingsButton_->onClick = [this](UIButton*, const UIEvent&) {
    if (settingsRequested) settingsRequested();
  };
  root->addSubview(settingsButton_);

  // One pixel more than the bar each way, so the square also covers the header's edge line.
  auto glyph = makeLabel({0.0f, 0.0f}, {bar + 1.0f, bar + 1.0f}, kLogoGlyph, 6, 0.0f, UIStyle::WHITE);
  glyph->setBackgroundColor(paletteColor(32));
  glyph->setDrawFlags(UIView::DRF_Opaque, true, UIView::DFM_Self);
  root->addSubview(glyph);
  root->addSubview(makeLabel({81.0f, 0.0f}, {55.0f, bar}, text(kTextProductFirst), 4, 18.0f, paletteColor(35)));
  root->addSubview(makeLabel({136.0f, 0.0f}, {125.0f, bar}, text(kTextProductSecond), 1, 18.0f, paletteColor(35)));

  auto toggles = std::make_shared<UIView>(UIPoint{(w - 120.0f) / 2.0f, h - bar}, UISize{120.0f, 50.0f});
  toggles->setAutoresizingMask(43);
  std::shared_ptr<UIToggleButton> gridToggle = makeToggle(0.0f, kGridGlyph, kGridPage);
  std::shared_ptr<UIToggleButton> mapToggle = makeToggle(60.0f, kMapGlyph, kMapPage);
  gridToggle->setChecked(true, false);
  toggles->addSubview(gridToggle);
  toggles->addSubview(mapToggle);
  toggles_.addButton(gridToggle);
  toggles_.addButton(mapToggle);
  root->addSubview(toggles);

  // Centred in the footer band.
  searchBar_ = std::make_shared<UISearchBar>(UIPoint{10.0f, h - bar + (bar - kSearchHeight) / 2.0f}, UISize{250.0f, kSearchHeight});
  searchBar_->setAutoresizingMask(UIView::AR_LeftFixed | UIView::AR_BottomFixed);
  searchBar_->setToolTipProvider([](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    // Only one item is offered, and none is written when the caller has no room.
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    items[0].text = text(kHelpSearch);
    items[0].title = text(kTipSearch);
    return 1;
  });
  searchBar_->setDelegate(grid_.get());
  root->addSubview(searchBar_);

  // With h = 700 and a bar of 60 the top is 700 - 41 + 0.5 = 659.5, which puts the middle of the
  // 24 high image 1.5 below the footer's middle at 670. The right margin is 130 - 108 = 22.
  auto logo = std::make_shared<UIImageView>(UIPoint{w - 130.0f, std::trunc(h) - (bar + 22.0f) / 2.0f + 0.5f},
                                            UISize{108.0f, kLogoHeight});
  logo->setAutoresizingMask(UIView::AR_RightFixed | UIView::AR_BottomFixed);
  logo->setContentMode(UIImageView::CM_Centre);
  logo->setBackgroundColor(UIStyle::CLEAR);
  UIBitmapHolder image;
  if (UIBitmap::loadNamed(image, u"images/tavik-logo", 1)) logo->setImage(image);
  root->addSubview(logo);
}

void SiteSelectionViewController::viewWillAppear(UIViewController* other, AnyData* data) {
  UINavigationController::viewWillAppear(other, data);
  // Brings the filter of the current page in line with the text still in the bar.
  resendSearchText();
}

void SiteSelectionViewController::viewDidUnload() {
  // The delegate goes first, while the bar is still at hand; the group is emptied so that a later
  // loadView does not add its toggles to the old ones.
  if (searchBar_) searchBar_->setDelegate(nullptr);
  searchBar_.reset();
  settingsButton_.reset();
  toggles_.removeAll();
}

void SiteSelectionViewController::resendSearchText() {
  if (searchBar_) searchBar_->notifyDelegate();
}

void SiteSelectionViewController::switchPage(uint32_t page, std::shared_ptr<AnyData> data) {
  std::shared_ptr<UIViewController> next;
  IUISearchBarDelegate* delegate = nullptr;
  uint32_t animation = 0;
  if (page == kGridPage) {
    next = grid_;
    delegate = grid_.get();
    animation = 1;
  } else if (page == kMapPage) {
    next = map_;
    delegate = map_.get();
    animation = 2;
  } else {
    // An unknown page leaves the delegate and the stack as they were.
    return;
  }
  // The delegate changes before the page does, because the new page asks for the text to be sent
  // again as it appears, and that has to reach the new page.
  if (searchBar_) searchBar_->setDelegate(delegate);
  // A page never replaces itself (it would stand in the stack twice); the page asked for last
  // counts, since the top changes only as the queued slides run.
  if (page == requestedPage_) return;
  requestedPage_ = page;
  replaceTopViewController(next, animation, std::move(data));
}

void SiteSelectionViewController::chooseSite(const sys::UUID& siteId) {
  auto transition = std::make_shared<SiteSelectionTransitionData>();
  // The request keeps its kind at K_None, so the receiver goes by siteId.
  transition->siteId = siteId;
  if (siteChosen) siteChosen(transition);
}

void SiteSelectionViewController::requestNewSite(const SiteRequest& request) {
  auto transition = std::make_shared<SiteSelectionTransitionData>();
  transition->request = request;
  if (siteChosen) siteChosen(transition);
}

void SiteSelectionViewController::customizeSiteFromMap(const lby::LobbyInfo& site, uint64_t lobbyIndex) {
  auto dialog = std::make_shared<SiteSettingsDialog>(services_);
  // The list of sites may change while the dialog is up: the map is told the site's index of then.
  dialog->setChangedCallback([this, lobbyIndex](const lby::LobbyInfo* changed) {
    if (!changed) return;
    lby::LobbyManager* lobbies = services_->lobbyManager;
    const int count = lobbies->getLobbyCount();
    int index = static_cast<int>(lobbyIndex);
    // The old index is tried first, and the range test must come before the lookup. If the site
    // moved from 3 to 2 because an earlier one went, the identifiers differ at 3 and the search
    // from 0 finds it at 2.
    if (index >= count || !(lobbies->getLobbyInfo(index).siteId == changed->siteId)) {
      for (index = 0; index < count && !(lobbies->getLobbyInfo(index).siteId == changed->siteId); ++index) {
      }
    }
    // index equals count when the search found nothing; a site that is gone needs no refresh.
    if (index < count) map_->refreshSite(static_cast<uint64_t>(index));
  });
  dialog->show(&site);
}

std::shared_ptr<UIViewController> makeSiteSelectionScreen(AppServices* services, UserSettings* settings,
                                                          const StartScreenCallbacks& callbacks) {
  auto screen = std::make_shared<SiteSelectionViewController>(services, settings);
  // The callbacks are set after construction; either may be empty, as the screen tests them before
  // each call.
  screen->siteChosen = callbacks.siteChosen;
  screen->settingsRequested = callbacks.settingsRequested;
  return screen;
}

}  // namespace app
