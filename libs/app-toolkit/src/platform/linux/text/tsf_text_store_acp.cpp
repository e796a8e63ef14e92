/*
 * Keeps a field's UTF-16 text, its selection and a running composition, and edits them under one
 * lock. A typical edit enters through beginEdit, changes the text with insertAt, eraseAt or
 * replaceAt, sets the selection and leaves through endEdit. Changes made under the lock queue
 * reports, which endEdit hands to the owner after unlocking, so the owner sees a finished state
 * and may edit again. Text over the maximum length is cut without splitting a surrogate pair.
 * setText and setMaxTextLength work without taking the lock.
 */
#include "platform/linux/text/tsf_text_store_acp.h"

#include <algorithm>
#include <string_view>

#include "foundation/platform/fatal_assert.h"
#include "platform/linux/text/tsf_composition_attribute.h"

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// How many of count units fit into room without splitting a character: a high surrogate goes
// only with room for its low one after it.
uint64_t wholeFit(const char16_t* text, uint64_t count, uint64_t room) {
  uint64_t fit = std::min(count, room);
  // The test applies only when the room is used up: with room 1 a pair gives 0, with room 3 it
  // goes in whole.
  if (fit > 0 && fit == room && isHighSurrogate(text[fit - 1])) --fit;
  return fit;
}

}  // namespace

void TSFTextStoreACP::checkInvariants() const {
  FATAL_ASSERT(m_text.length() <= m_maxTextLength);
  FATAL_ASSERT(selectionStart_ >= 0 && selectionStart_ <= selectionEnd_ &&
               uint64_t(selectionEnd_) <= m_text.length());
}

// Limits the end first and then the start to it: with 4 units left, 6..9 becomes 4..4.
void TSFTextStoreACP::clampSelection() {
  const int64_t length = int64_t(m_text.length());
  selectionEnd_ = int32_t(std::clamp<int64_t>(selectionEnd_, 0, length));
  selectionStart_ = int32_t(std::clamp<int64_t>(selectionStart_, 0, selectionEnd_));
  wholeCharacterSelection();
}

bool TSFTextStoreACP::splitsPair(int32_t position) const {
  return position > 0 && uint64_t(position) < m_text.length() && isHighSurrogate(m_text[position - 1]) &&
         isLowSurrogate(m_text[position]);
}

void TSFTextStoreACP::wholeCharacterSelection() {
  // A caret inside a surrogate pair goes before the character; a selection takes it whole.
  const bool caret = selectionStart_ == selectionEnd_;
  // With a pair at units 1 and 2, a caret at 2 moves to 1, a selection 0..2 grows to 0..3 and 2..4
  // to 1..4.
  if (splitsPair(selectionStart_)) --selectionStart_;
  if (caret) {
    selectionEnd_ = selectionStart_;
  } else if (splitsPair(selectionEnd_)) {
    ++selectionEnd_;
  }
}

// Does not wait or nest: a second request fails, for reading too, even from the holder itself. A
// caller must unlock only after a success.
bool TSFTextStoreACP::tryLock(uint32_t flags) {
  if (lockHeld_) {
    return false;
  }
  lockHeld_ = true;
  lockFlags_ = flags;
  return true;
}

void TSFTextStoreACP::unlock() {
  lockHeld_ = false;
  lockFlags_ = 0;
}

// A program edit while someone reads or writes the store is dropped.
bool TSFTextStoreACP::beginEdit() { return tryLock(TS_LF_READWRITE); }

void TSFTextStoreACP::endEdit() {
  // Unlocked before delivery, since a callback that edits would otherwise have its edit dropped.
  unlock();
  // A report may start another edit, which collects reports of its own.
  Report reports[MAX_PENDING_REPORTS];
  const uint32_t count = pendingCount_;
  std::copy_n(pending_, count, reports);
  pendingCount_ = 0;
  for (uint32_t i = 0; i < count; ++i) deliver(reports[i]);
}

void TSFTextStoreACP::report(const Report& report) {
  if (!owner_) {
    return;
  }
  if (!lockHeld_) {
    deliver(report);
    return;
  }
  FATAL_ASSERT(pendingCount_ < MAX_PENDING_REPORTS);
  // A cut keeps a bare pointer into the caller's text, valid because endEdit delivers before the
  // public call returns.
  pending_[pendingCount_++] = report;
}

void TSFTextStoreACP::deliver(const Report& report) {
  switch (report.kind) {
    case Report::R_Truncated:
      owner_->onTextTruncated(report.dropped, report.removed);
      break;
    case Report::R_Inserted:
      owner_->onTextInserted(report.oldLength, report.position, report.inserted);
      break;
    case Report::R_Erased:
      owner_->onTextErased(report.oldLength, report.position, report.removed);
      break;
    case Report::R_Replaced:
      owner_->onTextReplaced(report.oldLength, report.position, report.removed, report.inserted);
      break;
  }
}

// Needs the lock held. Ends may come in either order and beyond the text: 9 and 2 in 6 units give
// 2..6. activeEnd is taken as given, not turned when the ends are swapped.
void TSFTextStoreACP::setSelection(int64_t start, int64_t end, uint32_t activeEnd) {
  FATAL_ASSERT(lockHeld_);
  const int64_t length = int64_t(m_text.length());
  end = std::clamp<int64_t>(end, 0, length);
  start = std::clamp<int64_t>(start, 0, length);
  selectionStart_ = int32_t(std::min(start, end));
  selectionEnd_ = int32_t(std::max(start, end));
  wholeCharacterSelection();
  activeEnd_ = activeEnd;
  checkInvariants();
}

// A low half is accepted right after a stored high half, so a pair that comes in as two single
// inserts is joined.
bool TSFTextStoreACP::isOrphanLowSurrogate(uint64_t position, const char16_t* text, uint64_t count) const {
  return count > 0 && isLowSurrogate(text[0]) && !(position > 0 && isHighSurrogate(m_text[position - 1]));
}

int32_t TSFTextStoreACP::characterBefore(int32_t position) const {
  if (position <= 0) return 0;
  if (position >= 2 && isLowSurrogate(m_text[position - 1]) && isHighSurrogate(m_text[position - 2])) {
    return position - 2;
  }
  return position - 1;
}

int32_t TSFTextStoreACP::characterAfter(int32_t position) const {
  const int32_t length = int32_t(m_text.length());
  if (position >= length) return length;
  if (position + 1 < length && isHighSurrogate(m_text[position]) && isLowSurrogate(m_text[position + 1])) {
    return position + 2;
  }
  return position + 1;
}

// Inserts what fits and returns how much: limit 10, 8 units stored and 5 new ones give 2 inserted
// and 3 reported as cut. The selection is left to the caller.
uint64_t TSFTextStoreACP::insertAt(uint64_t position, const char16_t* text, uint64_t count) {
  const uint64_t oldLength = m_text.length();
  position = std::min(position, oldLength);
  const uint64_t room = m_maxTextLength > oldLength ? m_maxTextLength - oldLength : 0;
  // The low half of a character whose high half did not fit goes with it.
  const uint64_t skip = isOrphanLowSurrogate(position, text, count) ? 1 : 0;
  const uint64_t fit = wholeFit(text + skip, count - skip, room);
  if (fit < count) {
    report({Report::R_Truncated, oldLength, position, count - fit, 0, skip ? text : text + fit});
  }
  text += skip;
  if (fit == 0) {
    return 0;
  }
  m_text.insert(position, text, fit);
  checkInvariants();
  report({Report::R_Inserted, oldLength, position, 0, fit, nullptr});
  return fit;
}

uint64_t TSFTextStoreACP::eraseAt(uint64_t position, uint64_t count) {
  const uint64_t oldLength = m_text.length();
  position = std::min(position, oldLength);
  count = std::min(count, oldLength - position);
  if (count == 0) {
    return 0;
  }
  m_text.erase(position, count);
  // The selection may still point past the shorter text, which checkInvariants would refuse.
  clampSelection();
  checkInvariants();
  report({Report::R_Erased, oldLength, position, count, 0, nullptr});
  return count;
}

uint64_t TSFTextStoreACP::replaceAt(uint64_t position, uint64_t count, const char16_t* text,
                                    uint64_t textCount) {
  const uint64_t oldLength = m_text.length();
  position = std::min(position, oldLength);
  count = std::min(count, oldLength - position);
  // What stays of the text beside the range plus what fits of the new text; a replacement that
  // fits exactly is kept whole.
  const uint64_t rest = oldLength - count;
  // With limit 10 and 10 units stored, replacing 4 by 6 leaves 6 and room for 4: 4 are kept and 2
  // cut.
  const uint64_t room = m_maxTextLength > rest ? m_maxTextLength - rest : 0;
  const uint64_t skip = isOrphanLowSurrogate(position, text, textCount) ? 1 : 0;
  const uint64_t keep = wholeFit(text + skip, textCount - skip, room);
  if (keep < textCount) {
    report({Report::R_Truncated, oldLength, position, textCount - keep, 0, skip ? text : text + keep});
  }
  text += skip;
  m_text.replace(position, count, text, keep);
  clampSelection();
  checkInvariants();
  report({Report::R_Replaced, oldLength, position, count, keep, nullptr});
  return keep;
}

// Picks a single operation, so the owner gets one change report instead of an erase and an insert.
// Returns the units inserted, 0 for a pure erase, so start plus result is the caret.
uint64_t TSFTextStoreACP::replaceRange(uint64_t start, uint64_t end, const char16_t* text,
                                       uint64_t count) {
  if (end > start && count > 0) {
    return replaceAt(start, end - start, text, count);
  }
  if (end > start) {
    eraseAt(start, end - start);
  } else if (count > 0) {
    return insertAt(start, text, count);
  }
  return 0;
}

// Forgets the range but leaves its text, so ending a composition commits it. Takes no lock, as
// callers already hold it or, like setText, work without it.
void TSFTextStoreACP::endComposition() {
  if (!composing_) {
    return;
  }
  composing_ = false;
  compositionLength_ = 0;
  if (owner_) {
    owner_->clearCompositionAttributes();
    owner_->invalidate();
  }
}

bool TSFTextStoreACP::setText(const char16_t* text, uint64_t count, bool resetSelection) {
  uint64_t stored = std::min(count, m_maxTextLength);
  if (stored > 0 && stored < count && isHighSurrogate(text[stored - 1])) --stored;
  // Compared after the cut: with a limit of 3, "abcd" over "abc" is no change, and a running
  // composition goes on.
  const bool changed = std::u16string_view(text, stored) != m_text;
  if (changed) {
    if (count > stored && owner_) {
      owner_->onTextTruncated(text + stored, count - stored);
    }
    endComposition();
    m_text.assign(text, stored);
  }
  if (resetSelection) {
    selectionStart_ = selectionEnd_ = int32_t(m_text.length());
    activeEnd_ = TS_AE_START;
  }
  clampSelection();
  checkInvariants();
  return changed;
}

void TSFTextStoreACP::insertText(const char16_t* text, uint64_t count) {
  if (!beginEdit()) {
    return;
  }
  // Committed input-method text takes the place of the composition.
  const uint64_t start = composing_ ? compositionStart_ : selectionStart_;
  const uint64_t end = composing_ ? compositionStart_ + compositionLength_ : selectionEnd_;
  const uint64_t inserted = replaceRange(start, end, text, count);
  endComposition();
  // Set before endEdit, so the owner's callbacks find the caret already behind the new text: start
  // 2 and 3 inserted give 5.
  selectionStart_ = selectionEnd_ = int32_t(start + inserted);
  checkInvariants();
  endEdit();
}

void TSFTextStoreACP::moveLeft(uint64_t count, bool extend) {
  // One step is one character, which a surrogate pair is.
  const auto left = [this, count](int32_t position) {
    // Larger counts are plain units; executeCommand passes only 1 or the whole length, which
    // cannot stop inside a pair.
    if (count == 1) return characterBefore(position);
    return int32_t(std::max<int64_t>(int64_t(position) - int64_t(count), 0));
  };
  if (!extend) {
    if (selectionStart_ == selectionEnd_) {
      selectionStart_ = selectionEnd_ = left(selectionStart_);
    } else {
      // Without extend a selection collapses to its left edge and the step itself is not taken.
      selectionEnd_ = selectionStart_;
    }
    activeEnd_ = TS_AE_START;
    return;
  }
  if (activeEnd_ == TS_AE_END) {
    selectionEnd_ = left(selectionEnd_);
    if (selectionEnd_ < selectionStart_) {
      // The moving end has passed the fixed one: Home on 2..5 with the end active gives 0..2 with
      // the start active.
      std::swap(selectionStart_, selectionEnd_);
      activeEnd_ = TS_AE_START;
    }
  } else {
    selectionStart_ = left(selectionStart_);
  }
  if (selectionStart_ == selectionEnd_) {
    activeEnd_ = TS_AE_START;
  }
}

void TSFTextStoreACP::moveRight(uint64_t count, bool extend) {
  const int64_t length = int64_t(m_text.length());
  const auto right = [this, count, length](int32_t position) {
    if (count == 1) return characterAfter(position);
    return int32_t(std::min<int64_t>(int64_t(position) + int64_t(count), length));
  };
  if (!extend) {
    if (selectionStart_ == selectionEnd_) {
      selectionStart_ = selectionEnd_ = right(selectionEnd_);
    } else {
      selectionStart_ = selectionEnd_;
    }
    activeEnd_ = TS_AE_START;
    return;
  }
  if (activeEnd_ == TS_AE_START) {
    selectionStart_ = right(selectionStart_);
    // From a caret at 5 whose start is active, extending right moves the start to 6, and the swap
    // yields 5..6 with the end active.
    if (selectionStart_ > selectionEnd_) {
      std::swap(selectionStart_, selectionEnd_);
      activeEnd_ = TS_AE_END;
    }
  } else {
    selectionEnd_ = right(selectionEnd_);
  }
  if (selectionStart_ == selectionEnd_) {
    activeEnd_ = TS_AE_START;
  }
}

void TSFTextStoreACP::executeCommand(uint32_t command, char16_t character, bool extend) {
  if (command == TEC_InsertCharacter) {
    // insertText takes the lock itself, so this has to leave before beginEdit below.
    insertText(&character, 1);
    return;
  }
  if (command < TEC_MoveLeft || command > TEC_Delete || !beginEdit()) {
    return;
  }
  // Moving or deleting commits a running composition as it stands.
  endComposition();
  const uint64_t length = m_text.length();
  switch (command) {
    case TEC_MoveLeft:
      moveLeft(1, extend);
      break;
    case TEC_MoveRight:
      moveRight(1, extend);
      break;
    case TEC_MoveHome:
      moveLeft(length, extend);
      break;
    case TEC_MoveEnd:
      moveRight(length, extend);
      break;
    case TEC_Backspace:
    case TEC_Delete: {
      const int32_t start = selectionStart_;
      const int32_t end = selectionEnd_;
      if (start != end) {
        eraseAt(start, end - start);
        // eraseAt only limits the selection: erasing 1..3 of 4 units leaves it at 1..2, so the
        // caret is set here.
        selectionStart_ = selectionEnd_ = start;
      } else if (command == TEC_Backspace && start > 0) {
        const int32_t before = characterBefore(start);
        eraseAt(before, start - before);
        selectionStart_ = selectionEnd_ = before;
      } else if (command == TEC_Delete && uint64_t(start) < length) {
        eraseAt(start, characterAfter(start) - start);
        selectionStart_ = selectionEnd_ = start;
      }
      if (command == TEC_Backspace || start != end) {
        activeEnd_ = TS_AE_START;
      }
      break;
    }
  }
  checkInvariants();
  endEdit();
}

void TSFTextStoreACP::moveCaretToEnd() {
  if (!beginEdit()) {
    return;
  }
  endComposition();
  selectionStart_ = selectionEnd_ = int32_t(m_text.length());
  activeEnd_ = TS_AE_START;
  endEdit();
}

void TSFTextStoreACP::moveCaretToStart() {
  if (!beginEdit()) {
    return;
  }
  endComposition();
  selectionStart_ = selectionEnd_ = 0;
  activeEnd_ = TS_AE_START;
  endEdit();
}

void TSFTextStoreACP::selectFromPoints(float x1, float y1, float x2, float y2) {
  if (!beginEdit()) {
    return;
  }
  bool ok = false;
  int32_t start = 0;
  int32_t end = 0;
  uint32_t activeEnd = TS_AE_START;
  if (owner_) {
    // Asked under the lock, so an edit tried during the hit test is dropped. A miss leaves
    // selection and composition as they are.
    owner_->hitTestRange(x1, y1, x2, y2, &ok, &start, &end, &activeEnd);
  }
  if (ok) {
    endComposition();
    setSelection(start, end, activeEnd);
  }
  endEdit();
  if (owner_) {
    owner_->onStoreChanged();
  }
}

void TSFTextStoreACP::setMaxTextLength(uint64_t length) {
  m_maxTextLength = length;
  if (m_text.length() > length) {
    // Ended first, because the cut may take part of the composition's range.
    endComposition();
    // A character cut in two goes whole.
    const uint64_t cut = length > 0 && isHighSurrogate(m_text[length - 1]) ? length - 1 : length;
    // The new limit is already set, so eraseAt's invariant check holds only because the whole
    // excess goes in one call.
    eraseAt(cut, m_text.length() - cut);
  }
  clampSelection();
  checkInvariants();
}

void TSFTextStoreACP::setComposition(const char16_t* text, uint64_t count, int32_t cursor) {
  if (!beginEdit()) {
    return;
  }
  if (!composing_) {
    if (count == 0) {
      endEdit();
      return;
    }
    // A composition starts over the selection, which it replaces.
    composing_ = true;
    compositionStart_ = selectionStart_;
    // The selection counts as the first composition range, so one replaceRange serves the start
    // and later updates: "abc" with 1..2 selected and "xy" gives "axyc", and the next update
    // replaces 1..3.
    compositionLength_ = selectionEnd_ - selectionStart_;
  }
  const uint64_t stored = replaceRange(compositionStart_, compositionStart_ + compositionLength_,
                                       text, count);
  compositionLength_ = int32_t(stored);
  // The cursor counts from the composition's start and is held inside it: start 4, 3 units stored
  // and cursor 9 give 7.
  const int32_t caret = compositionStart_ + std::clamp<int32_t>(cursor, 0, compositionLength_);
  selectionStart_ = selectionEnd_ = caret;
  activeEnd_ = TS_AE_START;
  if (stored == 0) {
    endComposition();
  } else if (owner_) {
    TSFCompositionAttribute attribute;
    attribute.start = compositionStart_;
    attribute.end = compositionStart_ + compositionLength_;
    attribute.lineStyle = TSF_LS_Solid;
    // The old attribute goes first, or each update would add another underline in the owner.
    owner_->clearCompositionAttributes();
    owner_->addCompositionAttribute(attribute);
    owner_->invalidate();
  }
  checkInvariants();
  endEdit();
}

// Takes the composing text out again, while endComposition alone would commit it. A selection that
// the composition replaced does not come back. The result is 0 in either case.
int TSFTextStoreACP::terminateComposition() {
  if (!composing_ || !beginEdit()) {
    return 0;
  }
  const int32_t start = compositionStart_;
  eraseAt(start, compositionLength_);
  endComposition();
  selectionStart_ = selectionEnd_ = start;
  activeEnd_ = TS_AE_START;
  checkInvariants();
  endEdit();
  return 0;
}
