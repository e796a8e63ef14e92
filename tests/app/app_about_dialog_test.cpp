/*
 * Checks the about dialog in its two modes: showing legal documents, and asking the user to accept
 * them. Each fixture points the application data folder at a temporary directory, and the
 * documents are loaded into the one shared LegalDocuments instance before a dialog is made. The
 * first fixture uses a fake view manager and calls buttons and callbacks directly, which suits
 * layout, refusal and the acceptance rules. The second shows the acceptance dialog on a view
 * manager harness and sends keys, to check focus, Tab order and scrolling.
 */
#include "app/about/app_about_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "about/legal_documents.h"
#include "foundation/io/io_manager.h"
#include "foundation/utils/heap.h"
#include "kit/fake_graphics_context.h"
#include "kit/fake_text_context.h"
#include "kit/fake_view_manager.h"
#include "kit/recording_draw_context.h"
#include "ui/button.h"
#include "ui/core/event/ui_event.h"
#include "ui/core/event/ui_event_handler.h"
#include "ui/core/event/ui_input_event.h"
#include "ui/core/event/ui_key_code.h"
#include "ui/documentview.h"
#include "ui/dropdown_list.h"
#include "ui/interaction_hint_view.h"
#include "ui/label.h"
#include "ui/notificationcenter.h"
#include "ui/scrollview.h"
#include "ui/toggle_button.h"
#include "kit/view_manager_harness.h"

namespace fs = std::filesystem;

namespace {

// Writes the text in the machine's own byte order with a byte order mark in front, from which a
// reader can tell that order. The length counts two bytes per unit: four characters and the mark
// make 10 bytes. Missing folders are created first.
void writeUtf16(const fs::path& path, const std::u16string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  const std::u16string withMark = u"\uFEFF" + text;
  out.write(reinterpret_cast<const char*>(withMark.data()), static_cast<std::streamsize>(withMark.size() * 2));
}

// The nearest scroll view above the view.
UIScrollView* enclosingScrollView(const UIView* view) {
  // Starts at the parent, so a view that is itself a scroll view does not find itself. Returns
  // null when there is none above.
  for (UIView* parent = view->getParentView(); parent; parent = parent->getParentView()) {
    if (auto* scroll = dynamic_cast<UIScrollView*>(parent)) return scroll;
  }
  return nullptr;
}

// Walks the tree depth first and puts each view before its children. An entry with a negative
// sort_index is left out together with everything below it. The list holds shared pointers, so the
// views live at least as long as the list.
void collect(const std::shared_ptr<UIView>& view, std::vector<std::shared_ptr<UIView>>* out) {
  if (!view) return;
  out->push_back(view);
  for (const UISubviewEntry& entry : view->getSubviews()) {
    if (entry.sort_index >= 0) collect(entry.view, out);
  }
}

// Shows the dialog on a fake view manager that records modal requests, with a real notification
// centre whose hints can be counted. A test first loads documents and then calls shown(), since
// the dialog takes its documents from the shared instance.
class AppAboutDialogTest : public ::testing::Test {
 protected:
  AppAboutDialogTest() {
    graphics.textContext = &text;
    manager.graphicsContext = &graphics;
    manager.contentLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager.modalLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager.contentLayer->addSubview(manager.modalLayer);
    hintLayer = std::make_shared<UIView>(UIPoint{0, 0}, UISize{1024, 600});
    manager.contentLayer->addSubview(hintLayer);
    // Hints get a layer of their own, so that hints() can count them without meeting the dialog's
    // views.
    center.initialize(hintLayer);
    manager.notificationCenter = &center;

    // The process id keeps test processes that run at the same time apart. Removing the folder
    // first clears what an earlier process with the same id may have left.
    root_ = fs::temp_directory_path() / ("vireska_about_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // Copied into a string, because the pointer from getenv need not survive the setenv that
    // follows. An unset variable leaves the string empty, which the destructor takes as the sign
    // to unset it again.
    if (const char* saved = std::getenv("XDG_DATA_HOME")) savedDataHome_ = saved;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    // Created after the variable was redirected, so the order holds whether the manager looks up
    // its folders now or later.
    io_ = io::createIOManager(utils::defaultHeap(), "VireskaTest", "VireskaTest");
    LegalDocuments::setVersion(&info_, 2, 2, 0, 36);
    const std::u16string name = u"Vireska";
    name.copy(info_.displayName, name.size());
  }
  ~AppAboutDialogTest() override {
    manager.modalLayer->removeAllSubviews(true);
    manager.contentLayer->removeAllSubviews(true);
    // The centre is declared after the manager and so destroyed before it; clearing the pointer
    // keeps the manager from holding a dead one.
    manager.notificationCenter = nullptr;
    io::destroyIOManager(io_);
    if (savedDataHome_.empty()) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", savedDataHome_.c_str(), 1);
    }
    fs::remove_all(root_);
  }
  // The documents the build ships (the data folder beside the suite).
  void loadShipped() {
    LegalCatalogue catalogue;
    LegalDocuments::initCatalogue(&catalogue, "legal-linux");
    ASSERT_TRUE(LegalDocuments::instance().load(io_, &info_, &catalogue));
  }
  // Documents of the test in the application data folder.
  void loadOwn() {
    // initCatalogue fills the catalogue first, and the folder fields are overwritten after it. In
    // the other order the test's own folder could be lost.
    LegalCatalogue catalogue;
    LegalDocuments::initCatalogue(&catalogue, "legal-none");
    catalogue.folderId = io::FID_ApplicationData;
    std::snprintf(catalogue.commonFolder, sizeof(catalogue.commonFolder), "legal-test");
    ASSERT_TRUE(LegalDocuments::instance().load(io_, &info_, &catalogue));
  }
  // Has to name the same folder as loadOwn, which writes "legal-test" into the catalogue. Files
  // must be written here before loadOwn is called.
  fs::path ownFolder() const { return fs::path(io_->folderPath(io::FID_ApplicationData)) / "legal-test"; }

  // Passing false to setDocumentFlag is what makes a document appear: with one id the selector
  // stays hidden, with four ids it has four items. Each call points root at the newest dialog's
  // view, while confirmed keeps counting across the dialogs of a test.
  std::shared_ptr<app::AppAboutDialog> shown(uint32_t mode, std::initializer_list<uint32_t> visible) {
    auto dialog = std::make_shared<app::AppAboutDialog>(io_, mode, 500.0f);
    for (uint32_t id : visible) dialog->setDocumentFlag(id, false);
    dialog->setConfirmCallback([this](UIDialog*, AnyData*) { ++confirmed; });
    dialog->show(nullptr);
    dialog->getView(&root);
    return dialog;
  }
  // The fake manager records a dismissal as a request without a controller, so those are the
  // entries counted. The comparison adds 1 or 0.
  size_t dismissals() const {
    size_t n = 0;
    for (const auto& request : manager.modalRequests) n += request.controller == nullptr;
    return n;
  }
  // Counts by type over the whole hint layer, so a hint is found however deep it is nested.
  size_t hints() {
    std::vector<std::shared_ptr<UIView>> views;
    collect(hintLayer, &views);
    size_t n = 0;
    for (const auto& view : views) n += dynamic_cast<UIInteractionHintView*>(view.get()) != nullptr;
    return n;
  }
  // Calls the click handler directly with an empty input event, without going through hit testing
  // or focus.
  static void press(const std::shared_ptr<UIButton>& button) { button->onClick(button.get(), UIEvent(UIInputEvent())); }

  uitest::FakeTextContext text;
  uitest::FakeGraphicsContext graphics;
  uitest::FakeViewManager manager;
  UINotificationCenter center;
  std::shared_ptr<UIView> hintLayer;
  std::shared_ptr<UIView> root;
  int confirmed = 0;

 private:
  fs::path root_;
  std::string savedDataHome_;
  io::IOManager* io_ = nullptr;
  LegalAppInfo info_;
};

TEST_F(AppAboutDialogTest, OneVisibleDocumentShowsAtOnceWithoutTheSelector) {
  loadShipped();
  auto dialog = shown(app::ADM_About, {LD_Eula});
  EXPECT_EQ(dialog->getSize(), (UISize{500, 500}));
  EXPECT_EQ(dialog->getTitle(), u"About");
  // The display name and the four numbers given to setVersion in the constructor, on two lines.
  EXPECT_EQ(dialog->getVersionLabel()->getText(), u"Vireska\nVersion 2.2.0.36");
  EXPECT_TRUE(dialog->getSelector()->isHidden());
  EXPECT_EQ(dialog->getCurrentDocument(), LD_Eula);
  EXPECT_GT(dialog->getDocumentView()->nodeCount(), 0u);
  EXPECT_EQ(dialog->getButton(DDB_OK)->getTitle(), u"Close");
  // The tick box belongs to the acceptance mode, so callers must expect null in about mode.
  EXPECT_EQ(dialog->getAcceptToggle(), nullptr);

  auto all = shown(app::ADM_About, {LD_Imprint, LD_Eula, LD_DataPolicy, LD_OpenSourceLicenses});
  EXPECT_FALSE(all->getSelector()->isHidden());
  EXPECT_EQ(all->getSelector()->getItemCount(), 4u);
  // With several documents visible, the imprint is the one shown first.
  EXPECT_EQ(all->getCurrentDocument(), LD_Imprint);
  press(all->getButton(DDB_OK));
  EXPECT_EQ(confirmed, 1);  // about mode: OK is the dialog's own
}

// The window's frames lay the dialog out without forcing anything; the header box is fitted to
// its text then, which changes the content area's height while the dialog keeps its size.
TEST_F(AppAboutDialogTest, TheDocumentTakesTheFreeHeightSoTheToggleShowsWithoutScrolling) {
  loadShipped();
  // The two headers differ in height, so the free space left for the document differs too. The
  // form has to be filled exactly in both cases.
  const struct {
    const char* name;
    const char16_t* header;  // null keeps the acceptance text
  } cases[] = {{"the acceptance text", nullptr}, {"a one-line header", u"Read these."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = shown(app::ADM_Acceptance, {LD_Eula, LD_DataPolicy});
    if (c.header) dialog->setHeaderText(c.header);
    // More than one frame is needed: fitting the header in one of them changes the heights that
    // the next one has to lay out again.
    for (int frame = 0; frame < 3; ++frame) {
      root->setNeedsLayout(false);
      root->updateLayout(false);
    }
    const std::shared_ptr<UIDocumentView>& document = dialog->getDocumentView();
    UIScrollView* form = enclosingScrollView(document.get());
    ASSERT_NE(form, nullptr);
    const UIView& content = *dialog->getContentView();
    EXPECT_EQ(*form->getSize(), *content.getSize());
    // Equal heights mean that there is nothing to scroll, so the tick box at the bottom cannot be
    // pushed out of sight.
    EXPECT_EQ(form->getContentSize().height, form->getSize()->height) << "the form fills its area exactly";
    EXPECT_EQ(document->getSize()->width, form->getSize()->width - 10.0f);
    EXPECT_GT(document->getSize()->height, 0.0f);

    // The toggle and its label on one line, inside the visible part of the form.
    const UIView& toggle = *dialog->getAcceptToggle();
    // The label is reached as the last child of the tick box's parent. A view added after it there
    // would be taken for the label.
    const UIView& label = *dialog->getAcceptToggle()->getParentView()->getSubviews().back().view;
    // Window coordinates are used because the document, the tick box and the form need not share a
    // parent.
    const float formTop = form->getWindowPosition().y;
    const float formBottom = formTop + form->getSize()->height;
    EXPECT_GE(toggle.getWindowPosition().y, document->getWindowPosition().y + document->getSize()->height);
    EXPECT_LE(toggle.getWindowPosition().y + toggle.getSize()->height, formBottom);
    EXPECT_EQ(label.getPosition()->y, toggle.getPosition()->y);
    EXPECT_GT(label.getPosition()->x, toggle.getPosition()->x);

    // The document, drawn at its size, shows its first heading.
    const size_t before = text.drawn().size();
    uitest::RecordingDrawContext ctx(&text, nullptr);
    ctx.beginFrame(500, 500, 1.0f);
    const UIPoint origin{0.0f, 0.0f};
    UIView::drawSelf(document.get(), &origin, document->getSize(), &ctx);
    // Node 0 is the first node of the document, which is taken to be its heading.
    const std::u16string heading = document->describeNode(0).text;
    bool drawn = false;
    for (size_t i = before; i < text.drawn().size(); ++i) drawn = drawn || text.drawn()[i].text == heading;
    EXPECT_TRUE(drawn) << "no heading drawn";
  }
}

TEST_F(AppAboutDialogTest, AListedDocumentThatIsNotMarkdownIsRefusedAndTheViewKeepsItsContent) {
  // The extension is what makes this entry unusable: the .txt file is found and listed, but
  // showDocument refuses it, while the .md file loads.
  writeUtf16(ownFolder() / "imprint@en-US.txt", u"# Imprint\nplain text");
  writeUtf16(ownFolder() / "eula@en-US.md", u"# Licence\n\nThe terms.");
  loadOwn();
  auto dialog = shown(app::ADM_About, {LD_Imprint, LD_Eula});
  EXPECT_EQ(dialog->getSelector()->getItemCount(), 2u);  // both listed
  // A good document is shown first, so that the refused one has content and a current id that it
  // could wrongly replace.
  ASSERT_TRUE(dialog->showDocument(LD_Eula));
  const size_t nodes = dialog->getDocumentView()->nodeCount();
  EXPECT_GT(nodes, 0u);
  EXPECT_FALSE(dialog->showDocument(LD_Imprint));
  // The same node count and the same current document show that the refusal came before the view
  // was changed.
  EXPECT_EQ(dialog->getDocumentView()->nodeCount(), nodes);
  EXPECT_EQ(dialog->getCurrentDocument(), LD_Eula);
}

TEST_F(AppAboutDialogTest, AcceptanceNeedsTheLastDocumentAndTheToggleAndNothingElseCloses) {
  loadShipped();
  auto dialog = shown(app::ADM_Acceptance, {LD_Eula, LD_DataPolicy});
  std::shared_ptr<UIButton> ok = dialog->getButton(DDB_OK);
  std::shared_ptr<UIToggleButton> toggle = dialog->getAcceptToggle();
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(ok->getTitle(), u"Next");
  // OK is usable from the start because it only pages on; the tick box waits for the last
  // document.
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_FALSE(toggle->isEnabled());

  // Escape and Cancel are refused.
  UIInputEvent form;
  // The event type is that of a key that no view has taken, which is how Escape would come to the
  // dialog as a whole.
  form.type = UET_UnhandledKeyDown;
  form.key.keyCode = UIK_Escape;
  form.key.modifiers = 0;
  root->getEventHandler()->filterEvent(UIEvent(form));
  // False means that the dialog does not close for this button. The count after it confirms that
  // no dismissal was recorded for Escape or for Cancel.
  EXPECT_FALSE(dialog->onButtonPressed(DDB_Cancel, nullptr, true));
  EXPECT_EQ(dismissals(), 0u);

  // The first press moves from the licence to the data policy and does not confirm. With two
  // documents, the second one is the last, so the title changes to "Accept".
  press(ok);
  EXPECT_EQ(dialog->getCurrentDocument(), LD_DataPolicy);
  EXPECT_EQ(ok->getTitle(), u"Accept");
  EXPECT_TRUE(toggle->isEnabled());
  EXPECT_EQ(confirmed, 0);

  // Accept with the toggle off: the hint at the toggle, and the dialog stays.
  const size_t before = hints();
  EXPECT_FALSE(dialog->onButtonPressed(DDB_OK, nullptr, false));
  // Compared with the count from before, so hints that were already there do not matter.
  EXPECT_GT(hints(), before);
  EXPECT_EQ(confirmed, 0);
  EXPECT_EQ(dismissals(), 0u);

  // The tick is the last condition; the same press that was refused above now confirms once.
  toggle->setChecked(true, true);
  press(ok);
  EXPECT_EQ(confirmed, 1);
}

TEST_F(AppAboutDialogTest, ChoosingTheLastDocumentDirectlyOffersAccept) {
  loadShipped();
  auto dialog = shown(app::ADM_Acceptance, {LD_Eula, LD_DataPolicy});
  std::shared_ptr<UIDropDownList> selector = dialog->getSelector();
  std::shared_ptr<UIView> last = selector->selectItemAt(selector->getItemCount() - 1);
  ASSERT_NE(last, nullptr);
  // The selector's callback is called by hand with the last item, in place of a user choosing it.
  // The licence page is thereby left without pressing Next, and the dialog must still reach its
  // final state.
  selector->selectionChangedCallback_(selector.get(), last);
  EXPECT_EQ(dialog->getCurrentDocument(), LD_DataPolicy);
  EXPECT_EQ(dialog->getButton(DDB_OK)->getTitle(), u"Accept");
  EXPECT_TRUE(dialog->getAcceptToggle()->isEnabled());
}

// The acceptance dialog under the real view manager, keys sent as the window sends them.
class AppAboutDialogKeysTest : public ::testing::Test {
 protected:
  AppAboutDialogKeysTest() {
    root_ = fs::temp_directory_path() / ("vireska_about_keys_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    if (const char* saved = std::getenv("XDG_DATA_HOME")) savedDataHome_ = saved;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    io_ = io::createIOManager(utils::defaultHeap(), "VireskaTest", "VireskaTest");
    LegalDocuments::setVersion(&info_, 2, 2, 0, 36);
    LegalCatalogue catalogue;
    LegalDocuments::initCatalogue(&catalogue, "legal-linux");
    // The result is kept because the fatal assertions of googletest cannot be used in a
    // constructor; show() checks it.
    loaded_ = LegalDocuments::instance().load(io_, &info_, &catalogue);
  }
  ~AppAboutDialogKeysTest() override {
    // The dialog is null when show() stopped at its assertion. Otherwise it is dismissed and
    // settled first, so that the manager has let go of it before the last reference here is
    // dropped.
    if (dialog) dialog->dismiss({});
    h.settle();
    dialog.reset();
    io::destroyIOManager(io_);
    if (savedDataHome_.empty()) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", savedDataHome_.c_str(), 1);
    }
    fs::remove_all(root_);
  }
  // Always the acceptance mode with two documents, so one Return on the default button leads to
  // the last one. The assertion leaves only this helper, not the test that called it.
  void show() {
    ASSERT_TRUE(loaded_);
    dialog = std::make_shared<app::AppAboutDialog>(io_, app::ADM_Acceptance, 500.0f);
    dialog->setDocumentFlag(LD_Eula, false);
    dialog->setDocumentFlag(LD_DataPolicy, false);
    dialog->setConfirmCallback([this](UIDialog*, AnyData*) { ++confirmed; });
    dialog->show(nullptr);
    h.settle();
  }
  UIView* ok() const { return dialog->getButton(DDB_OK).get(); }

  // Declared before the dialog and so destroyed after it.
  uitest::ViewManagerHarness h;
  std::shared_ptr<app::AppAboutDialog> dialog;
  int confirmed = 0;

 private:
  fs::path root_;
  std::string savedDataHome_;
  io::IOManager* io_ = nullptr;
  LegalAppInfo info_;
  bool loaded_ = false;
};

TEST_F(AppAboutDialogKeysTest, TheButtonHasTheFocusReturnPressesItAndTabGoesThroughTheForm) {
  show();
  // The default button holds the focus once the dialog is up; Return pages on.
  EXPECT_EQ(h.responder(), ok());
  EXPECT_TRUE(h.key(UIK_Enter));
  EXPECT_EQ(dialog->getCurrentDocument(), LD_DataPolicy);
  EXPECT_EQ(dialog->getButton(DDB_OK)->getTitle(), u"Accept");

  // From the selector Tab goes to the text and the tick box.
  h.focus(dialog->getSelector());
  const UIView* order[] = {dialog->getDocumentView().get(), dialog->getAcceptToggle().get()};
  for (const UIView* expected : order) {
    EXPECT_TRUE(h.key(UIK_Tab));
    EXPECT_EQ(h.responder(), expected);
  }
}

TEST_F(AppAboutDialogKeysTest, ReturnOnTheTickBoxPressesAcceptAndSpaceTicksIt) {
  show();
  EXPECT_TRUE(h.key(UIK_Enter));  // the last document: Accept
  std::shared_ptr<UIToggleButton> toggle = dialog->getAcceptToggle();
  // Focusing the selector gives a known start: two Tabs from there pass the text and arrive at the
  // tick box.
  h.focus(dialog->getSelector());
  EXPECT_TRUE(h.key(UIK_Tab));
  EXPECT_TRUE(h.key(UIK_Tab));
  ASSERT_EQ(h.responder(), toggle.get());

  // Return leaves the box as it is and presses Accept, which asks for the box: the dialog stays
  // and the key counts as not taken.
  EXPECT_FALSE(h.key(UIK_Enter));
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_EQ(confirmed, 0);
  EXPECT_EQ(h.responder(), toggle.get());

  EXPECT_TRUE(h.key(UIK_Space));
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_TRUE(h.key(UIK_Enter));
  // Return confirms from the tick box without toggling it, so the tick set by Space has to be
  // there still.
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_EQ(confirmed, 1);
}

// The whole Tab order of the acceptance: selector, text, tick box, then Accept, and round again.
TEST_F(AppAboutDialogKeysTest, TabFromTheTickBoxReachesAcceptAndGoesRound) {
  show();
  EXPECT_TRUE(h.key(UIK_Enter));  // the last document: Accept
  std::shared_ptr<UIToggleButton> toggle = dialog->getAcceptToggle();
  h.focus(toggle);
  ASSERT_EQ(h.responder(), toggle.get());
  // Ticked before going on, as Accept would otherwise refuse at the end of the test.
  EXPECT_TRUE(h.key(UIK_Space));
  ASSERT_TRUE(toggle->isChecked());
  EXPECT_TRUE(h.key(UIK_Tab));
  EXPECT_EQ(h.responder(), ok());
  EXPECT_TRUE(h.key(UIK_Tab));
  EXPECT_EQ(h.responder(), dialog->getSelector().get()) << "round to the first field";
  // The focus has gone round to the selector, so it is put back on the button before Return.
  h.focus(dialog->getButton(DDB_OK));
  EXPECT_TRUE(h.key(UIK_Enter));
  EXPECT_EQ(confirmed, 1);
}

TEST_F(AppAboutDialogKeysTest, TheFocusedTextScrollsByArrowsAndPages) {
  show();
  std::shared_ptr<UIDocumentView> text = dialog->getDocumentView();
  h.focus(dialog->getSelector());
  EXPECT_TRUE(h.key(UIK_Tab));
  ASSERT_EQ(h.responder(), text.get());
  const float viewport = text->getSize()->height;
  // The length leaves room for the steps below. One arrow step is under half a page and PageDown
  // at most a page, so together they stay under 1.5 pages, while the text can scroll about two
  // pages or more. Nothing is cut off at the end by accident.
  ASSERT_GT(text->getContentSize().height, 3.0f * viewport) << "the licence is longer than three pages";
  // The content offset becomes negative as the text moves up. Turned round, it is the distance
  // scrolled down, with 0 at the top.
  const auto y = [&] { return -text->getContentOffset().y; };

  // A key that cannot scroll any further is reported as not taken. The same holds for PageDown at
  // the end.
  EXPECT_FALSE(h.key(UIK_Up)) << "the top does not scroll up";
  EXPECT_EQ(y(), 0.0f);
  EXPECT_TRUE(h.key(UIK_Down));
  // The distance of one arrow step, used below as the point that PageDown leaves and PageUp has to
  // come back to.
  const float line = y();
  EXPECT_GT(line, 0.0f);
  EXPECT_LT(line, viewport / 2.0f);
  EXPECT_TRUE(h.key(UIK_PageDown));
  // A page step lies between half a viewport and a whole one, so no text is skipped between two
  // pages.
  EXPECT_GT(y() - line, viewport / 2.0f);
  EXPECT_LE(y() - line, viewport);
  EXPECT_TRUE(h.key(UIK_PageUp));
  EXPECT_FLOAT_EQ(y(), line);
  EXPECT_TRUE(h.key(UIK_Up));
  EXPECT_EQ(y(), 0.0f);
  EXPECT_TRUE(h.key(UIK_End));
  // The lowest position shows the last viewport of the text: a content of 2000 in a view of 300
  // would stop at 1700.
  EXPECT_FLOAT_EQ(y(), text->getContentViewSize().height - viewport);
  EXPECT_FALSE(h.key(UIK_PageDown)) << "the end does not scroll on";
  EXPECT_TRUE(h.key(UIK_Home));
  EXPECT_EQ(y(), 0.0f);
}

}  // namespace
