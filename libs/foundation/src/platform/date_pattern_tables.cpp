/*
 * Holds the localised patterns that bestDatePattern scores, one table for German and one shared by
 * both English locales. A row pairs a pattern with a mask of the fields it shows. Several rows
 * share a mask, and the search keeps the later of two equal scores, so row order is part of the
 * data.
 */
#include "platform/date_pattern_tables.h"

namespace sys {

namespace {

// 0x4240 is the minute 0x4000, the hour 0x200 and the short weekday 0x40; day period, era and
// quarter add no bit. Of the three rows with 0x24 the last, "dd.MM.", wins a tie.
constexpr DatePatternRow GERMAN[] = {
    {0x20, u"d"},
    {0x60, u"E, d."},
    {0x4240, u"E h:mm a"},
    {0x4440, u"E, HH:mm"},
    {0xc240, u"E, h:mm:ss a"},
    {0xc440, u"E, HH:mm:ss"},
    {0x2, u"y G"},
    {0xa, u"MMM y G"},
    {0x2a, u"d. MMM y G"},
    {0x6a, u"E, d. MMM y G"},
    {0x200, u"h a"},
    {0x400, u"HH 'Uhr'"},
    {0x4200, u"h:mm a"},
    {0x4400, u"HH:mm"},
    {0xc200, u"h:mm:ss a"},
    {0xc400, u"HH:mm:ss"},
    {0x4, u"L"},
    {0x24, u"d.M."},
    {0x64, u"E, d.M."},
    {0x24, u"d.MM."},
    {0x24, u"dd.MM."},
    {0x8, u"LLL"},
    {0x28, u"d. MMM"},
    {0x68, u"E, d. MMM"},
    {0x70, u"E, d. MMMM"},
    {0xc000, u"mm:ss"},
    {0x2, u"y"},
    {0x6, u"M.y"},
    {0x26, u"d.M.y"},
    {0x66, u"E, d.M.y"},
    {0x6, u"MM.y"},
    {0x26, u"dd.MM.y"},
    {0xa, u"MMM y"},
    {0x2a, u"d. MMM y"},
    {0x6a, u"E, d. MMM y"},
    {0x12, u"MMMM y"},
    {0x2, u"QQQ y"},
    {0x2, u"QQQQ y"},
};

// en-US is the first 32 rows of en-GB.
constexpr DatePatternRow ENGLISH[] = {
    {0x20, u"d"},
    {0x60, u"d E"},
    {0x4240, u"E h:mm a"},
    {0x4440, u"E HH:mm"},
    {0xc240, u"E h:mm:ss a"},
    {0xc440, u"E HH:mm:ss"},
    {0x2, u"y G"},
    {0xa, u"MMM y G"},
    {0x2a, u"MMM d, y G"},
    {0x6a, u"E, MMM d, y G"},
    {0x200, u"h a"},
    {0x400, u"HH"},
    {0x4200, u"h:mm a"},
    {0x4400, u"HH:mm"},
    {0xc200, u"h:mm:ss a"},
    {0xc400, u"HH:mm:ss"},
    {0x4, u"L"},
    {0x24, u"M/d"},
    {0x64, u"E, M/d"},
    {0x8, u"LLL"},
    {0x28, u"MMM d"},
    {0x68, u"E, MMM d"},
    {0xc000, u"mm:ss"},
    {0x2, u"y"},
    {0x6, u"M/y"},
    {0x26, u"M/d/y"},
    {0x66, u"E, M/d/y"},
    {0xa, u"MMM y"},
    {0x2a, u"MMM d, y"},
    {0x6a, u"E, MMM d, y"},
    {0x2, u"QQQ y"},
    {0x2, u"QQQQ y"},
    {0x64, u"E dd/MM"},
    {0x68, u"E d MMM"},
};

// The build stops here when a table changes size; the counts in datePatternTable must then change
// as well.
static_assert(sizeof(GERMAN) / sizeof(GERMAN[0]) == 38);
static_assert(sizeof(ENGLISH) / sizeof(ENGLISH[0]) == 34);

}  // namespace

const DatePatternRow* datePatternTable(uint32_t dateLocale, uint32_t* count) {
  switch (dateLocale) {
    case 0:
      *count = 38;
      return GERMAN;
    case 1:
      *count = 34;
      // The two extra rows come last and so win ties: weekday, day and numeric month give "E
      // dd/MM" here but "E, M/d" in en-US.
      return ENGLISH;
    default:
      *count = 32;
      return ENGLISH;
  }
}

}  // namespace sys
