/*
 * Shows the known sites as a grid of tiles that can be filtered, opened, edited and deleted, and
 * puts up a welcome page when there is neither a site nor an account. The lobby manager holds the
 * sites; tileOrder_ lists its indexes in display order, and the grid pulls its tiles through that
 * list. A tile's id and tag are such an index, so adding or removing a site means bringing order
 * and tiles back in line. Manager events and searches rebuild the order, sort it and reload the
 * grid; picked sites and new requests leave through optional callbacks.
 */
#include "app/siteselection/site_selection_grid_view_controller.h"

#include <algorithm>
#include <string_view>

#include "app/platform/app_services.h"
#include "app/siteselection/account_settings_dialog.h"
#include "app/siteselection/add_site_dialog.h"
#include "app/siteselection/lobby_accounts_status_view.h"
#include "app/siteselection/site_section_onboarding_view_controller.h"
#include "app/siteselection/site_selection_transition_data.h"
#include "app/siteselection/sitesettings/site_settings_dialog.h"
#include "app/user_settings.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/keychain.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/casing.h"
#include "ui/button.h"
#include "ui/commondialogs.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/i_ui_view_manager.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/core/view/ui_view_manager.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/osk_aware_view.h"
#include "ui/scrollgridview.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

constexpr uint32_t kTextDone = 60;
constexpr uint32_t kTextEdit = 61;
constexpr uint32_t kTextDelete = 59;
constexpr uint32_t kTextAddSite = 388;
constexpr uint32_t kTextAccounts = 387;
constexpr uint32_t kTextResultsFor = 398;
constexpr uint32_t kTextDeleteTitle = 391;
constexpr uint32_t kTextDeleteMessage = 390;
constexpr uint32_t kHelpAddSite = 218;
constexpr uint32_t kHelpEdit = 219;
constexpr uint32_t kTipEdit = 220;

constexpr float kGridTop = 50.0f;
constexpr UISize kTileSize{200.0f, 200.0f};
constexpr UISize kTileSpacing{20.0f, 45.0f};
constexpr float kOddRowShift = 90.0f;
constexpr uint32_t kRemoveSlidingUp = 2;
constexpr uint32_t kDeleteQuestionKind = 2;

// A label takes part in the filter with at most this many bytes of its lower-case UTF-8 form.
constexpr uint64_t kLabelFilterBytes = 64;
// A remembered password is at most a keychain value; it is read whole, never cut.
constexpr uint32_t kPasswordBytes = sys::MAX_VALUE_LENGTH;
constexpr uint32_t kDescriptionUnits = 64;

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

UIColor paletteColor(int32_t id) {
  UIColor color;
  UIStyle::color(&color, id);
  return color;
}

// The provider keeps the ids, not the strings, so the text is looked up in the language current
// when the help is asked for. A tipId of 0 means no title, as for the add button. With no room for
// an item it writes nothing and returns 0.
UIView::ToolTipProvider helpText(uint32_t helpId, uint32_t tipId) {
  return [helpId, tipId](UIHelpItem* items, uint32_t maxCount) -> uint32_t {
    if (maxCount == 0) return 0;
    items[0] = UIHelpItem{};
    items[0].text = text(helpId);
    items[0].title = tipId ? text(tipId) : nullptr;
    return 1;
  };
}

// A site's label up to its terminator, never past the field.
std::u16string_view labelOf(const lby::LobbyInfo& site) {
  // When no terminator is found the search ends at LOBBY_LABEL_UNITS and the whole field is the
  // label. The returned view points into the site's own label, so it must not outlive that
  // LobbyInfo.
  const char16_t* end = std::find(site.label, site.label + lby::LOBBY_LABEL_UNITS, u'\0');
  return {site.label, static_cast<size_t>(end - site.label)};
}

// The width a button needs for its title: the title and 20 on each side, at least 80.
float buttonWidth(const UIButton& button) {
  // An empty measurement counts as 0 and so gives the minimum. A title 70 wide needs 70 + 40 =
  // 110; one 30 wide needs 70 and is raised to 80.
  UIRect content;
  button.getContentBounds(&content);
  return std::max(80.0f, (content.isEmpty() ? 0.0f : content.width()) + 40.0f);
}

// The width of 100 is a starting value: the edit and add buttons are resized to their titles
// afterwards, the accounts button keeps it.
std::shared_ptr<UIButton> makeButton(uint32_t title, uint32_t style, uint8_t mask) {
  auto button = std::make_shared<UIButton>(text(title), UIPoint{0.0f, 10.0f}, UISize{100.0f, 30.0f}, 0u);
  UIStyle::styleButton(button.get(), style, 2);
  button->setAutoresizingMask(mask);
  return button;
}

}  // namespace

SiteSelectionGridViewController::SiteSelectionGridViewController(AppServices* services, UserSettings* settings)
    : services_(services), settings_(settings), lobbies_(services->lobbyManager) {
  // The grid is made here and not in loadView because a lobby event can call reloadSites at a time
  // when no view is loaded, and that method uses grid_ without a null check.
  grid_ = std::make_shared<ScrollGridView>(UIPoint{0.0f, kGridTop}, UISize{kWidth, kHeight - kGridTop - 1.0f});
  grid_->setAutoresizingMask(15);
  grid_->setDataSource(this);
  grid_->setTileSize(&kTileSize);
  grid_->setTileSpacing(kTileSpacing);
  grid_->setLayoutParameter(kOddRowShift);
  // Registered last, once the grid that the event handlers use is set up. The destructor has to
  // pass the same function and context to take the listener off again.
  lobbies_->addListener(&SiteSelectionGridViewController::lobbyListener, this);
}

SiteSelectionGridViewController::~SiteSelectionGridViewController() {
  // Events stop first, so that none can start a reload while the grid is being taken apart.
  lobbies_->removeListener(&SiteSelectionGridViewController::lobbyListener, this);
  // The tiles call back into this controller: the grid leaves the view tree and goes with it.
  grid_->setDataSource(nullptr);
  grid_->removeFromParent(false);
}

void SiteSelectionGridViewController::lobbyListener(void* context, lby::LobbyManager*, const lby::LobbyEvent& event) {
  // The context is the controller pointer handed to addListener in the constructor.
  static_cast<SiteSelectionGridViewController*>(context)->onLobbyEvent(event);
}

// Builds the bar and its background anew and puts the existing grid below them. The button
// handlers capture this as a raw pointer, so the views rely on the controller being alive when
// they are clicked.
void SiteSelectionGridViewController::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIOskAwareView>(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight});

  auto background = std::make_shared<UIImageView>(UIPoint{0.0f, 0.0f}, UISize{kWidth, kHeight});
  background->setAutoresizingMask(15);
  background->setContentMode(UIImageView::CM_AspectFillBottomLeft);
  background->setClipsToBounds(true);
  UIBitmapHolder image;
  // If the image cannot be loaded the view stays without one and the page is still built.
  if (UIBitmap::loadNamed(image, u"images/siteselection-background.png", 0)) background->setImage(image);
  root->addSubview(background);

  resultsLabel_ = std::make_shared<UILabel>(UIPoint{120.0f, 10.0f}, UISize{140.0f, 30.0f}, text(kTextResultsFor));
  resultsLabel_->setAutoresizingMask(5);
  resultsLabel_->setFont(3, 0.0f);
  resultsLabel_->setTextColor(paletteColor(35));
  resultsLabel_->setHidden(true);
  static constexpr float kNoInsets[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  resultsLabel_->setFrameInsets(true, kNoInsets);
  root->addSubview(resultsLabel_);

  // The filter text starts 10 after the results label: with that label at its initial width of
  // 140, x is 120 + 140 + 10 = 270.
  const float filterX = 120.0f + resultsLabel_->getSize()->width + 10.0f;
  filterLabel_ = std::make_shared<UILabel>(UIPoint{filterX, 10.0f}, UISize{140.0f, 30.0f}, u"");
  filterLabel_->setAutoresizingMask(5);
  filterLabel_->setFont(1, 0.0f);
  filterLabel_->setTextColor(paletteColor(23));
  filterLabel_->setHidden(true);
  root->addSubview(filterLabel_);

  // Both widths are taken from the first titles; "Done" later keeps the Edit button's width.
  editButton_ = makeButton(kTextEdit, 3, UIView::AR_RightFixed);
  const float editWidth = buttonWidth(*editButton_);
  editButton_->setSize({editWidth, 30.0f});
  editButton_->setPosition({kWidth - editWidth - 20.0f, 10.0f});
  editButton_->setToolTipProvider(helpText(kHelpEdit, kTipEdit));
  editButton_->onClick = [this](UIButton*, const UIEvent&) { setEditing(!editing_); };
  root->addSubview(editButton_);

  addSiteButton_ = makeButton(kTextAddSite, 2, UIView::AR_RightFixed);
  const float addWidth = buttonWidth(*addSiteButton_);
  addSiteButton_->setSize({addWidth, 30.0f});
  // Placed from the edit button's final position, so that button must be sized and positioned
  // first. With widths of 80 and 110 the edit button starts at kWidth - 100 and this one at kWidth
  // - 230.
  addSiteButton_->setPosition({editButton_->getPosition()->x - addWidth - 20.0f, 10.0f});
  addSiteButton_->setToolTipProvider(helpText(kHelpAddSite, 0));
  addSiteButton_->onClick = [this](UIButton*, const UIEvent&) { addSite(); };
  root->addSubview(addSiteButton_);

  accountsButton_ = makeButton(kTextAccounts, 3, UIView::AR_LeftFixed);
  accountsButton_->setPosition({10.0f, 10.0f});
  accountsButton_->onClick = [this](UIButton*, const UIEvent&) { openAccounts(); };
  // A square of 26 at an offset of 2 leaves a margin of 2 above and below inside the button's
  // height of 30.
  accountsStatus_ = std::make_shared<LobbyAccountsStatusView>(lobbies_, UIPoint{2.0f, 2.0f}, UISize{26.0f, 26.0f});
  accountsButton_->addSubview(accountsStatus_);
  root->addSubview(accountsButton_);

  root->addSubview(grid_);
  *out = root;
}

// Drops the views that loadView makes again. The grid stays, as it belongs to the constructor, and
// methods that can run without a view test these pointers before using them.
void SiteSelectionGridViewController::viewDidUnload() {
  editButton_.reset();
  addSiteButton_.reset();
  accountsButton_.reset();
  accountsStatus_.reset();
  resultsLabel_.reset();
  filterLabel_.reset();
}

void SiteSelectionGridViewController::viewWillAppear(UIViewController*, AnyData*) {
  // The sites may have changed while the page was away, so the order is rebuilt before it shows,
  // without animation; pageAppeared follows when the grid is current.
  reloadSites(false);
  if (pageAppeared) pageAppeared();
}

void SiteSelectionGridViewController::textChanged(const std::u16string& text, bool) { searchTextChanged(text); }

// Keeps the sites whose label contains the text, compared in lower-case UTF-8; an empty text
// brings back every site. The method opens and closes the reorder on the grid itself, which is why
// sortTiles is called with reload false.
void SiteSelectionGridViewController::searchTextChanged(const std::u16string& searchText) {
  grid_->beginReorder();
  tileOrder_.clear();
  const int count = lobbies_->getLobbyCount();
  if (searchText.empty()) {
    for (int i = 0; i < count; ++i) tileOrder_.push_back(static_cast<uint32_t>(i));
  } else {
    // Up to three UTF-8 bytes for every UTF-16 unit, so that no character of the needle is cut.
    std::string needle(3 * searchText.size() + 1, '\0');
    // The buffer is cut to the length the conversion returns, since leftover zero bytes would
    // become part of the needle and prevent a match. For three units it starts with 3 * 3 + 1 = 10
    // bytes.
    needle.resize(utils::wideToUtf8Lower(searchText.c_str(), needle.data(), needle.size()));
    for (int i = 0; i < count; ++i) {
      // Copied into a string because the conversion takes a terminated text, and a label that
      // fills its field has no terminator.
      const std::u16string label(labelOf(lobbies_->getLobbyInfo(i)));
      char lowered[kLabelFilterBytes];
      const uint64_t length = utils::wideToUtf8Lower(label.c_str(), lowered, sizeof(lowered));
      const std::string_view haystack(lowered, length);
      // A search for an empty needle succeeds at position 0 and would let every site through, so a
      // text that converts to nothing matches no site.
      if (!needle.empty() && haystack.find(needle) != std::string_view::npos) {
        tileOrder_.push_back(static_cast<uint32_t>(i));
      }
    }
  }
  sortTiles(false, false);
  grid_->reloadData(true);
  setFilterLabels(searchText);
}

void SiteSelectionGridViewController::setFilterLabels(const std::u16string& searchText) {
  // The labels exist only between loadView and viewDidUnload, while a search can also arrive
  // outside that time.
  if (!resultsLabel_ || !filterLabel_) return;
  const bool shown = !searchText.empty();
  resultsLabel_->setHidden(!shown);
  filterLabel_->setHidden(!shown);
  if (shown) filterLabel_->setText(searchText);
}

uint32_t SiteSelectionGridViewController::numberOfTiles() { return static_cast<uint32_t>(tileOrder_.size()); }

// Maps a display position to a manager index. With tileOrder_ {2, 0, 1}, position 0 gives 2, and
// position 3 is past the end and gives -1.
int32_t SiteSelectionGridViewController::tileIdAtIndex(uint32_t index) {
  return index < tileOrder_.size() ? static_cast<int32_t>(tileOrder_[index]) : -1;
}

// The inverse of tileIdAtIndex: with tileOrder_ {2, 0, 1}, id 0 gives position 1. Negative ids and
// sites filtered out of the order give kNoTile.
uint64_t SiteSelectionGridViewController::indexOfTileId(int32_t tileId) {
  const auto found = std::find(tileOrder_.begin(), tileOrder_.end(), static_cast<uint32_t>(tileId));
  if (tileId < 0 || found == tileOrder_.end()) return kNoTile;
  return static_cast<uint64_t>(found - tileOrder_.begin());
}

// Gives a tile its site, the current edit state and, as its tag, the manager index that the action
// handlers read back later. The tile is also entered in configuredTiles_ as a plain pointer, which
// holds only until tileWillBeRecycled takes it out.
void SiteSelectionGridViewController::configureTile(UIView* tileView, int32_t tileId) {
  auto* tile = static_cast<SiteSelectionSiteView*>(tileView);
  tile->setLobbyInfo(&lobbies_->getLobbyInfo(tileId));
  tile->setEditing(editing_);
  tile->setTag(static_cast<uint64_t>(tileId));
  configuredTiles_.push_back(tile);
  tile->setNeedsDisplay(false);
}

// Without this removal, later loops over configuredTiles_ would reach a tile that no longer shows
// a site or no longer exists.
void SiteSelectionGridViewController::tileWillBeRecycled(UIView* tileView, int32_t) {
  const auto found = std::find(configuredTiles_.begin(), configuredTiles_.end(), tileView);
  if (found != configuredTiles_.end()) configuredTiles_.erase(found);
}

// Makes a tile without a site; configureTile supplies that. Its actions come back here through a
// raw pointer to the controller, which is why the destructor detaches the grid.
void SiteSelectionGridViewController::createTileView(std::shared_ptr<UIView>& out) {
  auto tile = std::make_shared<SiteSelectionSiteView>(UIPoint{0.0f, 0.0f}, UISize{200.0f, 150.0f});
  tile->tileAction = [this](SiteSelectionSiteView* view, const UIEvent* event, SiteTileAction action) {
    onTileAction(view, event, action);
  };
  out = tile;
}

// Rebuilds the order from all sites of the manager, so an earlier filter on tileOrder_ does not
// survive it. sitesChanged is called last, when order, grid and empty state already match the
// manager.
void SiteSelectionGridViewController::reloadSites(bool animated) {
  const int count = lobbies_->getLobbyCount();
  tileOrder_.clear();
  for (int i = 0; i < count; ++i) tileOrder_.push_back(static_cast<uint32_t>(i));
  // The tags on the shown tiles are indexes from before the change and may now name other sites,
  // so the tiles are given back before the new order is loaded.
  grid_->recycleTiles();
  sortTiles(true, animated);
  updateEmptyState();
  if (sitesChanged) sitesChanged();
}

// With reload true the sort is wrapped in its own reorder and reload of the grid; with false the
// caller must do both, as searchTextChanged does.
void SiteSelectionGridViewController::sortTiles(bool reload, bool animated) {
  if (reload) grid_->beginReorder();
  // Ordinal on UTF-16 units: no case folding, no collation; equal labels keep their order.
  std::stable_sort(tileOrder_.begin(), tileOrder_.end(), [this](uint32_t a, uint32_t b) {
    // By unit value "Zoo" comes before "alpha", since Z is 0x5A and a is 0x61.
    return labelOf(lobbies_->getLobbyInfo(static_cast<int>(a))) < labelOf(lobbies_->getLobbyInfo(static_cast<int>(b)));
  });
  if (reload) grid_->reloadData(animated);
}

// Switches the tiles now on show; those configured later take editing_ in configureTile. Adding
// sites and opening accounts are unavailable during editing, so their buttons are hidden until it
// ends.
void SiteSelectionGridViewController::setEditing(bool editing) {
  if (editing == editing_) return;
  editing_ = editing;
  for (SiteSelectionSiteView* tile : configuredTiles_) tile->setEditing(editing);
  if (addSiteButton_) addSiteButton_->setHidden(editing);
  if (accountsButton_) accountsButton_->setHidden(editing);
  if (editButton_) editButton_->setTitle(text(editing ? kTextDone : kTextEdit));
}

// With neither site nor account the edit button is hidden and the welcome page is due. With an
// account but no site, or with any site, the button is shown.
void SiteSelectionGridViewController::updateEmptyState() {
  const bool noAccount = lobbies_->getAccountCount() == 0;
  if (lobbies_->getLobbyCount() == 0) {
    IUIViewManager* views = UIViewManager::instance();
    // Runs after each reload, so the test for a modal keeps the page from being put over a dialog
    // that is already up. The edit button is hidden in either case.
    if (noAccount && views && !views->hasModal()) {
      setEditing(false);
      showWelcomePage();
    }
    if (noAccount) {
      if (editButton_) editButton_->setHidden(true);
      return;
    }
  }
  if (editButton_) editButton_->setHidden(false);
}

// Hides the add and accounts buttons for as long as the page is up; onWelcomePageDone shows them
// again.
void SiteSelectionGridViewController::showWelcomePage() {
  if (addSiteButton_) addSiteButton_->setHidden(true);
  if (accountsButton_) accountsButton_->setHidden(true);
  auto page = std::make_shared<SiteSectionOnboardingViewController>();
  page->choiceMade = [this](uint32_t choice) { onWelcomePageDone(choice); };

  std::shared_ptr<UIView> view;
  page->getView(&view);
  if (IUIViewManager* views = UIViewManager::instance()) {
    if (std::shared_ptr<UIView> layer = views->getContentLayer()) {
      // Centres the page by its real size, so its view has to be obtained first. A layer of 1000
      // by 700 and a page of 300 by 350 give the position (350, 175).
      const UISize area = *layer->getSize();
      const UISize size = *view->getSize();
      view->setPosition({(area.width - size.width) / 2.0f, (area.height - size.height) / 2.0f});
    }
  }
  view->setAutoresizingMask(63);
  if (welcomePageShown) welcomePageShown(true);
  std::shared_ptr<UIViewController> modal = page;
  presentModal(modal, 1, nullptr);
}

// The page has already been dismissed when this runs, so the dialog opened here does not lie over
// it. welcomePageShown(false) comes only after that dialog has been asked to show.
void SiteSelectionGridViewController::onWelcomePageDone(uint32_t choice) {
  if (addSiteButton_) addSiteButton_->setHidden(false);
  if (accountsButton_) accountsButton_->setHidden(false);
  if (choice == SiteSectionOnboardingViewController::kChoiceAddSite) {
    addSite();
  } else if (choice == SiteSectionOnboardingViewController::kChoiceCloud) {
    openAccounts();
  }
  if (welcomePageShown) welcomePageShown(false);
}

void SiteSelectionGridViewController::addSite() {
  auto dialog = std::make_shared<AddSiteDialog>(services_);
  // The dialog owns the handler, so it refers to the dialog without owning it.
  AddSiteDialog* shown = dialog.get();
  dialog->setConfirmCallback([this, shown](UIDialog*, AnyData*) {
    SiteRequest request;
    request.address.init();
    // A refusal has put the focus on the field that needs input; the dialog stays open.
    if (!shown->getRequest(&request)) return;
    shown->dismiss({});
    if (newSiteRequested) newSiteRequested(request);
  });
  dialog->show(nullptr);
}

void SiteSelectionGridViewController::openAccounts() {
  auto dialog = std::make_shared<AccountSettingsDialog>(settings_, lobbies_);
  dialog->show(nullptr);
}

void SiteSelectionGridViewController::onTileAction(SiteSelectionSiteView* tile, const UIEvent*, SiteTileAction action) {
  if (action == STA_Open) {
    openSite(tile);
  } else if (action == STA_Delete) {
    askToDelete(tile);
  }
}

// The tag is checked against the current count because the manager's list may have become shorter
// since the tile was configured. Outside editing a click picks the site; during editing it opens
// the settings, and only for a persistent site.
void SiteSelectionGridViewController::openSite(SiteSelectionSiteView* tile) {
  const int32_t index = static_cast<int32_t>(tile->getTag());
  if (index < 0 || index >= lobbies_->getLobbyCount()) return;
  const lby::LobbyInfo& site = lobbies_->getLobbyInfo(index);
  if (!editing_) {
    // A site with status 1 is not reported as picked; the click asks for a refresh of the cloud
    // accounts instead.
    if (site.status == 1) {
      lobbies_->refreshCloudAccounts();
    } else if (sitePicked) {
      sitePicked(site.siteId);
    }
    return;
  }
  if (!site.isPersistent()) return;
  auto dialog = std::make_shared<SiteSettingsDialog>(services_);
  dialog->setChangedCallback([this](const lby::LobbyInfo* changed) {
    // A null argument means there is no site to refresh. The tiles are found by site id, because
    // indexes may have shifted while the dialog was open.
    if (changed) refreshSitesWithId(changed->siteId);
  });
  dialog->show(&site);
}

void SiteSelectionGridViewController::askToDelete(SiteSelectionSiteView* tile) {
  const int32_t index = static_cast<int32_t>(tile->getTag());
  if (index < 0 || index >= lobbies_->getLobbyCount()) return;
  // A copy, since the handler runs later, when the manager's entry at this index may belong to
  // another site.
  const sys::UUID siteId = lobbies_->getLobbyInfo(index).siteId;
  auto question = std::make_shared<UIAlertDialog>(text(kTextDeleteTitle), text(kTextDeleteMessage), DDB_OK | DDB_Cancel,
                                                  kDeleteQuestionKind, nullptr);
  question->setButtonTitle(DDB_OK, text(kTextDelete));
  // The tiles may be reloaded while the question is up: only the tile that still shows the site
  // asked about is deleted.
  std::weak_ptr<UIView> asked = tile->shared_from_this();
  question->setConfirmCallback([this, asked, siteId](UIDialog* dialog, AnyData*) {
    dialog->dismiss({});
    std::shared_ptr<UIView> view = asked.lock();
    auto* target = static_cast<SiteSelectionSiteView*>(view.get());
    // A tile can still be alive after the grid has recycled it, so being alive is not enough: it
    // must also be among the configured tiles, and its tag must still lead to the same site id.
    if (!target || std::find(configuredTiles_.begin(), configuredTiles_.end(), target) == configuredTiles_.end()) return;
    const int32_t now = static_cast<int32_t>(target->getTag());
    if (now >= lobbies_->getLobbyCount() || !(lobbies_->getLobbyInfo(now).siteId == siteId)) return;
    deleteSite(target);
  });
  question->show(nullptr);
}

// Removes the site from the manager first and touches keychain, order and tiles only if that
// returned 0. The manager's later sites then move down by one index, which tileOrder_ and the
// shown tiles have to follow.
void SiteSelectionGridViewController::deleteSite(SiteSelectionSiteView* tile) {
  const int32_t id = static_cast<int32_t>(tile->getTag());
  grid_->beginReorder();
  // Copied before the deletion, because the keychain entry is removed by this id when the manager
  // no longer has the site.
  const sys::UUID siteId = lobbies_->getLobbyInfo(id).siteId;
  if (lobbies_->deleteLobby(siteId) == 0) {
    if (services_->keychain) services_->keychain->remove(siteId.bytes, sizeof(siteId.bytes));

    const auto entry = std::find(tileOrder_.begin(), tileOrder_.end(), static_cast<uint32_t>(id));
    const bool deleted = entry != tileOrder_.end();
    if (deleted) tileOrder_.erase(entry);
    // The grid still knows the tile by its old id, so it is told before the entries are
    // renumbered.
    grid_->removeTile(id, kRemoveSlidingUp);
    // The entries keep naming the same sites under the manager's new numbering.
    for (uint32_t& index : tileOrder_) {
      // Deleting id 0 from {2, 0, 3, 1} leaves {2, 3, 1}, which becomes {1, 2, 0}. Entries below
      // the deleted id keep their value.
      if (index > static_cast<uint32_t>(id)) --index;
    }
    const int count = lobbies_->getLobbyCount();
    for (SiteSelectionSiteView* shown : configuredTiles_) {
      const int32_t tag = static_cast<int32_t>(shown->getTag());
      // Tags stay as they are and each tile gets the site now at its index: after id 0 is deleted,
      // the tile tagged 1 shows the former site 2. A tag equal to the new count names nothing and
      // is skipped.
      if (tag >= id && tag < count) shown->setLobbyInfo(&lobbies_->getLobbyInfo(tag));
    }
    updateEmptyState();
    if (sitesChanged) sitesChanged();
    // Checked last, when order, tiles and listeners are already up to date. It fails if the
    // deleted index was not in tileOrder_.
    FATAL_ASSERT_MSG(deleted, "Could not delete lobby - this should not happen!\n");
  }
  // Completes the reorder begun at the top, also when the manager refused the deletion.
  grid_->reloadData(true);
}

// Added or removed sites change the numbering and need a full reload, while a status change
// refreshes just the tiles of that site. Other kinds are ignored.
void SiteSelectionGridViewController::onLobbyEvent(const lby::LobbyEvent& event) {
  switch (event.kind) {
    case lby::LEK_SitesAdded:
    case lby::LEK_SitesRemoved:
      reloadSites(true);
      break;
    case lby::LEK_Duplicated: {
      const sys::UUID former = event.payload.duplicated.formerSiteId;
      const sys::UUID* created = event.object ? &event.object->getInfo().siteId : nullptr;
      // The password moves before the former site is deleted. Without a new site in the event
      // there is nowhere to move it, yet the former site is still deleted.
      if (created) moveRememberedPassword(former, *created);
      const int deleted = lobbies_->deleteLobby(former);
      if (created && settings_) settings_->addRecentSite(*created);
      if (deleted == 0) reloadSites(true);
      break;
    }
    case lby::LEK_AccountSiteStatus:
      refreshSitesWithId(event.payload.siteStatus.siteId);
      break;
    default:
      break;
  }
}

// Stores the remembered value and its description under the new site's id and removes the old
// entry. Without a keychain, an entry or a value in it, nothing is changed.
void SiteSelectionGridViewController::moveRememberedPassword(const sys::UUID& from, const sys::UUID& to) {
  sys::Keychain* keychain = services_->keychain;
  if (!keychain) return;
  char16_t value[kPasswordBytes / sizeof(char16_t)] = {};
  char16_t description[kDescriptionUnits] = {};
  const sys::KeychainResult found =
      keychain->get(from.bytes, sizeof(from.bytes), value, sizeof(value), description, kDescriptionUnits);
  if (!found.found || found.valueSize == 0) return;
  // The text up to its terminator within what was read; a value without one keeps room for it.
  const size_t maxUnits = std::min<size_t>(found.valueSize / sizeof(char16_t), std::size(value) - 1);
  const size_t length = static_cast<size_t>(std::find(value, value + maxUnits, u'\0') - value);
  value[length] = u'\0';
  keychain->set(to.bytes, sizeof(to.bytes), value, static_cast<uint32_t>(2 * (length + 1)), description);
  keychain->remove(from.bytes, sizeof(from.bytes));
}

// Looks each shown tile's site up through its tag and compares ids, so a site without a configured
// tile needs no work. Tags past the current count are skipped, as the manager has no entry for
// them.
void SiteSelectionGridViewController::refreshSitesWithId(const sys::UUID& siteId) {
  const int count = lobbies_->getLobbyCount();
  for (SiteSelectionSiteView* tile : configuredTiles_) {
    const int32_t tag = static_cast<int32_t>(tile->getTag());
    if (tag < count && lobbies_->getLobbyInfo(tag).siteId == siteId) tile->refresh();
  }
}

}  // namespace app
