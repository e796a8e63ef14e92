#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/utils/callback.h"
#include "foundation/utils/uuid.h"
#include "ui/core/rendering/ui_bitmap_holder.h"
#include "ui/core/controller/ui_view_controller.h"

class UIIconButton;
class UIMaskedImageView;
class UINavigationItem;
class UITextField;
class UIToggleButton;
class UIToggleButtonGroup;

namespace lby {
class LobbyInfo;
}

namespace app {

struct AppServices;

// The first page of the site settings: the site's name, its icon colour (automatic or one of the
// tag colours) and its icon picture, shown in the hexagon of the site's tile. Edits stay in the
// page until the dialog applies them. Main thread only; made and held by the site settings
// dialog, built on its first filling and reused by every later one.
class SiteSettingsGeneralPage : public UIViewController {
 public:
  // The colour choice that leaves the tile's colour to the site's name.
  static constexpr int32_t kAutoColor = -1;
  // Picked images are refused above this size, like files that do not decode.
  static constexpr uint64_t kMaxImageFileBytes = 32ull << 20;
  // Stored thumbnails are shown up to this size on either side.
  static constexpr uint32_t kMaxThumbnailSide = 4096;
  // A picked image is scaled down to fit this square.
  static constexpr uint32_t kImageSide = 256;

  // services is not owned and outlives the page.
  explicit SiteSettingsGeneralPage(AppServices* services);
  ~SiteSettingsGeneralPage() override;

  void getNavigationItem(std::shared_ptr<UINavigationItem>* out) override;
  void loadView(std::shared_ptr<UIView>* out) override;
  void viewDidUnload() override;
  void viewDidAppear() override;

  // Run when "Details" is pressed.
  void setDetailsCallback(const utils::Callback<void()>& callback) { detailsCallback_ = callback; }

  // Loads the name, colour and picture of the site (owned by the lobby manager).
  void fill(const lby::LobbyInfo* site);
  // Renames, recolours and stores or removes the picture where the page differs from the site.
  // True when anything was written.
  bool apply();

  // The colour rule: index 0 to 6 is a tag colour, anything else automatic.
  void selectColor(int32_t index);
  // Asks for a picture with the file picker, which runs beside the main loop; its result is
  // taken on the main thread. A cancel or a file that does not load changes nothing, and a
  // second ask while the chooser is open is ignored.
  void selectImage();
  bool isPickingImage() const { return pickRequest_ != 0; }
  void removeImage();

  int32_t getSelectedColor() const { return selectedColor_; }
  bool isImageChanged() const { return imageChanged_; }
  const UIBitmapHolder& getPicture() const { return picture_; }
  const std::shared_ptr<UITextField>& getNameField() const { return nameField_; }
  const std::shared_ptr<UIMaskedImageView>& getIconView() const { return iconView_; }
  // "Auto" first, then the tag colours 0 to 6.
  const std::vector<std::shared_ptr<UIToggleButton>>& getColorToggles() const { return colorToggles_; }
  const std::shared_ptr<UIIconButton>& getDetailsButton() const { return detailsButton_; }

 private:
  void onColorToggled(UIToggleButton* toggle);
  // The picker's completion: {u32 byte length, UTF-8 path, NUL}, length 0 for nothing chosen.
  static void onImagePicked(void* context, const void* result, uint64_t size);
  void loadPickedImage(const std::u16string& path);
  // The pending request's result is dropped.
  void cancelImagePick();

  AppServices* services_;
  utils::Callback<void()> detailsCallback_;
  const lby::LobbyInfo* site_ = nullptr;
  sys::UUID siteId_{};
  bool imageChanged_ = false;
  int32_t selectedColor_ = kAutoColor;
  std::shared_ptr<UITextField> nameField_;
  std::unique_ptr<UIToggleButtonGroup> colorGroup_;
  std::vector<std::shared_ptr<UIToggleButton>> colorToggles_;
  std::shared_ptr<UIMaskedImageView> iconView_;
  UIBitmapHolder picture_;  // what iconView_ shows
  uint64_t pickRequest_ = 0;  // the file picker's pending request, 0 when none
  std::shared_ptr<UINavigationItem> navigationItem_;
  std::shared_ptr<UIIconButton> detailsButton_;
};

}  // namespace app
