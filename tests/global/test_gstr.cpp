/*
 * Checks the table of translated messages: how its file is parsed, how a text is looked up and
 * when the text itself is returned instead. Tests write a small table, load it into the global
 * state and then ask ipGStr, which takes no table argument.
 */
#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "test_support.h"

#include <unistd.h>

// load has to store the table in global->messageTable, since that is where lookups find it.
class MessageTable : public GlobalTest {
protected:
    GStrTable* load(const std::string& content)
    {
        std::string path = dir.write("gstr-xx.txt", content);
        global->messageTable = ipGStrInit(path.c_str());
        return global->messageTable;
    }
    TempDir dir;
};

TEST_F(MessageTable, WithoutATableTheTextItselfComesBack)
{
    const char* text = "Cannot load '%s'";
    // Compares pointers, not characters: the caller's own string comes back without a copy.
    EXPECT_EQ(ipGStr(text), text);
}

TEST_F(MessageTable, LookupIgnoresAsciiCaseOnly)
{
    ASSERT_NE(load("Open failed\tÖffnen fehlgeschlagen\nzebra\tZebra\nAlpha beta\tAlpha Beta\n"),
              nullptr);
    EXPECT_STREQ(ipGStr("open FAILED"), "Öffnen fehlgeschlagen");
    EXPECT_STREQ(ipGStr("ZEBRA"), "Zebra");
    // Two spaces do not match the one in the key, and further down "A" is only the beginning of a
    // key; both come back unchanged.
    EXPECT_STREQ(ipGStr("Alpha  beta"), "Alpha  beta");
    EXPECT_STREQ(ipGStr("zzz"), "zzz");
    EXPECT_STREQ(ipGStr("A"), "A");
}

TEST_F(MessageTable, EscapesAndContinuedLines)
{
    // In the file "\\n" is a backslash and an n, which become a line break. A backslash at the end
    // of a line joins the next one and keeps the break, while an unknown escape such as \q loses
    // its backslash.
    ASSERT_NE(load("Two lines\tZeile\\neins\r\n\r\n"
                   "Continued\tfirst\\\nsecond\n"
                   "Others\ttab\\there \\\\ back \\q\n"),
              nullptr);
    EXPECT_STREQ(ipGStr("Two lines"), "Zeile\neins");
    EXPECT_STREQ(ipGStr("Continued"), "first\nsecond");
    EXPECT_STREQ(ipGStr("Others"), "tab\there \\ back q");
}

TEST_F(MessageTable, ATranslationWithOtherDirectivesIsRefused)
{
    // Formatting "%s" arguments with "%d" would crash: the key is used instead.
    ASSERT_NE(load("Cannot load '%s'\tLaden von %d fehlgeschlagen\n"
                   "Page %d of %s\tSeite %d von %s\n"
                   "100%% done\t100%% fertig\n"),
              nullptr);
    EXPECT_STREQ(ipGStr("Cannot load '%s'"), "Cannot load '%s'");
    EXPECT_STREQ(ipGStr("Page %d of %s"), "Seite %d von %s");
    EXPECT_STREQ(ipGStr("100%% done"), "100%% fertig");
}

TEST_F(MessageTable, MissingTabIsLoggedOnce)
{
    // The log must be open before the load, which writes the message.
    olkLogSetPath(dir.path().c_str(), 7);
    ASSERT_NE(load("no tab here\nalso none\nKey\tValue\n"), nullptr);
    std::string log = readFile(olkLogGetPath());
    EXPECT_NE(log.find(":parseGStr] Missing tab in gstr file - no tab here\n"), std::string::npos)
        << log;
    // The second bad line is skipped silently, and the valid entry after it still loads.
    EXPECT_EQ(log.find("also none"), std::string::npos);
    EXPECT_STREQ(ipGStr("Key"), "Value");
    olkLogClose();
}

TEST_F(MessageTable, EmptyOrMissingFilesFailWithOpenError)
{
    std::string path = dir.write("empty.txt", "");
    EXPECT_EQ(ipGStrInit(path.c_str()), nullptr);
    EXPECT_EQ(olkGetError(), 5);
    EXPECT_EQ(std::string(olkGetErrorMessage()).rfind("Cannot load '" + path + "'", 0), 0u);
    EXPECT_EQ(ipGStrInit(dir.file("missing.txt").c_str()), nullptr);
    EXPECT_EQ(olkGetError(), 5);
}

TEST_F(MessageTable, TranslatedErrorMessages)
{
    ASSERT_NE(load("Syntax error in %s\tSyntaxfehler in %s\n"), nullptr);
    // The format is translated before the argument is filled in; "Syntax error in x" would not be
    // a key.
    OLK_SET_ERROR(12, "Syntax error in %s", "x");
    EXPECT_STREQ(olkGetErrorMessage(), "Syntaxfehler in x");
}
