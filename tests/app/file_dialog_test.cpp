/*
 * Runs FileDialog against a scripted zenity and checks both sides: the arguments the program
 * received and the path the dialog reports. The fake must exist before show, since it puts itself
 * on the search path; a test then scripts the reply and exit status, shows the dialog and reads
 * the record of that run.
 */
#include "app/platform/file_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_zenity.h"

namespace {

using Args = std::vector<std::string>;

TEST(FileDialog, EachModeGivesItsArguments) {
  FakeZenity zenity;
  const struct {
    uint32_t mode;
    Args arguments;
  } cases[] = {
      {0, {"--file-selection"}},
      {1, {"--file-selection", "--save", "--confirm-overwrite"}},
      {2, {"--file-selection", "--directory"}},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The literal is split because a c right after \xBC would be read as one more hex digit. The
    // two bytes are the UTF-8 form of U+00FC, and the final newline must not end up in the path.
    zenity.reply("/home/user/Bilder/K\xC3\xBC" "che.png\n", 0);
    FileDialog dialog(c.mode);
    ASSERT_TRUE(dialog.show(nullptr));
    EXPECT_EQ(zenity.arguments(++run), c.arguments);
    EXPECT_EQ(dialog.getPath(), u"/home/user/Bilder/K\u00FCche.png");
  }
  // An unknown mode must fail before a program is started: no record exists for the next run,
  // which reads as an empty list.
  FileDialog none(3);
  EXPECT_FALSE(none.show(nullptr));
  EXPECT_TRUE(zenity.arguments(run + 1).empty());
}

TEST(FileDialog, FolderAndFilterArriveAsSingleArguments) {
  FakeZenity zenity;
  // If the name went through a shell, the quotes would break the argument apart and a touch would
  // leave a file behind.
  const std::filesystem::path folder =
      zenity.dir() / "a b 'q' \"d\" ; $(touch pwned) `touch pwned2`";
  std::filesystem::create_directories(folder);
  const std::string folderText = folder.string();
  const std::u16string wideFolder(folderText.begin(), folderText.end());

  FileDialog dialog(0);
  EXPECT_FALSE(dialog.setFolder(u"/nonexistent/folder"));
  ASSERT_TRUE(dialog.setFolder(wideFolder.c_str()));
  dialog.setFilter(u"Pictures; $(touch pwned) \"x\"", u"*.png;*.jpg");
  zenity.reply("/tmp/chosen.png\n", 0);
  ASSERT_TRUE(dialog.show(nullptr));
  const Args expected = {"--file-selection", "--filename=" + folderText + "/",
                         "--file-filter=Pictures; $(touch pwned) \"x\" | *.png *.jpg"};
  EXPECT_EQ(zenity.arguments(1), expected);
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(zenity.dir() / "pwned"));
}

TEST(FileDialog, APathThatIsNotUtf8IsNothingChosen) {
  FakeZenity zenity;
  // Latin-1 bytes would come back as U+FFFD, the name of another file.
  zenity.reply("/tmp/K\xFC" "che.png\n", 0);
  FileDialog dialog(1);
  EXPECT_FALSE(dialog.show(nullptr));
  EXPECT_TRUE(dialog.getPath().empty());
}

TEST(FileDialog, CancelGivesNoPath) {
  FakeZenity zenity;
  // The fake prints a path even so; the exit status 1 alone has to discard it.
  zenity.reply("/tmp/ignored\n", 1);
  FileDialog dialog(1);
  EXPECT_FALSE(dialog.show(nullptr));
  EXPECT_TRUE(dialog.getPath().empty());
}

TEST(FileDialog, OwnerKeepsDrawingWhileTheDialogIsOpen) {
  FakeZenity zenity;
  // With the gate shut the fake cannot finish, and only the third idle frame opens it. A show that
  // drew no frames would hang here.
  zenity.hold();
  struct Frames {
    int count = 0;
    FakeZenity* zenity = nullptr;
  } frames;
  frames.zenity = &zenity;
  FileDialogOwner owner;
  owner.context = &frames;
  owner.onIdleFrame = [](void* context) {
    auto* f = static_cast<Frames*>(context);
    // The dialog closes only after the owner has drawn a few frames.
    if (++f->count == 3) f->zenity->open();
  };
  zenity.reply("/tmp/x\n", 0);
  FileDialog dialog(0);
  EXPECT_TRUE(dialog.show(&owner));
  EXPECT_GE(frames.count, 3);
}

}  // namespace
