#pragma once

#include <cstdint>
#include <memory>

#include "foundation/utils/callback.h"
#include "ui/table_view_cell.h"

class UIButton;
class UIImageView;
class UILabel;

namespace lby {
struct LobbyAccount;
}

namespace app {

// One cloud account in the account list: the type's logo and name, the user name, the connection
// state and an "Edit" button. Main thread only; made by the list's table.
class AccountTableViewCell : public UITableViewCell {
 public:
  static constexpr float kWidth = 200.0f;
  static constexpr float kHeight = 70.0f;
  static constexpr uint32_t kReuseIdentifier = 1;

  AccountTableViewCell();
  ~AccountTableViewCell() override;

  void layoutSubviews(const UILayoutChange& change) override;

  void setAccount(const lby::LobbyAccount& account, uint64_t row);
  // Codes 0 to 5 have a text and a colour; any other keeps the text in the plain colour.
  void setStatus(uint32_t code);

  uint64_t row() const { return row_; }
  UIImageView* logo() const { return logo_.get(); }
  UILabel* typeLabel() const { return type_.get(); }
  UILabel* userLabel() const { return user_.get(); }
  UILabel* statusLabel() const { return status_.get(); }
  UIButton* editButton() const { return edit_.get(); }

  // (row index).
  utils::Callback<void(uint64_t)> onEdit;

 private:
  std::shared_ptr<UIImageView> logo_;
  std::shared_ptr<UILabel> type_;
  std::shared_ptr<UILabel> user_;
  std::shared_ptr<UILabel> status_;
  std::shared_ptr<UIButton> edit_;
  uint64_t row_ = 0;
};

}  // namespace app
