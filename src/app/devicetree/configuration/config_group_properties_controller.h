#pragma once

#include <memory>

#include "app/devicetree/configuration/config_page_base_controller.h"
#include "app/devicetree/configuration/i_config_page.h"

class UIButton;
class UITextField;

namespace app {
struct AppServices;
}
namespace tree {
class GroupData;
}

// The page of a selected group: its name, saved at once into the group item ("Save" or Enter),
// and the buttons that add a camera or a subgroup below it. Main thread only; made by the host
// each time a group is selected.
class ConfigGroupPropertiesController : public ConfigPageBaseController, public IConfigPage {
 public:
  static constexpr uint32_t kNameLength = 64;
  static constexpr float kSpacer = 50.0f;
  static constexpr uint32_t kAddCameraIcon = 58;
  static constexpr uint32_t kAddSubgroupIcon = 78;

  ConfigGroupPropertiesController(IConfigPageHost* host, app::AppServices* services);
  ~ConfigGroupPropertiesController() override;

  // IConfigPage.
  void begin(ConfigContext& context) override;
  void commit(ConfigContext&) override {}
  void cancel(ConfigContext&) override { group_ = nullptr; }
  void getActionButton(ConfigPageAction& out) override;
  const char16_t* getDescription() override;

  // UIViewController.
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidUnload() override;
  void buildForm(UIFormLayouter& form) override;

  // Hides "Save" and renames the group unless the field is empty.
  void saveName();
  void addCamera();
  void addSubgroup();

  tree::GroupData* group() const { return group_; }
  bool canAddSubgroup() const { return canAddSubgroup_; }
  UITextField* nameField() const { return nameField_.get(); }
  UIButton* addCameraButton() const { return addCamera_.get(); }
  UIButton* addSubgroupButton() const { return addSubgroup_.get(); }

 private:
  app::AppServices* services_;
  tree::GroupData* group_ = nullptr;
  std::shared_ptr<UITextField> nameField_;
  std::shared_ptr<UIButton> addCamera_;
  bool canAddSubgroup_ = true;
  std::shared_ptr<UIButton> addSubgroup_;
};
