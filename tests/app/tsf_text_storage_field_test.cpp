#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/linux/text/tsf_text_store_acp.h"
#include "ui/core/text/i_ui_text_field_storage.h"
#include "ui/core/text/tsf_text_storage.h"
#include "ui/text_field.h"

namespace {

// The storage as the text field makes it.
TEST(TextStorageOfAField, SlotsOnARealField) {
  auto field = std::make_shared<UITextField>(UIPoint{0, 0}, UISize{200, 30}, UITextField::M_Plain,
                                             0, UIRect{});
  IUITextFieldStorage* storage = field->getStorage();
  ASSERT_NE(storage, nullptr);
  EXPECT_TRUE(storage->setText(u"0123456789", true));
  EXPECT_EQ(std::u16string(field->getText()), u"0123456789");

  EXPECT_FALSE(storage->handleKey(TEC_InsertCharacter, 13, false));
  EXPECT_EQ(storage->getLength(), 10u);
  storage->setSelection(3, 3);
  EXPECT_TRUE(storage->handleKey(42, u'x', false));
  EXPECT_EQ(std::u16string(field->getText()), u"012x3456789");
  storage->handleKey(TEC_Backspace, 0, false);

  storage->setSelection(5, 2);
  EXPECT_EQ(storage->getSelectionStart(), 2u);
  EXPECT_EQ(storage->getSelectionEnd(), 2u);
  storage->setSelection(3, 99);
  EXPECT_EQ(storage->getSelectionStart(), 3u);
  EXPECT_EQ(storage->getSelectionEnd(), 10u);

  storage->setSelection(1, 6);
  char16_t buffer[4];
  uint32_t length = 0;
  EXPECT_TRUE(storage->getSelectedText(buffer, 4, &length));
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::u16string(buffer), u"123");

  storage->setSelection(5, 5);
  storage->handleKey(TEC_MoveLeft, 0, true);
  EXPECT_EQ(storage->getCaretPosition(), 4u);
  TSFTextStorage::destroy(nullptr);
}

}  // namespace
