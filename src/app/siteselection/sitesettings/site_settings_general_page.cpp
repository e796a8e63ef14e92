/*
 * Holds the edits of a site's name, colour and picture until apply() compares them with the site
 * and sends the differences to the lobby manager. fill() builds the view when needed and loads the
 * site, so it comes before apply(), selectColor() and removeImage(), which use the views or site_
 * without a test. The picture is untouched, replaced or removed, told apart by imageChanged_ and
 * by whether picture_ holds a bitmap. A pick runs through selectImage(), onImagePicked() and
 * loadPickedImage(), with pickRequest_ marking that one is pending.
 */
#include "app/siteselection/sitesettings/site_settings_general_page.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "app/help_text.h"
#include "app/platform/app_services.h"
#include "app/platform/file_picker_service.h"
#include "foundation/io/archive_types.h"
#include "foundation/io/buffer_rw_stream.h"
#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"
#include "foundation/utils/heap.h"
#include "foundation/utils/text_conversion.h"
#include "ui/core/controller/ui_view_controller_root_view.h"
#include "ui/core/navigation/ui_navigation_item.h"
#include "ui/core/rendering/ui_bitmap.h"
#include "ui/core/rendering/ui_bitmap_holder.h"
#include "ui/core/rendering/ui_graphics_context.h"
#include "ui/core/style/ui_style.h"
#include "ui/core/view/ui_help_item.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/masked_image_view.h"
#include "ui/text_field.h"
#include "ui/toggle_button.h"
#include "ui/toggle_button_group.h"
#include "ui/utils/form_style.h"
#include "video/lobby/lobby_info.h"
#include "video/lobby/lobby_manager.h"

namespace app {

namespace {

const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

// A view's place: origin and size.
struct Frame {
  float x, y, width, height;
  constexpr UIPoint origin() const { return {x, y}; }
  constexpr UISize size() const { return {width, height}; }
};

// Where the page's views go.
struct Layout {
  static constexpr UISize root{500.0f, 500.0f};
  static constexpr Frame nameLabel{20.0f, 20.0f, 100.0f, 30.0f};
  static constexpr Frame nameField{100.0f, 20.0f, 360.0f, 30.0f};
  static constexpr Frame colorLabel{20.0f, 90.0f, 100.0f, 30.0f};
  static constexpr Frame autoToggle{100.0f, 90.0f, 60.0f, 30.0f};
  // Tag toggle i starts at 170 + 40 * i, so the one with i = 6 sits at 410 and ends at 440, inside
  // the 500 wide page.
  static constexpr float firstTagX = 170.0f;
  static constexpr float tagStep = 40.0f;
  static constexpr UISize tagToggle{30.0f, 30.0f};
  static constexpr Frame icon{100.0f, 130.0f, 200.0f, 200.0f};
  static constexpr Frame selectButton{320.0f, 180.0f, 150.0f, 40.0f};
  static constexpr Frame removeButton{320.0f, 240.0f, 150.0f, 40.0f};
  static constexpr UISize detailsButton{180.0f, 30.0f};
};

constexpr uint32_t kNameUnits = 64;
constexpr int32_t kAutoBackgroundPalette = 16;
// The form's blue button with a white title, 4.9:1 (the unstyled teal and bisque stood 2.5:1).
constexpr uint32_t kButtonStyle = 2;
constexpr uint32_t kButtonFontClass = 1;
constexpr uint32_t kPickerOpenFile = 1;
constexpr EIcon kPictureIcon = static_cast<EIcon>(59);
constexpr uint32_t kPngFormat = io::fourCC("png_");
constexpr uint32_t kJpegFormat = io::fourCC("jpeg");
// The encoded picture's stream: a first block that holds most thumbnails, then small steps.
constexpr uint64_t kEncodeFirstBytes = 16384;
constexpr uint64_t kEncodeStepBytes = 1024;

// The gate before decoding: the path has to fit 4096 bytes as UTF-8 and name a regular file, not a
// folder or device, of at most 32 << 20 = 33554432 bytes. A conversion that returns 0 or a failed
// stat() also refuses the file.
bool fileFits(const std::u16string& path) {
  char utf8[4096];
  if (utils::wideToUtf8(path.c_str(), utf8, sizeof(utf8)) == 0) return false;
  struct stat info;
  return ::stat(utf8, &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<uint64_t>(info.st_size) <= SiteSettingsGeneralPage::kMaxImageFileBytes;
}

bool withinThumbnailSide(const UIBitmapHolder& holder) {
  uint32_t width = 0;
  uint32_t height = 0;
  holder.bitmap->getOwner()->getPixelSize(holder.bitmap->getHandle(), &width, &height);
  return width <= SiteSettingsGeneralPage::kMaxThumbnailSide && height <= SiteSettingsGeneralPage::kMaxThumbnailSide;
}

}  // namespace

SiteSettingsGeneralPage::SiteSettingsGeneralPage(AppServices* services) : services_(services) {
  setTitle(text(319));
}

SiteSettingsGeneralPage::~SiteSettingsGeneralPage() {
  // The picker was given a bare pointer to this page, so a pending request has to be cancelled
  // before the page goes.
  cancelImagePick();
  // The views may outlive the page; the picture must not outlive the graphics context.
  if (iconView_) iconView_->clearImage();
}

void SiteSettingsGeneralPage::getNavigationItem(std::shared_ptr<UINavigationItem>* out) {
  // Built on the first call and kept, also across viewDidUnload(), so later calls hand out the
  // same item and button.
  if (!navigationItem_) {
    detailsButton_ = std::make_shared<UIIconButton>(ICON_Settings, text(305), UIPoint{0.0f, 0.0f},
                                                    Layout::detailsButton, UIIconButton::IP_Left);
    UIStyle::styleButton(detailsButton_.get(), kButtonStyle, kButtonFontClass);
    detailsButton_->setTitleAlignment(1);
    detailsButton_->setToolTipProvider(helpText(0, 200));
    detailsButton_->onClick = [this](UIButton*, const UIEvent&) {
      if (detailsCallback_) detailsCallback_();
    };
    navigationItem_ = std::make_shared<UINavigationItem>();
    navigationItem_->view = detailsButton_;
  }
  *out = navigationItem_;
}

void SiteSettingsGeneralPage::loadView(std::shared_ptr<UIView>* out) {
  auto root = std::make_shared<UIViewControllerRootView>(UIPoint{0.0f, 0.0f}, Layout::root, this);

  auto nameLabel = std::make_shared<UILabel>(Layout::nameLabel.origin(), Layout::nameLabel.size(), text(62));
  nameLabel->setTextAlignment(2);
  nameLabel->setVerticalAlignment(2);
  root->addSubview(nameLabel);
  nameField_ = std::make_shared<UITextField>(Layout::nameField.origin(), Layout::nameField.size(),
                                             UITextField::M_Plain, UITextField::B_Clear, UIRect{});
  nameField_->setMaxTextLength(kNameUnits);
  nameField_->setToolTipProvider(helpText(236, 235));
  nameField_->resetNextFirstResponder();   // the page's only field: a chain of its own
  root->addSubview(nameField_);

  auto colorLabel = std::make_shared<UILabel>(Layout::colorLabel.origin(), Layout::colorLabel.size(), text(317));
  colorLabel->setTextAlignment(2);
  colorLabel->setVerticalAlignment(2);
  colorLabel->setToolTipProvider(helpText(0, 201));
  root->addSubview(colorLabel);

  // Toggle 0 is the automatic choice and toggle i + 1 is tag colour i; fill() and onColorToggled()
  // rely on this offset of one.
  colorGroup_ = std::make_unique<UIToggleButtonGroup>();
  colorToggles_.clear();
  auto automatic = std::make_shared<UIToggleButton>(Layout::autoToggle.origin(), Layout::autoToggle.size(),
                                                    std::u16string(text(52)));
  // Readable on white whether chosen or not (the light grey stood 1.9:1).
  automatic->setTitleColor(formStyle().secondaryTextColor, UIToggleButton::TS_Normal);
  automatic->setTitleColor(formStyle().textColor, UIToggleButton::TS_Checked);
  colorToggles_.push_back(automatic);
  for (uint32_t i = 0; i < UIStyle::TAG_COLOR_COUNT; ++i) {
    const UIPoint at{Layout::firstTagX + Layout::tagStep * static_cast<float>(i), Layout::autoToggle.y};
    auto toggle = std::make_shared<UIToggleButton>(at, Layout::tagToggle, 0u);
    // The transparent tag keeps the plain check-box look.
    if (i > 0) toggle->setTitleColor(*UIStyle::tagColor(i), UIToggleButton::TS_All);
    colorToggles_.push_back(toggle);
  }
  for (const auto& toggle : colorToggles_) {
    colorGroup_->addButton(toggle);
    root->addSubview(toggle);
  }
  colorGroup_->select(0, false);
  // Installed after the first select(), so choosing the default cannot reach selectColor(), which
  // needs iconView_, before that view exists.
  colorGroup_->onChange = [this](UIToggleButton* toggle) { onColorToggled(toggle); };

  iconView_ = std::make_shared<UIMaskedImageView>(Layout::icon.origin(), Layout::icon.size());
  iconView_->setContentMode(UIImageView::CM_AspectFill);
  // The mask is in the view's own coordinates: a 200 wide icon gives the centre (100, 100) and
  // radius 100, so the six corners lie on a circle that touches the view's edges.
  UIPoint hexagon[6];
  const float radius = Layout::icon.width / 2.0f;
  makeCirclePoints({radius, radius}, radius, hexagon, 6);
  iconView_->setMaskPolygon(hexagon, 6);
  root->addSubview(iconView_);

  auto iconButton = std::make_shared<UIIconButton>(kPictureIcon, u"", Layout::icon.origin(), Layout::icon.size(),
                                                   UIIconButton::IP_Left);
  // Added after the picture, the button lies over it and takes its clicks; half transparent, it
  // lets the picture show through.
  iconButton->setAlpha(0.5f);
  iconButton->onClick = [this](UIButton*, const UIEvent&) { selectImage(); };
  root->addSubview(iconButton);

  auto select = std::make_shared<UIButton>(text(316), Layout::selectButton.origin(), Layout::selectButton.size(), 0);
  UIStyle::styleButton(select.get(), kButtonStyle, kButtonFontClass);
  select->setToolTipProvider(helpText(0, 199));
  select->onClick = [this](UIButton*, const UIEvent&) { selectImage(); };
  root->addSubview(select);

  auto remove = std::make_shared<UIButton>(text(312), Layout::removeButton.origin(), Layout::removeButton.size(), 0);
  UIStyle::styleButton(remove.get(), kButtonStyle, kButtonFontClass);
  remove->setToolTipProvider(helpText(0, 198));
  remove->onClick = [this](UIButton*, const UIEvent&) { removeImage(); };
  root->addSubview(remove);

  *out = root;
}

void SiteSettingsGeneralPage::viewDidUnload() {
  nameField_.reset();
  colorGroup_.reset();
  colorToggles_.clear();
  iconView_.reset();
  picture_ = UIBitmapHolder{};
}

void SiteSettingsGeneralPage::viewDidAppear() {
  if (nameField_) nameField_->becomeFirstResponder();
}

void SiteSettingsGeneralPage::onColorToggled(UIToggleButton* toggle) {
  for (size_t i = 0; i < colorToggles_.size(); ++i) {
    if (colorToggles_[i].get() == toggle) {
      // Undoes the offset of one: the first toggle gives -1, which is kAutoColor, and the third
      // gives tag colour 1.
      selectColor(static_cast<int32_t>(i) - 1);
      return;
    }
  }
}

// Sets the colour behind the picture and derives the picture's opacity from that colour's alpha:
// an opaque background, a = 1, gives 0.5 + 0.5 * 0 = 0.5, and a fully clear one, a = 0, gives 1.
// The view must be loaded.
void SiteSettingsGeneralPage::selectColor(int32_t index) {
  // Stored as given, even out of range: a site whose colorIndex is 9 looks automatic here, yet
  // apply() compares 9 with 9 and writes nothing.
  selectedColor_ = index;
  UIColor background;
  if (index >= 0 && static_cast<uint32_t>(index) < UIStyle::TAG_COLOR_COUNT) {
    background = *UIStyle::tagColor(static_cast<uint32_t>(index));
  } else {
    UIStyle::color(&background, kAutoBackgroundPalette);
  }
  iconView_->setBackgroundColor(background);
  // A coloured background shows through a half-transparent picture; the transparent tag leaves
  // the picture opaque.
  iconView_->setImageAlpha(0.5f + 0.5f * (1.0f - background.a));
}

void SiteSettingsGeneralPage::fill(const lby::LobbyInfo* site) {
  // A picture still being chosen was meant for the site shown before.
  cancelImagePick();
  // The view may not have been built yet, or may have been unloaded since; the lines below write
  // to its widgets.
  std::shared_ptr<UIView> view;
  loadViewIfNeeded(&view);
  site_ = site;
  // The lobby manager's setters take this id, while site_ is kept for comparing.
  siteId_ = site->siteId;
  imageChanged_ = false;
  selectedColor_ = kAutoColor;
  nameField_->setText(site->label, false);

  // An index out of range, such as -1, selects toggle 0, and index 2 selects toggle 3.
  // selectColor() runs after that with the raw index, so selectedColor_ ends up equal to what the
  // site has.
  const bool tagged = site->colorIndex >= 0 && static_cast<uint32_t>(site->colorIndex) < UIStyle::TAG_COLOR_COUNT;
  colorGroup_->select(tagged ? static_cast<uint32_t>(site->colorIndex) + 1 : 0, false);
  selectColor(site->colorIndex);

  // Cleared first, so a site without a thumbnail, or with one that does not load or exceeds 4096
  // pixels on a side, shows no picture. imageChanged_ is still false then, so apply() leaves the
  // stored thumbnail alone.
  picture_ = UIBitmapHolder{};
  iconView_->clearImage();
  if (site->thumbnail() && site->thumbnailSize() > 0) {
    uint32_t format = 0;  // detected from the bytes
    if (site->thumbnailFormat == kPngFormat) format = 1;
    if (site->thumbnailFormat == kJpegFormat) format = 2;
    UIBitmapHolder picture;
    if (UIBitmap::loadFromMemory(picture, site->thumbnail(), site->thumbnailSize(), format) &&
        withinThumbnailSide(picture)) {
      picture_ = picture;
      iconView_->setImage(picture_);
    }
  }
}

void SiteSettingsGeneralPage::selectImage() {
  FilePickerService* picker = services_->filePicker;
  if (!picker || pickRequest_ != 0) return;
  FilePickerRequest request;
  request.mode = kPickerOpenFile;
  request.filterName = "Support image formats";
  request.filterPatterns = "*.jpg;*.jpeg;*.png";
  // If pickFile() returns 0, no request counts as pending and a later press can ask again.
  pickRequest_ = picker->pickFile(&request, &onImagePicked, this);
}

void SiteSettingsGeneralPage::cancelImagePick() {
  if (pickRequest_ != 0 && services_->filePicker) services_->filePicker->cancel(pickRequest_);
  // Zeroed even when there was no picker to tell, so selectImage() is open again.
  pickRequest_ = 0;
}

void SiteSettingsGeneralPage::onImagePicked(void* context, const void* result, uint64_t size) {
  auto* page = static_cast<SiteSettingsGeneralPage*>(context);
  // Cleared before the checks, so each early return below still leaves the page ready for another
  // pick.
  page->pickRequest_ = 0;
  uint32_t length = 0;
  // The four length bytes must be there before they are read; this also keeps size -
  // sizeof(length) from wrapping below zero. A 16 byte result may claim at most 12 path bytes.
  if (size < sizeof(length)) return;
  // Copied rather than read in place, since a void pointer promises no alignment.
  std::memcpy(&length, result, sizeof(length));
  if (length == 0 || length > size - sizeof(length)) return;
  const char* utf8 = static_cast<const char*>(result) + sizeof(length);
  // The first call, without a buffer, returns the bytes needed, and half of that is the count of
  // UTF-16 units. Ten bytes make a string of 5 units, which the second call fills as 5 * 2 bytes.
  std::u16string path(utils::utf8ToUtf16(utf8, length, nullptr, 0, nullptr) / 2, u'\0');
  utils::utf8ToUtf16(utf8, length, path.data(), path.size() * 2, nullptr);
  page->loadPickedImage(path);
}

// A file that is refused or does not decode returns before a field is touched, so the earlier
// picture and imageChanged_ stand.
void SiteSettingsGeneralPage::loadPickedImage(const std::u16string& path) {
  if (!fileFits(path)) return;
  const uint32_t fit[2] = {kImageSide, kImageSide};
  UIBitmapHolder picture;
  if (!UIBitmap::load(picture, path.c_str(), fit)) return;
  imageChanged_ = true;
  picture_ = picture;
  iconView_->setImage(picture_);
}

void SiteSettingsGeneralPage::removeImage() {
  // Together with an empty picture_ this tells apply() to delete the stored thumbnail. On a site
  // that has none it still counts as a change.
  imageChanged_ = true;
  picture_ = UIBitmapHolder{};
  iconView_->clearImage();
}

bool SiteSettingsGeneralPage::apply() {
  lby::LobbyManager* lobbies = services_->lobbyManager;
  bool changed = false;
  // Wrapped in views so that the characters are compared and not the pointers.
  if (std::u16string_view(nameField_->getText()) != std::u16string_view(site_->label)) {
    lobbies->renameLobby(siteId_, nameField_->getText());
    changed = true;
  }
  if (selectedColor_ != site_->colorIndex) {
    lobbies->setLobbyColorIndex(siteId_, selectedColor_);
    changed = true;
  }
  if (imageChanged_ && picture_.bitmap) {
    // Whatever format was picked, the decoded bitmap is encoded again and stored as PNG, the
    // format fill() later loads as 1. The length is handed over in 32 bits, so a longer stream is
    // dropped rather than cut.
    io::DynamicBufferRWStream png(utils::defaultHeap(), kEncodeFirstBytes, kEncodeStepBytes);
    // A picture that does not encode stores nothing.
    if (UIBitmap::save(picture_, &png, 1) && png.tell() <= UINT32_MAX) {
      lobbies->setLobbyThumbnail(siteId_, png.data(), static_cast<uint32_t>(png.tell()), kPngFormat);
      changed = true;
    }
  } else if (imageChanged_) {
    lobbies->setLobbyThumbnail(siteId_, nullptr, 0, 0);
    changed = true;
  }
  return changed;
}

}  // namespace app
