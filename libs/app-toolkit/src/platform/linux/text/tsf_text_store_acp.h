#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/text/i_tsf_text_field.h"

// Program edits and caret moves of a text store.
enum TSFEditCommand : uint32_t {
  TEC_InsertCharacter = 0,
  TEC_MoveLeft = 3,
  TEC_MoveRight = 4,
  TEC_MoveHome = 5,
  TEC_MoveEnd = 6,
  TEC_Backspace = 7,
  TEC_Delete = 8,
};

enum TSFLockFlags : uint32_t {
  TS_LF_SYNC = 1,
  TS_LF_READ = 2,
  TS_LF_READWRITE = 6,
};

// The text, selection and input-method composition of one text field: a single line of UTF-16
// units never longer than the maximum, edited by the program's own operations and by the
// composition the window reports. Every change of the text is reported to the owner, once the
// edit that made it has put the text and the selection in their final state: the owner may edit
// again from the report. Main thread only; owned by the field's storage.
class TSFTextStoreACP {
 public:
  static constexpr uint64_t DEFAULT_MAX_TEXT_LENGTH = 256;

  TSFTextStoreACP() = default;
  TSFTextStoreACP(const TSFTextStoreACP&) = delete;
  TSFTextStoreACP& operator=(const TSFTextStoreACP&) = delete;

  void setOwner(ITSFTextField* owner) { owner_ = owner; }

  const std::u16string& text() const { return m_text; }
  uint64_t length() const { return m_text.size(); }
  int32_t selectionStart() const { return selectionStart_; }
  int32_t selectionEnd() const { return selectionEnd_; }
  uint32_t activeEnd() const { return activeEnd_; }
  uint64_t maxTextLength() const { return m_maxTextLength; }
  bool hasComposition() const { return composing_; }
  int32_t compositionStart() const { return compositionStart_; }
  int32_t compositionEnd() const { return compositionStart_ + compositionLength_; }

  // Replaces the whole text (cut to the maximum, the rest reported); resetSelection puts the
  // caret at the end. Takes no lock. True when the text changed.
  bool setText(const char16_t* text, uint64_t count, bool resetSelection);
  // Replaces the selection, or the composition while one runs (ending it). Dropped while a lock
  // is held.
  void insertText(const char16_t* text, uint64_t count);
  // Commands 1, 2 and above 8 do nothing.
  void executeCommand(uint32_t command, char16_t character, bool extend);
  void moveCaretToEnd();
  void moveCaretToStart();
  void selectFromPoints(float x1, float y1, float x2, float y2);
  // A longer text loses its characters from length on.
  void setMaxTextLength(uint64_t length);

  // Bracket the owner's reads and selection changes; tryLock fails while a lock is held.
  bool tryLock(uint32_t flags);
  void unlock();
  bool isLocked() const { return lockHeld_; }
  // Requires a held lock; start and end are clamped to the text and put in order.
  void setSelection(int64_t start, int64_t end, uint32_t activeEnd);

  // The input method's uncommitted text replaces the composition range (which starts at the
  // selection); cursor is the caret's offset inside it. An empty text ends the composition.
  void setComposition(const char16_t* text, uint64_t count, int32_t cursor);
  // Ends the composition and removes its uncommitted text. Returns 0.
  int terminateComposition();

  // Changing characters; each returns the number of characters inserted or removed.
  uint64_t insertAt(uint64_t position, const char16_t* text, uint64_t count);
  uint64_t eraseAt(uint64_t position, uint64_t count);
  uint64_t replaceAt(uint64_t position, uint64_t count, const char16_t* text, uint64_t textCount);

 private:
  // A report held back while an edit runs.
  struct Report {
    enum Kind : uint8_t { R_Truncated, R_Inserted, R_Erased, R_Replaced };
    Kind kind;
    uint64_t oldLength;
    uint64_t position;
    uint64_t removed;
    uint64_t inserted;
    const char16_t* dropped;  // R_Truncated: the caller's characters, alive until the edit ends
  };
  // An edit reports at most one truncation and one change.
  static constexpr uint32_t MAX_PENDING_REPORTS = 2;

  bool beginEdit();
  // Unlocks, then hands the owner the edit's reports.
  void endEdit();
  // To the owner at once outside an edit, else when the edit ends.
  void report(const Report& report);
  void deliver(const Report& report);
  void checkInvariants() const;
  // Replaces [start, end) with text through the character operations; returns the count stored.
  uint64_t replaceRange(uint64_t start, uint64_t end, const char16_t* text, uint64_t count);
  // Positions one character before and after position: a surrogate pair is one character.
  int32_t characterBefore(int32_t position) const;
  int32_t characterAfter(int32_t position) const;
  // True when text starts with the low half of a character whose high half is not before position.
  bool isOrphanLowSurrogate(uint64_t position, const char16_t* text, uint64_t count) const;
  void moveLeft(uint64_t count, bool extend);
  void moveRight(uint64_t count, bool extend);
  void endComposition();
  void clampSelection();
  // True when position lies between the two halves of a surrogate pair.
  bool splitsPair(int32_t position) const;
  // Widens a selection end that splits a surrogate pair over the whole character.
  void wholeCharacterSelection();

  ITSFTextField* owner_ = nullptr;
  bool lockHeld_ = false;
  uint32_t lockFlags_ = 0;
  std::u16string m_text;
  int32_t selectionStart_ = 0;
  int32_t selectionEnd_ = 0;
  uint32_t activeEnd_ = TS_AE_START;
  bool composing_ = false;
  int32_t compositionStart_ = 0;
  int32_t compositionLength_ = 0;
  uint64_t m_maxTextLength = DEFAULT_MAX_TEXT_LENGTH;
  Report pending_[MAX_PENDING_REPORTS] = {};
  uint32_t pendingCount_ = 0;
};
