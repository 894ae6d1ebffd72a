// The GUI's fixed vocabulary: the ruler units, the page units and the
// languages of the user interface. Rows 0 to 4 of both unit tables stand for
// the same units in the same order (inches, centimetres, millimetres, points,
// picas), so the preferences' units index selects a row of each.
//
// The tree and hyperlink controls announce check-box clicks, expansions and
// tool tips as Qt signals of the controls themselves, so no process-wide
// message numbers are registered here; Qt creates widgets by type and QStyle
// draws themed parts, so no class registrations or theme library either.
#pragma once
#include <functional>
#include <string>

// One row of the rulers' units: spacings in twips (1/1440 inch).
struct RulerUnit {
    int twipsPerUnit;
    int smallDivision;  // finest tick spacing
    int mediumDivision;
    int largeDivision;
    int minimumStep;
    int abbreviationId; // string id of the abbreviation
    int blankBefore;    // 1: a space goes between a number and the abbreviation
    std::string abbreviation; // empty until the language's table is loaded
};

constexpr int kRulerUnitCount = 8;
// Inches, centimetres (570 twips), millimetres (57), points, picas, and three
// further spellings of inches.
extern RulerUnit rulerUnits[kRulerUnitCount];
// Fills every row's abbreviation from the current language's string table.
void rulerUnitsLoadAbbreviations();
// The row whose abbreviation has that string id; null when none has.
const RulerUnit* rulerUnitForStringId(int id);

// One row of the page units: how a page or object size is shown in a unit.
struct PageUnit {
    const char* name;       // as the preferences keep it
    const char* sizeFormat; // printf format for a width and a height
    const char* abbreviation;
    float pointsPerUnit;
};

constexpr int kPageUnitCount = 5;
extern const PageUnit pageUnits[kPageUnitCount];
// The row with that name (exact), or -1.
int pageUnitIndexByName(const char* name);

// One language of the user interface. Its string table is strings-<tag>.txt.
struct GuiLanguage {
    const char* tag;     // null in the end row
    int primaryLanguage; // Windows LANG_ value
    int subLanguage;     // Windows SUBLANG_ value
    int available;       // 1: its string table is present (row 0: always)
    const char* englishName;
    const char* code; // ISO code; several rows may share one
    const char* nativeName;
};

constexpr int kGuiLanguageCount = 22;
// 22 rows and an end row whose tag is null. Row 0 is the built-in language.
extern GuiLanguage guiLanguages[kGuiLanguageCount + 1];

// Accessors for start-up; an index outside 0..21 gives 0, null or "".
int guiLanguageAvailable(int n);
const char* guiLanguageTag(int n);
const char* guiLanguageEnglishName(int n);
// The row with that tag (exact, case-sensitive), or -1. Rows that share a
// code or a primary language are told apart by their tags.
int guiLanguageIndexByTag(const char* tag);
// Sets the available flag of rows 1 to 21 by whether their string table
// exists (by default the string tables' own test); row 0 stays available.
void probeGuiLanguages(const std::function<bool(const std::string& tag)>& tableExists = {});
