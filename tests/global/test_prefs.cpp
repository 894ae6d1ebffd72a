/*
 * Builds, writes, loads and queries prefs records, mostly by way of real files in a temporary
 * folder. The fixture owns one current record: load() frees it and puts the parsed file in its
 * place, and roundTrip() writes it and loads the result, so the checks that follow see what the
 * reader understood and not what the setters stored. Other tests hand the reader files written out
 * by hand, to pin down its rules for headers, loose syntax, repeated keys and includes. Failures
 * are told apart by their error code and, where a code has several causes, by the message.
 */
#include "global/core/diag.h"
#include "global/files/prefs.h"
#include "global/text/istr.h"
#include "test_support.h"

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::u16string value(const Prefs* p, const char* section, const char* key)
{
    const IChar* v = olkPrefsGetValue(p, section, key);
    return v ? std::u16string(v) : std::u16string(u"<none>");
}

// The converted text is allocated by the library and has to be released with free() once it is
// copied.
std::u16string u16(const std::string& utf8)
{
    IChar* units = utf8toistrAlloc(utf8.c_str());
    std::u16string out(units);
    free(units);
    return out;
}

// A line break at the very end of the text adds no empty last line, and a CR before a line break
// stays part of its line.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The smallest header the reader takes, for tests that care only about sections. They wrap it in
// std::string, since two character arrays cannot be joined with +.
const char kHeader[] = "ORLEC PREFS\nOWNER:Tester\nVERSION:3\n\n";

} // namespace

// The record is created or loaded by each test. Only load() and TearDown() release it, so a test
// that assigns prefs a second time must free the earlier record itself.
class PrefsFiles : public GlobalTest
{
protected:
    void TearDown() override
    {
        olkPrefsFree(prefs);
        GlobalTest::TearDown();
    }
    int load(const std::string& path)
    {
        // The pointer is cleared before the call because a failing olkPrefsLoad sets it to null
        // without freeing the record it pointed to. This way nothing is lost, and TearDown() never
        // sees a freed record.
        olkPrefsFree(prefs);
        prefs = nullptr;
        return olkPrefsLoad(&prefs, path.c_str(), owner, &version);
    }
    // Writes the record and reads the file back into a new record.
    std::string roundTrip()
    {
        // EXPECT is used here since ASSERT works only in functions that return void. The load
        // frees the record that was written, so a test must keep its expected values elsewhere.
        std::string path = dir.file("round.cfg");
        EXPECT_EQ(olkPrefsWrite(prefs, path.c_str()), 0);
        std::string text = readFile(path);
        EXPECT_EQ(load(path), 0) << olkGetErrorMessage();
        return text;
    }
    TempDir dir;
    Prefs* prefs = nullptr;
    // Room for the 49 characters to which an owner is cut, plus the terminator.
    char owner[50] = "";
    int version = 0;
};

TEST_F(PrefsFiles, WritesTheDocumentedLayout)
{
    prefs = olkPrefsCreate("Quarn", 7);
    olkPrefsSetC(prefs, "Main", "Width", "12");
    olkPrefsSetC(prefs, "Main", "Empty", "");
    olkPrefsSetBool(prefs, "Flags", "On", 1);
    std::string path = dir.file("layout.cfg");
    ASSERT_EQ(olkPrefsWrite(prefs, path.c_str()), 0);
    // Sections come out newest first, so Flags stands before Main, while the entries inside a
    // section keep the order in which they were set. An empty value still gets its line.
    EXPECT_EQ(readFile(path),
        "ORLEC PREFS\nOWNER:Quarn\nVERSION:7\n\n"
        "[Flags]\nOn =true;\n[-- END --]\n\n"
        "[Main]\nWidth =12;\nEmpty =;\n[-- END --]\n\n");
    ASSERT_EQ(load(path), 0);
    EXPECT_STREQ(owner, "Quarn");
    EXPECT_EQ(version, 7);
    EXPECT_EQ(prefs->version, 7);
    EXPECT_STREQ(prefs->path, path.c_str());
}

TEST_F(PrefsFiles, EscapesAndLineBreaksRoundTrip)
{
    prefs = olkPrefsCreate("T", 1);
    olkPrefsSetC(prefs, "S", "Semi", "a;b\\c");
    olkPrefsSetC(prefs, "S", "Lines", "first\nsecond");
    std::string text = roundTrip();
    // In the file this reads a\;b\\c followed by the closing ';'. Without its backslash the inner
    // ';' would end the value after "a". A line break needs no escape and is written as it is.
    EXPECT_NE(text.find("Semi =a\\;b\\\\c;\n"), std::string::npos);
    EXPECT_NE(text.find("Lines =first\nsecond;\n"), std::string::npos);
    EXPECT_EQ(value(prefs, "S", "Semi"), u"a;b\\c");
    EXPECT_EQ(value(prefs, "S", "Lines"), u"first\nsecond");
}

TEST_F(PrefsFiles, LongValuesAreFoldedAndReadBackWhole)
{
    prefs = olkPrefsCreate("T", 1);
    std::string ascii;
    for (int i = 0; i < 200; ++i)
        ascii += static_cast<char>('a' + i % 26);
    olkPrefsSetC(prefs, "S", "Long", ascii.c_str());
    std::string text = roundTrip();
    std::vector<std::string> lines = linesOf(text);
    size_t first = 0;
    // rfind with position 0 matches only at the start of the line, so this skips the header and
    // the section name.
    while (first < lines.size() && lines[first].rfind("Long =", 0) != 0)
        ++first;
    ASSERT_LT(first + 2, lines.size());
    // A fold comes after 77 bytes of the value, not counting the key, and is marked by a backslash
    // at the line end. The 200 bytes therefore split into 77, 77 and 46.
    EXPECT_EQ(lines[first], "Long =" + ascii.substr(0, 77) + "\\");
    EXPECT_EQ(lines[first + 1], ascii.substr(77, 77) + "\\");
    EXPECT_EQ(lines[first + 2], ascii.substr(154) + ";");
    EXPECT_EQ(value(prefs, "S", "Long"), u16(ascii));
}

TEST_F(PrefsFiles, FoldingNeverSplitsACharacter)
{
    prefs = olkPrefsCreate("T", 1);
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += i % 3 ? "\xc3\xa9" : "\xe4\xb8\xad"; // e acute, a CJK character
    olkPrefsSetC(prefs, "S", "Wide", text.c_str());
    std::string file = roundTrip();
    for (const std::string& line : linesOf(file)) {
        // A byte of the form 10xxxxxx continues a UTF-8 character, so a line starting with one
        // would mean that the fold had cut a character in two.
        ASSERT_FALSE(line.empty() ? false : (static_cast<unsigned char>(line[0]) & 0xC0) == 0x80) << line;
        EXPECT_LE(line.size(), 90u);
    }
    EXPECT_EQ(value(prefs, "S", "Wide"), u16(text));
}

TEST_F(PrefsFiles, EveryValueRoundTripsByteForByte)
{
    // Values built from the pieces that once broke the format: the byte 0x01
    // (read back as the end of the text), ';', backslashes before line
    // breaks, '#include' at the start of a line, folds next to line breaks,
    // tabs, CR, CRLF, non-ASCII and astral characters.
    const std::vector<std::string> pieces = {
        "a",
        "\x01",
        ";",
        "\\",
        "\\\n",
        "\n",
        "\r",
        "\r\n",
        "\t",
        " ",
        "#include x.cfg",
        "#",
        "[-- END --]",
        "\xc3\xa9",
        "\xe4\xb8\xad",
        "\xf0\x9f\x98\x80",
        "=",
        "0",
        std::string(70, 'z'),
    };
    // The seed is fixed and the numbers are used without a distribution, so the same 300 values
    // are built on each run and a failure can be repeated.
    std::mt19937 random(12345);
    prefs = olkPrefsCreate("T", 1);
    std::vector<std::pair<std::string, std::string>> expected;
    for (int i = 0; i < 300; ++i) {
        std::string v;
        int count = 1 + static_cast<int>(random() % 30);
        for (int k = 0; k < count; ++k)
            v += pieces[random() % pieces.size()];
        // Each key is unique, so no value replaces another and all of them can be checked after
        // the round trip.
        std::string key = "k" + std::to_string(i);
        ASSERT_EQ(olkPrefsSetC(prefs, i % 2 ? "Odd" : "Even", key.c_str(), v.c_str()), 0);
        expected.emplace_back(key, v);
    }
    // A value whose 77th byte is followed by a line break.
    olkPrefsSetC(prefs, "Odd", "edge", (std::string(77, 'e') + "\n#x").c_str());
    expected.emplace_back("edge", std::string(77, 'e') + "\n#x");
    roundTrip();
    for (size_t i = 0; i < expected.size(); ++i) {
        // Entries were dealt out by odd and even index. "edge" sits at index 300, which is even,
        // but was stored in Odd and so needs its own case.
        const char* section = expected[i].first == "edge" || i % 2 ? "Odd" : "Even";
        char* back = olkPrefsGetC(prefs, section, expected[i].first.c_str());
        ASSERT_NE(back, nullptr) << expected[i].first;
        EXPECT_EQ(std::string(back), expected[i].second) << expected[i].first;
        free(back);
    }
}

TEST_F(PrefsFiles, LaterEntriesReplaceEarlierOnesExceptInFilterSections)
{
    std::string path = dir.write("dup.cfg",
        std::string(kHeader)
            + "[Main]\nwidth = 1;\nheight =2;\nWIDTH =3;\n[-- END --]\n"
              "[FILTER:]\nx =1;\nx =2;\n[-- END --]\n");
    ASSERT_EQ(load(path), 0) << olkGetErrorMessage();
    EXPECT_EQ(value(prefs, "Main", "Width"), u"3");
    // Keys ignore case, so width and WIDTH are one entry and only two remain.
    EXPECT_EQ(olkPrefsGetEntryCount(prefs, "Main"), 2);
    PrefsSectionEntry* e = olkPrefsFirstEntry(prefs, "Main");
    char key[32];
    IChar* v = nullptr;
    // The call moves the cursor on, fills the key buffer and hands out a copy of the value that
    // the caller must free. It returns 0 once the section is used up.
    ASSERT_EQ(olkPrefsNextEntry(&e, key, &v), 1);
    EXPECT_STREQ(key, "height");
    free(v);
    ASSERT_EQ(olkPrefsNextEntry(&e, key, &v), 1);
    EXPECT_STREQ(key, "WIDTH"); // the replacement went to the end
    free(v);
    EXPECT_EQ(olkPrefsNextEntry(&e, key, &v), 0);

    // Here both entries named x stay, in file order; a plain lookup by key could not show that, so
    // the section is walked.
    EXPECT_EQ(olkPrefsGetEntryCount(prefs, "FILTER:"), 2);
    e = olkPrefsFirstEntry(prefs, "FILTER:");
    std::vector<std::u16string> values;
    while (olkPrefsNextEntry(&e, key, &v)) {
        values.push_back(v);
        free(v);
    }
    EXPECT_EQ(values, (std::vector<std::u16string> {u"1", u"2"}));
    // Section names match exactly.
    EXPECT_EQ(olkPrefsGetValue(prefs, "main", "width"), nullptr);
}

TEST_F(PrefsFiles, ReaderAcceptsLooseFormatting)
{
    std::string path = dir.write("loose.cfg",
        std::string(kHeader)
            + "comment outside\n[-- END --]\n[Main] trailing\n"
              "  spaced key  \n = \tlead;rest ignored\n"
              "multi = one\\\n  two;\nesc =\\x41\\101\\n\\q;\n[-- END --]\n"
              "[Empty]\n[-- END --]\n");
    ASSERT_EQ(load(path), 0) << olkGetErrorMessage();
    // The key loses the blanks around it, but the value starts right after '=' and keeps its blank
    // and tab. Whatever follows the ';' on the line is ignored.
    EXPECT_EQ(value(prefs, "Main", "spaced key"), u" \tlead");
    // A backslash at the line end joins the next line, whose leading blanks are kept.
    EXPECT_EQ(value(prefs, "Main", "multi"), u" one  two");
    // \x41 is hexadecimal and \101 octal for 'A'. An unknown escape such as \q gives the character
    // itself.
    EXPECT_EQ(value(prefs, "Main", "esc"), u"AA\nq");
    EXPECT_EQ(olkPrefsFindSection(prefs, "Empty"), nullptr); // sections without entries are not made
}

TEST_F(PrefsFiles, HeaderAndSyntaxErrors)
{
    struct Case {
        const char* text;
        int code;
    } cases[] = {
        {"ORLEC PREFS\nVERSION:1\n", 14},
        {"ORLEC PREF\nOWNER:x\nVERSION:1\n", 14},
        {"ORLEC PREFS\nOWNER:x\nVERSION:1\n[S]\nno equals here;\n[-- END --]\n", 12},
    };
    for (const Case& c : cases) {
        std::string path = dir.write("bad.cfg", c.text);
        prefs = olkPrefsCreate("given", 1);
        // The failing load overwrites prefs with null, so this second pointer is the only way left
        // to free the record that was passed in.
        Prefs* given = prefs;
        EXPECT_EQ(olkPrefsLoad(&prefs, path.c_str(), nullptr, nullptr), c.code) << c.text;
        EXPECT_EQ(prefs, nullptr);
        prefs = given; // freed by the caller, as documented
        olkPrefsFree(prefs);
        prefs = nullptr;
    }
    EXPECT_EQ(load(dir.file("missing.cfg")), 5);
    // Only the start of the message is compared; the text after the path is left open.
    EXPECT_EQ(
        std::string(olkGetErrorMessage()).rfind("Cannot read prefs file '" + dir.file("missing.cfg"), 0), 0u);

    // The owner ends at a line break or '^' and is cut to 49 characters.
    std::string path = dir.write("owner.cfg", "ORLEC PREFS\nOWNER:" + std::string(80, 'o') + "\nVERSION:2\n");
    ASSERT_EQ(load(path), 0);
    EXPECT_EQ(std::string(owner), std::string(49, 'o'));
    path = dir.write("caret.cfg", "ORLEC PREFS\nOWNER:ab^cd\nVERSION:2\n");
    ASSERT_EQ(load(path), 0);
    EXPECT_STREQ(prefs->owner, "ab");
}

TEST_F(PrefsFiles, IncludedFilesComeFirstAndLoseToTheIncludingFile)
{
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    dir.write("sub/extra.cfg", "extra\n[Main]\nwidth =1;\nfrom =extra;\n[-- END --]\n#include deeper.cfg\n");
    dir.write("sub/deeper.cfg", "\n[Deep]\nd =4;\n[-- END --]\n");
    // The include stands before the OWNER line and has extra blanks around its name. Included
    // files carry no header of their own, and deeper.cfg is looked up in the folder of the file
    // that names it.
    std::string path = dir.write("sub/main.cfg",
        "ORLEC PREFS\n#include  extra.cfg  \nOWNER:o\nVERSION:1\n"
        "[Main]\nWidth =2;\n[-- END --]\n");
    ASSERT_EQ(load(path), 0) << olkGetErrorMessage();
    // Both files set the width, and the 2 of the including file wins over the included 1. The key
    // "from" exists only in extra.cfg and is kept.
    EXPECT_EQ(value(prefs, "Main", "width"), u"2");
    EXPECT_EQ(value(prefs, "Main", "from"), u"extra");
    EXPECT_EQ(value(prefs, "Deep", "d"), u"4");

    // A folder part of the name is tried in the including file's folder as well.
    path = dir.write("sub/other.cfg", "ORLEC PREFS\n#include C:\\somewhere\\extra.cfg\nOWNER:o\nVERSION:1\n");
    ASSERT_EQ(load(path), 0) << olkGetErrorMessage();
    EXPECT_EQ(value(prefs, "Main", "from"), u"extra");
}

TEST_F(PrefsFiles, IncludeCyclesAndMissingIncludesFail)
{
    dir.write("a.cfg", "\n#include b.cfg\n");
    dir.write("b.cfg", "\n#include a.cfg\n");
    std::string path = dir.write("main.cfg", "ORLEC PREFS\nOWNER:o\nVERSION:1\n#include a.cfg\n");
    EXPECT_EQ(load(path), 20);
    EXPECT_EQ(prefs, nullptr);
    path = dir.write("self.cfg", "ORLEC PREFS\nOWNER:o\nVERSION:1\n#include self.cfg\n");
    EXPECT_EQ(load(path), 20);

    // A diamond is no cycle: the shared file is simply read twice.
    dir.write("left.cfg", "\n#include shared.cfg\n");
    dir.write("right.cfg", "\n#include shared.cfg\n");
    dir.write("shared.cfg", "\n[S]\nk =v;\n[-- END --]\n");
    path = dir.write(
        "diamond.cfg", "ORLEC PREFS\nOWNER:o\nVERSION:1\n#include left.cfg\n#include right.cfg\n");
    // The cycle check may therefore look only at the chain of files now being read, not at every
    // file met so far. The second reading just replaces k with the same value.
    EXPECT_EQ(load(path), 0) << olkGetErrorMessage();
    EXPECT_EQ(value(prefs, "S", "k"), u"v");

    // Deep chains stop at 16 included levels.
    for (int i = 0; i < 20; ++i)
        dir.write("n" + std::to_string(i) + ".cfg", "\n#include n" + std::to_string(i + 1) + ".cfg\n");
    // The chain ends in a file that exists, so the failure can only come from its depth and not
    // from a missing include.
    dir.write("n20.cfg", "\n");
    path = dir.write("deep.cfg", "ORLEC PREFS\nOWNER:o\nVERSION:1\n#include n0.cfg\n");
    EXPECT_EQ(load(path), 20);

    path = dir.write("missing.cfg", "ORLEC PREFS\nOWNER:o\nVERSION:1\n#include nope.cfg\n");
    EXPECT_EQ(load(path), 5);
    // The message quotes the name as the include line gives it. Code 5 is shared with a missing
    // main file, so the wording tells which of the two it was.
    EXPECT_EQ(std::string(olkGetErrorMessage()).rfind("Cannot open include file 'nope.cfg':", 0), 0u);
}

TEST_F(PrefsFiles, TypedAccessors)
{
    prefs = olkPrefsCreate("T", 1);
    const std::pair<const char*, const char*> values[] = {
        {"space1", " 1"},
        {"TRUE", "TRUE"},
        {"yes", "yes"},
        {"hex", "0x1F"},
        {"octal", "010"},
        {"neg", " -42"},
        {"junk", "12abc"},
        {"empty", ""},
        {"Path", "  /a\\b/c"},
    };
    for (auto [key, text] : values)
        olkPrefsSetC(prefs, "S", key, text);
    olkPrefsSetInt(prefs, "S", "int", -7);
    EXPECT_EQ(olkPrefsGetFlag(prefs, "S", "space1"), 1);
    EXPECT_EQ(olkPrefsGetFlag(prefs, "S", "TRUE"), 1);
    // Only 1 and true, in either case and after leading blanks, count as set.
    EXPECT_EQ(olkPrefsGetFlag(prefs, "S", "yes"), 0);
    EXPECT_EQ(olkPrefsGetFlag(prefs, "S", "absent"), 0);
    EXPECT_EQ(olkPrefsGetFlagDefault(prefs, "S", "absent", -1), -1);
    // The default stands in for a missing entry only. An entry that is there but not understood
    // gives 0.
    EXPECT_EQ(olkPrefsGetFlagDefault(prefs, "S", "yes", -1), 0);
    EXPECT_EQ(olkPrefsGetInt(prefs, "S", "hex"), 31);
    // The prefix picks the base: 0x1F is 31 and 010 is octal 8. Reading stops at the first
    // character that does not fit, so "12abc" gives 12.
    EXPECT_EQ(olkPrefsGetInt(prefs, "S", "octal"), 8);
    EXPECT_EQ(olkPrefsGetInt(prefs, "S", "neg"), -42);
    EXPECT_EQ(olkPrefsGetInt(prefs, "S", "junk"), 12);
    EXPECT_EQ(olkPrefsGetInt(prefs, "S", "empty"), 0);
    // A missing entry and an empty one both give 0, so a caller that must tell them apart has to
    // look at the value itself.
    EXPECT_EQ(olkPrefsGetInt(prefs, "S", "absent"), 0);
    EXPECT_EQ(olkPrefsGetInt(prefs, "S", "int"), -7);
    char* path = olkPrefsGetPath(prefs, "S");
    // The value comes from the section's "Path" entry, with leading blanks removed and backslashes
    // turned into slashes.
    EXPECT_STREQ(path, "/a/b/c");
    free(path);
    // The literal is split before the 'e' because a hexadecimal escape takes in every hex digit
    // that follows, and \x9fe would be a different escape.
    olkPrefsSetC(prefs, "S", "name",
        "Gr\xc3\xbc\xc3\x9f"
        "e");
    char* name = olkPrefsGetC(prefs, "S", "name");
    EXPECT_STREQ(name,
        "Gr\xc3\xbc\xc3\x9f"
        "e");
    free(name);
    EXPECT_EQ(olkPrefsHasLimits(prefs), 0);
    // Without a key this makes a section that has no entries. The limits check asks only whether
    // the section exists, not what it holds.
    olkPrefsAddEntry(prefs, "LIMITS", nullptr, nullptr);
    EXPECT_EQ(olkPrefsHasLimits(prefs), 1);
    EXPECT_EQ(olkPrefsGetEntryCount(prefs, "LIMITS"), 0);
    // A NULL value sets nothing.
    EXPECT_EQ(olkPrefsSetC(prefs, "S", "hex", nullptr), 0);
    EXPECT_EQ(olkPrefsGetInt(prefs, "S", "hex"), 31);

    // Sections are kept newest first.
    PrefsSection* s = olkPrefsFirstSection(prefs);
    char sectionName[60];
    ASSERT_EQ(olkPrefsNextSectionName(&s, sectionName), 1);
    EXPECT_STREQ(sectionName, "LIMITS");
    ASSERT_EQ(olkPrefsNextSectionName(&s, sectionName), 1);
    EXPECT_STREQ(sectionName, "S");
    EXPECT_EQ(olkPrefsNextSectionName(&s, sectionName), 0);
}

TEST_F(PrefsFiles, EncipheredFilesAreRead)
{
    std::string plain = std::string(kHeader) + "[S]\nk =secret;\n[-- END --]\n";
    std::string file = "<:ORLEC ENCRYPTED:>";
    // Inverse of the reader's rule: byte i becomes ~byte - i, the last byte stays.
    for (size_t i = 0; i < plain.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(plain[i]);
        // The cast wraps the result to one byte. 'R' (0x52) at index 1 becomes 0xAD - 1 = 0xAC,
        // and the reader adds the index and inverts to get 0x52 back. The index counts from the
        // first byte after the marker.
        file += i + 1 < plain.size() ? static_cast<char>(static_cast<unsigned char>(~b - i)) : plain[i];
    }
    // Once deciphered, the content must be a complete prefs file, which is why the plain text
    // starts with the usual header.
    ASSERT_EQ(load(dir.write("secret.cfg", file)), 0) << olkGetErrorMessage();
    EXPECT_EQ(value(prefs, "S", "k"), u"secret");
}

TEST_F(PrefsFiles, WritingFailsCleanly)
{
    prefs = olkPrefsCreate("T", 1);
    olkPrefsSetC(prefs, "S", "k", "v");
    // Folders that do not exist are not created; the write fails with the same code 5 as a file
    // that cannot be read.
    EXPECT_EQ(olkPrefsWrite(prefs, dir.file("no/such/folder.cfg").c_str()), 5);
    EXPECT_EQ(olkGetError(), 5);
    std::string path = dir.write("keep.cfg", "old");
    ASSERT_EQ(olkPrefsWrite(prefs, path.c_str()), 0);
    // An existing file is written over from its start, neither refused nor appended to.
    EXPECT_EQ(readFile(path).rfind("ORLEC PREFS\n", 0), 0u);
}
