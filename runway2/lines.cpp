// Lines of words: appending a word to a line (separators, gaps, overprinted
// letters, backspaced spaces, accents drawn apart from their letters, spaces
// after ligatures), starting lines, deciding where a run of lines ends, and
// the text tests and counts the later passes share.
#include "runway2/lines.h"

#include "global/core/olkmalloc.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipfont.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptag.h"
#include "iptext.h"
#include "ipvisual.h"
#include "runway2/collect.h"
#include "runway2/fontstats.h"
#include "runway2/linebuild.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/paras.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Units a line text may hold before its terminating zero.
constexpr int kLinesMaxUnits = LINE_MAX_TEXT - 1;
// Word texts are copied only up to this length, so that a separator always fits.
constexpr int kLinesCopyLimit = LINE_MAX_TEXT - 2;
// Two font sizes closer than this are taken as the same size. Sizes are floats, so an exact
// comparison could part words that were set at one size.
constexpr float kLinesSizeTolerance = 0.0005f;

// A composed letter, its base (and the dotless i for accented i) and two code
// points by which the accent may be drawn: its spacing and combining forms
// (the acute and circumflex letters have a second row for their third form).
struct LinesAccentRow {
    // The result of a match. composeAccent returns it, and it is nonzero in each row, so 0 can
    // mean that no pair was found.
    IChar composed;
    IChar base;
    // A second letter accepted as the base, or 0 for none. composeAccent tests for 0 before
    // comparing, so rows without an alternative match on base alone.
    IChar altBase;
    // Either form matches. Forms listed in linesAccentForm are changed to the table's form before
    // the search, so they need no rows here.
    IChar accents[2];
};

// Searched from the top, and the first match wins. The second rows near the end repeat the
// combining form with the same composed letter, so it makes no difference which of the two
// answers. A full stop (0x002E) stands for the dot above, so a pair such as "c" and "." composes
// too. The table knows nothing of position, so callers must first check that the two really
// overlap, as linesOverlapsAsAccent does.
const LinesAccentRow kLinesAccentRows[] = {
    {0x00C0, 0x0041, 0x0000, {0x0060, 0x0300}},
    {0x00C1, 0x0041, 0x0000, {0x00B4, 0x0301}},
    {0x00C2, 0x0041, 0x0000, {0x02C6, 0x0302}},
    {0x00C3, 0x0041, 0x0000, {0x02DC, 0x0303}},
    {0x00C4, 0x0041, 0x0000, {0x00A8, 0x0308}},
    {0x00C5, 0x0041, 0x0000, {0x02DA, 0x030A}},
    {0x00C7, 0x0043, 0x0000, {0x00B8, 0x0327}},
    {0x00C8, 0x0045, 0x0000, {0x0060, 0x0300}},
    {0x00C9, 0x0045, 0x0000, {0x00B4, 0x0301}},
    {0x00CA, 0x0045, 0x0000, {0x02C6, 0x0302}},
    {0x00CB, 0x0045, 0x0000, {0x00A8, 0x0308}},
    {0x00CC, 0x0049, 0x0000, {0x0060, 0x0300}},
    {0x00CD, 0x0049, 0x0000, {0x00B4, 0x0301}},
    {0x00CE, 0x0049, 0x0000, {0x02C6, 0x0302}},
    {0x00CF, 0x0049, 0x0000, {0x00A8, 0x0308}},
    {0x00D1, 0x004E, 0x0000, {0x02DC, 0x0303}},
    {0x00D2, 0x004F, 0x0000, {0x0060, 0x0300}},
    {0x00D3, 0x004F, 0x0000, {0x00B4, 0x0301}},
    {0x00D4, 0x004F, 0x0000, {0x02C6, 0x0302}},
    {0x00D5, 0x004F, 0x0000, {0x02DC, 0x0303}},
    {0x00D6, 0x004F, 0x0000, {0x00A8, 0x0308}},
    {0x00D9, 0x0055, 0x0000, {0x0060, 0x0300}},
    {0x00DA, 0x0055, 0x0000, {0x00B4, 0x0301}},
    {0x00DB, 0x0055, 0x0000, {0x02C6, 0x0302}},
    {0x00DC, 0x0055, 0x0000, {0x00A8, 0x0308}},
    {0x00DD, 0x0059, 0x0000, {0x00B4, 0x0301}},
    {0x00E0, 0x0061, 0x0000, {0x0060, 0x0300}},
    {0x00E1, 0x0061, 0x0000, {0x00B4, 0x0301}},
    {0x00E2, 0x0061, 0x0000, {0x02C6, 0x0302}},
    {0x00E3, 0x0061, 0x0000, {0x02DC, 0x0303}},
    {0x00E4, 0x0061, 0x0000, {0x00A8, 0x0308}},
    {0x00E5, 0x0061, 0x0000, {0x02DA, 0x030A}},
    {0x00E7, 0x0063, 0x0000, {0x00B8, 0x0327}},
    {0x00E8, 0x0065, 0x0000, {0x0060, 0x0300}},
    {0x00E9, 0x0065, 0x0000, {0x00B4, 0x0301}},
    {0x00EA, 0x0065, 0x0000, {0x02C6, 0x0302}},
    {0x00EB, 0x0065, 0x0000, {0x00A8, 0x0308}},
    {0x00EC, 0x0069, 0x0131, {0x0060, 0x0300}},
    {0x00ED, 0x0069, 0x0131, {0x00B4, 0x0301}},
    {0x00EE, 0x0069, 0x0131, {0x02C6, 0x0302}},
    {0x00EF, 0x0069, 0x0131, {0x00A8, 0x0308}},
    {0x00F1, 0x006E, 0x0000, {0x02DC, 0x0303}},
    {0x00F2, 0x006F, 0x0000, {0x0060, 0x0300}},
    {0x00F3, 0x006F, 0x0000, {0x00B4, 0x0301}},
    {0x00F4, 0x006F, 0x0000, {0x02C6, 0x0302}},
    {0x00F5, 0x006F, 0x0000, {0x02DC, 0x0303}},
    {0x00F6, 0x006F, 0x0000, {0x00A8, 0x0308}},
    {0x00F9, 0x0075, 0x0000, {0x0060, 0x0300}},
    {0x00FA, 0x0075, 0x0000, {0x00B4, 0x0301}},
    {0x00FB, 0x0075, 0x0000, {0x02C6, 0x0302}},
    {0x00FC, 0x0075, 0x0000, {0x00A8, 0x0308}},
    {0x00FD, 0x0079, 0x0000, {0x00B4, 0x0301}},
    {0x00FF, 0x0079, 0x0000, {0x00A8, 0x0308}},
    {0x0100, 0x0041, 0x0000, {0x00AF, 0x0304}},
    {0x0101, 0x0061, 0x0000, {0x00AF, 0x0304}},
    {0x0102, 0x0041, 0x0000, {0x02D8, 0x0306}},
    {0x0103, 0x0061, 0x0000, {0x02D8, 0x0306}},
    {0x0106, 0x0043, 0x0000, {0x00B4, 0x0301}},
    {0x0107, 0x0063, 0x0000, {0x00B4, 0x0301}},
    {0x0108, 0x0043, 0x0000, {0x02C6, 0x0302}},
    {0x0109, 0x0063, 0x0000, {0x02C6, 0x0302}},
    {0x010A, 0x0043, 0x0000, {0x002E, 0x0307}},
    {0x010B, 0x0063, 0x0000, {0x002E, 0x0307}},
    {0x010C, 0x0043, 0x0000, {0x02C7, 0x030C}},
    {0x010D, 0x0063, 0x0000, {0x02C7, 0x030C}},
    {0x010E, 0x0044, 0x0000, {0x02C7, 0x030C}},
    {0x010F, 0x0064, 0x0000, {0x02C7, 0x030C}},
    {0x0112, 0x0045, 0x0000, {0x00AF, 0x0304}},
    {0x0113, 0x0065, 0x0000, {0x00AF, 0x0304}},
    {0x0114, 0x0045, 0x0000, {0x02D8, 0x0306}},
    {0x0115, 0x0065, 0x0000, {0x02D8, 0x0306}},
    {0x0116, 0x0045, 0x0000, {0x002E, 0x0307}},
    {0x0117, 0x0065, 0x0000, {0x002E, 0x0307}},
    {0x011A, 0x0045, 0x0000, {0x02C7, 0x030C}},
    {0x011B, 0x0065, 0x0000, {0x02C7, 0x030C}},
    {0x011C, 0x0047, 0x0000, {0x02C6, 0x0302}},
    {0x011D, 0x0067, 0x0000, {0x02C6, 0x0302}},
    {0x011E, 0x0047, 0x0000, {0x02D8, 0x0306}},
    {0x011F, 0x0067, 0x0000, {0x02D8, 0x0306}},
    {0x0120, 0x0047, 0x0000, {0x002E, 0x0307}},
    {0x0121, 0x0067, 0x0000, {0x002E, 0x0307}},
    {0x0122, 0x0047, 0x0000, {0x00B8, 0x0327}},
    {0x0123, 0x0067, 0x0000, {0x00B8, 0x0327}},
    {0x0124, 0x0048, 0x0000, {0x02C6, 0x0302}},
    {0x0125, 0x0068, 0x0000, {0x02C6, 0x0302}},
    {0x0128, 0x0049, 0x0000, {0x02DC, 0x0303}},
    {0x0129, 0x0069, 0x0131, {0x02DC, 0x0303}},
    {0x012A, 0x0049, 0x0000, {0x00AF, 0x0304}},
    {0x012B, 0x0069, 0x0131, {0x00AF, 0x0304}},
    {0x012C, 0x0049, 0x0000, {0x02D8, 0x0306}},
    {0x012D, 0x0069, 0x0131, {0x02D8, 0x0306}},
    {0x0130, 0x0049, 0x0000, {0x002E, 0x0307}},
    {0x0134, 0x004A, 0x0000, {0x02C6, 0x0302}},
    {0x0135, 0x006A, 0x0000, {0x02C6, 0x0302}},
    {0x0136, 0x004B, 0x0000, {0x00B8, 0x0327}},
    {0x0137, 0x006B, 0x0000, {0x00B8, 0x0327}},
    {0x0139, 0x004C, 0x0000, {0x00B4, 0x0301}},
    {0x013A, 0x006C, 0x0000, {0x00B4, 0x0301}},
    {0x013B, 0x004C, 0x0000, {0x00B8, 0x0327}},
    {0x013C, 0x006C, 0x0000, {0x00B8, 0x0327}},
    {0x013D, 0x004C, 0x0000, {0x02C7, 0x030C}},
    {0x013E, 0x006C, 0x0000, {0x02C7, 0x030C}},
    {0x0143, 0x004E, 0x0000, {0x00B4, 0x0301}},
    {0x0144, 0x006E, 0x0000, {0x00B4, 0x0301}},
    {0x0145, 0x004E, 0x0000, {0x00B8, 0x0327}},
    {0x0146, 0x006E, 0x0000, {0x00B8, 0x0327}},
    {0x0147, 0x004E, 0x0000, {0x02C7, 0x030C}},
    {0x0148, 0x006E, 0x0000, {0x02C7, 0x030C}},
    {0x014C, 0x004F, 0x0000, {0x00AF, 0x0304}},
    {0x014D, 0x006F, 0x0000, {0x00AF, 0x0304}},
    {0x014E, 0x004F, 0x0000, {0x02D8, 0x0306}},
    {0x014F, 0x006F, 0x0000, {0x02D8, 0x0306}},
    {0x0150, 0x004F, 0x0000, {0x02DD, 0x030B}},
    {0x0151, 0x006F, 0x0000, {0x02DD, 0x030B}},
    {0x0154, 0x0052, 0x0000, {0x00B4, 0x0301}},
    {0x0155, 0x0072, 0x0000, {0x00B4, 0x0301}},
    {0x0156, 0x0052, 0x0000, {0x00B8, 0x0327}},
    {0x0157, 0x0072, 0x0000, {0x00B8, 0x0327}},
    {0x0158, 0x0052, 0x0000, {0x02C7, 0x030C}},
    {0x0159, 0x0072, 0x0000, {0x02C7, 0x030C}},
    {0x015A, 0x0053, 0x0000, {0x00B4, 0x0301}},
    {0x015B, 0x0073, 0x0000, {0x00B4, 0x0301}},
    {0x015C, 0x0053, 0x0000, {0x02C6, 0x0302}},
    {0x015D, 0x0073, 0x0000, {0x02C6, 0x0302}},
    {0x015E, 0x0053, 0x0000, {0x00B8, 0x0327}},
    {0x015F, 0x0073, 0x0000, {0x00B8, 0x0327}},
    {0x0160, 0x0053, 0x0000, {0x02C7, 0x030C}},
    {0x0161, 0x0073, 0x0000, {0x02C7, 0x030C}},
    {0x0162, 0x0054, 0x0000, {0x00B8, 0x0327}},
    {0x0163, 0x0074, 0x0000, {0x00B8, 0x0327}},
    {0x0164, 0x0054, 0x0000, {0x02C7, 0x030C}},
    {0x0165, 0x0074, 0x0000, {0x02C7, 0x030C}},
    {0x0168, 0x0055, 0x0000, {0x02DC, 0x0303}},
    {0x0169, 0x0075, 0x0000, {0x02DC, 0x0303}},
    {0x016A, 0x0055, 0x0000, {0x00AF, 0x0304}},
    {0x016B, 0x0075, 0x0000, {0x00AF, 0x0304}},
    {0x016C, 0x0055, 0x0000, {0x02D8, 0x0306}},
    {0x016D, 0x0075, 0x0000, {0x02D8, 0x0306}},
    {0x016E, 0x0055, 0x0000, {0x02DA, 0x030A}},
    {0x016F, 0x0075, 0x0000, {0x02DA, 0x030A}},
    {0x0170, 0x0055, 0x0000, {0x02DD, 0x030B}},
    {0x0171, 0x0075, 0x0000, {0x02DD, 0x030B}},
    {0x0174, 0x0057, 0x0000, {0x02C6, 0x0302}},
    {0x0175, 0x0077, 0x0000, {0x02C6, 0x0302}},
    {0x0176, 0x0059, 0x0000, {0x02C6, 0x0302}},
    {0x0177, 0x0079, 0x0000, {0x02C6, 0x0302}},
    {0x0178, 0x0059, 0x0000, {0x00A8, 0x0308}},
    {0x0179, 0x005A, 0x0000, {0x00B4, 0x0301}},
    {0x017A, 0x007A, 0x0000, {0x00B4, 0x0301}},
    {0x017B, 0x005A, 0x0000, {0x002E, 0x0307}},
    {0x017C, 0x007A, 0x0000, {0x002E, 0x0307}},
    {0x017D, 0x005A, 0x0000, {0x02C7, 0x030C}},
    {0x017E, 0x007A, 0x0000, {0x02C7, 0x030C}},
    {0x00C1, 0x0041, 0x0000, {0x02CA, 0x0301}},
    {0x00C2, 0x0041, 0x0000, {0x02C4, 0x0302}},
    {0x00C9, 0x0045, 0x0000, {0x02CA, 0x0301}},
    {0x00CA, 0x0045, 0x0000, {0x02C4, 0x0302}},
    {0x00CD, 0x0049, 0x0000, {0x02CA, 0x0301}},
    {0x00CE, 0x0049, 0x0000, {0x02C4, 0x0302}},
    {0x00D3, 0x004F, 0x0000, {0x02CA, 0x0301}},
    {0x00D4, 0x004F, 0x0000, {0x02C4, 0x0302}},
    {0x00DA, 0x0055, 0x0000, {0x02CA, 0x0301}},
    {0x00DB, 0x0055, 0x0000, {0x02C4, 0x0302}},
    {0x00DD, 0x0059, 0x0000, {0x02CA, 0x0301}},
    {0x00E1, 0x0061, 0x0000, {0x02CA, 0x0301}},
    {0x00E2, 0x0061, 0x0000, {0x02C4, 0x0302}},
    {0x00E9, 0x0065, 0x0000, {0x02CA, 0x0301}},
    {0x00EA, 0x0065, 0x0000, {0x02C4, 0x0302}},
    {0x00ED, 0x0069, 0x0131, {0x02CA, 0x0301}},
    {0x00EE, 0x0069, 0x0131, {0x02C4, 0x0302}},
    {0x00F3, 0x006F, 0x0000, {0x02CA, 0x0301}},
    {0x00F4, 0x006F, 0x0000, {0x02C4, 0x0302}},
    {0x00FA, 0x0075, 0x0000, {0x02CA, 0x0301}},
    {0x00FB, 0x0075, 0x0000, {0x02C4, 0x0302}},
    {0x00FD, 0x0079, 0x0000, {0x02CA, 0x0301}},
    {0x0106, 0x0043, 0x0000, {0x02CA, 0x0301}},
    {0x0107, 0x0063, 0x0000, {0x02CA, 0x0301}},
    {0x0108, 0x0043, 0x0000, {0x02C4, 0x0302}},
    {0x0109, 0x0063, 0x0000, {0x02C4, 0x0302}},
    {0x011C, 0x0047, 0x0000, {0x02C4, 0x0302}},
    {0x011D, 0x0067, 0x0000, {0x02C4, 0x0302}},
    {0x0124, 0x0048, 0x0000, {0x02C4, 0x0302}},
    {0x0125, 0x0068, 0x0000, {0x02C4, 0x0302}},
    {0x0134, 0x004A, 0x0000, {0x02C4, 0x0302}},
    {0x0135, 0x006A, 0x0000, {0x02C4, 0x0302}},
    {0x0139, 0x004C, 0x0000, {0x02CA, 0x0301}},
    {0x013A, 0x006C, 0x0000, {0x02CA, 0x0301}},
    {0x0143, 0x004E, 0x0000, {0x02CA, 0x0301}},
    {0x0144, 0x006E, 0x0000, {0x02CA, 0x0301}},
    {0x0154, 0x0052, 0x0000, {0x02CA, 0x0301}},
    {0x0155, 0x0072, 0x0000, {0x02CA, 0x0301}},
    {0x015A, 0x0053, 0x0000, {0x02CA, 0x0301}},
    {0x015B, 0x0073, 0x0000, {0x02CA, 0x0301}},
    {0x015C, 0x0053, 0x0000, {0x02C4, 0x0302}},
    {0x015D, 0x0073, 0x0000, {0x02C4, 0x0302}},
    {0x0174, 0x0057, 0x0000, {0x02C4, 0x0302}},
    {0x0175, 0x0077, 0x0000, {0x02C4, 0x0302}},
    {0x0176, 0x0059, 0x0000, {0x02C4, 0x0302}},
    {0x0177, 0x0079, 0x0000, {0x02C4, 0x0302}},
    {0x0179, 0x005A, 0x0000, {0x02CA, 0x0301}},
    {0x017A, 0x007A, 0x0000, {0x02CA, 0x0301}},
};
static_assert(sizeof kLinesAccentRows / sizeof kLinesAccentRows[0] == 201,
    "one row per composed letter and accent form");

// The third drawn forms of tilde and macron stand for the table's forms.
IChar linesAccentForm(IChar accent)
{
    switch (accent) {
    // Example: "n" followed by an ASCII tilde is looked up as 0x02DC and gives 0x00F1.
    case 0x007E: return 0x02DC;
    case 0x02C9: return 0x00AF;
    default: return accent;
    }
}

bool linesIsGapUnit(IChar u)
{
    // LINE_WORD_BREAK parts two word records without implying a space. LINE_GAP follows it when
    // the page shows a wide gap but neither word carries a real space there.
    return u == LINE_WORD_BREAK || u == LINE_GAP;
}

bool linesIsBlankUnit(IChar u)
{
    // Units up to 32 take in the control codes as well as the space. A no-break space (0x00A0) is
    // above that and counts as text.
    return u <= 32 || linesIsGapUnit(u);
}

OLKDoc* linesDoc(const OLKPage* page)
{
    return page ? page->doc : nullptr;
}

// The space threshold's divisor: FontSizeGapRatio in tenths, 8.9 when unset.
float linesGapRatio(const OLKPage* page)
{
    // The result divides the font size to give the widest gap that still counts as no space.
    // Unset, size 12 gives 12 / 8.9, about 1.35 units. The fallback also keeps a zero setting from
    // becoming a division by zero in addWordToLine.
    float g = static_cast<float>(olkPageLimit(page, RUNWAY_LIMIT_FONT_SIZE_GAP_RATIO, 0)) / 10.0f;
    return g != 0 ? g : 8.9f;
}

double linesWordAngle(const WordRecord* word)
{
    // A text object reports its own angle; for other objects it is taken from the word's quad.
    if (word->vis && word->vis->kind == IP_VIS_TEXT)
        return ipTextGetAngle(word->vis);
    return quadGetAngle(&wordQuadOf(word));
}

// The quad's points turned by minus angle (degrees): the least or greatest x.
float linesTurnedEdge(const OLKQuad& q, double angle, bool right)
{
    // Turning by minus the angle lays the text direction along x, so one subtraction measures gaps
    // at any angle. At 90 degrees the cosine is 0 and the sine is -1, so the point (10, 50) gets x
    // = 50: text running upwards is measured by its y.
    double a = -angle * M_PI / 180.0;
    double c = std::cos(a), s = std::sin(a);
    const OLKPoint* p[4] = {&q.ll, &q.ul, &q.ur, &q.lr};
    double edge = 0;
    for (int i = 0; i < 4; i++) {
        double x = p[i]->x * c - p[i]->y * s;
        // The first point seeds the edge. Comparing with the initial 0 instead would give wrong
        // edges when the turned coordinates are all negative, or all positive for the left edge.
        if (i == 0 || (right ? x > edge : x < edge))
            edge = x;
    }
    return static_cast<float>(edge);
}

// A rectangle turned by minus angle (degrees) about the origin: the bounds of
// its turned corners.
OLKRect linesTurnRect(const OLKRect& r, double angle)
{
    // The turn is about the origin, not the rectangle's centre, so the result can be compared only
    // with rectangles turned by the same angle. At 90 degrees the corner (10, 50) becomes (50,
    // -10). At angles between quarter turns the bounds come out larger than the rectangle itself.
    OLKQuad q {};
    quadFromRect(&q, &r);
    double a = -angle * M_PI / 180.0;
    double c = std::cos(a), s = std::sin(a);
    OLKPoint* p[4] = {&q.ll, &q.ul, &q.ur, &q.lr};
    for (OLKPoint* pt : p) {
        double x = pt->x * c - pt->y * s;
        double y = pt->x * s + pt->y * c;
        pt->x = static_cast<float>(x);
        pt->y = static_cast<float>(y);
    }
    OLKRect out {};
    quadGetBounds(&out, &q);
    return out;
}

float linesOverlapPercent(const OLKRect& a, const OLKRect& b)
{
    float percent = 0;
    if (!rectVerticalOverlapPercent(&a, &b, &percent))
        return 0;
    return percent;
}

int linesTextLength(const IChar* text)
{
    return text ? static_cast<int>(istrlen(text)) : 0;
}

// The index of the text's last unit that is not a space or U+FFFB; -1.
int linesLastTextIndex(const IChar* text, int length)
{
    // LINE_GAP is not skipped here, unlike in linesIsGapUnit's other uses, so a line ending in one
    // returns the gap's own index.
    for (int i = length - 1; i >= 0; i--)
        if (text[i] != 0x20 && text[i] != LINE_WORD_BREAK)
            return i;
    return -1;
}

bool linesIsTextVis(const IPVis* vis)
{
    return vis && vis->kind == IP_VIS_TEXT;
}

// The character code of a text object's first or last character: a real
// space has code 32 and reads as a space.
bool linesIsRealSpace(const WordRecord* word, bool last)
{
    if (!word || !word->text || !word->text[0])
        return false;
    // The unit is tested before the character record. A space unit whose record has another code
    // is not a real space, while a word without a text object is judged by its unit alone.
    int length = linesTextLength(word->text);
    IChar u = last ? word->text[length - 1] : word->text[0];
    if (u != 0x20)
        return false;
    if (!word->vis || word->vis->kind != IP_VIS_TEXT)
        return true;
    int count = ipTextGetNumChars(word->vis);
    const CharRecord* records = ipTextGetFirstRecord(word->vis);
    if (!records || count <= 0)
        return false;
    const CharRecord& r = records[last ? count - 1 : 0];
    return r.code == 32;
}

void linesRemoveFirstUnit(IChar* text)
{
    if (!text || !text[0])
        return;
    // Moving as many units as the old length takes the terminating zero along: for "abc" it moves
    // "b", "c" and the zero.
    std::memmove(text, text + 1, istrlen(text) * sizeof(IChar));
}

void linesSetEnd(AnalysisLine* line, int length)
{
    // The shortening and cutting steps go through here so that textLength and the terminating zero
    // stay in step. The clamp keeps the zero inside the array, whose last slot is kLinesMaxUnits.
    if (length < 0)
        length = 0;
    if (length > kLinesMaxUnits)
        length = kLinesMaxUnits;
    line->textLength = length;
    line->text[length] = 0;
}

bool linesAppendUnit(AnalysisLine* line, IChar u)
{
    // A full line refuses the unit and stays as it was. addWordToLine goes on without looking at
    // the result, so a separator that finds no room is simply left out.
    if (line->textLength >= kLinesMaxUnits)
        return false;
    line->text[line->textLength++] = u;
    line->text[line->textLength] = 0;
    return true;
}

bool linesUnequalScale(const WordRecord* word)
{
    if (!word || !word->vis || word->vis->kind != IP_VIS_TEXT)
        return false;
    // The scale is a percentage, and within 0.01 of 100 counts as unscaled.
    // linesDropBackspacedSpace compares this answer for two words, since a gap between a stretched
    // and a plain word is no sign of a backspace.
    return std::fabs(ipTextGetHorizScale(word->vis) - 100.0f) > 0.01f;
}

// Every object of the page's tree has a prev link (the head, a sibling or
// its group); a removed text object has none.
bool linesIsOnPage(const IPVis* vis)
{
    return vis && vis->prev;
}

void linesRemoveFromPage(OLKPage* page, IPVis* vis)
{
    // The prev link is checked first, so an object already taken off the page is not removed a
    // second time.
    if (page && page->ipPage && linesIsOnPage(vis))
        ipPageRemoveVis(page->ipPage, vis);
}

// The name of the word's font as the statistics know it (subset prefix
// dropped), into out (128 bytes); false when the statistics do not know the
// font and size.
bool linesKnownFontName(const OLKDoc* doc, IPFont* font, float size, char* out)
{
    if (!doc || !font)
        return false;
    // out is written only on success. linesWordFont relies on this when it tries one run after
    // another with the same buffer.
    const char* name = findFontStatName(doc, font);
    if (!name || findFontStat(doc, name, size) < 0)
        return false;
    std::snprintf(out, 128, "%s", name);
    return true;
}

// The font name and size of the word's last run that the statistics know;
// the word's own font otherwise.
void linesWordFont(const OLKPage* page, const WordRecord* word, char* name, float* size)
{
    *size = word->fontSize;
    const OLKDoc* doc = linesDoc(page);
    if (word->vis && word->vis->kind == IP_VIS_TEXT) {
        // Runs are tried from the word's last back to part 0, which is the text object itself.
        // With lastRun 2 the order is part 2, part 1, then the object. The size used for each
        // lookup, and the one handed back, is the word's own.
        for (int n = word->lastRun; n >= 0; n--) {
            const IPVis* run
                = n == 0 ? word->vis : reinterpret_cast<const IPVis*>(ipTextGetPart(word->vis, n));
            if (!run)
                continue;
            if (linesKnownFontName(doc, ipTextGetFont(run), word->fontSize, name))
                return;
        }
    }
    if (word->fontEntry) {
        std::snprintf(name, 128, "%s", word->fontEntry->name);
        return;
    }
    // Set before the font is asked, so that a word with neither a font entry nor a font yields an
    // empty name rather than an unset buffer, which callers copy and compare.
    name[0] = 0;
    if (word->font) {
        char full[256] = "";
        ipFontGetName(word->font, full, sizeof full);
        fontStatBaseName(full, name);
    }
}

// B is an accent or a letter drawn over the end of A: it starts left of A's
// right edge by more than a third of A's width and by at most A's size, the
// two overlap vertically by half, and their sizes agree.
bool linesOverlapsAsAccent(const WordRecord* a, const WordRecord* b)
{
    // Example: A runs from 100 to 106 at size 12. B starting at 103 reaches 3 units into A, more
    // than a third of its width of 6, and passes. B starting at 105 reaches in by 1 and is taken
    // as an ordinary tight neighbour.
    OLKRect ra = wordQuadBounds(a), rb = wordQuadBounds(b);
    float into = ra.right - rb.left;
    float width = ra.right - ra.left;
    // Written as a negated comparison so that a NaN from bad coordinates is refused too.
    if (!(into > width / 3) || into > a->fontSize)
        return false;
    if (linesOverlapPercent(ra, rb) < 50)
        return false;
    return std::fabs(a->fontSize - b->fontSize) < kLinesSizeTolerance;
}

// Puts the composed letter of an accent pair into the last word (base then
// accent) or into the new word (accent then base). True when the new word is
// used up and is not to be appended.
bool linesMergeAccent(AnalysisLine* line, WordRecord* last, WordRecord* word, float threshold, bool* handled)
{
    *handled = false;
    if (!last->text || !word->text || !word->text[0] || !linesOverlapsAsAccent(last, word))
        return false;
    // The letter is held twice, in the last word's text and in the line's text, and both copies
    // must be changed together. The two positions are found separately because the line's copy has
    // separators around it.
    int lastLength = linesTextLength(last->text);
    int at = linesLastTextIndex(last->text, lastLength);
    if (at < 0)
        return false;
    IChar a = last->text[at], b = word->text[0];
    // The line text ends in a U+FFFB appended for the new word; the last
    // word's copy of its letter is the last unit before it that is not a
    // space or separator.
    int lineAt = linesLastTextIndex(line->text, line->textLength);
    if (lineAt < 0 || line->text[lineAt] != a)
        return false;
    if (IChar composed = composeAccent(a, b)) {
        // Base then accent: "e" followed by 0x00B4 becomes 0x00E9 in both texts. The accent then
        // leaves the new word. If it was the word's sole unit the word is used up; if letters
        // follow it, false is returned and the caller appends the rest.
        last->text[at] = composed;
        line->text[lineAt] = composed;
        linesRemoveFirstUnit(word->text);
        *handled = true;
        return word->text[0] == 0;
    }
    // The other drawing order: the accent ended the last word and the new word starts with the
    // base letter. The composed letter goes into the new word, so the accent must be cut from the
    // last word and from the line.
    IChar composed = composeAccent(b, a);
    if (!composed)
        return false;
    *handled = true;
    word->text[0] = composed;
    std::memmove(last->text + at, last->text + at + 1, static_cast<size_t>(lastLength - at) * sizeof(IChar));
    // The separator overwrites the accent, and the line ends right behind it, ready for the new
    // word's text.
    line->text[lineAt] = LINE_WORD_BREAK;
    linesSetEnd(line, lineAt + 1);
    // A narrow space before the accent was no word gap.
    if (lineAt >= 1 && (line->text[lineAt - 1] == 0x20 || line->text[lineAt - 1] == LINE_GAP)
        && line->wordCount >= 1 && line->gaps[line->wordCount - 1] < threshold) {
        // The space is turned into a separator and the word before it loses its spaceAfter, since
        // lineText builds its spaces from that flag and would otherwise bring the gap back.
        line->text[lineAt - 1] = LINE_WORD_BREAK;
        if (line->wordCount >= 2)
            line->words[line->wordCount - 2]->spaceAfter = 0;
    }
    // An accent that was the line's first word or a word of its own goes.
    if (line->textLength == 1
        || (line->textLength >= 2 && line->text[line->textLength - 2] == LINE_WORD_BREAK)) {
        // Example: "x", space, accent, separator. The accent is overwritten, then the narrow
        // space, leaving "x" and two separators. One of them is dropped here with the accent's
        // word record, so the text holds one separator again and wordCount agrees with it.
        linesSetEnd(line, line->textLength - 1);
        line->wordCount--;
        line->words[line->wordCount] = nullptr;
    }
    // The new word is still to be appended, now starting with the composed letter. handled tells
    // the caller to skip the ligature test.
    return false;
}

// A space after a ligature that the page drew as its own word: its first unit
// is dropped, and the text object's first character leaves the page.
void linesDropLigatureSpace(OLKPage* page, const WordRecord* last, WordRecord* word)
{
    int lastLength = linesTextLength(last->text);
    if (lastLength == 0 || !word->text || !word->text[0])
        return;
    IChar end = last->text[lastLength - 1];
    // 0xFB00 to 0xFB04 are the Latin ligatures ff, fi, fl, ffi and ffl.
    if (end < 0xFB00 || end > 0xFB04)
        return;
    if (word->text[0] != 0x20 && word->text[0] != LINE_GAP)
        return;
    OLKRect ra = wordQuadBounds(last), rb = wordQuadBounds(word);
    // The space must start on the ligature, at its right edge or at most one font size before it.
    // A space that starts clear of the ligature is a real word gap and stays.
    if (rb.left > ra.right || rb.left < ra.right - last->fontSize)
        return;
    if (linesOverlapPercent(ra, rb) < 50 || std::fabs(last->fontSize - word->fontSize) >= kLinesSizeTolerance)
        return;
    linesRemoveFirstUnit(word->text);
    if (!page || !page->ipPage || !word->vis || word->vis->kind != IP_VIS_TEXT)
        return;
    int chars = ipTextGetNumChars(word->vis);
    // The first character is split off into an object of its own. The word moves on to the object
    // after it before the first one is removed, otherwise the word would keep an object that is no
    // longer on the page.
    if (chars > 2) {
        IPVis* first = word->vis;
        if (ipTextSplit(page->ipPage, first, 1) == 0 && ipVisGetNext(first)) {
            word->vis = ipVisGetNext(first);
            linesRemoveFromPage(page, first);
        }
    } else if (chars == 1) {
        // The object holds nothing but the space, so all of it goes.
        linesRemoveFromPage(page, word->vis);
    }
}

// The advance of a word's last character when it is a real space (code 32),
// measured along the text so that it holds at any angle; 0 otherwise.
float linesTrailingSpaceAdvance(const WordRecord* word)
{
    if (!linesIsRealSpace(word, true) || !word->vis || word->vis->kind != IP_VIS_TEXT)
        return 0;
    int count = ipTextGetNumChars(word->vis);
    const CharRecord* records = ipTextGetFirstRecord(word->vis);
    if (!records || count <= 0)
        return 0;
    OLKPoint start, end;
    ipCharGetPoints(&records[count - 1], &start, &end);
    // The distance between the character's start and end points does not depend on direction: from
    // (10, 10) to (10, 13) it is 3, as it would be along x. A result that is not finite counts as
    // no advance.
    double advance = std::hypot(double(end.x) - start.x, double(end.y) - start.y);
    return std::isfinite(advance) ? static_cast<float>(advance) : 0.0f;
}

// The backspace case: the word steps back over a space the line ends with.
void linesDropBackspacedSpace(
    OLKPage* page, AnalysisLine* line, const WordRecord* word, float gap, float threshold)
{
    if (line->wordCount < 1)
        return;
    WordRecord* last = line->words[line->wordCount - 1];
    if (linesUnequalScale(last) != linesUnequalScale(word))
        return;
    int n = line->textLength;
    // The line has to end in a drawn space followed by the separator just appended for this word.
    // A LINE_GAP does not qualify, as there is no space on the page to step back over.
    if (n < 2 || line->text[n - 1] != LINE_WORD_BREAK || line->text[n - 2] != 0x20)
        return;
    // The step back must exceed the threshold by itself and also after adding the gap in front of
    // the last word. With a threshold of 1.35, a gap of -3 passes when that earlier gap was 0.
    // When it was 2 the sum is -1, and the space stays.
    if (!(-threshold > gap) || !(-threshold > line->gaps[line->wordCount - 1] + gap))
        return;
    // A word that starts clear of the letters before the space did not step
    // back over it: it only overlaps the space's advance (words placed one
    // by one with other metrics than the font's). Overstriking starts on
    // those letters, or (a space undone exactly) at their end.
    if (gap + linesTrailingSpaceAdvance(last) > threshold / 4)
        return;
    // Example: "ab", space, separator becomes "ab", separator. The space's slot takes the
    // separator and the line is cut behind it.
    line->text[n - 2] = LINE_WORD_BREAK;
    linesSetEnd(line, n - 1);
    n--;
    // A separator in front as well means that the space was a word of its own. Its record and its
    // page object go too, so that words, gaps and text stay aligned.
    if (n >= 2 && line->text[n - 2] == LINE_WORD_BREAK) {
        linesSetEnd(line, n - 1);
        line->wordCount--;
        line->words[line->wordCount] = nullptr;
        linesRemoveFromPage(page, last->vis);
    }
    // The space was all the line had. Emptying the line lets addWordToLine treat the new word as
    // the first one, with no gap and a fresh quad.
    if (line->textLength == 1 && line->text[0] == LINE_WORD_BREAK) {
        linesSetEnd(line, 0);
        line->wordCount = 0;
    }
}

} // namespace

IChar composeAccent(IChar base, IChar accent)
{
    // The argument order matters. A letter and its accent give the composed letter, while the
    // swapped pair gives 0, which is how linesMergeAccent learns in which order the two were
    // drawn.
    accent = linesAccentForm(accent);
    for (const LinesAccentRow& row : kLinesAccentRows) {
        if (row.base != base && (!row.altBase || row.altBase != base))
            continue;
        if (row.accents[0] == accent || row.accents[1] == accent)
            return row.composed;
    }
    return 0;
}

void addWordToLine(AnalysisLine* line, WordRecord* word)
{
    // Appends in stages: measure the gap, add a separator, repair overprints, backspaces and
    // accents or mark a wide gap, then take the word's font, copy its text and record the word.
    // The repairs may shorten the line or use up the word, so the order must be kept. Without a
    // line, a word or a word text, nothing changes.
    if (!line || !word || !word->text)
        return;
    // A line full in words or units refuses the word without a report.
    if (line->wordCount >= LINE_MAX_WORDS || line->textLength >= kLinesMaxUnits)
        return;
    OLKPage* page = line->page;
    // Kept for the early returns, which must take back the separator added below, and for
    // charSizeSum, which counts the units this word brought in.
    const int startLength = line->textLength;
    // This uses the size the line has before the word is added. In a new line the size is still 0,
    // so the threshold is 0 and the repairs below are skipped.
    const float threshold = line->fontSize / linesGapRatio(page);
    word->spaceAfter = 0;
    // Remembered for isNewParagraph, which compares the next word's saved text box with it.
    if (page && page->doc && page->doc->ipDoc)
        page->doc->ipDoc->galleyNode = wordSavedTextBox(page, word);

    float gap = 0;
    if (line->wordCount > 0) {
        // The gap is measured along the text when line and word run at the same angle. Otherwise
        // it stays 0, which reads as no gap. It is negative when the word starts before the line's
        // right edge.
        double lineAngle = quadGetAngle(&line->quad);
        double angle = quadGetAngle(&wordQuadOf(word));
        if (std::fabs(lineAngle - angle) < 0.0005)
            gap = linesTurnedEdge(wordQuadOf(word), angle, false)
                - linesTurnedEdge(line->quad, lineAngle, true);
    }
    // In a vertical line of more than two units this is false, so the repairs are skipped and each
    // further word gets a LINE_GAP unless a real space stands there or it is a subscript.
    bool spacing = !(line->textLength > 2 && (line->flags & (LINE_VERTICAL_LR | LINE_VERTICAL_RL)));
    if (line->wordCount > 0 && line->textLength > 0 && line->text[line->textLength - 1] != LINE_WORD_BREAK)
        linesAppendUnit(line, LINE_WORD_BREAK);

    // A subscript gets the plain separator and nothing more: it is neither merged with the letter
    // it hangs on nor given a gap.
    if (word->scriptMark != WORD_SCRIPT_SUB) {
        if (spacing && threshold > 0 && gap <= threshold) {
            // A letter drawn twice at the line's start (simulated bold).
            OLKRect rw = wordQuadBounds(word);
            float width = rw.right - rw.left;
            if (line->wordCount == 1 && linesTextLength(word->text) == 1 && word->text[0] == line->text[0]
                && std::fabs(linesWordAngle(word)) < 0.0005
                && std::fabs(rw.left - lineBounds(line).left) <= width / 8) {
                // The second strike is dropped, and the separator added for it is taken back.
                linesSetEnd(line, startLength);
                return;
            }
            // This runs first because it may remove the last word or empty the line. wordCount is
            // therefore tested again before each later use of the last word.
            linesDropBackspacedSpace(page, line, word, gap, threshold);
            if (line->wordCount > 0) {
                WordRecord* last = line->words[line->wordCount - 1];
                bool handled = false;
                if (linesMergeAccent(line, last, word, threshold, &handled)) {
                    linesSetEnd(line, startLength);
                    // The composed letter replaced one unit: nothing else changes.
                    return;
                }
                if (!handled && line->wordCount > 0)
                    linesDropLigatureSpace(page, line->words[line->wordCount - 1], word);
            }
        } else if (line->wordCount > 0) {
            WordRecord* last = line->words[line->wordCount - 1];
            // A real space on either side already shows the gap in the text, and adding LINE_GAP
            // would make it count twice. Where there is none, spaceAfter records the gap for
            // lineText.
            if (!linesIsRealSpace(word, false) && !linesIsRealSpace(last, true)) {
                linesAppendUnit(line, LINE_GAP);
                last->spaceAfter = 1;
            }
        }
    }

    // Read only now, since the repairs above may have removed words.
    const int index = line->wordCount;
    if (index == 0) {
        line->gaps[0] = 0;
        line->xOffsets[0] = 0;
    } else {
        line->gaps[index] = gap;
        line->xOffsets[index] = wordQuadBounds(word).left - line->quad.ul.x;
    }

    // Superscripts and subscripts do not set the line's font. A small raised figure would
    // otherwise shrink the gap threshold for the words after it.
    if (!word->scriptMark) {
        char name[128];
        float size = 0;
        linesWordFont(page, word, name, &size);
        std::memcpy(line->fontName, name, sizeof name);
        line->fontSize = size;
        // While the line holds fewer than two units, separator included, this word still decides
        // the start font. Later font changes leave it alone.
        if (line->fontSize != line->startFontSize && line->textLength < 2) {
            std::memcpy(line->startFontName, name, sizeof name);
            line->startFontSize = size;
        }
    }

    int length = linesTextLength(word->text);
    // kLinesCopyLimit leaves one unit free for a separator. A word longer than the room is cut in
    // the line's text, but its own record keeps the full text.
    int room = kLinesCopyLimit - line->textLength;
    int copy = length < room ? length : room;
    // An empty word, perhaps emptied by the ligature step, or a line without room: the word is not
    // recorded.
    if (copy <= 0) {
        linesSetEnd(line, line->textLength);
        return;
    }
    std::memcpy(line->text + line->textLength, word->text, static_cast<size_t>(copy) * sizeof(IChar));
    linesSetEnd(line, line->textLength + copy);
    line->words[index] = word;
    // Units are weighted by the line's size, and separators count. A five-unit word after one
    // separator at size 10 adds 60.
    line->charSizeSum += static_cast<float>(line->textLength - startLength) * line->fontSize;
    // The first word sets the quad outright, because joining it with the zeroed quad of a new line
    // would stretch the line to the origin.
    if (index == 0)
        line->quad = wordQuadOf(word);
    else
        quadUnion(&line->quad, &line->quad, &wordQuadOf(word));
    line->scriptMarks[index] = word->scriptMark;
    line->wordCount++;
}

AnalysisLine* createNewLine(OLKPage* page, WordRecord* word)
{
    if (!page || !word)
        return nullptr;
    // The record has to start zeroed: addWordToLine reads wordCount, textLength and fontSize
    // before anything has set them. When memory is short NULL is returned and the page's chain is
    // unchanged.
    auto* line = static_cast<AnalysisLine*>(olkcalloc(sizeof(AnalysisLine), "createNewLine"));
    if (!line)
        return nullptr;
    line->page = page;
    line->text[0] = 0;
    addWordToLine(line, word);
    std::memcpy(line->startFontName, line->fontName, sizeof line->startFontName);
    line->startFontSize = line->fontSize;
    // Set again here so that the line has a place on the page even when addWordToLine recorded
    // nothing, as with a word without text.
    line->quad = wordQuadOf(word);
    if (line->textLength == 1 && !(olkPageFeatures(page) & OLK_FEATURE_SHATTER_DOCUMENT))
        page->oneWordLine = 1;
    // A later line of the run takes over the paragraph information of the line before it. Without
    // a tail this line opens the run. The chain holds the line from here on, and freeLines
    // releases it.
    if (page->lineTail) {
        line->paraInfo = page->lineTail->paraInfo;
        page->lineTail->next = line;
    } else {
        page->runFirstLine = line;
    }
    page->lineTail = line;
    page->lineCount++;
    return line;
}

void freeLines(AnalysisLine* first)
{
    while (first) {
        // Read before the line is freed. The words are not freed here, and the page's lineTail and
        // runFirstLine are left for the caller to reset.
        AnalysisLine* next = first->next;
        // What the page kept of its open run may name this line.
        if (OLKPage* page = first->page) {
            // Without this, linesRunPrefix could follow a pointer to a freed line on its next
            // call.
            page->prefixFirst = nullptr;
            page->prefixLast = nullptr;
        }
        std::free(first->paraStat);
        std::free(first);
        first = next;
    }
}

void trimLineEnd(OLKPage* page)
{
    AnalysisLine* line = page ? page->lineTail : nullptr;
    if (!line || line->textLength == 0)
        return;
    // At most one unit is cut in a call. Only the line's text is shortened: the last word's own
    // text keeps its space.
    if (line->text[line->textLength - 1] == LINE_GAP) {
        linesSetEnd(line, line->textLength - 1);
        return;
    }
    if (line->text[line->textLength - 1] == 0x20 && line->wordCount > 0
        && linesIsRealSpace(line->words[line->wordCount - 1], true))
        linesSetEnd(line, line->textLength - 1);
}

// ---------------------------------------------------------------------------
// Text tests

int startsLowerCase(const IChar* text)
{
    if (!text)
        return 0;
    // Plain spaces are skipped. A leading LINE_GAP or separator is not, and gives 0.
    while (*text == 0x20)
        text++;
    return *text && icharIsLower(*text) ? 1 : 0;
}

int endsSentence(const IChar* text)
{
    int length = linesTextLength(text);
    int i = length - 1;
    while (i >= 0 && (icharIsSpace(text[i]) || linesIsGapUnit(text[i]) || text[i] == 0x20))
        i--;
    if (i < 0)
        return 0;
    // The test is loose: a last sign that is neither a letter nor a digit ends a sentence unless
    // it is one that expects more to follow. "done." and "done)" give 1, while "done", "done," and
    // an empty text give 0.
    IChar u = text[i];
    if (icharIsAlnum(u))
        return 0;
    static const char kOpen[] = "#$&(*+,-:<[{~@";
    if (u < 0x80 && std::strchr(kOpen, static_cast<char>(u)))
        return 0;
    if (u == 0x00AD)
        return 0;
    // The last of three full stops (an ellipsis) from the fifth unit on.
    if (u == '.' && i >= 4 && text[i - 1] == '.' && text[i - 2] == '.')
        return 0;
    return 1;
}

int isLeaderLine(const IChar* text)
{
    if (!text)
        return 0;
    IChar leader = 0;
    int count = 0;
    for (; *text; text++) {
        IChar u = *text;
        // The first sign sets the leader and later equal ones are counted, so a fresh row needs
        // five: "....." and ". . . . ." both qualify. Other text resets the count but keeps the
        // leader, so after it four more of the same sign are enough.
        if (leader && u == leader) {
            if (++count >= 4)
                return 1;
        } else if (u == '-' || u == '.' || u == '_') {
            leader = u;
            count = 0;
        } else if (u == 0x20 || linesIsGapUnit(u)) {
            continue;
        } else {
            count = 0;
        }
    }
    return 0;
}

int isBlankText(const IChar* text)
{
    // A missing or empty text is blank.
    if (!text)
        return 1;
    for (; *text; text++)
        if (!linesIsBlankUnit(*text))
            return 0;
    return 1;
}

int isListMarker(const OLKDoc* doc, const IChar* text, const WordRecord* word)
{
    (void)word;
    // With the list feature off nothing is a marker, and isNewParagraph's list rules fall away
    // with it.
    if (!doc || !text || !(doc->xFeatures & OLK_XFEATURE_LIST_BREAKS))
        return LIST_NONE;
    // The text without separators, at most what the tests look at.
    IChar t[16];
    // Separators are left out because a marker may be drawn in pieces: "1" and "." as two words
    // read as "1." here.
    int n = 0;
    for (const IChar* p = text; *p && n < 15; p++)
        if (*p != LINE_WORD_BREAK)
            t[n++] = *p;
    t[n] = 0;
    int i = 0;
    while (i < n && (t[i] == '(' || t[i] == '[' || t[i] == '{'))
        i++;
    if (i >= n)
        return LIST_NONE;
    // The tests run from the most certain kind to the least, and the first match decides. A roman
    // numeral is tried before a single letter, so "i." is LIST_ROMAN and "a." is LIST_LETTER.
    IChar u = t[i];
    if (u == '*' || u == 0x0080 || u == 0x00B7 || u == 0x2022)
        return LIST_BULLET;
    auto closes = [](IChar c) { return c == ')' || c == '.' || c == ']'; };
    auto spacesThenText = [&](int k) {
        if (k >= n || !(t[k] == 0x20 || t[k] == LINE_GAP))
            return false;
        while (k < n && (t[k] == 0x20 || t[k] == LINE_GAP))
            k++;
        if (k >= n) {
            // The text may go on beyond the units copied.
            return false;
        }
        // A small letter after the gap means running text, such as "3 apples", so the number in
        // front of it is no marker.
        return !icharIsLower(t[k]);
    };
    if (icharIsDigit(u)) {
        int value = 0;
        int k = i;
        // Reading stops once the value reaches 1000, so a long row of digits cannot overflow it.
        // "12." is a marker; "2004." is not, being 100 or more.
        while (k < n && icharIsDigit(t[k]) && value < 1000)
            value = value * 10 + (t[k++] - '0');
        if (value < 100 && k < n && closes(t[k]))
            return LIST_NUMBER;
        // Without a closing sign more is asked: "3 Apples" is a marker, while "1 Apples" is not,
        // as the value must be at least 2.
        if (value >= 2 && value <= 99 && spacesThenText(k))
            return LIST_NUMBER;
        return LIST_NONE;
    }
    auto isRomanLetter = [](IChar c) {
        c = icharToLower(c);
        // c, d and m are left out, so "c." is classed as a letter. A word such as "Ivy" starts
        // with roman letters too, but needs a closing sign right after them to count.
        return c == 'i' || c == 'l' || c == 'v' || c == 'x';
    };
    if (isRomanLetter(u)) {
        int k = i;
        while (k < n && isRomanLetter(t[k]))
            k++;
        if (k < n && closes(t[k]))
            return LIST_ROMAN;
    }
    if (icharIsAlpha(u) && i + 1 < n && closes(t[i + 1])) {
        // Keeps abbreviations such as "a.m." from opening a list item: their fourth unit is a full
        // stop.
        if (n > 3 && t[3] == '.')
            return LIST_NONE;
        return LIST_LETTER;
    }
    // A hyphen or dash counts when a gap and then something other than a small letter follow: "-
    // Item" does, "- item" and "-5" do not.
    if (u == 0x002D || u == 0x00AD || (u >= 0x2010 && u <= 0x2015)) {
        if (spacesThenText(i + 1))
            return LIST_NUMBER;
    }
    return LIST_NONE;
}

// ---------------------------------------------------------------------------
// Counting

int lineCharCount(const AnalysisLine* line)
{
    if (!line)
        return 0;
    int count = 0;
    // Spaces and LINE_GAP count as characters and separators do not: "ab", separator, LINE_GAP,
    // "cd" gives 5.
    for (int i = 0; i < line->textLength && line->text[i]; i++)
        if (line->text[i] != LINE_WORD_BREAK)
            count++;
    return count;
}

int runCharCount(const AnalysisLine* first)
{
    int count = 0;
    for (; first; first = first->next)
        count += lineCharCount(first);
    return count;
}

int lineWordCount(const AnalysisLine* line)
{
    if (!line)
        return 0;
    int count = 0;
    bool inWord = false;
    // Counts words as a reader sees them, not word records. Two records with just a separator
    // between them, as when one word is drawn in two pieces, count once. A space or LINE_GAP
    // starts the next word.
    for (int i = 0; i < line->textLength && line->text[i]; i++) {
        IChar u = line->text[i];
        if (u == 0x20 || u == LINE_GAP) {
            inWord = false;
        } else if (u != LINE_WORD_BREAK && !inWord) {
            inWord = true;
            count++;
        }
    }
    return count;
}

int runWordCount(const AnalysisLine* first)
{
    int count = 0;
    for (; first; first = first->next)
        count += lineWordCount(first);
    return count;
}

int runLineCount(const AnalysisLine* first)
{
    int count = 0;
    for (; first; first = first->next)
        count++;
    return count;
}

OLKRect runBounds(const AnalysisLine* first)
{
    OLKRect bounds {};
    // Keeps the empty starting rectangle out of the join, where it would pull the bounds to the
    // origin. An empty run returns that zero rectangle.
    bool any = false;
    for (; first; first = first->next) {
        OLKRect r = lineBounds(first);
        if (!any)
            bounds = r;
        else
            rectJoin(&bounds, &bounds, &r);
        any = true;
    }
    return bounds;
}

IChar* lineText(const AnalysisLine* line)
{
    if (!line)
        return nullptr;
    // One unit for the terminating zero, and two for each word for a possible space and its
    // separator. "foo" and "bar" need at most 1 + 5 + 5 = 11. The text is built from the word
    // records, so a word cut short in the line's text appears in full. The caller owns the result.
    size_t total = 1;
    for (int i = 0; i < line->wordCount; i++)
        total += static_cast<size_t>(linesTextLength(line->words[i] ? line->words[i]->text : nullptr)) + 2;
    auto* out = static_cast<IChar*>(olkcallocArray(total, sizeof(IChar), "Line text"));
    if (!out)
        return nullptr;
    size_t k = 0;
    for (int i = 0; i < line->wordCount; i++) {
        const WordRecord* w = line->words[i];
        if (!w)
            continue;
        int n = linesTextLength(w->text);
        std::memcpy(out + k, w->text, static_cast<size_t>(n) * sizeof(IChar));
        k += static_cast<size_t>(n);
        bool lastWord = i == line->wordCount - 1;
        // The last word gets a space when another line follows, so that the texts of consecutive
        // lines can be joined without running words together.
        if (w->spaceAfter || (lastWord && line->next))
            out[k++] = 0x20;
        out[k++] = LINE_WORD_BREAK;
    }
    out[k] = 0;
    return out;
}

IChar* convertWordBreak(const IChar* text)
{
    int n = linesTextLength(text);
    auto* out
        = static_cast<IChar*>(olkcallocArray(static_cast<size_t>(n) + 1, sizeof(IChar), "convertWordBreak"));
    if (!out)
        return nullptr;
    // Separators are removed, not replaced; LINE_GAP stays. A missing text gives an empty string,
    // which the caller owns like any other result.
    int k = 0;
    for (int i = 0; i < n; i++)
        if (text[i] != LINE_WORD_BREAK)
            out[k++] = text[i];
    out[k] = 0;
    return out;
}

int sameTaggedParagraph(IPDict* a, IPDict* b)
{
    // Three answers: -1 when either element is missing and nothing can be said, 1 when both lie in
    // the same "P" element, and 0 otherwise, also when neither has one.
    if (!a || !b)
        return -1;
    IPDict* pa = ipTagRoleIs(a, "P") ? a : ipTagFindAncestor(a, "P");
    IPDict* pb = ipTagRoleIs(b, "P") ? b : ipTagFindAncestor(b, "P");
    return pa && pa == pb ? 1 : 0;
}

int lineGapCount(
    OLKPage* page, uint32_t lineFlags, const OLKRect* upper, const OLKRect* lower, float fontSize)
{
    if (!upper || !lower || !(fontSize > 0))
        return 0;
    if (lineFlags & (LINE_VERTICAL_LR | LINE_VERTICAL_RL)) {
        // first and second are chosen so that d is the clear space between the two columns
        // whichever way they advance.
        const OLKRect* first = upper;
        const OLKRect* second = lower;
        if (lineFlags & LINE_VERTICAL_LR) {
            first = lower;
            second = upper;
        }
        // Space up to a fifth of the size is no gap. At size 10, d = 25 gives 2 and d = 5 gives 0.
        float c = 0.2f * fontSize;
        float d = first->left - second->right;
        if (d > c)
            return static_cast<int>(d / fontSize);
        return second->left > first->right ? 1 : 0;
    }
    // Counts in lines of 1.2 times the size. At size 10 a line is 12: a gap of 30 is 2.5 and gives
    // 2, a gap of 9 is 0.75 and is raised to count as 1, and a gap of 7 is about 0.58 and gives 0.
    float r = (upper->bottom - lower->top) / (1.2f * fontSize);
    if (r > 0.65f && r < 1)
        r = 1.1f;
    // Overlapping lines give a negative value and bad coordinates one that is not finite. Both
    // count as no gap.
    if (!std::isfinite(r) || r < 0)
        return 0;
    // Converting a float beyond the range of int is undefined, so the value is capped first.
    if (r > 1e6f)
        r = 1e6f;
    // Output styles carry no paragraph-spacing mode (rounding) yet: the count
    // is truncated.
    (void)page;
    return static_cast<int>(r);
}

// ---------------------------------------------------------------------------
// Runs

namespace {

// The size whose words hold most of the line's units, counting each size from
// its first word on; ties keep the earlier; the start size when it wins.
float linesDominantSize(const AnalysisLine* line)
{
    // One slot per word is enough, since addWordToLine stops at LINE_MAX_WORDS and each word adds
    // at most one size.
    float sizes[LINE_MAX_WORDS];
    int units[LINE_MAX_WORDS];
    int n = 0;
    for (int i = 0; i < line->wordCount; i++) {
        const WordRecord* w = line->words[i];
        if (!w)
            continue;
        int k = 0;
        while (k < n && std::fabs(sizes[k] - w->fontSize) >= kLinesSizeTolerance)
            k++;
        if (k == n) {
            sizes[n] = w->fontSize;
            units[n++] = 0;
        }
        units[k] += linesTextLength(w->text);
    }
    float best = line->startFontSize;
    int bestUnits = -1;
    for (int k = 0; k < n; k++)
        if (units[k] > bestUnits) {
            best = sizes[k];
            bestUnits = units[k];
        }
    // A tie goes to the start size even when another size was met earlier.
    for (int k = 0; k < n; k++)
        if (std::fabs(sizes[k] - line->startFontSize) < kLinesSizeTolerance && units[k] == bestUnits)
            return line->startFontSize;
    return best > 0 ? best : line->startFontSize;
}

IPDict* linesStructElement(const WordRecord* word)
{
    if (!word || !word->vis || word->vis->mcTag.type != IPOBJ_DICT || !word->vis->mcTag.v.dict)
        return nullptr;
    return ipTagGetStructDef(word->vis->mcTag.v.dict);
}

bool linesIsClipOnlyText(const WordRecord* word)
{
    // Render mode 7 adds the glyphs to the clipping path without painting them.
    return word && linesIsTextVis(word->vis) && ipTextGetRenderMode(word->vis) == 7;
}

// b follows a among the same parent's children, found within a short walk.
bool linesFollowsAsSibling(const IPVis* a, const IPVis* b)
{
    const IPVis* cur = b;
    int steps = 0;
    // Walks back from b along the prev links. The first child's prev is its group, so meeting a
    // group whose first child is the object just left means the siblings are used up. False may
    // also mean that the limit was reached, so it does not prove different parents.
    for (IPVis* p = b ? b->prev : nullptr; p && steps < 4096; cur = p, p = p->prev, steps++) {
        if (p == a)
            return true;
        if (IPVis* child = ipVisIsGroup(p) ? ipGroupGetFirstChild(p) : nullptr; child == cur)
            return false;
    }
    return false;
}

// Two objects of the page have the same parent. The page's parent index
// answers at once; without it, words usually stand near each other in
// drawing order, so the sibling walk answers most asks cheaply.
bool linesSameParent(const OLKPage* page, const IPVis* a, const IPVis* b)
{
    if (a == b)
        return true;
    const IPVisParents* parents = page ? page->visParents : nullptr;
    if (!parents && (linesFollowsAsSibling(a, b) || linesFollowsAsSibling(b, a)))
        return true;
    return ipVisParentsGet(parents, a) == ipVisParentsGet(parents, b);
}

IPVis* linesFormGroup(const OLKPage* page, const IPVis* vis)
{
    const IPVisParents* parents = page ? page->visParents : nullptr;
    int guard = 0;
    // The nearest enclosing form group, or NULL. Two objects outside any form group therefore
    // compare equal in isNewParagraph.
    for (IPVis* p = vis ? ipVisParentsGet(parents, vis) : nullptr; p && guard < 10000;
         p = ipVisParentsGet(parents, p), guard++)
        if (ipVisIsFormGroup(p))
            return p;
    return nullptr;
}

// Something drawn on the page stands between two clip-only texts in drawing
// order (bounded walk: a pathological page stops the search).
bool linesDrawnBetween(const OLKPage* page, const IPVis* from, const IPVis* to)
{
    int guard = 0;
    for (IPVis* v = ipVisParentsNextInTree(page->visParents, from); v && v != to && guard < 100000;
         v = ipVisParentsNextInTree(page->visParents, v), guard++) {
        // Groups and clipping objects paint nothing themselves, so they do not part the two texts.
        // Their children are still visited by the walk through the tree.
        if (ipVisIsGroup(v) || ipVisIsClipPath(v) || ipVisIsClipOnlyPath(v) || ipVisIsClipText(v))
            continue;
        if (linesIsTextVis(v) && ipTextGetRenderMode(v) == 7)
            continue;
        OLKRect box = v->bbox;
        if (rectsIntersect(&box, &page->mediaBox))
            return true;
    }
    return false;
}

bool linesIsBold(const WordRecord* word)
{
    char name[256] = "";
    if (word->font)
        ipFontGetName(word->font, name, sizeof name);
    else if (word->fontEntry)
        std::snprintf(name, sizeof name, "%s", word->fontEntry->name);
    // The font is asked before the name is lowered, so it sees the name as written. The search
    // below then finds "bold", "demi" and "black" in any case.
    if (word->font && ipFontIsBold(word->font, name))
        return true;
    for (char* c = name; *c; c++)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return std::strstr(name, "bold") || std::strstr(name, "demi") || std::strstr(name, "black");
}

void linesFontName(const OLKPage* page, const WordRecord* word, char* name)
{
    float size = 0;
    linesWordFont(page, word, name, &size);
}

bool linesEndsInHyphen(const AnalysisLine* line)
{
    int at = linesLastTextIndex(line->text, line->textLength);
    if (at < 0)
        return false;
    // A plain or soft hyphen is recognised at once, and lineEndsWithHyphen is asked for the rest,
    // with the font. isNewParagraph uses this so that the second half of a broken word is not
    // taken for a list marker.
    IChar u = line->text[at];
    return u == 0x2D || u == 0xAD || lineEndsWithHyphen(line->text, line->fontName);
}

// The bounds and line count of the open run's lines before its current line
// (the page's tail), and the line just before it (NULL when the tail is the
// run's first line). The page keeps them from the last call and adds only
// the lines made since; another run, or a chain that no longer leads from
// what was kept to the tail, is walked again from the run's first line.
// False when the tail does not end the run's chain: the caller walks it.
bool linesRunPrefix(OLKPage* page, const AnalysisLine* first, const AnalysisLine* tail, OLKRect* bounds,
    int* count, const AnalysisLine** before)
{
    // The tail is left out of the kept bounds because it can still grow as words are appended.
    if (tail->next)
        return false;
    bool kept = page->prefixFirst == first && page->prefixLast && page->prefixLast != tail;
    // The first attempt goes on from the kept line, the second starts at the run's first line.
    // Example: with the second line kept and the fourth as the tail, only the third is added,
    // giving a count of 3. Thus a long run is not walked anew for each word.
    for (int attempt = 0; attempt < 2; attempt++, kept = false) {
        const AnalysisLine* last = kept ? page->prefixLast : nullptr;
        int n = kept ? page->prefixCount : 0;
        OLKRect r = kept ? page->prefixBounds : OLKRect {};
        const AnalysisLine* l = kept ? last->next : first;
        for (; l && l != tail; l = l->next) {
            OLKRect lr = lineBounds(l);
            if (n == 0)
                r = lr;
            else
                rectJoin(&r, &r, &lr);
            n++;
            last = l;
        }
        if (l != tail) {
            if (kept)
                continue;
            break;
        }
        page->prefixFirst = first;
        page->prefixLast = last;
        page->prefixCount = n;
        page->prefixBounds = r;
        *bounds = r;
        *count = n;
        *before = last;
        return true;
    }
    // The chain does not lead to the tail, so nothing kept about it may be used again.
    page->prefixFirst = nullptr;
    page->prefixLast = nullptr;
    return false;
}

int linesNewRun(uint32_t code, uint32_t* reason)
{
    // A code of 0 leaves the caller's reason as it was: the run ends, but no particular cause is
    // reported.
    if (code && reason)
        *reason = code;
    return 1;
}

} // namespace

int isNewParagraph(OLKPage* page, WordRecord* word, uint32_t* reason, int skipZoneTest)
{
    // Returns 1 when the word must start a new run and 0 when it continues the open one. The tests
    // run from hard facts (clipping, saved boxes, layers, zones) to typographic hints (spacing,
    // indents, fonts, list markers), and the first one that decides wins, so moving a test changes
    // results. The page's structElem and dropCapFound are updated on the way.
    if (!page || !word)
        return 0;
    OLKDoc* doc = page->doc;
    uint32_t features = olkPageFeatures(page);
    uint32_t xFeatures = olkPageXFeatures(page);
    if (features & OLK_FEATURE_SHATTER_DOCUMENT)
        return linesNewRun(0, reason);
    AnalysisLine* line = page->lineTail;
    AnalysisLine* first = page->runFirstLine;
    if (!first || !line || line->wordCount <= 0) {
        page->structElem = linesStructElement(word);
        return linesNewRun(0, reason);
    }
    WordRecord* firstWord = line->words[0];
    WordRecord* lastWord = line->words[line->wordCount - 1];
    bool ignoreClips = xFeatures & OLK_XFEATURE_IGNORE_CLIPS;

    // Clip-only text and form groups.
    if (!ignoreClips && (linesIsClipOnlyText(word) || linesIsClipOnlyText(firstWord))) {
        // Clip-only texts of one clip group stay together unless something visible is painted
        // between them: joining those would change what the clip applies to. A clip-only text next
        // to a painted one is parted below.
        if (linesIsClipOnlyText(word) && linesIsClipOnlyText(firstWord)
            && ipTextGetClipGroup(word->vis) == ipTextGetClipGroup(firstWord->vis)) {
            if (linesDrawnBetween(page, firstWord->vis, word->vis))
                return linesNewRun(LINE_HARD_BREAK, reason);
            return 0;
        }
        return linesNewRun(LINE_HARD_BREAK, reason);
    }
    if (linesIsTextVis(word->vis) && linesIsTextVis(firstWord->vis)
        && !linesSameParent(page, word->vis, firstWord->vis)
        && linesFormGroup(page, word->vis) != linesFormGroup(page, firstWord->vis))
        return linesNewRun(0, reason);

    // Saved text boxes of text this program wrote.
    if (uint32_t box = wordSavedTextBox(page, word)) {
        // Text with a saved box is decided here and skips all later tests. The value kept by
        // addWordToLine is preferred to looking up the last word again.
        if (box == (doc && doc->ipDoc ? doc->ipDoc->galleyNode : wordSavedTextBox(page, lastWord)))
            return 0; // no saved line numbers are kept: the box decides
        return linesNewRun(LINE_HARD_BREAK, reason);
    }

    if (linesIsTextVis(word->vis) && linesIsTextVis(firstWord->vis)
        && ipVisGetLayer(word->vis) != ipVisGetLayer(firstWord->vis))
        return linesNewRun(LINE_SPLIT_BREAK, reason);
    if (ipGetSuppressTextAnalysis())
        return 0;

    OLKRect run;
    int linesBefore = 0;
    const AnalysisLine* before = nullptr;
    bool prefixKept = linesRunPrefix(page, first, line, &run, &linesBefore, &before);
    if (prefixKept) {
        // The tail's rectangle is joined here, as linesRunPrefix leaves it out. With no lines
        // before the tail the kept bounds are empty and must be replaced, not joined.
        OLKRect tailRect = lineBounds(line);
        if (linesBefore == 0)
            run = tailRect;
        else
            rectJoin(&run, &run, &tailRect);
    } else {
        run = runBounds(first);
        for (const AnalysisLine* l = first; l && l != line; l = l->next)
            before = l;
    }
    OLKRect lastRect = lineBounds(line);
    OLKRect wr = wordQuadBounds(word);
    if (!skipZoneTest) {
        if (zoneOf(page, &run).number != zoneOf(page, &wr).number || vlineSeparates(page, &lastRect, &wr))
            return linesNewRun(LINE_SPLIT_BREAK, reason);
    }

    page->structElem = linesStructElement(word);
    double angle = linesWordAngle(word);
    // Angles are in degrees, so text turned by more than a tenth of a degree against the last word
    // starts afresh.
    if (std::fabs(angle - linesWordAngle(lastWord)) > 0.1)
        return linesNewRun(LINE_SPACING_BREAK, reason);

    if (!ignoreClips && linesIsTextVis(word->vis) && linesIsTextVis(lastWord->vis) && linesIsOnPage(word->vis)
        && linesIsOnPage(lastWord->vis) && !linesSameParent(page, word->vis, lastWord->vis)) {
        IPVis* pa = ipVisParentsGet(page->visParents, word->vis);
        IPVis* pb = ipVisParentsGet(page->visParents, lastWord->vis);
        // Differing parents are accepted when both are clip groups, since text is often wrapped
        // piece by piece in clips of its own.
        bool bothClip = pa && pb && ipVisIsClipGroup(pa) && ipVisIsClipGroup(pb);
        if (pa != pb && !bothClip)
            return linesNewRun(LINE_SPLIT_BREAK, reason);
    }

    // Work in the word's frame.
    double turn = angle < 0 ? angle + 360 : angle;
    if (std::fabs(turn - 90.0 * olkPageGetRotation(page)) > 0.0005 && std::fabs(turn) > 0.0005) {
        run = linesTurnRect(run, angle);
        lastRect = linesTurnRect(lastRect, angle);
        wr = linesTurnRect(wr, angle);
    }

    if (isBlankText(first->text))
        return linesNewRun(LINE_HARD_BREAK, reason);

    // Spacing.
    const bool vertical = line->flags & (LINE_VERTICAL_LR | LINE_VERTICAL_RL);
    // The spacing tests divide by this size, hence the two fallbacks that keep it above zero.
    float c = linesDominantSize(line);
    if (!(c > 0))
        c = word->fontSize > 0 ? word->fontSize : 1;
    float startSpacing = leadingForSize(doc, line->startFontSize);
    float domSpacing = leadingForSize(doc, c);
    if (!vertical) {
        // The distance from line to line in font sizes. At size 10, bottoms at 700 and 688 give
        // 1.2. If both expected spacings are 1.2, a word at 684 gives 1.6, which is over by 0.4
        // and ends the run. Exceeding one of the two expectations is not enough.
        float d = (lastRect.bottom - wr.bottom) / c;
        if (wr.bottom > lastRect.top || d < 0 || (d - startSpacing > 0.3f && d - domSpacing > 0.3f))
            return linesNewRun(LINE_SPACING_BREAK, reason);
        if (before) {
            float drop = (lineBounds(before).bottom - lastRect.bottom) / c;
            int sizeChange = static_cast<int>(std::fabs(word->fontSize - c) / c * 100);
            // A change in spacing counts only with a second sign: a finished sentence not followed
            // by a small letter, or a size change of more than 25 percent.
            if (std::fabs(drop - d) > 0.1f
                && ((endsSentence(line->text) && !startsLowerCase(word->text)) || sizeChange > 25)) {
                if (lastWord->scriptMark == WORD_SCRIPT_SUB && lastWord->font == word->font
                    && std::fabs(lastWord->fontSize - word->fontSize) < kLinesSizeTolerance)
                    return 0;
                return linesNewRun(LINE_SPACING_BREAK, reason);
            }
        }
    } else if (line->flags & LINE_VERTICAL_LR) {
        // Columns advance to the right here and to the left in the branch below, so the distance
        // is taken the other way round there.
        float d = (wr.left - lastRect.left) / c;
        if (d - startSpacing > 0.3f || wr.right < lastRect.left)
            return linesNewRun(LINE_SPACING_BREAK, reason);
    } else {
        float d = (lastRect.left - wr.left) / c;
        if (d - startSpacing > 0.3f || wr.left > lastRect.right)
            return linesNewRun(LINE_SPACING_BREAK, reason);
    }

    // A bold one-line run (a run-in heading) ends where the bold does.
    if (first == line && linesIsBold(firstWord) && linesIsBold(lastWord) && !linesIsBold(word))
        return linesNewRun(0, reason);

    // Beside the initial that joinDropCap recorded, indents and size changes come from the initial
    // itself, so they must not end the run.
    if (page->dropCapFound && wr.top <= page->dropCapRect.top && wr.bottom >= page->dropCapRect.bottom)
        return 0;

    const IChar* text = word->text ? word->text : u"";
    if (!vertical) {
        // The tolerance for indents is a sixtieth of the run's width: 8 units in a run 480 wide.
        float w = (run.right - run.left) / 60;
        IChar u0 = text[0];
        bool capitalStart = u0 && !icharIsLower(u0) && (icharIsSpace(u0) || icharIsAlnum(u0));
        if (wr.left > lastRect.left + w && capitalStart) {
            int index = 0;
            // A word under the text of a list item, within one unit, is that item's hanging second
            // line and not a new indent.
            if (isListLine(line, &index) && index >= 0 && index < line->wordCount && line->words[index]
                && std::fabs(wordQuadBounds(line->words[index]).left - wr.left) <= 1)
                return 0;
            if (!isListMarker(doc, firstWord->text, firstWord))
                return linesNewRun(isListMarker(doc, text, word) ? LINE_LIST_ITEM : LINE_INDENT, reason);
        }
        // After a finished sentence a shift to either side counts, once the run has a line before
        // its last one to show where its lines start.
        if (before && std::fabs(lastRect.left - wr.left) > w && endsSentence(line->text))
            return linesNewRun(LINE_INDENT, reason);
        if (wr.right < lastRect.left - 4 * (lastRect.right - lastRect.left))
            return linesNewRun(LINE_INDENT, reason);
        // The word stands on the last line's baseline but was not joined to it, as with text in a
        // neighbouring column.
        if (std::fabs(wr.bottom - lastRect.bottom) <= 0.03f * c)
            return linesNewRun(LINE_NEW_PARA, reason);
    }

    // This word is no longer beside the initial, so the exemption ends for the words that follow.
    page->dropCapFound = 0;
    if (text[0] == 0x20 && text[1] == 0x20)
        return linesNewRun(LINE_INDENT, reason);
    if (text[0] == 0x00B6)
        return linesNewRun(LINE_SPACING_BREAK, reason);

    // Size changes.
    const WordRecord* ref = nullptr;
    for (int i = line->wordCount - 1; i >= 0 && !ref; i--) {
        const WordRecord* w = line->words[i];
        // Scripts and lone spaces are passed over, as their size says little about the text around
        // them.
        if (w && !w->scriptMark && !(linesTextLength(w->text) == 1 && w->text[0] == 0x20))
            ref = w;
    }
    if (ref) {
        float diff = std::fabs(ref->fontSize - word->fontSize);
        // Example: going from 12 to 10 ends the run only after a finished sentence, while going
        // from 14 to 10 ends it in any case.
        if ((diff > 1.5f && diff < 3 && endsSentence(line->text)) || diff > 3)
            return linesNewRun(0, reason);
        char refName[128], wordName[128];
        linesFontName(page, ref, refName);
        linesFontName(page, word, wordName);
        // A heading font is one the statistics rank.
        if (fontStatRank(doc, refName, ref->fontSize) > 0) {
            if (fontStatRank(doc, wordName, word->fontSize) <= 0)
                return linesNewRun(0, reason);
            if (std::strcmp(refName, wordName) != 0 && diff >= 1)
                return linesNewRun(0, reason);
        }
    }
    if (olkPageLimit(page, RUNWAY_LIMIT_PARA_FONT_DIFF, 0) != 0) {
        char wordName[128];
        linesFontName(page, word, wordName);
        if (std::strcmp(wordName, line->fontName) != 0)
            return linesNewRun(0, reason);
    }
    if (isListMarker(doc, text, word) && !linesEndsInHyphen(line))
        return linesNewRun(LINE_LIST_ITEM, reason);
    if (isLeaderLine(line->text))
        return linesNewRun(LINE_AFTER_LEADER, reason);
    if (wr.left > run.right)
        return linesNewRun(0, reason);
    // The word starts well left of a run that already has three or more lines. The kept count
    // leaves out the tail, hence the added one.
    if (wr.left < run.left - 44 && (prefixKept ? linesBefore + 1 : runLineCount(first)) > 2
        && endsSentence(line->text)
        && !startsLowerCase(text))
        return linesNewRun(0, reason);
    if (line->wordCount == 1 && line->textLength == 1 && line->text[0] == 0x20 && isSpaceWord(firstWord))
        return linesNewRun(LINE_SPACING_BREAK, reason);
    int index = 0;
    // Catches bullets that isListMarker does not know, such as a letter in a symbol font. The
    // run's first word must differ in font from the word after it, and the new word must repeat
    // its text and font exactly.
    if (first->wordCount >= 2 && isListLine(first, &index)
        && !isListMarker(doc, first->words[0]->text, first->words[0])) {
        const WordRecord* bullet = first->words[0];
        if (word->fontEntry == bullet->fontEntry && bullet->text && istrcmp(text, bullet->text) == 0
            && first->words[1]->fontEntry != bullet->fontEntry)
            return linesNewRun(LINE_LIST_ITEM, reason);
    }
    return 0;
}

void joinDropCap(OLKPage* page, AnalysisLine* line, WordRecord* word)
{
    if (!page || !line || !word)
        return;
    // Recorded before the line is changed, since isNewParagraph needs the place of the initial
    // alone.
    page->dropCapRect = lineBounds(line);
    page->dropCapFound = 1;
    if (!(olkPageFeatures(page) & OLK_FEATURE_DROP_CAPS)) {
        // With the feature off the initial stays in a run of its own, and the word opens the next
        // one, marked as following a drop cap.
        closeGalley(page);
        if (AnalysisLine* next = createNewLine(page, word))
            next->flags |= LINE_DROP_CAP | LINE_NEW_PARA;
        return;
    }
    // The word's text follows the initial directly, as one word of the line.
    char name[128];
    float size = 0;
    linesWordFont(page, word, name, &size);
    std::memcpy(line->fontName, name, sizeof name);
    std::memcpy(line->startFontName, name, sizeof name);
    line->fontSize = size;
    line->startFontSize = size;
    // Only the line's first unit is kept and the word's text goes right behind it: "O" and "nce"
    // become "Once", with no separator.
    int at = line->textLength > 0 ? 1 : 0;
    int length = linesTextLength(word->text);
    int room = kLinesCopyLimit - at;
    int copy = length < room ? length : room;
    if (copy > 0)
        std::memcpy(line->text + at, word->text, static_cast<size_t>(copy) * sizeof(IChar));
    linesSetEnd(line, at + (copy > 0 ? copy : 0));
    line->charSizeSum = static_cast<float>(line->textLength) * size;
    // The word's left edge is moved to the initial's, so that the one remaining word covers both.
    // It is written to whichever of the two quads quadSelect names.
    OLKQuad joined = wordQuadOf(word);
    joined.ll.x = line->quad.ll.x;
    joined.ul.x = line->quad.ul.x;
    if (word->quadSelect)
        word->altQuad = joined;
    else
        word->quad = joined;
    word->bounds.left = line->quad.ul.x < line->quad.ll.x ? line->quad.ul.x : line->quad.ll.x;
    OLKQuad kept = line->quad;
    line->quad = joined;
    line->quad.ll.x = kept.ll.x;
    line->quad.ul.x = kept.ul.x;
    line->flags |= LINE_DROP_CAP;
    // The word replaces the initial's record, whose letter now lives on only in the line's text.
    line->words[0] = word;
    line->wordCount = 1;
    line->scriptMarks[0] = word->scriptMark;
    // The initial's line starts a run of its own.
    if (page->runFirstLine && page->runFirstLine != line) {
        AnalysisLine* before = page->runFirstLine;
        while (before && before->next != line)
            before = before->next;
        if (before) {
            // The chain is cut in front of this line before closing, so that the galley takes just
            // the earlier lines. The order matters: closing first would take the initial's line
            // too.
            before->next = nullptr;
            page->lineTail = before;
            if (closeGalley(page) != 0) {
                // The run could not be closed: it keeps the initial's line
                // rather than losing the lines before it.
                before->next = line;
                page->lineTail = line;
                return;
            }
            // After a successful close the page's open run is this single line. When the line is
            // not found in the chain, nothing is cut.
            page->runFirstLine = line;
            page->lineTail = line;
            line->flags |= LINE_NEW_PARA;
        }
    }
}
