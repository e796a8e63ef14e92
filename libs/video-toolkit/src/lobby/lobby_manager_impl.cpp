/*
 * Keeps the known sites and cloud accounts, opens sites through a local back-end or one of the
 * remote ones, and tells listeners what happens. Events go through the task queue: postEvent
 * queues them, and handleEvent first updates the manager's own records, then calls the listeners,
 * then destroys the lobby of a finished event. Stored sites belong to the local back-end, while
 * sites reported by accounts live in accountSites_, with a saved index of their ids. start must
 * succeed before the manager is used, because it creates the back-ends the other methods call.
 */
#include <cstring>
#include <new>

#include "foundation/io/io_manager.h"
#include "foundation/net/net_address.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/keychain.h"
#include "lobby/lobby_account_passwords.h"
#include "foundation/platform/task_queue.h"
#include "foundation/platform/mutex.h"
#include "foundation/utils/callback_list.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/inline_vector.h"
#include "lobby/lobby_accounts_files.h"
#include "video/configuration/device_discovery_manager.h"
#include "video/lobby/lobby.h"
#include "video/lobby/lobby_account.h"
#include "video/lobby/lobby_backend_local.h"
#include "video/lobby/lobby_backend_probe_barrier.h"
#include "video/lobby/lobby_backend_remote.h"
#include "video/lobby/lobby_backend_ovt_farlink.h"
#include "video/lobby/lobby_backend_remote_tc.h"
#include "video/lobby/lobby_backend_zorb.h"
#include "video/lobby/lobby_settings.h"
#include "video/lobby/lobby_entries.h"
#include "video/lobby/lobby_event.h"
#include "video/lobby/lobby_file.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"
#include "video/lobby/lobby_zone_detection.h"

namespace lby {

namespace {

// A site reported by an event and not kept in a site file. The record is owned by accountSites_
// and freed with heap_; account is borrowed, points at an entry of accountSlots_ for the manager's
// accounts, and is null when the event named none.
struct AccountSite {
  LobbyAccount* account;
  LobbyInfo info;
};

// onLoaded uses this to tell whether a loaded site has to be saved again. The host is compared as
// text, so bytes after its terminating zero do not count, while the addresses are compared in
// full.
bool sameRemoteAddresses(const LobbyRemoteAccess& a, const LobbyRemoteAccess& b) {
  return a.localHttpPort == b.localHttpPort && a.externalHttpPort == b.externalHttpPort &&
         a.localHttpsPort == b.localHttpsPort && a.externalHttpsPort == b.externalHttpsPort &&
         a.useHttps == b.useHttps && std::memcmp(a.localIpv4, b.localIpv4, 4) == 0 &&
         std::strcmp(a.externalHost, b.externalHost) == 0 &&
         std::memcmp(a.localIpv6, b.localIpv6, 16) == 0 && std::memcmp(a.mac, b.mac, 6) == 0;
}

}  // namespace

// The lobby manager. Main thread, except postEvent; one instance, owned by the application's
// services.
class LobbyManagerImpl final : public LobbyManager {
 public:
  // Leaves the back-end pointers null: creating a back-end can fail, which start can report and a
  // constructor cannot.
  LobbyManagerImpl(utils::IHeap* heap, sys::TaskQueueManaged* queue, io::IOManager* ioManager,
                   cfg::DeviceDiscoveryManager* discovery, sys::Keychain* keychain)
      : heap_(heap),
        ioManager_(ioManager),
        queue_(queue),
        accounts_(heap),
        accountSites_(heap),
        discovery_(discovery),
        keychain_(keychain),
        index_(heap, ioManager),
        pendingDiscoveries_(heap),
        zoneDetection_(createLobbyZoneDetection(heap, this)) {
    FATAL_ASSERT(zoneDetection_);
    remoteLoginAddress_.init();
    probeBarrier_.setManager(this);
    for (ListenerSlot& slot : listenerSlots_) slot = ListenerSlot{nullptr, nullptr, this, false};
    for (LobbyAccount& slot : accountSlots_) slot.reset();
  }

  // Construction steps that may post or read files, after the object is complete.
  bool start() {
    local_ = createLobbyBackendLocal(heap_, ioManager_, this);
    if (!local_) return false;
    local_->scanLobbyFiles();
    remoteTC_ = createLobbyBackendRemoteTC(heap_, this, queue_);
    if (!remoteTC_) return false;
    remoteTC_->setCapabilityCheck(capabilityCheck_);
    zorb_ = createLobbyBackendZorb(heap_, this, queue_);
    if (!zorb_) return false;
    // The third element stays null and ends the loop in cancelRemoteLogins. The portal back-end is
    // not in this array, so it has to be cancelled by a call of its own.
    remoteBackends_[0] = remoteTC_;
    remoteBackends_[1] = zorb_;
    // Receives remoteTC_, so it is created after that back-end and destroyed before it. It must
    // also exist before the accounts are loaded, because takeAccountSlot hands each account to it.
    farlink_ = createLobbyBackendOvtFarlink(heap_, this, cloudPortalEndpoint(), remoteTC_, queue_);
    if (!farlink_) return false;
    // Without a keychain no password could be found, so no account is loaded.
    if (keychain_ && loadLobbyAccounts(ioManager_, &LobbyManagerImpl::addStoredAccount, this)) {
      // Runs just when the account list was read. After a failed read accounts_ would be empty,
      // and the passwords of accounts that still exist would look orphaned.
      removeOrphanedAccountPasswords(keychain_, accounts_.data(),
                                     static_cast<uint32_t>(accounts_.size()));
    }
    // With no accounts there is nothing an index could list, so a failed read still counts as
    // loaded.
    indexLoaded_ = loadLobbyAccountsIndex(&index_) || accounts_.empty();
    return true;
  }

  utils::IHeap* heap() const { return heap_; }

  // The order matters. The remote back-ends end first, as they may still post events; then the
  // queue is emptied, with release functions for payloads that own something; the local back-end
  // and the account sites go last. Moving the queue cleanup up would leave later events pointing
  // at a dead manager.
  ~LobbyManagerImpl() override {
    probeBarrier_.reset();
    destroyLobbyBackendOvtFarlink(farlink_);
    destroyLobbyBackendZorb(zorb_);
    destroyLobbyBackendRemoteTC(remoteTC_);
    saveLobbyAccountsIndex(index_);
    // onHostFound can run on another thread and uses pendingMutex_ and pendingDiscoveries_, so the
    // lookups have to end before those members do.
    if (discovery_) discovery_->cancelLookups(&LobbyManagerImpl::onHostFound, this);
    destroyLobbyZoneDetection(zoneDetection_);
    // Queued work must not run against a manager that is gone; lobbies waiting for destruction
    // are destroyed now.
    sys::cancelTasksMatching(queue_, this, &LobbyManagerImpl::destroyLobbyTask,
                             &LobbyManagerImpl::destroyLobbyTask);
    sys::cancelTasksMatching(queue_, this, &LobbyManagerImpl::handleSitesAddedTask,
                             &LobbyManagerImpl::releaseSitesAddedTask);
    // Events still queued (those the back-ends' ends posted above among them) reach no listener;
    // the lobbies of finished sites are still the manager's to destroy.
    sys::cancelTasksMatching(queue_, this, &LobbyManagerImpl::handleEventTask,
                             &LobbyManagerImpl::releaseEventTask);
    // Drops whatever else is queued for this manager. It follows the three calls above because
    // those free what their payloads own: lobbies and copied site records.
    sys::cancelTasks(queue_, this, nullptr);
    destroyLobbyBackendLocal(local_);
    for (AccountSite* site : accountSites_) utils::heapDelete(heap_, site);
    for (LobbyAccount& slot : accountSlots_) std::memset(slot.password, 0, sizeof(slot.password));
  }

  // The context identifies a registration: a second call with the same context finds the same slot
  // and replaces its listener. Returns false when all LOBBY_MAX_LISTENERS slots are taken or the
  // callback list refuses the entry; a free slot then stays free.
  bool addListener(LobbyListener listener, void* context) override {
    ListenerSlot* slot = findListener(context);
    if (!slot) {
      for (ListenerSlot& free : listenerSlots_) {
        if (!free.used) {
          slot = &free;
          break;
        }
      }
    }
    if (!slot) return false;
    if (!listeners_.add(&LobbyManagerImpl::callListener, slot)) return false;
    *slot = ListenerSlot{context, listener, this, true};
    return true;
  }

  // A null listener matches whatever is registered for the context. A different listener than the
  // registered one leaves the registration in place.
  void removeListener(LobbyListener listener, void* context) override {
    ListenerSlot* slot = findListener(context);
    if (!slot || (listener && slot->listener != listener)) return;
    listeners_.remove(nullptr, slot);
    slot->used = false;
  }

  // The returned pointer refers to an entry of accountSlots_ and stays the manager's; it is good
  // until removeAccount resets that entry. Null means that no id could be made, the type is not
  // LOBBY_ACCOUNT_CLOUD, or there was no room.
  LobbyAccount* addAccount(uint32_t type, const char* user, const char* password,
                           const char* serverUrl) override {
    sys::UUID id;
    if (!sys::createUUID(&id)) return nullptr;
    LobbyAccount* account = takeAccountSlot(type, id, user, password, serverUrl);
    if (!account) return nullptr;
    // The list first: a crash before the password is sealed leaves a listed account whose logon
    // asks for it, never a sealed password of an unlisted account.
    saveLobbyAccounts(ioManager_, accounts_.data(), static_cast<uint32_t>(accounts_.size()));
    if (keychain_) {
      // Stores the slot's copy, which may be shorter than the argument, together with its
      // terminating zero: "abc" takes 4 bytes. addStoredAccount counts on that zero when it judges
      // the size.
      keychain_->set(account->accountId.bytes, 16, account->password,
                     static_cast<uint32_t>(std::strlen(account->password) + 1), nullptr);
    }
    return account;
  }

  // Does nothing for a pointer that is not in accounts_; position equal to the list's size means
  // not found. The back-end lets go of the account before the slot is reset, since it was given a
  // pointer to that slot.
  void removeAccount(LobbyAccount* account) override {
    size_t position = accounts_.size();
    for (size_t i = 0; i < accounts_.size(); ++i) {
      if (accounts_[i] == account) position = i;
    }
    if (position == accounts_.size()) return;
    removeIndexEntries(account->accountId, false);
    saveLobbyAccountsIndex(index_);
    if (account->backendData) farlink_->removeAccount(account);
    // Copied out because reset clears the slot, while the keychain entry is still to be removed by
    // this id.
    const sys::UUID id = account->accountId;
    accounts_.erase(position);
    account->reset();
    // The list first: a crash before the password goes leaves an orphan that the next load
    // removes, never a listed account without its password.
    saveLobbyAccounts(ioManager_, accounts_.data(), static_cast<uint32_t>(accounts_.size()));
    if (keychain_) keychain_->remove(id.bytes, 16);
  }

  // Searches the sites reported by accounts, so a site known just from its stored file gives null,
  // as does one that was reported without an account.
  LobbyAccount* getLobbyAccount(const sys::UUID& siteId) override {
    for (AccountSite* site : accountSites_) {
      if (site->info.siteId == siteId) return site->account;
    }
    return nullptr;
  }

  int getAccountCount() const override { return static_cast<int>(accounts_.size()); }

  LobbyAccount* getAccount(int index) override {
    return index >= 0 && static_cast<size_t>(index) < accounts_.size()
               ? accounts_[static_cast<size_t>(index)]
               : nullptr;
  }

  int getLobbyCount() const override {
    return local_->getLobbyCount() + static_cast<int>(accountSites_.size());
  }

  bool isAccountIndexLoaded() const override { return indexLoaded_; }

  // Also accepts sites known from the saved index alone. Such a site counts as available before
  // its account has reported it in this run, although findLobbyInfo still returns null for it.
  bool isLobbyAvailable(const sys::UUID& siteId) override {
    if (local_->findLobbyInfo(siteId)) return true;
    for (const LobbyAccountsIndexEntry& entry : index_.entries) {
      if (entry.siteId == siteId) return true;
    }
    return false;
  }

  // Local sites come first, account sites after them: with 3 local sites, index 4 is
  // accountSites_[1]. An index therefore shifts when a local site is added or removed.
  const LobbyInfo& getLobbyInfo(int index) override {
    const int localCount = local_->getLobbyCount();
    if (index < localCount) return local_->getLobbyInfoAt(index);
    FATAL_ASSERT(static_cast<size_t>(index - localCount) < accountSites_.size());
    return accountSites_[static_cast<size_t>(index - localCount)]->info;
  }

  // The stored record wins when a site is both stored and reported by an account. The pointer
  // leads into a live record, so it should not be kept across events that change the site lists.
  const LobbyInfo* findLobbyInfo(const sys::UUID& siteId) override {
    if (const LobbyInfo* info = local_->findLobbyInfo(siteId)) return info;
    for (AccountSite* site : accountSites_) {
      if (site->info.siteId == siteId) return &site->info;
    }
    return nullptr;
  }

  const char* getLobbyFilePath(const sys::UUID& siteId) override {
    return local_->findLobbyFilePath(siteId);
  }

  int setLobbyDeviceCount(const sys::UUID& siteId, int count) override {
    return local_->setDeviceCount(siteId, count);
  }

  int createLobby(const char16_t* name, const char* password) override {
    Lobby* lobby = allocLobby(true, password);
    FATAL_ASSERT(lobby);
    local_->addLobby(lobby, name);
    saveLobby(lobby);
    return LS_Success;
  }

  int importLobbyFile(const void* bytes, uint64_t size, bool overwrite) override {
    return local_->importLobbyFile(bytes, size, overwrite);
  }

  // Chooses the way by what is stored: no record leads to the account sites, a record with remote
  // access to the remote back-ends, and any other to the site file. A success from a remote way
  // means that the attempt was handed on; the outcome arrives as events. For a file, a site that
  // is not found destroys the new lobby at once, while other failures leave that to a queued task.
  int openLobby(const sys::UUID& siteId, const char* user, const char* password) override {
    const LobbyInfo* stored = local_->findLobbyInfo(siteId);
    // Sites of cloud accounts and sites behind a remote host open through the remote back-ends.
    if (!stored) return openAccountSite(siteId, password);
    if (stored->hasRemoteAccess) return openRemoteLobby(*stored, user, password);
    Lobby* lobby = allocLobby(true, password);
    if (!lobby) return LS_NotFound;
    const int status = local_->loadLobby(lobby, siteId, password);
    if (status == LS_NotFound) {
      destroyLobby(lobby);
    } else if (status != LS_Success) {
      // Listeners may still read the lobby while they handle the failure events posted before.
      sys::postTask(queue_, &LobbyManagerImpl::destroyLobbyTask, this, &lobby, sizeof(lobby));
    }
    return status;
  }

  // A site of a cloud account; the portal back-end reports through events.
  int openAccountSite(const sys::UUID& siteId, const char* password) {
    const LobbyInfo* site = nullptr;
    for (AccountSite* existing : accountSites_) {
      if (existing->info.siteId == siteId) site = &existing->info;
    }
    if (!site || site->type != LOBBY_TYPE_CLOUD_ACCOUNT) return LS_NotFound;
    Lobby* lobby = allocLobby(false, password);
    if (!lobby) return LS_NotFound;
    // When the back-end accepts the lobby, it is not destroyed here; that happens once a
    // LEK_Finished event carrying it has gone through handleEvent.
    if (!farlink_->openLobby(lobby, *site)) {
      destroyLobby(lobby);
      return LS_NotFound;
    }
    return LS_Success;
  }

  // A stored site behind a remote host; the back-end reports through events.
  int openRemoteLobby(const LobbyInfo& stored, const char* user, const char* password) {
    if (stored.type == LOBBY_TYPE_CLOUD_ACCOUNT) {
      Lobby* lobby = allocLobby(false, password);
      if (!lobby) return LS_NotFound;
      if (!farlink_->openLobby(lobby, stored)) destroyLobby(lobby);
      return LS_Success;
    }
    Lobby* lobby = allocLobby(false, password);
    if (!lobby) return LS_NotFound;
    // The new lobby takes over the stored record field by field, so the stored thumbnail is left
    // out. The site id is among them, which lets onLoaded find the stored record again after the
    // logon.
    LobbyInfo& info = lobby->getInfo();
    const LobbyInfo copy = stored;
    info.siteId = copy.siteId;
    info.setLabel(copy.label);
    info.status = copy.status;
    info.revision = copy.revision;
    info.type = copy.type;
    info.flags = copy.flags;
    info.colorIndex = copy.colorIndex;
    info.longitude = copy.longitude;
    info.latitude = copy.latitude;
    info.remoteAccess = copy.remoteAccess;
    info.hasPassword = copy.hasPassword;
    info.hasRemoteAccess = copy.hasRemoteAccess;
    info.deviceCount = copy.deviceCount;
    if (stored.type == LOBBY_TYPE_MANAGEMENT) {
      zorb_->loginWithCredentials(lobby, user, password);
      return LS_Success;
    }
    // Any other host is logged in at its external address, its local one tried first.
    const LobbyRemoteAccess& access = info.remoteAccess;
    const bool secure = access.useHttps != 0;
    // The address is a member because onLocalZone compares device addresses with it later. Each
    // new remote open overwrites it, so it describes the latest attempt and no earlier one.
    remoteLoginAddress_.init();
    remoteLoginAddress_.setHost(access.externalHost,
                                secure ? access.externalHttpsPort : access.externalHttpPort);
    remoteLoginAddress_.setCredentials(user, password, secure);
    remoteTC_->startLogin(lobby, remoteLoginAddress_, &access, stored.type);
    return LS_Success;
  }

  // Turns an open lobby into a separate local site with a new id and saves it; returns 0 on
  // success and 1 when there is no lobby or no id can be made. If the source site is stored, its
  // record replaces the lobby's first, and name, when given, then overrides the label.
  int convertToLocalLobby(Lobby* lobby, int deviceIndex, const char16_t* name) override {
    if (!lobby) return 1;
    LobbyInfo& info = lobby->getInfo();
    LobbyEvent event = makeLobbyEvent(LEK_Duplicated, lobby);
    // Taken before createUUID overwrites the id; listeners need it to connect the copy with its
    // source.
    event.payload.duplicated.formerSiteId = info.siteId;
    const LobbyInfo* stored = local_->findLobbyInfo(info.siteId);
    if (stored && stored != &info) info = *stored;
    if (!sys::createUUID(&info.siteId)) return 1;
    if (name) info.setLabel(name);
    lobby->setRemoteAccess(false);
    info.type = 0;
    info.hasRemoteAccess = 0;
    // A local copy is kept in a site file whatever the source site was.
    info.flags &= ~LOBBY_FLAG_NOT_PERSISTENT;
    // A device's password never becomes the key of the site file: the site keeps its own
    // password, or none (the configured passphrase).
    (void)deviceIndex;
    saveLobby(lobby);
    postEvent(event);
    return 0;
  }

  void saveLobby(Lobby* lobby) override {
    // An empty password is passed on as null, which the local back-end receives as "no password of
    // its own".
    const char* password = lobby->getPassword();
    local_->saveLobby(lobby, password[0] ? password : nullptr);
  }

  Lobby* allocLobby(bool newId, const char* password) override {
    return lby::createLobby(heap_, newId, password);
  }

  void destroyLobby(Lobby* lobby) override { lby::destroyLobby(lobby); }

  int deleteLobby(const sys::UUID& siteId) override { return local_->removeLobby(siteId); }

  int renameLobby(const sys::UUID& siteId, const char16_t* name) override {
    return local_->renameLobby(siteId, name);
  }

  int changeLobbyPassword(const sys::UUID& siteId, const char* oldPassword,
                          const char* newPassword) override {
    return local_->changePassword(siteId, oldPassword, newPassword);
  }

  int setLobbyThumbnail(const sys::UUID& siteId, const void* bytes, uint32_t size,
                        uint32_t format) override {
    return local_->setThumbnail(siteId, bytes, size, format);
  }

  int setLobbyLocation(const sys::UUID& siteId, double latitude, double longitude) override {
    return local_->setLocation(siteId, latitude, longitude);
  }

  int setLobbyUrl(const sys::UUID& siteId, const net::NetAddress& address,
                  bool clearLocal) override {
    return local_->setUrl(siteId, address, clearLocal);
  }

  int setLobbyFlags(const sys::UUID& siteId, uint32_t flags) override {
    return local_->setFlags(siteId, flags);
  }

  int setLobbyColorIndex(const sys::UUID& siteId, int32_t colorIndex) override {
    return local_->setColorIndex(siteId, colorIndex);
  }

  // The remote back-ends (transcoder sites, management systems, cloud portal) and the zone
  // detection.

  void setRemoteSiteCheck(bool check) override {
    // Given, inverted, to the transcoder-site back-end.
    capabilityCheck_ = !check;
    remoteTC_->setCapabilityCheck(capabilityCheck_);
  }

  void* findAccountData(uint32_t type, const char* user, const char* serverUrl) override {
    // Only the cloud portal back-end attaches data to an account.
    if (type != LOBBY_ACCOUNT_CLOUD) return nullptr;
    return farlink_->findAccountData(user, serverUrl);
  }

  // The type code selects the way: management sites go to zorb_, cloud accounts to farlink_, and
  // other nonzero types to remoteTC_. Zero means unknown, and then the barrier probes the address
  // with the back-ends in remoteBackends_. The result 0 says that the attempt was started, not
  // that the logon worked. A null address is parsed as an empty text.
  int openRemoteSite(const char* address, const char* user, const char* password,
                     uint32_t typeCode) override {
    remoteLoginAddress_.init();
    remoteLoginAddress_.parseURL(address ? address : "");
    remoteLoginAddress_.setCredentials(user, password, remoteLoginAddress_.isSecure());
    if (typeCode == LOBBY_TYPE_MANAGEMENT) {
      Lobby* lobby = allocLobby(false, password);
      FATAL_ASSERT(lobby);
      zorb_->login(lobby, remoteLoginAddress_);
      return 0;
    }
    if (typeCode) {
      Lobby* lobby = allocLobby(false, password);
      FATAL_ASSERT(lobby);
      if (typeCode == LOBBY_TYPE_CLOUD_ACCOUNT) {
        if (!farlink_->connectLobby(lobby, sys::UUID{})) destroyLobby(lobby);
      } else {
        remoteTC_->startLogin(lobby, remoteLoginAddress_, nullptr, typeCode);
      }
      return 0;
    }
    postEvent(makeLobbyEvent(LEK_DeterminingType, nullptr));
    probeBarrier_.startProbes(remoteLoginAddress_, remoteBackends_);
    return 0;
  }

  // The probes are reset before the back-ends they run on are cancelled. Zone detection is ended
  // as well, since it can belong to the same logon.
  void cancelRemoteLogins() override {
    probeBarrier_.reset();
    // A cloud site still connecting ends too, or it would turn up loaded after the logon was
    // given up.
    farlink_->cancel();
    for (ILobbyBackendRemote** backend = remoteBackends_; *backend; ++backend) {
      (*backend)->cancel();
    }
    zoneDetection_->cancel();
  }

  void detectZone(Lobby* lobby) override {
    FATAL_ASSERT(lobby);
    zoneDetection_->detectZone(lobby);
  }

  void refreshCloudAccounts() override { farlink_->refreshAllAccounts(); }

  // Queues the event instead of handling it here, so listeners do not run inside the caller. An
  // event is copied as plain bytes, which would leave a site list pointing at the poster's memory;
  // such events take the way through postSitesAdded. A site event with count 0 has no records to
  // copy and goes the plain way.
  void postEvent(const LobbyEvent& event) override {
    if (event.kind == LEK_SitesAdded && event.payload.sitesAdded.count) {
      postSitesAdded(event);
      return;
    }
    sys::postTask(queue_, &LobbyManagerImpl::handleEventTask, this, &event, sizeof(event));
  }

 private:
  // The slot's own address is what listeners_ holds as context, so slots live in a fixed array and
  // must not move while used. callListener gets nothing but the slot, hence the pointer back to
  // the manager.
  struct ListenerSlot {
    void* context;
    LobbyListener listener;
    LobbyManagerImpl* manager;
    bool used;
  };

  static void callListener(void* context, const void* event, const utils::CallbackList::Entry&) {
    const ListenerSlot* slot = static_cast<const ListenerSlot*>(context);
    slot->listener(slot->context, slot->manager, *static_cast<const LobbyEvent*>(event));
  }

  // The queue carries the event as raw bytes, so LobbyEvent has to stay a type that can be copied
  // with memcpy.
  static void handleEventTask(void* context, void* payload, uint64_t size) {
    FATAL_ASSERT(size == sizeof(LobbyEvent));
    LobbyEvent event;
    std::memcpy(&event, payload, sizeof(event));
    static_cast<LobbyManagerImpl*>(context)->handleEvent(event);
  }

  // Stands in for handleEvent when a queued event is dropped: it does the one thing that must
  // still happen, destroying the lobby of a finished site. Destroying it needs no manager, so the
  // context is unused.
  static void releaseEventTask(void*, void* payload, uint64_t size) {
    FATAL_ASSERT(size == sizeof(LobbyEvent));
    LobbyEvent event;
    std::memcpy(&event, payload, sizeof(event));
    if (event.kind == LEK_Finished && event.object) lby::destroyLobby(event.object);
  }

  // A site list travels with its event: the task's block holds the event and copies of the
  // records, so the poster's list may go at once and two lists never share memory.
  static constexpr uint64_t SITES_OFFSET =
      (sizeof(LobbyEvent) + alignof(LobbyInfo) - 1) / alignof(LobbyInfo) * alignof(LobbyInfo);

  // Block layout: the event, padding up to SITES_OFFSET, then count records. The offset is the
  // event's size rounded up to the alignment of LobbyInfo; a size of 100 with alignment 8 would
  // give (100 + 7) / 8 * 8 = 104. If no block can be had, the event is dropped and listeners hear
  // nothing of it.
  void postSitesAdded(const LobbyEvent& event) {
    const uint32_t count = event.payload.sitesAdded.count;
    void* block = nullptr;
    const uint32_t handle = sys::allocTaskPayload(
        queue_, SITES_OFFSET + uint64_t(count) * sizeof(LobbyInfo), alignof(LobbyInfo), &block);
    if (!handle) return;
    auto* bytes = static_cast<uint8_t*>(block);
    std::memcpy(bytes, &event, sizeof(event));
    auto* sites = reinterpret_cast<LobbyInfo*>(bytes + SITES_OFFSET);
    // The records own thumbnails, so they are built with the copy constructor; copying their bytes
    // would make two records free the same block.
    for (uint32_t i = 0; i < count; ++i) new (&sites[i]) LobbyInfo(event.payload.sitesAdded.sites[i]);
    sys::postTaskWithPayload(queue_, &LobbyManagerImpl::handleSitesAddedTask, this, handle);
  }

  // The event of a block made by postSitesAdded, pointing at the block's records.
  static LobbyEvent sitesAddedEvent(void* payload, uint64_t size) {
    // The event's bytes still hold the poster's list pointer, which may be stale by now, so it is
    // replaced before anyone reads it. The first check makes sure that the event lies within the
    // block before its count is used in the second.
    LobbyEvent event;
    FATAL_ASSERT(size >= SITES_OFFSET);
    std::memcpy(&event, payload, sizeof(event));
    FATAL_ASSERT(size == SITES_OFFSET + uint64_t(event.payload.sitesAdded.count) * sizeof(LobbyInfo));
    event.payload.sitesAdded.sites =
        reinterpret_cast<LobbyInfo*>(static_cast<uint8_t*>(payload) + SITES_OFFSET);
    return event;
  }

  // Runs the records' destructors, which free their thumbnails. The block itself came from the
  // queue and is not freed here. It serves both handled and cancelled tasks.
  static void releaseSitesAddedTask(void*, void* payload, uint64_t size) {
    const LobbyEvent event = sitesAddedEvent(payload, size);
    auto* sites = const_cast<LobbyInfo*>(event.payload.sitesAdded.sites);
    for (uint32_t i = 0; i < event.payload.sitesAdded.count; ++i) sites[i].~LobbyInfo();
  }

  static void handleSitesAddedTask(void* context, void* payload, uint64_t size) {
    static_cast<LobbyManagerImpl*>(context)->handleEvent(sitesAddedEvent(payload, size));
    // handleEvent may have deleted the manager, so from here on just the payload may be touched;
    // the release function ignores its context.
    releaseSitesAddedTask(context, payload, size);
  }

  static void destroyLobbyTask(void* context, void* payload, uint64_t size) {
    FATAL_ASSERT(size == sizeof(Lobby*));
    Lobby* lobby = nullptr;
    std::memcpy(&lobby, payload, sizeof(lobby));
    static_cast<LobbyManagerImpl*>(context)->destroyLobby(lobby);
  }

  // Called for each account of the stored list. An account whose password is not found is still
  // taken, with an empty one. Since values include the terminating zero, a size of 1 is an empty
  // text, and "abc" has size 4.
  static void addStoredAccount(void* context, const StoredLobbyAccount& stored) {
    auto* self = static_cast<LobbyManagerImpl*>(context);
    char password[sizeof(LobbyAccount::password)] = {};
    const sys::KeychainResult found =
        self->keychain_->get(stored.accountId.bytes, 16, password, sizeof(password), nullptr, 0);
    // The stored value is the text with its terminating zero.
    if (!found.found || found.valueSize < 2) password[0] = 0;
    password[sizeof(password) - 1] = 0;
    self->takeAccountSlot(stored.type, stored.accountId, stored.user, password,
                          stored.serverUrl[0] ? stored.serverUrl : nullptr);
    std::memset(password, 0, sizeof(password));
  }

  ListenerSlot* findListener(void* context) {
    for (ListenerSlot& slot : listenerSlots_) {
      if (slot.used && slot.context == context) return &slot;
    }
    return nullptr;
  }

  // Copies the account into the first free slot, lists it and hands it to the portal back-end.
  // Others keep pointers to the slot, which is why accounts live in a fixed array. The back-end is
  // told last, so a failed push_back can be undone by resetting the slot. A null serverUrl leaves
  // the field as reset made it.
  LobbyAccount* takeAccountSlot(uint32_t type, const sys::UUID& id, const char* user,
                                const char* password, const char* serverUrl) {
    if (type != LOBBY_ACCOUNT_CLOUD) return nullptr;
    for (LobbyAccount& slot : accountSlots_) {
      // The type doubles as the mark of a free slot.
      if (slot.type != LOBBY_TYPE_INVALID) continue;
      slot.reset();
      slot.type = type;
      slot.accountId = id;
      copyText(slot.user, sizeof(slot.user), user);
      copyText(slot.password, sizeof(slot.password), password);
      if (serverUrl) copyText(slot.serverUrl, sizeof(slot.serverUrl), serverUrl);
      LobbyAccount* account = &slot;
      if (!accounts_.push_back(account)) {
        slot.reset();
        return nullptr;
      }
      farlink_->addAccount(account, slot.serverUrl, slot.user, slot.password);
      return account;
    }
    return nullptr;
  }

  // Removes the account's index entries (only those still unconfirmed when onlyUnconfirmed).
  void removeIndexEntries(const sys::UUID& accountId, bool onlyUnconfirmed) {
    // Walking from the end keeps the remaining indexes right after an erase: what moves down has
    // been checked already. The loops over accountSites_ that erase do the same.
    for (size_t i = index_.entries.size(); i-- > 0;) {
      const LobbyAccountsIndexEntry& entry = index_.entries[i];
      if (entry.accountId == accountId && (!onlyUnconfirmed || entry.state == 0)) {
        index_.entries.erase(i);
      }
    }
  }

  void removeAccountSites(const sys::UUID& accountId) {
    for (size_t i = accountSites_.size(); i-- > 0;) {
      AccountSite* site = accountSites_[i];
      if (site->info.accountId == accountId) {
        accountSites_.erase(i);
        utils::heapDelete(heap_, site);
      }
    }
  }

  // Drops duplicate devices from every loaded lobby, then refreshes the stored record of a
  // persistent remote site. Nothing is written when addresses, revision and device count are
  // unchanged, which spares a save on each logon.
  void onLoaded(Lobby* lobby) {
    lobby->removeDuplicateDevices();
    const LobbyInfo& info = lobby->getInfo();
    if (!info.hasRemoteAccess || !info.isPersistent()) return;
    const LobbyInfo* stored = local_->findLobbyInfo(info.siteId);
    if (stored) {
      if (sameRemoteAddresses(info.remoteAccess, stored->remoteAccess) &&
          info.revision == stored->revision && info.deviceCount == stored->deviceCount) {
        return;
      }
      // The stored record is the base, so its label, flags, location and thumbnail survive the
      // logon; addresses, revision and device count come from the site just loaded. With stored
      // revision 4 and loaded revision 5, the saved record has 5 and keeps the stored label.
      LobbyInfo merged = *stored;
      merged.remoteAccess = info.remoteAccess;
      merged.revision = info.revision;
      merged.deviceCount = info.deviceCount;
      merged.hasRemoteAccess = info.hasRemoteAccess;
      lobby->getInfo() = merged;
    }
    local_->saveLobby(lobby, nullptr);
  }

  // Brings an account's sites in line with its report by marking and sweeping. If the index holds
  // A and B and the report lists B and C, both entries first get state 0; B is set to 1 and C is
  // added with 1; A, still 0, leaves the index and its site record goes too. An empty report with
  // an account thus removes all of its sites. Without an account, sites are added or updated but
  // none are removed, and the index is not saved here.
  void onSitesAdded(const LobbyEvent& event) {
    LobbyAccount* account = event.payload.sitesAdded.account;
    if (account) {
      for (LobbyAccountsIndexEntry& entry : index_.entries) {
        if (entry.accountId == account->accountId) entry.state = 0;
      }
    }
    for (uint32_t i = 0; i < event.payload.sitesAdded.count; ++i) {
      const LobbyInfo& info = event.payload.sitesAdded.sites[i];
      if (info.isPersistent()) continue;
      // A site an account reports again replaces its earlier record instead of repeating it.
      AccountSite* site = nullptr;
      for (AccountSite* existing : accountSites_) {
        if (existing->account == account && existing->info.siteId == info.siteId) site = existing;
      }
      if (!site) {
        site = utils::heapNew<AccountSite>(heap_);
        if (!site) continue;
        if (!accountSites_.push_back(site)) {
          utils::heapDelete(heap_, site);
          continue;
        }
      }
      site->account = account;
      site->info = info;
      LobbyAccountsIndexEntry* entry = nullptr;
      for (LobbyAccountsIndexEntry& e : index_.entries) {
        if (e.siteId == info.siteId) entry = &e;
      }
      if (entry) {
        entry->state = 1;
      } else {
        index_.entries.push_back(LobbyAccountsIndexEntry{info.siteId, info.accountId, 1});
      }
    }
    if (account) {
      // Must come before the loop below, which takes a site as listed when any index entry still
      // has its id.
      removeIndexEntries(account->accountId, true);
      // Sites the account no longer lists go with their index entries.
      for (size_t i = accountSites_.size(); i-- > 0;) {
        AccountSite* site = accountSites_[i];
        if (site->account != account) continue;
        bool listed = false;
        for (const LobbyAccountsIndexEntry& e : index_.entries) {
          listed = listed || e.siteId == site->info.siteId;
        }
        if (!listed) {
          accountSites_.erase(i);
          utils::heapDelete(heap_, site);
        }
      }
      saveLobbyAccountsIndex(index_);
    }
  }

  // Stores the address at which the site's host was found. It applies to stored sites that already
  // had a local address, and needs at least one valid address in the answer. Both addresses are
  // then replaced, so a family missing from the answer loses its old value.
  void onHostAnswered(const LobbyEvent& event) {
    const auto& answer = event.payload.hostSearchAnswered;
    const LobbyInfo* stored = local_->findLobbyInfo(answer.siteId);
    if (!stored || !stored->remoteAccess.hasLocalAddress() ||
        !(isValidIpv4(answer.ipv4) || isValidIpv6(answer.ipv6))) {
      return;
    }
    LobbyRemoteAccess updated = stored->remoteAccess;
    std::memcpy(updated.localIpv4, answer.ipv4, 4);
    std::memcpy(updated.localIpv6, answer.ipv6, 16);
    local_->setRemoteAccess(answer.siteId, updated);
  }

  // Looks for the site's host on the local network by its MAC address (events 18 and 19).
  void startHostSearch(const Lobby* lobby) {
    if (!discovery_) return;
    const LobbyInfo& info = lobby->getInfo();
    // A new search replaces the earlier one: its lookup is cancelled and the pending list is
    // cleared, leaving one site waiting at a time.
    discovery_->cancelLookups(&LobbyManagerImpl::onHostFound, this);
    PendingDiscovery pending;
    std::memcpy(pending.mac, info.remoteAccess.mac, 6);
    pending.siteId = info.siteId;
    {
      // The entry has to be in place before the lookup starts, as onHostFound finds the site id
      // through it. The lock ends with this block because onHostFound takes the same mutex.
      sys::ScopedLock lock(pendingMutex_);
      pendingDiscoveries_.clear();
      pendingDiscoveries_.push_back(pending);
    }
    LobbyEvent started = makeLobbyEvent(LEK_HostSearchStarted, nullptr);
    started.payload.hostSearchStarted.siteId = pending.siteId;
    std::memcpy(started.payload.hostSearchStarted.mac, pending.mac, 6);
    // Posted before the lookup starts, so that listeners see the search begin before its answer
    // arrives.
    postEvent(started);
    // A record of the last scan at the local address the site was just not reached at tells
    // nothing new and would be the answer for good: it goes, so that the lookup scans again.
    const LobbyRemoteAccess& access = info.remoteAccess;
    cfg::DiscoveredDevice known;
    // Ends when no record is left, when a record shows another address, or when removal fails; the
    // last condition keeps a record that cannot be removed from looping forever.
    while (discovery_->findDevice(pending.mac, known) && hasAddress(known, access) &&
           discovery_->removeDevice(pending.mac)) {
    }
    discovery_->lookupDevice(pending.mac, &LobbyManagerImpl::onHostFound, this);
  }

  // True when both the IPv4 and the IPv6 address match. The record keeps IPv4 as a number with the
  // first part in the top byte: 0xC0A80114 splits into 192, 168, 1, 20, the byte order of
  // localIpv4.
  static bool hasAddress(const cfg::DiscoveredDevice& record, const LobbyRemoteAccess& access) {
    const uint8_t ipv4[4] = {static_cast<uint8_t>(record.ipv4 >> 24),
                             static_cast<uint8_t>(record.ipv4 >> 16),
                             static_cast<uint8_t>(record.ipv4 >> 8), static_cast<uint8_t>(record.ipv4)};
    return std::memcmp(ipv4, access.localIpv4, 4) == 0 &&
           std::memcmp(record.ipv6, access.localIpv6, 16) == 0;
  }

  // The discovery manager's answer, on the main thread or a protocol-library thread.
  static void onHostFound(void* context, const cfg::LookupEntry* entry,
                          const cfg::DiscoveredDevice* record) {
    // Touches nothing of the manager but the pending list, under its mutex, and postEvent; the
    // stored site is changed later by onHostAnswered, from the queue. An answer is posted in every
    // case, also when no host was found or no entry matches. Without a record the pending entry
    // stays; with one it is removed.
    auto* self = static_cast<LobbyManagerImpl*>(context);
    LobbyEvent answer = makeLobbyEvent(LEK_HostSearchAnswered, nullptr);
    sys::ScopedLock lock(self->pendingMutex_);
    for (size_t i = 0; entry && i < self->pendingDiscoveries_.size(); ++i) {
      const PendingDiscovery& pending = self->pendingDiscoveries_[i];
      if (std::memcmp(pending.mac, entry->mac, 6) != 0) continue;
      if (record) {
        answer.payload.hostSearchAnswered.siteId = pending.siteId;
        const uint8_t ipv4[4] = {static_cast<uint8_t>(record->ipv4 >> 24),
                                 static_cast<uint8_t>(record->ipv4 >> 16),
                                 static_cast<uint8_t>(record->ipv4 >> 8),
                                 static_cast<uint8_t>(record->ipv4)};
        std::memcpy(answer.payload.hostSearchAnswered.ipv4, ipv4, 4);
        std::memcpy(answer.payload.hostSearchAnswered.ipv6, record->ipv6, 16);
        self->pendingDiscoveries_.eraseUnordered(i);
      }
      break;
    }
    self->postEvent(answer);
  }

  // In the local zone a device reached through the site's own login address needs no external
  // address: it is the local one.
  void onLocalZone(Lobby* lobby) {
    if (!lobby->isRemoteAccess() || lobby->getInfo().type != LOBBY_TYPE_DEVICES) return;
    uint8_t host[4];
    // The login host must itself be an IPv4 address; a host name ends the method, as there is
    // nothing to compare with the devices' address bytes.
    if (!net::isIPv4Address(remoteLoginAddress_.hostname, host, net::IPV4_RefuseBoth)) return;
    char text[16];
    net::ipv4ToString(host, text, sizeof(text));
    for (int i = 0; i < lobby->getDeviceCount(); ++i) {
      LobbyDeviceEntry& device = lobby->getDevice(i);
      if (std::memcmp(device.localIpv4, host, 4) != 0 || std::strcmp(device.externalHost, text) != 0) {
        continue;
      }
      device.externalHost[0] = 0;
      device.externalHttpPort = 0;
      device.externalHttpsPort = 0;
    }
  }

  // The manager's records are updated before the listeners run, so a listener that asks for a site
  // or an account sees the state after the event.
  void handleEvent(const LobbyEvent& event) {
    switch (event.kind) {
      case LEK_Loaded:
        if (event.object) onLoaded(event.object);
        break;
      case LEK_TimedOut:
      case LEK_StoredDataCorrupt:
        if (event.object) startHostSearch(event.object);
        break;
      case LEK_ZoneSelected:
        if (event.object && event.payload.zoneSelected.zone == LZ_Local) onLocalZone(event.object);
        break;
      case LEK_SitesAdded:
        onSitesAdded(event);
        break;
      case LEK_SitesRemoved:
        // An all-zero account id names no account and is ignored; otherwise it would match every
        // record that has no account id.
        if (!(event.payload.sitesRemoved.accountId == sys::UUID{})) {
          removeAccountSites(event.payload.sitesRemoved.accountId);
          removeIndexEntries(event.payload.sitesRemoved.accountId, false);
          saveLobbyAccountsIndex(index_);
        }
        break;
      case LEK_AccountSiteStatus:
        // Does not stop at the first match, because two accounts can report the same site and each
        // has its own record.
        for (AccountSite* site : accountSites_) {
          if (site->info.siteId == event.payload.siteStatus.siteId) {
            site->info.status = event.payload.siteStatus.status;
          }
        }
        break;
      case LEK_AccountState:
        if (event.payload.accountState.account) {
          event.payload.accountState.account->state = event.payload.accountState.state;
        }
        break;
      case LEK_HostSearchAnswered:
        onHostAnswered(event);
        break;
      default:
        break;
    }
    // Marks that listeners are running, so that destroyLobbyManager called by one of them puts the
    // deletion off.
    ++dispatching_;
    listeners_.dispatch(&event);
    --dispatching_;
    // After the dispatch, because listeners still get the lobby through the event. They must not
    // keep the pointer beyond this event.
    if (event.kind == LEK_Finished && event.object) destroyLobby(event.object);
    // Carries out a deletion asked for by a listener, once the outermost dispatch has ended. It
    // must stay the last statement: no member may be used after it.
    if (destroyAsked_ && !dispatching_) utils::heapDelete(heap_, this);
  }

 public:
  // A listener that destroys the manager while it is notified: the listeners after it are not
  // called and the manager goes when the dispatch ends, so the dispatch reads nothing freed.
  bool deferDestruction() {
    // Outside a dispatch nothing is put off, and false tells destroyLobbyManager to delete the
    // manager itself.
    if (!dispatching_) return false;
    destroyAsked_ = true;
    for (ListenerSlot& slot : listenerSlots_) {
      if (!slot.used) continue;
      listeners_.remove(nullptr, &slot);
      slot.used = false;
    }
    return true;
  }

 private:

  utils::IHeap* heap_;
  io::IOManager* ioManager_;
  sys::TaskQueueManaged* queue_;
  utils::CallbackList listeners_;
  ListenerSlot listenerSlots_[LOBBY_MAX_LISTENERS];
  LobbyBackendLocal* local_ = nullptr;
  // Storage for the accounts. accounts_ lists the used entries in their order and can shift when
  // one is erased, while the slots stay where they are.
  LobbyAccount accountSlots_[LOBBY_ACCOUNT_SLOTS];
  utils::InlineVector<LobbyAccount*, LOBBY_ACCOUNT_SLOTS> accounts_;
  utils::InlineVector<AccountSite*, 16> accountSites_;
  // For the local search of a site's host; may be null.
  cfg::DeviceDiscoveryManager* discovery_;
  sys::Keychain* keychain_;
  // Ids of account sites kept from one run to the next. An entry's state is 1 once its site has
  // been reported and goes back to 0 while a new report is being worked through.
  LobbyAccountsIndex index_;
  bool indexLoaded_ = true;
  uint32_t dispatching_ = 0;
  bool destroyAsked_ = false;
  struct PendingDiscovery {
    uint8_t mac[6];
    sys::UUID siteId;
  };
  sys::Mutex pendingMutex_{"LobbyManager: pending discovery"};
  utils::InlineVector<PendingDiscovery, 32> pendingDiscoveries_;  // guarded by pendingMutex_
  // The address of the last remote open, for the back-ends and the local-zone rule.
  net::NetAddress remoteLoginAddress_{};
  bool capabilityCheck_ = true;
  LobbyBackendProbeBarrier probeBarrier_;
  // The back-ends probed for an address without a type, in probing order (transcoder sites,
  // then management systems); null-terminated.
  ILobbyBackendRemote* remoteBackends_[3] = {};
  LobbyBackendRemoteTC* remoteTC_ = nullptr;
  LobbyBackendZorb* zorb_ = nullptr;
  LobbyBackendOvtFarlink* farlink_ = nullptr;
  LobbyZoneDetection* zoneDetection_;
};

// heap, mainQueue and ioManager are required. Without discovery no host search is made; without
// keychain stored accounts are not loaded, and the password of a new account is not kept beyond
// this run. Returns null when memory runs out or a back-end cannot be created.
LobbyManager* createLobbyManager(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                 io::IOManager* ioManager, cfg::DeviceDiscoveryManager* discovery,
                                 sys::Keychain* keychain) {
  FATAL_ASSERT(heap && mainQueue && ioManager);
  auto* manager = utils::heapNew<LobbyManagerImpl>(heap, heap, mainQueue, ioManager, discovery,
                                                   keychain);
  if (manager && !manager->start()) {
    utils::heapDelete(heap, manager);
    return nullptr;
  }
  return manager;
}

// Accepts null. Called from a listener, it returns while the manager still exists, and handleEvent
// deletes it afterwards; either way the caller must not use the pointer again.
void destroyLobbyManager(LobbyManager* manager) {
  if (!manager) return;
  auto* impl = static_cast<LobbyManagerImpl*>(manager);
  if (impl->deferDestruction()) return;
  utils::heapDelete(impl->heap(), impl);
}

}  // namespace lby
