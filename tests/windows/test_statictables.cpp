// The units and language tables: lookups, the abbreviations the language's
// texts fill in, page sizes shown in each unit, and which languages are offered.
#include "windows/source/common/statictables.h"
#include "windows/source/solo/guiutils.h"

#include "platform/qt/strings.h"
#include "tests/common/files.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale.h>

using quarntest::TempDir;

namespace {

// Numbers formatted and read in the C locale, whatever the user's is.
class CNumbers
{
public:
    // uselocale() changes the locale of the calling thread only and returns the one before it,
    // which is kept for the destructor.
    CNumbers()
        : c_(newlocale(LC_ALL_MASK, "C", nullptr))
        , previous_(uselocale(c_))
    { }
    ~CNumbers()
    {
        // The old locale is restored first, because a locale must not be freed while a thread is
        // still using it.
        uselocale(previous_);
        freelocale(c_);
    }

private:
    // Members are initialised in the order declared here, and previous_ needs c_ to exist already,
    // so the two must not be swapped.
    locale_t c_;
    locale_t previous_;
};

} // namespace

// The language is set first because the abbreviations are filled in from its texts.
TEST(StaticTables, RulerUnitsTakeTheirAbbreviationsFromTheLanguage)
{
    ASSERT_TRUE(setGuiLanguage("en"));
    const RulerUnit* mm = rulerUnitForStringId(2519);
    ASSERT_NE(mm, nullptr);
    // Comparing addresses shows that the lookup returns the table's own row and not a copy.
    EXPECT_EQ(mm, &rulerUnits[2]);
    EXPECT_EQ(mm->twipsPerUnit, 57);
    EXPECT_EQ(mm->abbreviation, "mm");
    // An inch has 1440 twips, so a millimetre is about 56.7, rounded to 57, and a centimetre about
    // 567. The table holds ten rounded millimetres instead, 10 x 57 = 570, so the two units stay
    // in step.
    EXPECT_EQ(rulerUnits[1].twipsPerUnit, 570); // not 567
    // An id that belongs to no ruler unit gives null.
    EXPECT_EQ(rulerUnitForStringId(2165), nullptr);

    const char* expected[kRulerUnitCount] = {"in", "cm", "mm", "pt", "pi", "in", "inch", "inches"};
    for (int i = 0; i < kRulerUnitCount; i++)
        EXPECT_EQ(rulerUnits[i].abbreviation, expected[i]) << "ruler unit row " << i;
}

// Each size is formatted as the user would see it, then parsed and converted back to points, which
// checks the format and the conversion factor against each other.
TEST(StaticTables, PageSizesShowInEachUnitAndReadBack)
{
    CNumbers c;
    // An A4 page in points.
    const double width = 595.2756, height = 841.8898;
    // The tolerance is the rounding error the display allows. In inches that is 0.005 x 72 = 0.36
    // points: 595.2756 shows as 8.27, which reads back as 595.44, off by about 0.16.
    struct Case {
        const char* name;
        const char* shown;
        double tolerance; // half the last shown digit, in points
    } cases[kPageUnitCount] = {
        {"Inches", "8.27 x 11.69 in", 0.005 * 72},
        {"Centimeters", "21.00 x 29.70 cm", 0.005 * 28.35},
        {"Millimeters", "210.0 x 297.0 mm", 0.05 * 2.835},
        {"Points", "595 x 842 pts", 0.5},
        {"Picas", "49.6 x 70.2 picas", 0.05 * 12},
    };
    for (const Case& k : cases) {
        // Rows are found by name, so the cases need not follow the table's order.
        int row = pageUnitIndexByName(k.name);
        ASSERT_GE(row, 0) << k.name;
        const PageUnit& unit = pageUnits[row];
        char text[64];
        std::snprintf(
            text, sizeof text, unit.sizeFormat, width / unit.pointsPerUnit, height / unit.pointsPerUnit);
        EXPECT_STREQ(text, k.shown) << k.name;
        double w = 0, h = 0;
        // Parsing stops after the second number, so the unit's name at the end is ignored. The C
        // locale set above makes the point the decimal sign for both directions.
        ASSERT_EQ(std::sscanf(text, "%lf x %lf", &w, &h), 2) << k.name;
        EXPECT_NEAR(w * unit.pointsPerUnit, width, k.tolerance) << k.name;
        EXPECT_NEAR(h * unit.pointsPerUnit, height, k.tolerance) << k.name;
    }
    // Names match with their exact case, and a null name is answered with -1 like an unknown one.
    EXPECT_EQ(pageUnitIndexByName("millimeters"), -1);
    EXPECT_EQ(pageUnitIndexByName(nullptr), -1);
}

// The code alone cannot identify a row: "en" and "enu" both have the code "en". Each tag is
// therefore looked up and turned back, and must give the same row and the same tag.
TEST(StaticTables, LanguagesSharingACodeAreToldApartByTheirTags)
{
    struct Case {
        const char* tag;
        int row;
        const char* code;
        int primary;
        const char* englishName;
    } cases[] = {
        {"en", 0, "en", 0, "English (UK)"},
        {"enu", 1, "en", 9, "English (US)"},
        {"PT", 14, "pt", 22, "Portugese"},
        {"PTB", 15, "pt-BR", 22, "Portugese (Brazil)"},
        {"TRK", 21, "tr", 31, "Turkish"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(guiLanguageIndexByTag(k.tag), k.row) << k.tag;
        EXPECT_STREQ(guiLanguageTag(k.row), k.tag);
        EXPECT_STREQ(guiLanguages[k.row].code, k.code) << k.tag;
        EXPECT_EQ(guiLanguages[k.row].primaryLanguage, k.primary) << k.tag;
        EXPECT_STREQ(guiLanguageEnglishName(k.row), k.englishName) << k.tag;
    }
    // Tags match exactly; the end row closes the table.
    EXPECT_EQ(guiLanguageIndexByTag("pt"), -1);
    EXPECT_EQ(guiLanguages[kGuiLanguageCount].tag, nullptr);
    // The count itself is the index of the end row, so it is treated as out of range just like -1
    // and 1000.
    for (int outside : {-1, kGuiLanguageCount, 1000}) {
        EXPECT_EQ(guiLanguageTag(outside), nullptr) << outside;
        EXPECT_EQ(guiLanguageAvailable(outside), 0) << outside;
        EXPECT_STREQ(guiLanguageEnglishName(outside), "") << outside;
    }
}

TEST(StaticTables, OnlyLanguagesWithAStringTableAreOffered)
{
    // The flags live in a global table that probing overwrites, so they are saved here and put
    // back at the end for the tests that follow.
    int saved[kGuiLanguageCount];
    for (int i = 0; i < kGuiLanguageCount; i++)
        saved[i] = guiLanguages[i].available;

    // A folder with German texts only: not even the built-in language's file.
    TempDir folder;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the probe looks for it.
    std::ofstream(folder.file("strings-deu.txt")) << "11\tBetreff:\n";
    stringsSetFolder(folder.path());
    probeGuiLanguages();
    stringsSetFolder("");

    // Row 0 is the built-in language and stays on offer even though the folder has no file for it.
    EXPECT_EQ(guiLanguageAvailable(0), 1);
    EXPECT_EQ(guiLanguageAvailable(guiLanguageIndexByTag("deu")), 1);
    for (const char* absent : {"enu", "csy", "FRA", "TRK"})
        EXPECT_EQ(guiLanguageAvailable(guiLanguageIndexByTag(absent)), 0) << absent;

    for (int i = 0; i < kGuiLanguageCount; i++)
        guiLanguages[i].available = saved[i];
}
