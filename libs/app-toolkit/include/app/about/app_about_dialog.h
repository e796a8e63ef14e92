#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/core/dialog/ui_dialog.h"
#include "ui/i_ui_scroll_view_link.h"

class UIDocumentView;
class UIDropDownList;
class UILabel;
class UIScrollView;
class UITextBox;
class UIToggleButton;

namespace io {
class IOManager;
}

namespace app {

enum AboutDialogMode : uint32_t { ADM_About = 0, ADM_Acceptance = 1 };

// Shows the legal documents with a selector and the program's name and version. In about mode it
// closes with "Close"; in acceptance mode the user pages with "Next" to the last document and
// confirms with "Accept" once the toggle is on, and nothing else closes it. Main thread only;
// made with std::make_shared.
class AppAboutDialog : public UIDialog, public IUIScrollViewLink {
 public:
  static constexpr uint32_t DOCUMENT_COUNT = 4;

  AppAboutDialog(io::IOManager* ioManager, uint32_t mode, float height);
  ~AppAboutDialog() override;

  void viewDidUnload() override {}
  void viewWillAppear(UIViewController* other, AnyData* data) override;
  void viewDidDisappear() override;
  void viewDidResize(const UISize* size, const UISize* oldSize) override;
  void buildContent(std::shared_ptr<UIView>& contentView) override;
  void createContentView(std::shared_ptr<UIView>* out, const UISize* contentSize) override;
  void updateButtonStates() override;
  uint32_t getAccessoryViewCount() override { return 1; }
  void getAccessoryView(std::shared_ptr<UIView>* out, uint32_t index) override;
  bool onButtonPressed(uint32_t button, AnyData* data, bool force) override;

  void contentSizeChanged(const UISize&) override {}
  void contentOffsetChanged(const UIPoint&) override {}

  void setDocumentFlag(uint32_t documentId, bool hidden);
  void setHeaderText(const std::u16string& text);
  // Shows the first listed Markdown document that matches the id (any for 4); false when none
  // can be read, and the view keeps what it showed.
  bool showDocument(uint32_t documentId);

  uint32_t getCurrentDocument() const { return current_; }
  const std::shared_ptr<UILabel>& getVersionLabel() const { return versionLabel_; }
  const std::shared_ptr<UITextBox>& getHeaderBox() const { return headerBox_; }
  const std::shared_ptr<UIDocumentView>& getDocumentView() const { return documentView_; }
  const std::shared_ptr<UIDropDownList>& getSelector() const { return selector_; }
  const std::shared_ptr<UIToggleButton>& getAcceptToggle() const { return acceptToggle_; }

 private:
  // Lets the document view absorb every change of the other rows' heights.
  class FormVerticalSizeDistributor : public IUIScrollViewLink {
   public:
    explicit FormVerticalSizeDistributor(AppAboutDialog* dialog) : dialog_(dialog) {}
    void contentSizeChanged(const UISize& contentViewSize) override;
    void contentOffsetChanged(const UIPoint&) override {}

   private:
    AppAboutDialog* dialog_;
  };

  struct Entry {
    uint32_t documentId;
    const char16_t* title;  // null while the document is not listed
    uint32_t folderId;
    char path[256];
    uint8_t hidden;
  };

  void resetEntries(bool keepHidden);
  void updateSelectorVisibility();

  std::shared_ptr<UILabel> versionLabel_;
  std::shared_ptr<UITextBox> headerBox_;
  std::shared_ptr<UIDocumentView> documentView_;
  std::shared_ptr<UIDropDownList> selector_;
  std::shared_ptr<UIScrollView> formView_;
  UIView* formColumn_ = nullptr;  // the form's root column, inside formView_
  float margin_ = 5.0f;
  uint32_t mode_;
  std::shared_ptr<UIToggleButton> acceptToggle_;
  uint32_t current_ = 4;
  Entry entries_[DOCUMENT_COUNT];
  io::IOManager* ioMgr_;
  FormVerticalSizeDistributor sizeDistributor_{this};
};

}  // namespace app
