// Library settings: defaults, passwords, folders, colours, the font-family
// name file, and the fontconfig stand-ins for fonts and font folders.
#include "global/files/file.h"
#include "global/language/hyphenate.h"
#include "global/text/istr.h"
#include "ipcolour.h"
#include "ipd_support.h"
#include "ipecnames.h"
#include "ipfilters.h"
#include "ipsettings.h"
#include "tests/common/long_path.h"
#include "tests/common/oracles.h"

#include <climits>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// Gives each test a folder of its own under /tmp for the files it writes. The folder is made after
// the base class has set up and is removed before the base class tears down.
class SettingsTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        // mkdtemp writes the final name over the X characters, so the template must be a writable
        // array and not a string literal.
        char templ[] = "/tmp/quarn-settings-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        folder = templ;
    }
    void TearDown() override
    {
        olkRemoveDirContents(folder.c_str());
        olkRmdir(folder.c_str());
        IpdTest::TearDown();
    }
    void write(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file when write returns. A file of the same name is replaced, which the tests use to
        // change a file between two calls.
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    }
    std::string folder;
};

TEST_F(SettingsTest, Defaults)
{
    EXPECT_EQ(ipGetSubsetFonts(), 1);
    EXPECT_EQ(ipGetCleanUpOnSave(), 1);
    EXPECT_EQ(ipGetSaveAsFinal(), 0);
    EXPECT_EQ(ipGetWritePDF14(), 0);
    EXPECT_FLOAT_EQ(ipGetSnapDistance(), 5.0f);
    EXPECT_EQ(ipGetComplexityLimit(), 4000000);
    EXPECT_EQ(ipGetDetectUnderlines(), 1);
    EXPECT_EQ(ipGetDetectTabs(), 1);
    EXPECT_EQ(ipGetDetectBold(), 1);
    EXPECT_EQ(ipGetShowInvisibles(), 1);
    EXPECT_EQ(ipGetScaleLineWidth(), 1);
    EXPECT_EQ(ipGetIncludeCroppedText(), 1);
    EXPECT_EQ(ipGetJustifySearch(), 1);
    EXPECT_EQ(ipGetMakeTextLines(), 1);
    EXPECT_EQ(ipGetFontWriting(), 1);
    EXPECT_EQ(ipGetPlacementSwitch(), 1);
    EXPECT_EQ(ipGetDecodeLimit(), 512LL * 1024 * 1024);
    // 0 gives the default back (the filter tests show the setting at work).
    ipSetDecodeLimit(1 << 20);
    EXPECT_EQ(ipGetDecodeLimit(), 1 << 20);
    ipSetDecodeLimit(0);
    EXPECT_EQ(ipGetDecodeLimit(), 512LL * 1024 * 1024);
    // The count starts at -1 so that the 0 checked below must have been written by the call.
    int count = -1;
    EXPECT_EQ(ipGetSystemFontPath(&count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(ipGetDefaultFontName(), "");
    float opacity = 0;
    IPColour* field = ipGetFormFieldCol(&opacity);
    ASSERT_NE(field, nullptr);
    EXPECT_FLOAT_EQ(field->components[0], 0.8667f);
    EXPECT_FLOAT_EQ(opacity, 0.75f);
    EXPECT_FLOAT_EQ(ipGetInvisibleCol()->components[1], 0.6392f);
    EXPECT_EQ(ipGetRedactCol(), nullptr);
    // Flags read back as 0 or 1; swaps return the old value.
    ipSetBatchMode(7);
    EXPECT_EQ(ipGetBatchMode(), 1);
    EXPECT_EQ(ipSwapFontWriting(0), 1);
    EXPECT_EQ(ipGetFontWriting(), 0);
}

TEST_F(SettingsTest, PasswordsKeepAtMost32BytesAndAreWiped)
{
    // The first letter differs from the rest, so keeping the last 32 bytes in place of the first
    // 32 would show in the comparison.
    std::string forty(40, 'p');
    forty[0] = 'q';
    ipSetUserPassword(forty.data(), 40);
    // Room for the 32 bytes a password may have and the zero that ends it.
    char buffer[33];
    EXPECT_EQ(ipGetUserPassword(buffer), 32);
    EXPECT_EQ(std::string(buffer), forty.substr(0, 32));
    // A null buffer gives 0 even while a password is set, so this answer does not mean that there
    // is none; the read after the owner password is set still finds 32 bytes.
    EXPECT_EQ(ipGetUserPassword(nullptr), 0);
    ipSetOwnerPassword(forty.data(), 40);
    EXPECT_EQ(ipGetUserPassword(buffer), 32);
    // A shorter password leaves nothing of the longer one behind it.
    ipSetUserPassword("ab", 2);
    EXPECT_EQ(ipGetUserPassword(buffer), 2);
    EXPECT_STREQ(buffer, "ab");
    IPGlobal* g = ipGetGlobal();
    // The field is looked at directly because text read through the getter stops at the first zero
    // and could not show bytes left behind it. Index 2 is the first byte after "ab".
    for (size_t i = 2; i < sizeof g->userPassword; i++)
        EXPECT_EQ(g->userPassword[i], 0) << i;
    ipSetUserPassword(nullptr, 0);
    EXPECT_EQ(ipGetUserPassword(buffer), 0);
}

TEST_F(SettingsTest, Folders)
{
    std::string missing = folder + "/absent";
    // The same missing folder gives 15 here and 5 from the Unicode map setter, so the codes cannot
    // be exchanged for one another.
    EXPECT_EQ(ipSetCMapDir(missing.c_str()), 15);
    EXPECT_STREQ(ipGetCMapDir(), "");
    EXPECT_EQ(ipSetUnicodeMapDir(missing.c_str()), 5);

    // The EC names are read when the folder changes, not when it is set again.
    write("ecnames.txt", "EUC-H:Adobe-Japan1\nGBK-EUC-H:Adobe-GB1\n");
    ASSERT_EQ(ipSetCMapDir(folder.c_str()), 0);
    EXPECT_STREQ(ipECNameLookup("GBK-EUC-H"), "Adobe-GB1");
    // The file now disagrees with what was read before. Setting the same folder again succeeds,
    // yet the lookup still answers from the first reading.
    write("ecnames.txt", "EUC-H:Changed\n");
    ASSERT_EQ(ipSetCMapDir(folder.c_str()), 0);
    EXPECT_STREQ(ipECNameLookup("EUC-H"), "Adobe-Japan1");

    // PATH_MAX counts the terminating zero, so a path of PATH_MAX characters is one too long.
    std::string tooLong(PATH_MAX, 'a');
    EXPECT_EQ(ipSetFontCacheDir(tooLong.c_str()), 13);
    EXPECT_EQ(ipSetFontCacheDir(folder.c_str()), 0);
    EXPECT_EQ(ipGetFontCacheDir(), folder);

    // One missing folder fails the whole list and leaves it empty.
    const char* two[] = {folder.c_str(), missing.c_str()};
    // The good folder stands first, so a setter that stored entries while checking them would
    // leave one behind. The count of 0 and the null list show that nothing stays.
    EXPECT_EQ(ipSetSystemFontPath(two, 2), 5);
    int count = -1;
    EXPECT_EQ(ipGetSystemFontPath(&count), nullptr);
    EXPECT_EQ(count, 0);
    const char* one[] = {folder.c_str()};
    ASSERT_EQ(ipSetSystemFontPath(one, 1), 0);
    char** list = ipGetSystemFontPath(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(folder, list[0]);
}

// Folders are kept whole up to the longest path Linux takes; a longer one is
// refused and the folder set before stays.
TEST_F(SettingsTest, LongFoldersAreStoredWhole)
{
    std::string deep = makeLongFolder(folder, 1000);
    ASSERT_FALSE(deep.empty());
    std::string tooLong = "/" + std::string(PATH_MAX, 'a');
    // One folder setting with its setter and getter, so that the same steps can run over all five.
    struct Case {
        const char* name;
        int (*set)(const char*);
        const char* (*get)();
    };
    const Case cases[] = {
        {"cmaps", ipSetCMapDir, ipGetCMapDir},
        {"unicode maps", ipSetUnicodeMapDir, ipGetUnicodeMapDir},
        {"built-in fonts", ipSetBuiltInFontsDir, ipGetBuiltInFontsDir},
        {"font cache", ipSetFontCacheDir, ipGetFontCacheDir},
        {"stamps", ipSetStampsDir, ipGetStampsDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.set(deep.c_str()), 0) << olkGetErrorMessage();
        EXPECT_EQ(std::string(c.get()), deep);
        // The setter refuses with 13, and the getter must still give the deep folder, which shows
        // that the old value was not cleared or partly overwritten first.
        EXPECT_EQ(c.set(tooLong.c_str()), 13);
        EXPECT_EQ(std::string(c.get()), deep);
        // Set to what the getter gives: the field is copied onto itself.
        ASSERT_EQ(c.set(c.get()), 0);
        EXPECT_EQ(std::string(c.get()), deep);
    }

    // The last-file record: its own path, and the path written in it.
    std::string record = deep + "/lastFileOpenned.txt";
    std::string opened = deep + "/report.pdf";
    // Setting the record path deletes a file already there, as the last-file test below shows, so
    // the record is written only after this call.
    ipSetLastFileRecord(record.c_str());
    EXPECT_EQ(std::string(ipGetLastFileRecord()), record);
    std::ofstream(record, std::ios::binary) << opened << "\n";
    // UTF-16 needs no more units than UTF-8 needs bytes, so the size in bytes is enough for the
    // path; the ten extra units leave room for the terminator.
    std::vector<IChar> line(opened.size() + 10);
    ipReadLastFileRecord(line.data(), line.size());
    // The converted text is allocated and is freed below. A null result is compared as "", which
    // gives a plain mismatch, where building a std::string from null would be undefined.
    char* back = istrtoUTF8Alloc(line.data());
    EXPECT_EQ(std::string(back ? back : ""), opened);
    std::free(back);
    ipSetLastFileRecord("");
}

// A thread that never started the library reads every setting as its neutral
// value (0, "" or NULL) with error 27 recorded; setters change nothing (no file
// is deleted, no memory kept) and those that answer return 27.
TEST_F(SettingsTest, ThreadWithoutTheLibraryReadsNeutralValues)
{
    // The file has to exist before the thread runs. On a thread with the library started, setting
    // the record path deletes the file, so finding it at the end shows that the setter did
    // nothing.
    write("lastFileOpenned.txt", "/home/u/report.pdf\n");
    std::string record = folder + "/lastFileOpenned.txt";
    std::vector<std::string> faults;
    std::thread worker([&] {
        // Adds a fault for a value that is not neutral, a return code other than 27 or a recorded
        // error other than 27. The default for rc lets calls that return no code go through the
        // same check.
        auto check = [&](const char* what, bool neutral, int rc = 27) {
            if (!neutral)
                faults.push_back(std::string(what) + ": not neutral");
            if (rc != 27)
                faults.push_back(std::string(what) + ": returned " + std::to_string(rc));
            if (olkGetError() != 27)
                faults.push_back(std::string(what) + ": error " + std::to_string(olkGetError()));
            // Cleared after each check, so that the next call has to record 27 itself; an error
            // left from the call before would hide one that records nothing.
            olkClearError();
        };
// The three macros put the source text of the call into the fault. The call runs before check
// looks at the recorded error: as an argument in NEUTRAL and REFUSED, and ahead of the comma in
// IGNORED.
#define NEUTRAL(expr) check(#expr, (expr))
#define REFUSED(call) check(#call, true, (call))
#define IGNORED(call) ((call), check(#call, true))
        // A null pointer counts as a fault here, because these getters owe their callers a string
        // that can be read.
        auto empty = [](const char* s) { return s && !*s; };
        // Runs once before the setters and once after them, so a value that a setter stored in
        // spite of its error shows up in the second pass.
        auto readAll = [&] {
            NEUTRAL(empty(ipGetCMapDir()));
            NEUTRAL(empty(ipGetUnicodeMapDir()));
            NEUTRAL(empty(ipGetBuiltInFontsDir()));
            NEUTRAL(empty(ipGetFontCacheDir()));
            NEUTRAL(empty(ipGetStampsDir()));
            NEUTRAL(empty(ipGetLastFileRecord()));
            NEUTRAL(empty(ipGetDefaultFontName()));
            NEUTRAL(empty(ipGetUserName()));
            NEUTRAL(empty(ipGetAppName()));
            NEUTRAL(empty(ipGetAppVersion()));
            NEUTRAL(empty(ipGetAppPlatform()));
            int count = -1;
            // The && makes sure that the getter has run before count is compared.
            NEUTRAL(ipGetSystemFontPath(&count) == nullptr && count == 0);
            count = -1;
            NEUTRAL(ipGetUserStamps(&count) == nullptr && count == 0);
            NEUTRAL(ipGetUserStamp(0) == nullptr);
            float opacity = -1;
            NEUTRAL(ipGetFormFieldCol(&opacity) == nullptr && opacity == 0);
            NEUTRAL(ipGetInvisibleCol() == nullptr);
            NEUTRAL(ipGetRedactCol() == nullptr);
            NEUTRAL(ipGetRedactText() == nullptr);
            // This getter returns nothing, and without a library it must leave the caller's colour
            // alone. The mark 7 would be lost if it wrote a count.
            IPColour change {};
            change.count = 7;
            ipGetChangeCol(&change);
            NEUTRAL(change.count == 7);
            // The buffer starts with a letter, so the zero found afterwards shows that the getter
            // ended the string even though it had no password to give.
            char password[33] = "x";
            NEUTRAL(ipGetUserPassword(password) == 0 && password[0] == 0);
            IChar line[40] = {'x', 0};
            ipReadLastFileRecord(line, 40);
            NEUTRAL(line[0] == 0);
            IPFamilyName* names[3] = {};
            ipGetFontFamilyNames(&names[0], &names[1], &names[2]);
            NEUTRAL(!names[0] && !names[1] && !names[2]);
            NEUTRAL(ipGetHyphenation() == nullptr);
            NEUTRAL(ipGetFreeType() == nullptr);
            NEUTRAL(ipGetFontEncodingMap() == nullptr);
            NEUTRAL(ipGetInsertMissingList() == nullptr);
            NEUTRAL(ipGetSystemFontEnumerator() == nullptr);
            NEUTRAL(ipGetPdfDocTables() == nullptr);
            NEUTRAL(ipGetStampingCollection() == nullptr);
            NEUTRAL(ipGetECNames() == nullptr);
            NEUTRAL(ipGetSnapDistance() == 0.0f);
            NEUTRAL(ipGetDecodeLimit() == 0);
            NEUTRAL(ipNextVisId() == 0);
            // The swap answers 0 here and not a former value, so the result cannot be used to
            // restore the setting.
            NEUTRAL(ipSwapFontWriting(5) == 0);
            int (*const getters[])() = {ipGetShowFormFields, ipGetShowFields, ipGetComplexityLimit,
                ipGetParseSwitch, ipGetJustifySearch, ipGetGalleyMerge, ipGetAddQuarnInfo, ipGetNoSystemFonts,
                ipGetDetectUnderlines, ipGetDetectTabs, ipGetDoBullets, ipGetAnalysisParse,
                ipGetIncludeCroppedText, ipGetSubsetFonts, ipGetBatchMode, ipGetCleanUpOnSave, ipGetSaveAsFinal,
                ipGetMakeTextLines, ipGetNoMissingChars, ipGetInsertFontMode, ipGetOversetRemedy,
                ipGetShowOutlines, ipGetShowInvisibles, ipGetFontSampleMode, ipGetSmartQuotes, ipGetFontWriting,
                ipGetDocCounter, ipGetDetectBold, ipGetScaleLineWidth, ipGetStampMark, ipGetWritePDF14,
                ipGetPlacementSwitch};
            for (auto get : getters)
                NEUTRAL(get() == 0);
        };
        readAll();

        REFUSED(ipSetCMapDir(folder.c_str()));
        REFUSED(ipSetUnicodeMapDir(folder.c_str()));
        REFUSED(ipSetBuiltInFontsDir(folder.c_str()));
        REFUSED(ipSetFontCacheDir(folder.c_str()));
        REFUSED(ipSetStampsDir(folder.c_str()));
        const char* folders[] = {folder.c_str()};
        REFUSED(ipSetSystemFontPath(folders, 1));
        REFUSED(ipLoadHyphenation("hyph-en-us.tex"));
        // This call answers with a pointer and not a code, so it is checked for null like a
        // getter.
        NEUTRAL(ipAllocUserStamps(2) == nullptr);
        IGNORED(ipSetLastFileRecord(record.c_str()));
        IGNORED(ipSetDefaultFontName("Arial"));
        IChar user[] = {'u', 0};
        IGNORED(ipSetUserName(user));
        IGNORED(ipSetUserPassword("secret", 6));
        IGNORED(ipSetOwnerPassword("secret", 6));
        IGNORED(ipSetAppName("Quarn"));
        IGNORED(ipSetAppVersion("1.0"));
        IGNORED(ipSetAppPlatform("Linux"));
        IPColour red {};
        red.count = 3;
        IGNORED(ipSetInvisibleCol(&red));
        IGNORED(ipSetFormFieldCol(1, 0, 0, 0.5f));
        IGNORED(ipSetChangeCol(1, 0, 0));
        IGNORED(ipSetRedactCol(255, 0, 0));
        IGNORED(ipSetRedactText(user));
        // Both arguments are heap blocks to which the test keeps no pointer, so releasing them is
        // left to the setter, also when it refuses.
        IGNORED(ipSetECNames(static_cast<IPECName*>(std::calloc(1, sizeof(IPECName))), strdup("text")));
        IGNORED(ipFreeUserStamps());
        IGNORED(ipSetSystemFontEnumerator());
        IGNORED(ipSetSnapDistance(3));
        IGNORED(ipSetDecodeLimit(1000));
        IGNORED(ipClearParseSwitch());
        IGNORED(ipSetStampingCollection(nullptr));
        IGNORED(ipSetFontEncodingMap(user));
        IGNORED(ipSetInsertMissingList(user));
        void (*const intSetters[])(int) = {ipSetShowFormFields, ipSetShowFields, ipSetComplexityLimit,
            ipSetJustifySearch, ipSetGalleyMerge, ipSetAddQuarnInfo, ipSetNoSystemFonts, ipSetDetectUnderlines,
            ipSetDetectTabs, ipSetDoBullets, ipSetAnalysisParse, ipSetIncludeCroppedText, ipSetSubsetFonts,
            ipSetBatchMode, ipSetCleanUpOnSave, ipSetSaveAsFinal, ipSetMakeTextLines, ipSetInsertMissing,
            ipSetInsertFontMode, ipSetOversetRemedy, ipSetShowOutlines, ipSetShowInvisibles,
            ipSetFontSampleMode, ipSetSmartQuotes, ipSetDocCounter, ipSetDetectBold, ipSetScaleLineWidth,
            ipSetStampMark, ipSetWritePDF14, ipSetPlacementSwitch};
        // Each setter gets 1, which differs from the neutral 0 that the second readAll expects.
        for (auto set : intSetters)
            IGNORED(set(1));
#undef NEUTRAL
#undef REFUSED
#undef IGNORED
        readAll(); // nothing was kept
    });
    // The join comes before faults and the record file are looked at; until then the worker may
    // still be adding to the list.
    worker.join();
    EXPECT_EQ(faults, std::vector<std::string> {});
    EXPECT_TRUE(olkFileExists(record.c_str())) << "a setter on that thread deleted the record";
    EXPECT_EQ(ipGetSubsetFonts(), 1) << "the test thread's settings stay";
}

// The patterns of a language by file name or path; a file that is not there
// fails with 5 and keeps the patterns the thread had.
TEST_F(SettingsTest, HyphenationPatternsLoadByNameOrPath)
{
    // Hyphenates a word with the patterns the thread holds at that moment and gives it back as
    // UTF-8 with a hyphen at each break. A negative answer from the hyphenator becomes an empty
    // string, which matches none of the expected words.
    auto marked = [](const char* word) {
        IChar* units = utf8toistrAlloc(word);
        IChar out[64] = {};
        int breaks = olkHyphenateWordMarked(
            static_cast<HyphenDict*>(ipGetHyphenation()), units, 1, 1, out, 64);
        std::free(units);
        char* text = breaks >= 0 ? istrtoUTF8Alloc(out) : nullptr;
        std::string result = text ? text : "";
        std::free(text);
        return result;
    };
    // In TeX patterns an odd digit allows a break at its place, so "1b" allows one before each b,
    // and "abab" becomes "a-ba-b".
    write("hyph-zz.tex", "\\patterns{\n1b\n}\n");
    std::string own = folder + "/hyph-zz.tex";
    ASSERT_EQ(ipLoadHyphenation(own.c_str()), 0) << olkGetErrorMessage();
    ASSERT_NE(ipGetHyphenation(), nullptr);
    EXPECT_EQ(marked("abab"), "a-ba-b");

    // The pointer is kept to show that a failed load does not replace the patterns; hyphenating
    // again after each failure shows that they still work.
    void* held = ipGetHyphenation();
    for (const char* missing : {"hyph-zz-none.tex", "/nonexistent/hyph-en-us.tex", ""}) {
        SCOPED_TRACE(missing);
        // Cleared first, so that the message checked below comes from this load and not from the
        // one before.
        olkClearError();
        EXPECT_EQ(ipLoadHyphenation(missing), OLK_E_OPEN_FAILED);
        EXPECT_NE(std::string(olkGetErrorMessage()).find("Hyphenation dictionary"), std::string::npos)
            << olkGetErrorMessage();
        EXPECT_EQ(ipGetHyphenation(), held);
        EXPECT_EQ(marked("abab"), "a-ba-b");
    }

    char path[4096];
    // Only the checks from here on depend on an installed TeX dictionary; those above use a
    // pattern file written by the test.
    QUARN_NEED_ORACLE(olkHyphenationFindDict("hyph-en-us.tex", path, sizeof path) == 0,
        "hyph-en-us.tex (texlive-lang-english)");
    ASSERT_EQ(ipLoadHyphenation("hyph-en-us.tex"), 0) << olkGetErrorMessage();
    EXPECT_NE(ipGetHyphenation(), held);
    EXPECT_EQ(marked("hyphenation"), "hy-phen-ation");
}

TEST_F(SettingsTest, ColoursAndCounters)
{
    IPColour c {};
    ipColourFromIndex(&c, 0);
    EXPECT_FLOAT_EQ(c.components[0], 255.0f);
    EXPECT_FLOAT_EQ(c.components[1], 204.0f);
    EXPECT_FLOAT_EQ(c.components[2], 204.0f);
    ipColourFromIndex(&c, 1);
    EXPECT_FLOAT_EQ(c.components[0], 204.0f);
    EXPECT_FLOAT_EQ(c.components[1], 255.0f);
    EXPECT_FLOAT_EQ(c.components[2], 255.0f);
    ipColourFromIndex(&c, 8); // b = 1, x = 5/6
    // 212.5 is 255 x 5/6, and 170 is 0.8 of that, the same ratio as 204 to 255 in the first two
    // colours.
    EXPECT_NEAR(c.components[1], 212.5f, 0.01f);
    EXPECT_NEAR(c.components[0], 170.0f, 0.01f);

    IPColour untouched {};
    // The count 9 is a mark: it must survive while no change colour is set, and become 3 once
    // there is one.
    untouched.count = 9;
    ipGetChangeCol(&untouched);
    EXPECT_EQ(untouched.count, 9); // no change colour yet
    ipSetChangeCol(0.1f, 0.2f, 0.3f);
    ipGetChangeCol(&untouched);
    EXPECT_EQ(untouched.count, 3);
    EXPECT_FLOAT_EQ(untouched.components[2], 0.3f);
    // The redaction colour is given on a scale of 0 to 255 and read back from 0 to 1, so 51
    // becomes 51 / 255 = 0.2. The change colour above goes in and comes out on the scale of 0 to
    // 1.
    ipSetRedactCol(255, 0, 51);
    EXPECT_FLOAT_EQ(ipGetRedactCol()->components[2], 0.2f);

    int ids[3] = {-1, -1, -1};
    // The numbers are taken on a new thread, where the count starts at 0 whatever the test thread
    // has used. The thread must start the library itself, or each call would answer 0 with an
    // error.
    std::thread t([&] {
        olkGlobalAttach(olkGlobalGet());
        // A failed assertion returns from the lambda only; the ids then stay at -1 and fail the
        // checks after the join.
        ASSERT_EQ(ipdInit(), 0);
        for (int& id : ids)
            id = ipNextVisId();
        ipdTerm();
    });
    t.join();
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 2);
}

TEST_F(SettingsTest, TextSettingsAreCutAtWholeCharacters)
{
    // 49 two-byte characters and one more: the user name keeps 99 bytes at most.
    std::u16string name(50, u'é');
    // The cast relies on IChar being a 16-bit unit like char16_t.
    ipSetUserName(reinterpret_cast<const IChar*>(name.c_str()));
    // All 50 characters would take 100 bytes. A cut at byte 99 would split the last one, so the
    // name ends after 49 x 2 = 98 bytes.
    EXPECT_EQ(std::strlen(ipGetUserName()), 98u);
    ipSetAppName("Quarn");
    EXPECT_STREQ(ipGetAppName(), "Quarn");
    ipSetDefaultFontName("Arial");
    ipSetDefaultFontName(nullptr);
    // Setting a null name leaves the earlier name in place.
    EXPECT_STREQ(ipGetDefaultFontName(), "Arial");
}

TEST_F(SettingsTest, FontFamilyNamesFile)
{
    IPFamilyName *a, *b, *c;
    // A blank line ends each of the three sections. The byte order mark is a literal of its own
    // because the A of "Arial" is a hexadecimal digit and would be read as part of the last
    // escape.
    write("fontFamilyNames.txt",
        "\xEF\xBB\xBF"
        "Arial\nHelvetica\n\nTimes\n\nCourier\nMonaco");
    ASSERT_EQ(ipSetBuiltInFontsDir(folder.c_str()), 0);
    ipGetFontFamilyNames(&a, &b, &c);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(a[0].name)), u"Arial");
    // "Helvetica" has 9 letters. The entry after it has a null name, which marks the end of the
    // list, so callers can walk it without a count.
    EXPECT_EQ(a[1].length, 9);
    EXPECT_EQ(a[2].name, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(b[0].name)), u"Times");
    EXPECT_EQ(
        std::u16string(reinterpret_cast<const char16_t*>(c[1].name)), u"Monaco"); // last section unterminated
    IPFamilyName* again = nullptr;
    // A caller may pass null for the lists it does not want. The same pointer coming back shows
    // that the lists are kept and not built anew for each call.
    ipGetFontFamilyNames(&again, nullptr, nullptr);
    EXPECT_EQ(again, a);

    // A thread without a built-in fonts folder gets nothing.
    IPFamilyName* other = a;
    std::thread t([&] {
        olkGlobalAttach(olkGlobalGet());
        ASSERT_EQ(ipdInit(), 0);
        // other held the test thread's list until now, so the null found after the join was
        // written by this call. The folder set on the test thread does not reach this one.
        ipGetFontFamilyNames(&other, nullptr, nullptr);
        ipdTerm();
    });
    t.join();
    EXPECT_EQ(other, nullptr);
}

TEST_F(SettingsTest, UserStampsAndLastFileRecord)
{
    IChar** stamps = ipAllocUserStamps(2);
    ASSERT_NE(stamps, nullptr);
    // Only the first of the two slots is filled, so that the empty slot 1 and the index 2 past the
    // end can both be checked to give null.
    stamps[0] = istrdupc("Approved");
    char* utf8 = ipGetUserStamp(0);
    EXPECT_STREQ(utf8, "Approved");
    // The getter hands out a converted copy, which the caller frees.
    std::free(utf8);
    EXPECT_EQ(ipGetUserStamp(1), nullptr);
    EXPECT_EQ(ipGetUserStamp(2), nullptr);

    std::string record = folder + "/lastFileOpenned.txt";
    write("lastFileOpenned.txt", "old");
    ipSetLastFileRecord(record.c_str());
    EXPECT_FALSE(olkFileExists(record.c_str())); // each run starts without a record
    // Written again because setting the path has just deleted the file. Only the first line is
    // read back, without its line end.
    write("lastFileOpenned.txt", "/home/u/report.pdf\nsecond line\n");
    IChar line[600];
    ipReadLastFileRecord(line, 600);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(line)), u"/home/u/report.pdf");
}

TEST_F(SettingsTest, WindowsFontNamesResolveThroughFontconfig)
{
    QUARN_NEED_ORACLE(olkFileExists("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"),
        "fonts-liberation2");
    struct Case {
        const char* name;
        const char* family;
        const char* file;
    } cases[] = {
        {"Arial", "Liberation Sans", "LiberationSans"},
        {"Times New Roman", "Liberation Serif", "LiberationSerif"},
        {"Courier New", "Liberation Mono", "LiberationMono"},
    };
    for (const Case& c : cases) {
        char family[200], file[600];
        ASSERT_EQ(ipResolveFontName(c.name, family, sizeof family, file, sizeof file), 0) << c.name;
        EXPECT_STREQ(family, c.family) << c.name;
        // Only a part of the file name is compared, which leaves the folder and the style ending
        // open.
        EXPECT_NE(std::string(file).find(c.file), std::string::npos) << file;
        EXPECT_TRUE(olkFileExists(file)) << file;
    }
    EXPECT_EQ(ipResolveFontName("", nullptr, 0, nullptr, 0), 15);
}

TEST_F(SettingsTest, InstalledFontFoldersComeFromFontconfig)
{
    ASSERT_EQ(ipSetSystemFontPathFromFontconfig(), 0);
    int count = 0;
    char** list = ipGetSystemFontPath(&count);
    ASSERT_GT(count, 0);
    bool sharedFonts = false;
    for (int i = 0; i < count; i++) {
        EXPECT_TRUE(olkIsDirectory(list[i])) << list[i];
        // rfind with position 0 tests whether the path starts with this prefix. The results are
        // joined with |=, so one such folder in the list is enough.
        sharedFonts |= std::string(list[i]).rfind("/usr/share/fonts", 0) == 0;
    }
    EXPECT_TRUE(sharedFonts);
}

} // namespace
