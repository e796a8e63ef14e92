/*
 * Carries the application's settings between a tagged archive, memory and the window. read and
 * write use the same keys, so a key, size or count changed in one must change in the other. apply
 * pushes loaded values into the window and the process-wide date and clock settings, so it belongs
 * after read; capture takes the window's frame and state back into the fields. Window state, usage
 * mode and placement are required entries, while the later ones may be missing.
 */
#include "app/settings/app_settings.h"

#include <SDL.h>

#include <cstdint>
#include <cstring>

#include "foundation/io/archive_types.h"
#include "foundation/io/archiver.h"
#include "foundation/io/tagged_unarchiver.h"
#include "foundation/platform/date_locale.h"
#include "ui/core/view/ui_window.h"

namespace app {

namespace {

using io::fourCC;

// Missing and Bad are kept apart because read accepts an absent optional entry but reports one it
// cannot read.
enum class Field { Missing, Read, Bad };

// One fixed-size value: missing, read, or present with another size (the field is then kept).
template <typename T>
Field readValue(io::TaggedUnarchiver& reader, uint32_t key, T* out) {
  uint32_t length = 0;
  uint8_t type = 0;
  uint32_t count = 0;
  // The lookup comes first because read alone answers only yes or no and could not tell an absent
  // key from an unreadable one.
  if (!reader.findTag(key, &length, &type, &count)) return Field::Missing;
  return reader.read(key, out) ? Field::Read : Field::Bad;
}

// An array of exactly N 4-byte integers.
template <size_t N>
bool readIntegers(io::TaggedUnarchiver& reader, uint32_t key, int32_t (&out)[N]) {
  int32_t values[N];
  uint64_t size = 0;
  uint32_t count = 0;
  if (!reader.readArray(key, values, sizeof(values), &size, &count)) return false;
  // For four integers the size must be 16 and the count 4; sixteen single bytes would pass the
  // first check and fail the second.
  if (size != sizeof(values) || count != N) return false;
  std::memcpy(out, values, sizeof(values));
  return true;
}

// The placement object: one entry whose six members are all readable.
bool readPlacement(io::TaggedUnarchiver& reader, WindowPlacement* out) {
  uint32_t entries = 0;
  if (!reader.beginObject(fourCC("wipl"), &entries)) return false;
  // Filled locally and copied out only when every member was read, so a damaged object leaves the
  // caller's placement as it was.
  WindowPlacement placement;
  const bool read = entries <= 1 && readValue(reader, fourCC("wple"), &placement.length) == Field::Read &&
                    readValue(reader, fourCC("wpfl"), &placement.flags) == Field::Read &&
                    readValue(reader, fourCC("wpsc"), &placement.showCommand) == Field::Read &&
                    readIntegers(reader, fourCC("wpmi"), placement.minPosition) &&
                    readIntegers(reader, fourCC("wpma"), placement.maxPosition) &&
                    readIntegers(reader, fourCC("wpnp"), placement.normalPosition);
  // Runs after a failed member too, since the caller goes on to look up keys outside this object.
  reader.endObject();
  if (read) *out = placement;
  return read;
}

}  // namespace

// The chain stops at its first failure, so a missing window state also leaves usageMode and
// placement untouched, but the later entries are still read. A false result therefore does not
// mean that the fields are unchanged.
bool AppSettings::read(io::TaggedUnarchiver& reader) {
  bool ok = readValue(reader, fourCC("wnst"), &windowState) == Field::Read &&
            readValue(reader, fourCC("winm"), &usageMode) == Field::Read && readPlacement(reader, &placement);

  uint32_t length = 0;
  uint8_t type = 0;
  uint32_t count = 0;
  const bool hasDateLocale = reader.findTag(fourCC("dtls"), &length, &type, &count);
  if (!hasDateLocale || !reader.readString8(fourCC("dtls"), dateLocale, sizeof(dateLocale))) {
    dateLocale[0] = '\0';
    if (hasDateLocale) ok = false;
  }
  uint8_t hour = 0;
  const Field hourField = readValue(reader, fourCC("dthf"), &hour);
  // The hour format falls back to 0, which apply treats as no choice, while the three fields below
  // keep their earlier value.
  hourFormat = hourField == Field::Read ? hour : 0;
  const Field rest[] = {hourField, readValue(reader, fourCC("aupd"), &autoUpdate),
                        readValue(reader, fourCC("laup"), &lastAutoCheck),
                        readValue(reader, fourCC("lrev"), &legalRevision)};
  for (Field field : rest) ok = ok && field != Field::Bad;
  return ok;
}

bool AppSettings::write(io::Archiver& writer) const {
  const WindowPlacement& p = placement;
  // The first failed call ends the chain. The sizes are literals, so widening a field means
  // changing its number here.
  return writer.writeData(fourCC("wnst"), &windowState, 1, io::ADT_Raw) &&
         writer.writeData(fourCC("winm"), &usageMode, 1, io::ADT_Raw) && writer.beginObject(fourCC("wipl"), 1) &&
         writer.writeData(fourCC("wple"), &p.length, 4, io::ADT_Integer) &&
         writer.writeData(fourCC("wpfl"), &p.flags, 4, io::ADT_Integer) &&
         writer.writeData(fourCC("wpsc"), &p.showCommand, 4, io::ADT_Integer) &&
         writer.writeArray(fourCC("wpmi"), 2, p.minPosition, sizeof(p.minPosition), io::ADT_Integer) &&
         writer.writeArray(fourCC("wpma"), 2, p.maxPosition, sizeof(p.maxPosition), io::ADT_Integer) &&
         writer.writeArray(fourCC("wpnp"), 4, p.normalPosition, sizeof(p.normalPosition), io::ADT_Integer) &&
         writer.endObject() && writer.writeString8(fourCC("dtls"), dateLocale) &&
         writer.writeData(fourCC("dthf"), &hourFormat, 1, io::ADT_Raw) &&
         writer.writeData(fourCC("aupd"), &autoUpdate, 1, io::ADT_Byte) &&
         writer.writeData(fourCC("laup"), &lastAutoCheck, 4, io::ADT_Integer) &&
         writer.writeData(fourCC("lrev"), &legalRevision, 4, io::ADT_Integer);
}

void AppSettings::apply(UIWindow& window) const {
  const WindowPlacement& p = placement;
  // A normal rectangle without area or with a side past 32 bits is damage, not a placement.
  const int64_t width = int64_t(p.normalPosition[2]) - p.normalPosition[0];
  const int64_t height = int64_t(p.normalPosition[3]) - p.normalPosition[1];
  // The sides are computed in 64 bits: corners at -2147483648 and 2147483647 give 4294967295,
  // which is refused instead of wrapping.
  const bool usable = width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX;
  if (p.length != 0 && usable) {
    window.setFrame(p.normalPosition[0], p.normalPosition[1], static_cast<int32_t>(width),
                    static_cast<int32_t>(height));
    // A minimised window opens restored; only a maximised one changes its state.
    auto* handle = static_cast<SDL_Window*>(window.getHandle());
    if (p.showCommand == WindowPlacement::SC_ShowMaximized && handle) SDL_MaximizeWindow(handle);
  }
  // The stored usage mode counts desktop as 1 and tablet as 2, the window the other way round.
  window.setViewMode(usageMode == 1 ? 2 : usageMode == 2 ? 1 : 0);
  if (dateLocale[0] != '\0') sys::setDateLocaleIndex(sys::dateLocaleIndexForTag(dateLocale));
  // 1 selects the 12-hour clock and 2 the 24-hour one; 0 leaves the present setting alone.
  if (hourFormat != 0) sys::setUses24HourClock(hourFormat != 1);
}

void AppSettings::capture(UIWindow& window) {
  const UIWindow::Frame frame = window.getFrame();
  // A frame without area keeps the last placement and window state, as apply would refuse such a
  // rectangle anyway.
  if (frame.width <= 0 || frame.height <= 0) return;
  const UIWindow::ViewMode mode = window.getViewMode();
  placement = {WindowPlacement::LENGTH,
               0,
               mode.state != 0 ? WindowPlacement::SC_ShowMaximized : WindowPlacement::SC_Normal,
               {-1, -1},
               {-1, -1},
               {frame.x, frame.y, frame.x + frame.width, frame.y + frame.height}};
  windowState = static_cast<uint8_t>(mode.state);
}

}  // namespace app
