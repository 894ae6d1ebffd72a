// Font name keys, families and styles, and the lookups that choose an
// installed face by name and style, over lists made in the test.
#include "ipd_support.h"

#include "global/core/diag.h"
#include "ipfontlist.h"
#include "ipsettings.h"
#include "platform/fontconfig.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the key into a std::string, so EXPECT_EQ compares characters and not pointers. psmt 1
// also drops the PS and MT marks: TimesNewRomanPS-BoldMT gives TimesNewRomanBold with 1 and
// TimesNewRomanPSBoldMT with 0.
std::string keyOf(const char* name, int psmt, const char* family = nullptr)
{
    char key[IP_FONT_NAME_SIZE];
    ipFontNameGetFamilyNameEx(key, nullptr, name, nullptr, psmt, family);
    return key;
}

// Asks with the marks dropped. The answer depends on the style words in force, so the same name
// can give another family once useWordList() has run.
std::string familyOf(const char* name)
{
    char key[IP_FONT_NAME_SIZE], family[IP_FONT_NAME_SIZE];
    ipFontNameGetFamilyName(nullptr, key, name, family, 1);
    return family;
}

// The word list is not loaded in a SetUp, because KeysOfPdfNames checks the built-in style words;
// a test that needs the list calls useWordList() first.
class FontKeyTest : public IpdTest
{
protected:
    void useWordList() { ASSERT_EQ(ipSetBuiltInFontsDir(quarntest::sourceResources("fonts").c_str()), 0); }
};

TEST_F(FontKeyTest, KeysOfPdfNames)
{
    // The rows cover what is cut from a name: a subset tag, the PS and MT marks, an encoding
    // suffix such as -Identity-H, and whatever follows a star or a later plus sign. Separators go
    // too, so Arial,Bold and Arial-BoldMT share the key ArialBold.
    struct Case {
        const char* name;
        int psmt;
        const char* key;
    } cases[] = {
        {"ABCDEF+TimesNewRomanPS-BoldMT", 1, "TimesNewRomanBold"},
        {"TimesNewRomanPS-BoldMT", 1, "TimesNewRomanBold"},
        {"TimesNewRomanPS-BoldMT", 0, "TimesNewRomanPSBoldMT"},
        {"ABCDEF+FPEF", 0, "ABCDEF"}, // the tag stays before "+FPEF", then goes as a suffix
        {"Arial,Bold", 1, "ArialBold"},
        {"ArialMT", 1, "Arial"},
        {"Arial-BoldMT", 1, "ArialBold"},
        {"Arial-Identity-H", 1, "Arial"},
        {"ABCDEF+-,.-", 1, "-,.-"}, // only punctuation: the name is its own key
        {"Foo*2", 0, "Foo"},
        {"Helvetica+ABCD", 0, "Helvetica"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyOf(c.name, c.psmt), c.key) << c.name << " psmt " << c.psmt;
    // Without the word list the built-in style words apply: Roman is one.
    EXPECT_EQ(familyOf("ABCDEF+TimesNewRomanPS-BoldMT"), "TimesNew");
    EXPECT_EQ(familyOf("Arial,Bold"), "Arial");
    // A family that is not in the key: only a final MT or PSMT goes.
    EXPECT_EQ(keyOf("XyzPSMT", 1, "Other"), "Xyz");
    EXPECT_EQ(keyOf("XyzPSBoldMT", 1, "Other"), "XyzPSBold");
    // The bytes before a family found later in the key are kept.
    EXPECT_EQ(keyOf("MyArialPSMT", 1, "Arial"), "MyArial");
}

TEST_F(FontKeyTest, InstalledNamesKeyToTheirFamily)
{
    useWordList();
    // Roman is a style in C059-Roman but part of the family in NimbusRoman. Condensed stays in the
    // family, Oblique counts as italic, and Medium does not make a face bold.
    struct Case {
        const char* name;
        const char* family;
        int style;
    } cases[] = {
        {"NimbusSans-BoldItalic", "NimbusSans", IP_STYLE_BOLD_ITALIC},
        {"NimbusSans-Regular", "NimbusSans", IP_STYLE_NORMAL},
        {"NimbusRoman-Italic", "NimbusRoman", IP_STYLE_ITALIC},
        {"C059-BdIta", "C059", IP_STYLE_BOLD_ITALIC},
        {"C059-Roman", "C059", IP_STYLE_NORMAL},
        {"DejaVu Sans Bold Oblique", "DejaVuSans", IP_STYLE_BOLD_ITALIC},
        {"DejaVu Sans Condensed Bold", "DejaVuSansCondensed", IP_STYLE_BOLD},
        {"Liberation Serif Italic", "LiberationSerif", IP_STYLE_ITALIC},
        {"Z003-MediumItalic", "Z003", IP_STYLE_ITALIC},
        {"Arial,Bold", "Arial", IP_STYLE_BOLD},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(familyOf(c.name), c.family) << c.name;
        EXPECT_EQ(ipFontNameGetStyle(c.name, nullptr), c.style) << c.name;
    }
    // An installed face keys like the PDF name of the same font.
    char key[IP_FONT_NAME_SIZE];
    // The spaced name is keyed with its own family given, the PDF name with none. Both must reach
    // one key, or a lookup by key could not join them.
    std::string family = familyOf("Times New Roman Bold");
    ipFontNameGetFamilyNameEx(key, nullptr, "Times New Roman Bold", nullptr, 1, family.c_str());
    EXPECT_STREQ(key, keyOf("ABCDEF+TimesNewRomanPS-BoldMT", 1).c_str());
}

TEST_F(FontKeyTest, SubFamiliesAndStyleCodes)
{
    // The sub-family is the name less its family, with the spaces gone; nothing left over reads as
    // Regular, and without a family there is no result. The string belongs to the caller, so it is
    // freed before sub is used again.
    char* sub = ipFontComputeFamilyName("Arial Bold Italic", "Arial");
    EXPECT_STREQ(sub, "BoldItalic");
    std::free(sub);
    sub = ipFontComputeFamilyName("Arial", "Arial");
    EXPECT_STREQ(sub, "Regular");
    std::free(sub);
    EXPECT_EQ(ipFontComputeFamilyName("Arial", nullptr), nullptr);
    // Codes 0 to 3 work as two bits, 1 for bold and 2 for italic. Code 5 has the bold bit and -1
    // has both, yet neither counts as bold or italic, so the range matters before the bits.
    struct Case {
        int code;
        const char* name;
        int bold, italic;
    } cases[] = {{0, "Normal", 0, 0}, {1, "Bold", 1, 0}, {2, "Italic", 0, 1}, {3, "Bold Italic", 1, 1},
        {5, "Unknown", 0, 0}, {-1, "Unknown", 0, 0}};
    for (const Case& c : cases) {
        EXPECT_STREQ(ipFontStyleGetName(c.code), c.name) << c.code;
        EXPECT_EQ(ipFontStyleIsBold(c.code), c.bold) << c.code;
        EXPECT_EQ(ipFontStyleIsItalic(c.code), c.italic) << c.code;
    }
    EXPECT_TRUE(ipFontIsBoldOnly("Arial-Bold", nullptr));
    EXPECT_FALSE(ipFontIsBoldOnly("Arial-BoldItalic", nullptr));
    EXPECT_TRUE(ipFontIsBoldItalic("Arial-BoldItalic", nullptr));
    EXPECT_TRUE(ipFontIsItalicOnly("Arial-Oblique", nullptr));
    // These are arrays because the calls edit the name in place. A tag goes when only digits, or
    // nothing, stand before the plus sign, so A1+Name is kept. In the last name IDENTITYH goes
    // while Identity-H stays.
    char name[] = "123+Name", other[] = "+Name", plain[] = "A1+Name", h[] = "ArialIdentity-HIDENTITYH";
    ipFontNameStripNumericTag(name);
    ipFontNameStripNumericTag(other);
    ipFontNameStripNumericTag(plain);
    EXPECT_STREQ(name, "Name");
    EXPECT_STREQ(other, "Name");
    EXPECT_STREQ(plain, "A1+Name");
    ipFontNameRemoveIdentityH(h);
    EXPECT_STREQ(h, "ArialIdentity-H");
}

// A list of installed faces made in the test, sorted as the build sorts.
class FontFindTest : public FontKeyTest
{
protected:
    void SetUp() override
    {
        FontKeyTest::SetUp();
        // Set before the entries are made, so the faces and the names looked up are reduced by the
        // same words.
        useWordList();
        // There is no Times Italic here; StepsOfTheInstalledLookup relies on that gap.
        const char* names[] = {"Arial", "Arial Bold", "Arial Italic", "Arial Bold Italic", "Times Roman",
            "Times Bold", "Courier New"};
        count = static_cast<int>(std::size(names));
        list = ipFontListCreate(count);
        // i is the slot to fill, and the list has exactly count of them. Sorting comes last and
        // moves the entries, so the tests identify a face by its name and not by its index.
        for (int i = 0; i < count; i++)
            ASSERT_EQ(ipFontListAddEntry(list, names[i], "/fonts/f.ttf", nullptr, nullptr, i, 0, 0), 0);
        ipFontListSort(list, count);
    }
    void TearDown() override
    {
        ipFontListFree(list, count);
        FontKeyTest::TearDown();
    }
    // A lookup that finds nothing returns -1; the text stands in for it, so a failed check prints
    // a name and does not index before the list.
    const char* nameOf(int i) const { return i >= 0 ? list[i].name : "(none)"; }

    IPFontListEntry* list = nullptr;
    int count = 0;
};

TEST_F(FontFindTest, NamesAndKeysChooseFaces)
{
    // With the key flag the name meets the entries' keys, unreduced itself.
    EXPECT_STREQ(nameOf(ipFontListMatchByName(list, count, "ArialBold", 1)), "Arial Bold");
    EXPECT_EQ(ipFontListMatchByName(list, count, "Arial,Bold", 1), -1);
    EXPECT_STREQ(nameOf(ipFontListMatchByName(list, count, "arial bold", 0)), "Arial Bold");
    EXPECT_STREQ(nameOf(ipFontListMatchByKey(list, count, "ABCDEF+Arial,Bold", 1)), "Arial Bold");
    // The last argument 1 is the stricter match: a tag or comma does not matter, but a final MT
    // does. With 0 the MT is ignored too, and the same name finds its face.
    EXPECT_EQ(ipFontListMatchByKey(list, count, "Arial-BoldMT", 1), -1);
    EXPECT_STREQ(nameOf(ipFontListMatchByKey(list, count, "Arial-BoldMT", 0)), "Arial Bold");
    EXPECT_STREQ(nameOf(ipFontListMatchByFamilyAndStyle(list, count, "arial", IP_STYLE_BOLD_ITALIC)),
        "Arial Bold Italic");
}

TEST_F(FontFindTest, StepsOfTheInstalledLookup)
{
    // via tells which step found the face. Style -1 asks for no style, so the name alone decides;
    // with a style given even the exact name Arial goes through its family. An unknown name ends
    // at Times, in bold if bold was asked for.
    struct Case {
        const char* name;
        int style;
        const char* face;
        int via;
    } cases[] = {
        {"Arial", -1, "Arial", IP_FONT_VIA_EXACT},
        {"ArialMT", -1, "Arial", IP_FONT_VIA_LOOSE},
        {"Arial-BoldItalicMT", -1, "Arial Bold Italic", IP_FONT_VIA_LOOSE},
        {"Arial", IP_STYLE_ITALIC, "Arial Italic", IP_FONT_VIA_FAMILY},
        {"Arial,Bold", IP_STYLE_BOLD, "Arial Bold", IP_FONT_VIA_FAMILY},
        {"Courier New", IP_STYLE_NORMAL, "Courier New", IP_FONT_VIA_FAMILY},
        {"Quarn No Such Font", -1, "Times Roman", IP_FONT_VIA_TIMES},
        {"Quarn No Such Font", IP_STYLE_BOLD, "Times Bold", IP_FONT_VIA_TIMES},
    };
    for (const Case& c : cases) {
        int via = -1;
        int i = ipFontFindInstalled(list, count, c.name, c.style, &via, nullptr, 0);
        EXPECT_STREQ(nameOf(i), c.face) << c.name << " style " << c.style;
        EXPECT_EQ(via, c.via) << c.name << " style " << c.style;
    }
    // "Times" itself not found ends the search.
    int via = -1;
    // The list has Times Roman and Times Bold but no italic, and Times is already the last resort,
    // so there is nothing further to try.
    EXPECT_EQ(ipFontFindInstalled(list, count, "Times", IP_STYLE_ITALIC, &via, nullptr, 0), -1);
    EXPECT_EQ(via, IP_FONT_VIA_NONE);
}

TEST_F(FontFindTest, WindowsNamesFindTheirBoundFamilies)
{
    // The binding comes from the machine's fontconfig setup, so it is checked before the test
    // relies on it.
    bool bound = false;
    for (const std::string& a : platformFontAliases("Arial"))
        bound = bound || strcasecmp(a.c_str(), "Liberation Sans") == 0;
    QUARN_NEED_ORACLE(bound, "fontconfig binding Arial to Liberation Sans");
    // A list with neither Arial nor Times, so only the alias can lead to a face.
    IPFontListEntry* faces = ipFontListCreate(2);
    ASSERT_EQ(ipFontListAddEntry(faces, "Liberation Sans", "/f/a.ttf", nullptr, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(ipFontListAddEntry(faces, "Liberation Sans Bold", "/f/b.ttf", nullptr, nullptr, 1, 0, 0), 0);
    char alias[256];
    int via = -1;
    int i = ipFontFindInstalled(faces, 2, "Arial", IP_STYLE_BOLD, &via, alias, sizeof alias);
    ASSERT_EQ(i, 1);
    EXPECT_EQ(via, IP_FONT_VIA_ALIAS);
    // The alias reported is the family that matched, not the bold face chosen from it.
    EXPECT_STREQ(alias, "Liberation Sans");
    // A name fontconfig does not know has no alias, only its own family.
    std::vector<std::string> none = platformFontAliases("Quarn No Such Font");
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0], "Quarn No Such Font");
    ipFontListFree(faces, 2);
}

} // namespace
