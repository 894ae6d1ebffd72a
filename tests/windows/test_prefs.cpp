// The preferences file and record: where the file lives, the repair from the
// installed copy, refusing foreign or newer files, every key's round trip,
// the translation configuration paths, the conversion preferences' edge cases
// and the character encodings table.
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/prefs.h"

#include "global/core/diag.h"
#include "global/files/prefs.h"
#include "global/maps/olkinputmap.h"
#include "global/text/istr.h"
#include "platform/qt/strings.h"
#include "tembra3/tembraprefs.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using quarntest::TempDir;

// Opens in binary so that two files can be compared byte for byte. A file that can't be opened
// gives an empty string, not a failure.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Wraps body in the header, a single "PREFS" section and the end mark. The body brings its own
// complete lines in the form "JPEG Quality =50;\n", and more sections can be appended after the
// end mark, as the input map test does.
std::string prefsFile(const std::string& version, const std::string& owner, const std::string& body)
{
    return "ORLEC PREFS\nOWNER:" + owner + "\nVERSION:" + version + "\n\n[PREFS]\n" + body + "[-- END --]\n";
}

// A value of the "PREFS" section of a file as UTF-8 ("<missing>" when absent).
std::string valueIn(const Prefs* prefs, const char* key)
{
    // The getter hands over a string that is freed here, so its text has to be copied into the
    // std::string first.
    char* value = olkPrefsGetC(prefs, kTembraPrefsSection, key);
    std::string text = value ? value : "<missing>";
    std::free(value);
    return text;
}

// Owns the loaded preferences for one scope. The load's result isn't kept, so a null prefs is the
// sign that nothing was loaded; the tests that loop over many keys assert on it before reading
// values.
struct LoadedFile {
    Prefs* prefs = nullptr;
    explicit LoadedFile(const std::string& path) { olkPrefsLoad(&prefs, path.c_str(), nullptr, nullptr); }
    ~LoadedFile() { olkPrefsFree(prefs); }
};

// Every key the writer stores, in its order (the input map's own sections aside).
const std::vector<const char*> kWrittenKeys = {
    "Language", "Ruler Units", "Para Units", "Hyphenation", "Ignore numbers", "Ignore Uppercase",
    "Ignore non latin", "Smart Quotes", "Show Invisibles", "Show Text Boxes", "Show Fields", "Show Outlines",
    "Show Changes", "Change Colour", "Default Tool", "Do Auto Save", "Auto Save Interval",
    "Word-wrap Single-Line Paras", "Remove Redundant Clips", "Subset Fonts", "Ruler Visible", "Add Quarn Info",
    "Paste With Formatting", "Paste in Original Pos", "Backup On Save", "Search Bold Italic", "Charset File",
    "Font Name", "Font Size", "Text Plus Font Name", "Text Plus Font Size", "Include Cropped Text", "Detect Tabs",
    "Detect Bold", "Detect Underlines", "Save as PDF 1.4", "Check for Overset", "Overset Ask", "Overset Remedy",
    "Trans XML Config", "Trans Text Config", "Default Zoom", "Override Open Action", "File Per Page",
    "Output Format", "Output Images", "Output Text", "Include Captions", "Preserve Line Breaks", "Complex",
    "Image Format", "Ignore Text", "Illustrations", "Render Rez", "XScale", "YScale", "Scale Mode",
    "Retain Layout", "HTML 4.0 Tab.", "Page Header", "Page Footer", "Page Header File", "Page Footer File",
    "User Defined Stamps Dir", "Hyperlinks", "Bookmarks", "Add Page links", "Link text for previous",
    "Link text for first", "Link text for next", "Image borders in HTML", "Background color in HTML",
    "Background image in HTML", "Page Breaks", "Dehyphenation", "Use Threads if Found", "Use Frames",
    "Interpret as a book", "Character Encoding", "Font Size Limit", "Right2Left Reading", "PageBreakText",
    "Subfolder", "ImageSubfolder", "RenderPage", "OPI Names", "Render Depth", "Redact Colour", "Redact Label",
    "JPEG Quality", "Num Batch Pages", "Update Check"};

// Gives each test its own user, program and common folders under one temporary folder, so that the
// real preferences are neither read nor written. The record, the folders and the product name are
// global state, which is why TearDown has to put them back.
class PreferencesFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Needed for the tests that leave the user folder empty: the file then goes to the data
        // folder, which has to lie inside the temporary folder too.
        env_.set("XDG_DATA_HOME", home_.file("data"));
        setPreferencesFolders(home_.file("user"), home_.file("program"), home_.file("common"));
        // Only the program folder is made. The user folder stays absent, so a test starts without
        // a preferences file unless it calls writeUserFile.
        std::filesystem::create_directories(home_.file("program"));
        setProductName("Quarn");
        olkClearError();
    }
    void TearDown() override
    {
        // Releasing can write the record to the user's file, so it comes first, while the folders
        // and the product name still point into the temporary folder.
        releasePreferences();
        setPreferencesFolders("", "", "");
        setProductName("Quarn");
    }
    // The name holds for the product "Quarn" only; a test that calls setProductName with another
    // name has to build its own path.
    std::string userFile() const { return home_.file("user/Quarn.cfg"); }
    void writeUserFile(const std::string& text)
    {
        // Does nothing when the folder is already there, so a test can call this repeatedly to
        // replace the file.
        std::filesystem::create_directories(home_.file("user"));
        home_.write("user/Quarn.cfg", text);
    }

    quarntest::ScopedEnv env_;
    TempDir home_;
};

// Follows one whole life of the record: defaults in memory, nothing on disk while it is loaded,
// then the complete file on release.
TEST_F(PreferencesFile, NoFileAndNoInstalledCopyGiveDefaultsAndExitWritesTheFile)
{
    TembraPreferences* record = initTembraPreferences();
    ASSERT_NE(record, nullptr) << olkGetErrorMessage();
    // The pointer returned by the start call and the ones from both getters must be the same
    // object, since callers reach the one shared record by different routes.
    EXPECT_EQ(record, getTembraPreferences());
    EXPECT_EQ(GetPreferences(), record);
    EXPECT_EQ(arePreferencesLoaded(), 1);
    EXPECT_EQ(record->loaded, 1);
    EXPECT_STREQ(record->language, "en_GB");
    EXPECT_EQ(record->jpegQuality, 85);
    EXPECT_EQ(record->numBatchPages, 150);
    EXPECT_EQ(record->characterEncoding, -1);
    EXPECT_EQ(record->outputFormat, 2);
    EXPECT_EQ(record->subsetFonts, 1);
    EXPECT_EQ(record->icuEnabled, 0);
    // These four paths aren't stored values: the fonts folder, its index and the word map follow
    // from the program folder, the data file from the common folder.
    EXPECT_STREQ(GetBuiltInFontsDir(), home_.file("program/fonts").c_str());
    EXPECT_STREQ(record->builtInFontsIndex, home_.file("program/fonts/fonts.dir").c_str());
    EXPECT_STREQ(record->wordMapPath, home_.file("program/wordmap.txt").c_str());
    EXPECT_STREQ(record->dataFilePath, home_.file("common/Quarn.dat").c_str());
    EXPECT_EQ(record->highlightColour.model, 2);
    EXPECT_EQ(record->highlightColour.count, 3);
    // The exact comparison depends on the f suffix: 0.6392 as a double is a different number from
    // the nearest float.
    EXPECT_EQ(record->highlightColour.components[1], 0.6392f);
    EXPECT_EQ(record->highlightColour.components[2], 0.8824f);
    // Loading alone must not create the file, so this check has to stand before the release that
    // writes it.
    EXPECT_FALSE(quarntest::pathExists(userFile()));

    // Release both drops the record and writes the file, so the record pointer is not used below
    // and the file is read only after this call.
    releasePreferences();
    EXPECT_EQ(GetPreferences(), nullptr);
    EXPECT_EQ(arePreferencesLoaded(), 0);
    std::string text = readText(userFile());
    EXPECT_NE(text.find("OWNER:QUARN\n"), std::string::npos);
    EXPECT_NE(text.find("VERSION:100\n"), std::string::npos);
    // The header lines were checked as raw text; the keys are checked through the loader, so this
    // also shows that the written file can be read again.
    LoadedFile written(userFile());
    ASSERT_NE(written.prefs, nullptr);
    for (const char* key : kWrittenKeys) {
        if (std::strcmp(key, "Redact Label") != 0) { // written only when set
            EXPECT_NE(valueIn(written.prefs, key), "<missing>") << key;
        }
    }
}

TEST_F(PreferencesFile, TheInstalledCopyReplacesAMissingOrUnreadableFile)
{
    // Holds a single key on purpose: 50 can come only from this copy, while 150 for the batch
    // pages can come only from the defaults.
    home_.write("program/Quarn.cfg", prefsFile("100", "QUARN", "JPEG Quality =50;\n"));
    // The empty string stands for no file at all, not for an empty file: the write below is
    // skipped and the user folder stays removed.
    for (const char* userText : {"", "not a preferences file"}) {
        SCOPED_TRACE(userText);
        // The first pass leaves a valid copy in the user folder, which would hide the second case
        // if it stayed.
        std::filesystem::remove_all(home_.file("user"));
        if (*userText)
            writeUserFile(userText);
        TembraPreferences* record = initTembraPreferences();
        ASSERT_NE(record, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(record->jpegQuality, 50);
        EXPECT_EQ(record->numBatchPages, 150); // declared defaults under what was read
        // The two files match byte for byte, with just the one key. The installed file is
        // therefore copied as it is; writing out the record would have stored every key.
        EXPECT_EQ(readText(userFile()), readText(home_.file("program/Quarn.cfg")));
    }
}

TEST_F(PreferencesFile, AForeignOrNewerFileIsRefusedAndLeftAlone)
{
    struct Case {
        const char* version;
        const char* owner;
    };
    // Each case departs from the accepted header in one point. Version 101 is one above the
    // highest accepted, and "QUARNX" shows that the owner must match as a whole, not just begin
    // with "QUARN".
    for (Case c : {Case {"101", "QUARN"}, Case {"100", "OTHER"}, Case {"100", "QUARNX"}}) {
        SCOPED_TRACE(std::string(c.owner) + " " + c.version);
        const std::string text = prefsFile(c.version, c.owner, "JPEG Quality =50;\n");
        writeUserFile(text);
        // Clears what the previous case left, so that the error 6 checked below must come from
        // this load.
        olkClearError();
        EXPECT_EQ(initTembraPreferences(), nullptr);
        EXPECT_EQ(olkGetError(), 6);
        EXPECT_STREQ(olkGetErrorMessage(), "Tembra Prefs File Invalid");
        EXPECT_EQ(arePreferencesLoaded(), 0);
        // Releasing after a refused load must not write. Defaults stored here would destroy the
        // settings of the newer or foreign program that owns the file.
        releasePreferences();
        EXPECT_EQ(readText(userFile()), text);
    }
    // Version 100 itself is accepted.
    writeUserFile(prefsFile("100", "QUARN", "JPEG Quality =50;\n"));
    // The loop ended with nothing loaded, so this also shows that a refusal doesn't block a later
    // load of a good file.
    ASSERT_NE(initTembraPreferences(), nullptr);
    EXPECT_EQ(getTembraPreferences()->jpegQuality, 50);
}

// Both functions build names from their arguments alone, so no fixture is needed. An empty product
// falls back to "Quarn", and an empty folder gives the bare file name without a leading slash.
TEST(PreferencesFileNames, FollowTheProductName)
{
    struct Case {
        const char* folder;
        const char* product;
        const char* cfg;
        const char* dat;
    };
    for (Case c : {Case {"/u", "", "/u/Quarn.cfg", "/u/Quarn.dat"},
                   Case {"/u", "Quarn", "/u/Quarn.cfg", "/u/Quarn.dat"},
                   Case {"/u", "Quarn Pro", "/u/Quarn Pro.cfg", "/u/Quarn Pro.dat"},
                   Case {"", "Quarn Pro", "Quarn Pro.cfg", "Quarn Pro.dat"}, Case {"", "", "Quarn.cfg", "Quarn.dat"}}) {
        EXPECT_EQ(preferencesFileName(c.folder, c.product), c.cfg) << c.product;
        EXPECT_EQ(dataFileName(c.folder, c.product), c.dat) << c.product;
    }
}

TEST_F(PreferencesFile, ATwoWordProductNamesBothFiles)
{
    // The name has to be set before the record is loaded, because the data file path is worked out
    // at that point, and it has to stay set until the release, which derives the name of the
    // written file from it.
    setProductName("Quarn Pro");
    TembraPreferences* record = initTembraPreferences();
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->dataFilePath, home_.file("common/Quarn Pro.dat").c_str());
    releasePreferences();
    EXPECT_TRUE(quarntest::pathExists(home_.file("user/Quarn Pro.cfg")));
    EXPECT_FALSE(quarntest::pathExists(userFile()));
}

// Without a folder of its own the file lives in the product's XDG data folder.
TEST_F(PreferencesFile, TheUserFolderIsTheProductsDataFolder)
{
    // An empty user folder selects the fallback. SetUp has pointed XDG_DATA_HOME at "data" in the
    // temporary folder, so the expected files lie below that.
    setPreferencesFolders("", home_.file("program"), home_.file("common"));
    // The folder isn't always spelled like the product: "Quarn" uses the lower-case "quarn", while
    // "Quarn Pro" keeps its capitals and its space. The file name follows the product in both
    // cases.
    for (auto [product, file] : {std::pair {"Quarn", "data/quarn/Quarn.cfg"},
                                 std::pair {"Quarn Pro", "data/Quarn Pro/Quarn Pro.cfg"}}) {
        setProductName(product);
        ASSERT_NE(initTembraPreferences(), nullptr);
        // Nothing is on disk until the release writes it, so the check for the file has to come
        // after.
        releasePreferences();
        EXPECT_TRUE(quarntest::pathExists(home_.file(file))) << file;
    }
}

// A relative path is joined to the program folder on load and cut back on save. "sub/mine.cfg"
// becomes the program folder plus "/sub/mine.cfg" in the record and "sub/mine.cfg" again in the
// file, so settings survive a move of the program folder.
TEST_F(PreferencesFile, TranslationConfigurationPaths)
{
    struct Case {
        const char* stored;
        std::string loaded;
        const char* written;
    };
    const std::string program = home_.file("program");
    // An empty value means the standard name, and that name is what gets written back. An absolute
    // path is left alone in both directions.
    for (const Case& c : {Case {"", program + "/transXML.cfg", "transXML.cfg"},
                          Case {"mine.cfg", program + "/mine.cfg", "mine.cfg"},
                          Case {"sub/mine.cfg", program + "/sub/mine.cfg", "sub/mine.cfg"},
                          Case {"/etc/quarn/mine.cfg", "/etc/quarn/mine.cfg", "/etc/quarn/mine.cfg"}}) {
        SCOPED_TRACE(c.stored);
        writeUserFile(prefsFile("100", "QUARN", std::string("Trans XML Config =") + c.stored + ";\n"));
        TembraPreferences* record = initTembraPreferences();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->translationXmlConfig, c.loaded);
        // The text configuration is absent from this file, so its default must be resolved the
        // same way whatever the XML entry holds.
        EXPECT_EQ(record->translationTextConfig, program + "/transText.cfg");
        // Saves while the record stays loaded; the file is then parsed afresh, so the value
        // checked is the one on disk and not the one in memory.
        ASSERT_EQ(savePreferences(), 0);
        LoadedFile written(userFile());
        EXPECT_EQ(valueIn(written.prefs, "Trans XML Config"), c.written);
        EXPECT_EQ(valueIn(written.prefs, "Trans Text Config"), "transText.cfg");
    }
}

// A file holding a distinctive value for every key comes back from the record
// as it went in (a key read into the wrong field, or not written, shows).
TEST_F(PreferencesFile, EveryWrittenKeySurvivesWriteReadWrite)
{
    // One key with the value put in the file and the value expected back. The out field is set
    // only where the stored value isn't kept.
    struct Key {
        const char* key;
        const char* in;
        const char* out; // null: as in
    };
    // Two entries don't come back as they went in: "Show Outlines" is always written as false and
    // "Subset Fonts" as true. The plain numbers run from 12 to 42 without a repeat, with 33 taken
    // by "Auto Save Interval", so that a value landing in the wrong field is visible. A new
    // numeric key should get a number of its own.
    const std::vector<Key> keys = {
        {"Language", "de_DE", nullptr}, {"Ruler Units", "Inches", nullptr}, {"Para Units", "Picas", nullptr},
        {"Hyphenation", "false", nullptr}, {"Ignore numbers", "false", nullptr},
        {"Ignore Uppercase", "true", nullptr}, {"Ignore non latin", "false", nullptr},
        {"Smart Quotes", "true", nullptr}, {"Show Invisibles", "true", nullptr},
        {"Show Text Boxes", "true", nullptr}, {"Show Fields", "false", nullptr},
        {"Show Outlines", "true", "false"}, {"Show Changes", "true", nullptr}, {"Change Colour", "7", nullptr},
        {"Default Tool", "8", nullptr}, {"Do Auto Save", "false", nullptr}, {"Auto Save Interval", "33", nullptr},
        {"Word-wrap Single-Line Paras", "true", nullptr}, {"Remove Redundant Clips", "true", nullptr},
        {"Subset Fonts", "false", "true"}, {"Ruler Visible", "false", nullptr}, {"Add Quarn Info", "3", nullptr},
        {"Paste With Formatting", "4", nullptr}, {"Paste in Original Pos", "5", nullptr},
        {"Backup On Save", "false", nullptr}, {"Search Bold Italic", "6", nullptr},
        {"Charset File", "/x/charset.pdf", nullptr}, {"Font Name", "Courier New", nullptr},
        {"Font Size", "9", nullptr}, {"Text Plus Font Name", "Arial", nullptr},
        {"Text Plus Font Size", "11", nullptr}, {"Include Cropped Text", "false", nullptr},
        {"Detect Tabs", "false", nullptr}, {"Detect Bold", "true", nullptr},
        {"Detect Underlines", "false", nullptr}, {"Save as PDF 1.4", "true", nullptr},
        {"Check for Overset", "false", nullptr}, {"Overset Ask", "false", nullptr},
        {"Overset Remedy", "true", nullptr}, {"Trans XML Config", "x.cfg", nullptr},
        {"Trans Text Config", "t.cfg", nullptr}, {"Default Zoom", "12", nullptr},
        {"Override Open Action", "13", nullptr}, {"File Per Page", "14", nullptr}, {"Output Format", "6", nullptr},
        {"Output Images", "15", nullptr}, {"Output Text", "16", nullptr}, {"Include Captions", "17", nullptr},
        {"Preserve Line Breaks", "18", nullptr}, {"Complex", "19", nullptr}, {"Image Format", "5", nullptr},
        {"Ignore Text", "20", nullptr}, {"Illustrations", "21", nullptr}, {"Render Rez", "3", nullptr},
        {"XScale", "22", nullptr}, {"YScale", "23", nullptr}, {"Scale Mode", "4", nullptr},
        {"Retain Layout", "24", nullptr}, {"HTML 4.0 Tab.", "1", nullptr}, {"Page Header", "25", nullptr},
        {"Page Footer", "26", nullptr}, {"Page Header File", "/h.txt", nullptr},
        {"Page Footer File", "/f.txt", nullptr}, {"User Defined Stamps Dir", "/stamps", nullptr},
        {"Hyperlinks", "27", nullptr}, {"Bookmarks", "28", nullptr}, {"Add Page links", "29", nullptr},
        {"Link text for previous", "Zurück", nullptr}, {"Link text for first", "Première", nullptr},
        {"Link text for next", "Næste", nullptr}, {"Image borders in HTML", "30", nullptr},
        {"Background color in HTML", "#102030", nullptr}, {"Background image in HTML", "bg.png", nullptr},
        {"Page Breaks", "31", nullptr}, {"Dehyphenation", "32", nullptr}, {"Use Threads if Found", "34", nullptr},
        {"Use Frames", "35", nullptr}, {"Interpret as a book", "36", nullptr},
        {"Character Encoding", "37", nullptr}, {"Font Size Limit", "38", nullptr},
        {"Right2Left Reading", "true", nullptr}, {"PageBreakText", "--- page ---", nullptr},
        {"Subfolder", "true", nullptr}, {"ImageSubfolder", "false", nullptr}, {"RenderPage", "true", nullptr},
        {"OPI Names", "true", nullptr}, {"Render Depth", "5", nullptr}, {"Redact Colour", "39", nullptr},
        {"Redact Label", "SECRET", nullptr}, {"JPEG Quality", "40", nullptr}, {"Num Batch Pages", "41", nullptr},
        {"Update Check", "42", nullptr}};
    // Has to stop the test on a mismatch, because the loop below uses the index of one table in
    // the other.
    ASSERT_EQ(keys.size(), kWrittenKeys.size());
    std::string body;
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_STREQ(keys[i].key, kWrittenKeys[i]); // the table follows the writer's order
        body += std::string(keys[i].key) + " =" + keys[i].in + ";\n";
    }
    writeUserFile(prefsFile("100", "QUARN", body));

    ASSERT_NE(initTembraPreferences(), nullptr);
    ASSERT_EQ(savePreferences(), 0);
    // Kept as raw text, so the second round can be compared for order and layout as well as for
    // values.
    const std::string first = readText(userFile());
    {
        // The block releases the parsed copy before the second round starts.
        LoadedFile written(userFile());
        ASSERT_NE(written.prefs, nullptr);
        for (const Key& k : keys)
            EXPECT_EQ(valueIn(written.prefs, k.key), k.out ? k.out : k.in) << k.key;
    }
    // Reading what was written and writing it again changes nothing.
    ASSERT_NE(initTembraPreferences(), nullptr);
    ASSERT_EQ(savePreferences(), 0);
    // The two keys with a changed value took their final form in the first save, so from then on
    // the file must be stable.
    EXPECT_EQ(readText(userFile()), first);
}

// The conversion preferences read from a preferences object in memory.
class ConversionPreferences : public ::testing::Test
{
protected:
    // The record's strings and the preferences object are released separately. The record itself
    // is a member of the fixture and is not freed.
    void TearDown() override
    {
        tembraPrefsFreeStrings(&record_);
        olkPrefsFree(prefs_);
    }
    // Fills the fixture's record from a new preferences object and returns a reference to it. Each
    // call replaces prefs_ and the strings in record_, so a test that calls it more than once has
    // to free both first. With defaults set to false the keys are truly absent, which brings out
    // the reader's own fallbacks.
    TembraPreferences& read(const std::vector<std::pair<const char*, const char*>>& values, bool defaults = true)
    {
        prefs_ = olkPrefsCreate("QUARN", 100);
        if (defaults)
            tembraPrefsSetDefaults(prefs_);
        // Comes after the defaults so that the values given by the test win over them.
        for (auto [key, value] : values)
            olkPrefsSetC(prefs_, kTembraPrefsSection, key, value);
        tembraPrefsRead(&record_, prefs_);
        return record_;
    }
    Prefs* prefs_ = nullptr;
    // Starts zeroed, as prefs_ starts null, because the loops in the Units and Languages tests
    // free both before their first read.
    TembraPreferences record_ {};
};

// The two zeros are treated at different points. A batch size of 0 is replaced by 150 on reading;
// a font size limit of 0 stays 0 in the record and becomes 40 only when written, so it doesn't
// survive a round trip.
TEST_F(ConversionPreferences, NumBatchPagesZeroAndFontSizeLimitZero)
{
    TembraPreferences& r = read({{"Num Batch Pages", "0"}, {"Font Size Limit", "0"}});
    EXPECT_EQ(r.numBatchPages, 150);
    EXPECT_EQ(r.fontSizeLimit, 0);
    // A fresh object without defaults, so the "40" can come only from the writer.
    Prefs* out = olkPrefsCreate("QUARN", 100);
    tembraPrefsWrite(&r, out);
    EXPECT_EQ(valueIn(out, "Font Size Limit"), "40");
    olkPrefsFree(out);
}

TEST_F(ConversionPreferences, MissingKeysTakeTheReadersDefaults)
{
    TembraPreferences& r = read({}, false);
    // The language is the one string here without a fallback in the reader, so code using a record
    // read this way has to expect null.
    EXPECT_EQ(r.language, nullptr);
    EXPECT_STREQ(r.rulerUnitsName, "Centimeters");
    EXPECT_STREQ(r.paraUnitsName, "Millimeters");
    EXPECT_STREQ(r.fontName, "Times New Roman");
    EXPECT_STREQ(r.textPlusFontSize, "12");
    EXPECT_STREQ(r.translationXmlConfig, "transXML.cfg");
    EXPECT_STREQ(r.translationTextConfig, "transText.cfg");
    EXPECT_EQ(r.autoSaveInterval, 9);
    EXPECT_EQ(r.addQuarnInfo, 1);
    EXPECT_EQ(r.renderDepth, 4);
    EXPECT_EQ(r.numBatchPages, 150);
    EXPECT_EQ(r.backupOnSave, 1);
    EXPECT_EQ(r.checkForOverset, 1);
    EXPECT_EQ(r.oversetAsk, 0);
    // The page break text must be empty but not null. The assertion stops the test before the next
    // line would follow a null pointer.
    ASSERT_NE(r.pageBreakText, nullptr);
    EXPECT_EQ(r.pageBreakText[0], 0);
    // An input map is created even though the object holds no font map sections.
    EXPECT_NE(r.inputMap, nullptr);
}

TEST_F(ConversionPreferences, NullWrittenColourOrImageReadsAsEmpty)
{
    // The stored value is the six characters "(null)", the text some printf implementations
    // produce for a null string, and not a null pointer.
    TembraPreferences& r = read({{"Background color in HTML", "(null)"}, {"Background image in HTML", "(null)"}});
    EXPECT_STREQ(r.backgroundColorInHtml, "");
    EXPECT_STREQ(r.backgroundImageInHtml, "");
}

// The second argument picks the unit: 0 for the ruler, 1 for paragraphs. The result is an index
// into tembraUnits, and the unit code is that index plus one, so "Picas" gives index 4 and code 5.
TEST_F(ConversionPreferences, Units)
{
    struct Case {
        const char* ruler;
        const char* para;
        int rulerIndex;
        int paraIndex;
        int rulerCode;
        const char* rulerAfter;
    };
    // Unknown names fall back differently: the ruler to index 1, "Centimeters", and paragraphs to
    // index 2, "Millimeters". The lower-case "inches" counts as unknown, so names are matched with
    // case.
    for (Case c : {Case {"Inches", "Points", 0, 3, 1, "Inches"}, Case {"Centimeters", "Picas", 1, 4, 2, "Centimeters"},
                   Case {"Millimeters", "Inches", 2, 0, 3, "Millimeters"}, Case {"Picas", "Furlongs", 4, 2, 5, "Picas"},
                   Case {"Points", "", 3, 2, 4, "Points"}, Case {"Furlongs", "Millimeters", 1, 2, 2, "Centimeters"},
                   Case {"inches", "Centimeters", 1, 1, 2, "Centimeters"}}) {
        SCOPED_TRACE(c.ruler);
        // Releases the previous pass, since read() overwrites both without freeing them.
        tembraPrefsFreeStrings(&record_);
        olkPrefsFree(prefs_);
        TembraPreferences& r = read({{"Ruler Units", c.ruler}, {"Para Units", c.para}});
        EXPECT_EQ(tembraPrefsGetUnits(&r, 0), c.rulerIndex);
        // Checked after the lookup, because the name in the record must then agree with the index
        // returned: "Furlongs" has turned into "Centimeters".
        EXPECT_STREQ(r.rulerUnitsName, c.rulerAfter);
        EXPECT_EQ(tembraPrefsGetUnits(&r, 1), c.paraIndex);
        EXPECT_STREQ(r.paraUnitsName, tembraUnits[c.paraIndex].name);
        EXPECT_EQ(tembraPrefsGetUnitCode(&r, 0), c.rulerCode);
    }
    // A record without a name gets the default.
    std::free(record_.rulerUnitsName);
    // Set to null after the free so that the lookup sees no name. It stores a new string, which
    // TearDown then frees with the others.
    record_.rulerUnitsName = nullptr;
    EXPECT_EQ(tembraPrefsGetUnits(&record_, 0), 1);
    EXPECT_STREQ(record_.rulerUnitsName, "Centimeters");
}

TEST_F(ConversionPreferences, Languages)
{
    struct Case {
        const char* code;
        int index;
    };
    // Codes must match in full: "de" doesn't find "de_DE". No match gives -1, and so does an empty
    // code.
    for (Case c : {Case {"bg", 0}, Case {"de_DE", 10}, Case {"cy", 25}, Case {"xx", -1}, Case {"de", -1},
                   Case {"", -1}}) {
        SCOPED_TRACE(c.code);
        tembraPrefsFreeStrings(&record_);
        olkPrefsFree(prefs_);
        TembraPreferences& r = read({{"Language", c.code}});
        // Starts as a pointer that is neither null nor a real entry, so the null seen after a
        // failed lookup must have been stored by the function. It is never followed in this state.
        const TembraLanguage* entry = reinterpret_cast<const TembraLanguage*>(&r);
        EXPECT_EQ(tembraPrefsGetLanguage(&r, &entry), c.index);
        if (c.index < 0) {
            EXPECT_EQ(entry, nullptr);
        } else {
            EXPECT_STREQ(entry->code, c.code);
        }
    }
    // The table has one more row than the count, with a null code that marks its end.
    EXPECT_EQ(tembraLanguages[kTembraLanguageCount].code, nullptr);
}

TEST(ConversionTables, ResolutionsAndDepthTexts)
{
    // Has to grow with kTembraResampleCount, which bounds the loop that indexes it. Indexes just
    // outside, -1 and 9, give 0.
    const int dpi[] = {72, 100, 150, 300, 400, 600, 720, 800, 1200};
    for (int i = 0; i < kTembraResampleCount; ++i)
        EXPECT_EQ(tembraResampleDpi(i), dpi[i]);
    EXPECT_EQ(tembraResampleDpi(-1), 0);
    EXPECT_EQ(tembraResampleDpi(9), 0);
    EXPECT_STREQ(tembraDepthText(1), ", bitmap rendering");
    EXPECT_STREQ(tembraDepthText(5), ", cmyk rendering");
    // A depth of 4, the reader's default when the key is absent, adds no text.
    EXPECT_STREQ(tembraDepthText(4), "");
}

TEST(CharacterEncodings, ThirtyEightRowsFromTheStringTable)
{
    int count = 0;
    TembraCharacterEncoding* table = loadCharacterEncodings(&count);
    // An assertion and not an expectation, because the rows below are reached by index up to 37.
    ASSERT_EQ(count, 38);
    ASSERT_NE(table, nullptr);
    struct Row {
        int index;
        const char* display;
        const char* encoding;
        const char* charset;
        int number;
    };
    // The first and last rows catch a table that is shifted or cut short; the two between show
    // that the encoding name and the charset name are separate columns.
    for (Row row : {Row {0, "Arabic (ASMO 708)", "ASMO-708", "ASMO-708", 179},
                    Row {14, "Cyrillic (KOI8-R)", "ibm-878", "koi8-r", 1},
                    Row {33, "Unicode (UTF-8)", "UTF8", "utf-8", 1},
                    Row {37, "Western European (Windows)", "WINDOWS-1252", "Windows-1252", 0}}) {
        const TembraCharacterEncoding& e = table[row.index];
        EXPECT_EQ(QString::fromUtf16(e.displayName).toStdString(), row.display);
        EXPECT_STREQ(e.encodingName, row.encoding);
        EXPECT_STREQ(e.charsetName, row.charset);
        EXPECT_EQ(e.number, row.number);
    }
    freeCharacterEncodings(table, count);
}

// A translated table claiming more rows than its ids can hold reads only
// those; one without the count gives none.
TEST(CharacterEncodings, ACountBeyondTheTableIsBounded)
{
    // Lives until the end of the test, past the call that resets the strings folder.
    TempDir folder;
    // String 2322 holds the count and the rows begin at 2166. The 156 ids between them make 39
    // rows of four strings, so a claim of 100000 is cut to 39. An empty or negative count gives no
    // table.
    for (auto [count, expected] : {std::pair {"100000", 39}, std::pair {"", 0}, std::pair {"-5", 0}}) {
        SCOPED_TRACE(count);
        folder.write("strings-en.txt", std::string("2166\tOnly\n2322\t") + count + "\n");
        stringsSetFolder(folder.path());
        // A value that no case expects, so a count left unset would show.
        int rows = -2;
        TembraCharacterEncoding* table = loadCharacterEncodings(&rows);
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(table != nullptr, expected > 0);
        freeCharacterEncodings(table, rows);
    }
    // The strings folder is global; resetting it keeps later tests from looking in this temporary
    // one.
    stringsSetFolder("");
}

} // namespace

namespace {

// The chosen encoding indexes the table, so one outside it reads as none.
TEST_F(PreferencesFile, AnEncodingOutsideTheTableReadsAsNone)
{
    // With 38 rows the valid indexes are 0 to 37, so 38 is the first one refused. The last value
    // doesn't fit in a 32-bit int and must also become -1 instead of wrapping to some index.
    for (auto [stored, loaded] : {std::pair {"0", 0}, std::pair {"37", 37}, std::pair {"38", -1},
                                  std::pair {"-1", -1}, std::pair {"-2", -1}, std::pair {"99999999999", -1}}) {
        writeUserFile(prefsFile("100", "QUARN", std::string("Character Encoding =") + stored + ";\n"));
        // Starting again without a release reads the file anew, so each pass sees the value just
        // written.
        TembraPreferences* record = initTembraPreferences();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->characterEncoding, loaded) << stored;
    }
}

// The input map follows the file when it is reread, and is written back with
// the record.
TEST_F(PreferencesFile, TheInputMapIsRereadAndWrittenBack)
{
    TembraPreferences* record = initTembraPreferences();
    ASSERT_NE(record, nullptr);
    // Shows that the font isn't mapped from the start, so the 1 found later must come from the
    // file.
    EXPECT_EQ(olkInputMapHas(record->inputMap, "Wingdings"), 0);
    // Changes the file behind the loaded record. The font map is a second section after the end
    // mark of the first.
    writeUserFile(prefsFile("100", "QUARN", "JPEG Quality =50;\n")
                  + "[FONT MAP: Wingdings]\nSymbol =1;\n[-- END --]\n");
    EXPECT_EQ(reloadInputMap(), 0);
    EXPECT_EQ(record->jpegQuality, 85); // only the input map is reread
    EXPECT_EQ(olkInputMapGetSymbol(record->inputMap, "Wingdings"), 1);
    // Writes the record over the file made above, so the mapping found after the next start has
    // passed through the writer. The record pointer has to be fetched again.
    releasePreferences();
    record = initTembraPreferences();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(olkInputMapGetSymbol(record->inputMap, "Wingdings"), 1);
}

} // namespace
