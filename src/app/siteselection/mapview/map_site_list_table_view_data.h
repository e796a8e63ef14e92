#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/utils/callback.h"
#include "ui/table_view_data_source.h"
#include "ui/table_view_delegate.h"

class UIEventRecognizer;
class UITableView;
struct UIInputEvent;

namespace app {

struct AppServices;

// The rows of the site list beside the map: every site of the lobby manager by lobby index,
// narrowed by the search text, with the selection rules of the map (only a located site stays
// selected, and the list never drops its selected row by itself) and the drag of a row onto the
// map. Data source and delegate of the list's table, which it outlives. Main thread only; owned
// by the sidebar.
class MapSiteListTableViewData : public IUITableViewDataSource, public IUITableViewDelegate {
 public:
  static constexpr float kRowHeight = 50.0f;
  static constexpr uint32_t kNeedleBytes = 65;  // at most 64 bytes of lower-case UTF-8
  static constexpr float kPinSize = 48.0f;

  // A row of a located site was chosen; the lobby index of its site.
  utils::Callback<void(uint64_t lobbyIndex)> onRowChosen;

  MapSiteListTableViewData(AppServices* services, std::shared_ptr<UITableView> table);
  ~MapSiteListTableViewData() override;

  uint64_t numberOfRowsInSection(uint64_t section) override;
  void cellForRow(std::shared_ptr<UITableViewCell>& out, UITableView* table, uint64_t index,
                  bool heightChanged) override;
  void createCell(std::shared_ptr<UITableViewCell>& out, uint32_t reuseIdentifier) override;
  bool canMoveRow(uint64_t index) override { return false; }

  float heightForRow(uint64_t index) override { return kRowHeight; }
  void didSelectRow(uint64_t index) override;
  void didDeselectRow(uint64_t index) override;
  // A click ends with the table drawing the clicked row in the state it chose itself; the rows
  // are drawn again as the rules above left them.
  void didTapRow() override;
  uint32_t editingStyleForRow(uint64_t index) override { return 0; }
  void didCreateCell(UITableViewCell* cell) override;

  // Case-insensitive substring match of the sites' labels; empty shows every site.
  void setFilter(const std::u16string& text);
  // The row showing the site, or -1 when the filtered list does not show it.
  int32_t rowOfSite(uint64_t lobbyIndex) const;
  // Every site of the lobby manager again, unfiltered until the next setFilter.
  void reloadSites();
  void setEditing(bool on);
  void setSelectedRow(int32_t row) { selectedRow_ = row; }

  const std::vector<uint64_t>& filteredSites() const { return filteredSites_; }
  int32_t selectedRow() const { return selectedRow_; }
  bool isEditing() const { return editing_; }

 private:
  bool hasValidLocation(uint64_t row) const;
  void beginSiteDrag(UIEventRecognizer* recognizer, const UIInputEvent* form);
  void restoreSelection(bool animated);

  AppServices* services_;
  std::vector<uint64_t> filteredSites_;
  std::vector<uint64_t> allSites_;
  std::shared_ptr<UITableView> table_;
  bool editing_ = false;
  int32_t selectedRow_ = -1;
  bool selectionOverruled_ = false;  // a rule undid the table's own choice during this click
};

}  // namespace app
