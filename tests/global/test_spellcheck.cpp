// The spelling checker over Aspell: checks, suggestions, skip rules, the
// ignore-all and replace-all lists, personal word lists and the shared checker.
#include "global/core/diag.h"
#include "global/language/spellcheck.h"
#include "global/text/istr.h"
#include "test_support.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test runs with a private HOME and XDG_DATA_HOME, so Aspell reads no
// settings of the user and the personal lists land in the temporary folder.
class SpellTest : public GlobalTest
{
protected:
    // The old values are saved before any is changed, since TearDown can restore only what was
    // recorded. ASPELL_CONF is removed because it could bring in settings from outside the
    // temporary folder.
    void SetUp() override
    {
        GlobalTest::SetUp();
        ASSERT_FALSE(dir.path().empty());
        saveEnv("HOME");
        saveEnv("XDG_DATA_HOME");
        saveEnv("ASPELL_CONF");
        setenv("HOME", dir.path().c_str(), 1);
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        unsetenv("ASPELL_CONF");
        program = dir.file("program");
        personal = dir.file("data/quarn");
    }
    // The shared checker is closed first, while the temporary folder and the private environment
    // are still in place. This also keeps one test's checker from being handed to the next.
    void TearDown() override
    {
        olkSpellCheckerFree();
        for (auto& [name, value] : saved) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        GlobalTest::TearDown();
    }

    // The flag tells an unset variable from one set to an empty text, so the first is unset again
    // rather than restored as empty. The value is copied because a later setenv may invalidate the
    // pointer from getenv.
    void saveEnv(const char* name)
    {
        const char* v = std::getenv(name);
        saved.push_back({name, {v != nullptr, v ? v : ""}});
    }

    // Folders stay the same within a test, so repeated calls with one language ask for the same
    // shared checker. Each successful call needs its own release. The default stamp -1 leaves the
    // ignore-all list as it is.
    SpellChecker* create(const char* language = "en", int stamp = -1)
    {
        return olkSpellCheckerCreate(program.c_str(), personal.c_str(), language, stamp);
    }

    // Stores the verdict in *result, 1 for accepted and 0 for misspelled, and drains the
    // suggestions in their order. Each string belongs to the caller and is freed with free; the
    // list itself needs its own call afterwards.
    std::vector<std::u16string> suggestionsFor(SpellChecker* checker, const std::u16string& word, int* result)
    {
        OLKSpellSuggestions* suggestions = nullptr;
        *result = olkSpellCheckWord(checker, word.c_str(), &suggestions, nullptr, 0, 0, 0);
        std::vector<std::u16string> out;
        while (IChar* s = olkSpellNextSuggestion(suggestions)) {
            out.push_back(s);
            std::free(s);
        }
        olkSpellFreeSuggestions(suggestions);
        return out;
    }

    // Passes null for both outputs, so only the verdict comes back. All skip rules are off unless
    // a test turns them on.
    int check(SpellChecker* checker, const std::u16string& word, int skipUpper = 0, int skipDigits = 0,
        int skipNonLatin = 0)
    {
        return olkSpellCheckWord(
            checker, word.c_str(), nullptr, nullptr, skipUpper, skipDigits, skipNonLatin);
    }

    TempDir dir;
    std::string program;
    std::string personal;
    // Name, then whether it was set, then its old value.
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved;
};

TEST_F(SpellTest, ChecksAndSuggests)
{
    SpellChecker* checker = create();
    ASSERT_NE(checker, nullptr) << olkGetErrorMessage();
    int result = -1;
    EXPECT_TRUE(suggestionsFor(checker, u"hyphenation", &result).empty());
    EXPECT_EQ(result, 1);
    // Two swapped letters make the word wrong, and the intended word must come first, not merely
    // somewhere in the list.
    std::vector<std::u16string> s = suggestionsFor(checker, u"hyphenatoin", &result);
    EXPECT_EQ(result, 0);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0], u"hyphenation");
    olkSpellCheckerRelease(checker);
}

TEST_F(SpellTest, SkipRules)
{
    SpellChecker* checker = create();
    ASSERT_NE(checker, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(check(checker, u""), 1);
    EXPECT_EQ(check(checker, u"12345"), 1); // digits only, without any flag
    // The same made-up word is used with and without the flag, so the change from 0 to 1 comes
    // from the digit rule and not from the dictionary.
    EXPECT_EQ(check(checker, u"qzx9qzx"), 0);
    EXPECT_EQ(check(checker, u"qzx9qzx", 0, 1), 1);
    EXPECT_EQ(check(checker, u"QZXW"), 0);
    EXPECT_EQ(check(checker, u"QZXW2", 1), 1); // digits do not count against upper case
    // One lower case letter is enough to stop the upper case rule, so the word is checked and
    // fails.
    EXPECT_EQ(check(checker, u"QZXw", 1), 0);
    EXPECT_EQ(check(checker, u"qzx\u65e5", 0, 0, 0), 0);
    // One character outside Latin is enough to skip the whole word, even though the rest of it is
    // Latin.
    EXPECT_EQ(check(checker, u"qzx\u65e5", 0, 0, 1), 1);
    EXPECT_EQ(check(checker, u"qzx\u1e03", 0, 0, 1), 0); // Latin Extended Additional counts as Latin
    olkSpellCheckerRelease(checker);
}

TEST_F(SpellTest, IgnoreAllFollowsTheOwner)
{
    // The stamp 7 names the owner of the ignore-all list; the later calls vary only this number.
    SpellChecker* checker = create("en", 7);
    ASSERT_NE(checker, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(olkSpellIgnoreAll(checker, u"qzxqzx"), 0);
    ASSERT_EQ(olkSpellIgnoreAll(checker, u"wqwq"), 0);
    EXPECT_EQ(check(checker, u"qzxqzx"), 1);
    EXPECT_EQ(check(checker, u"wqwq"), 1);
    // A mere beginning of an ignored word is not ignored: entries match whole words.
    EXPECT_EQ(check(checker, u"qzxq"), 0);

    // Same folders and language: the same checker; stamp -1 keeps the list.
    SpellChecker* same = create("en", -1);
    EXPECT_EQ(same, checker);
    EXPECT_EQ(check(checker, u"qzxqzx"), 1);
    // Another owner empties it.
    SpellChecker* other = create("en", 8);
    EXPECT_EQ(other, checker);
    EXPECT_EQ(check(checker, u"qzxqzx"), 0);
    // All three pointers are equal, but each create call took a hold of its own, so three releases
    // are due.
    olkSpellCheckerRelease(other);
    olkSpellCheckerRelease(same);
    olkSpellCheckerRelease(checker);
}

TEST_F(SpellTest, ReplaceAllList)
{
    SpellChecker* checker = create();
    ASSERT_NE(checker, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(olkSpellReplaceAll(checker, u"teh", u"the"), 0);
    OLKSpellSuggestions* suggestions = nullptr;
    const IChar* replacement = nullptr;
    // The word still counts as misspelled, so the result is 0, but the replacement answers it and
    // no suggestions are made.
    EXPECT_EQ(olkSpellCheckWord(checker, u"teh", &suggestions, &replacement, 0, 0, 0), 0);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(std::u16string(replacement), u"the");
    EXPECT_EQ(suggestions, nullptr);
    // Without asking for a replacement the word goes to Aspell.
    EXPECT_EQ(olkSpellCheckWord(checker, u"teh", &suggestions, nullptr, 0, 0, 0), 0);
    EXPECT_NE(suggestions, nullptr);
    olkSpellFreeSuggestions(suggestions);
    // The pointer still holds the earlier replacement here, so this shows that a call without a
    // match resets it to null.
    EXPECT_EQ(olkSpellCheckWord(checker, u"word", nullptr, &replacement, 0, 0, 0), 1);
    EXPECT_EQ(replacement, nullptr);

    // With "teh" already listed, 255 more entries fill the list to 256. Repeated words take a slot
    // each, otherwise the count would stop at 2.
    for (int i = 1; i < 256; ++i)
        olkSpellReplaceAll(checker, u"filler", u"x");
    EXPECT_EQ(checker->replaceCount, 256);
    // A full list takes no further entry: the count stays at 256 and the word below gets no
    // replacement.
    olkSpellReplaceAll(checker, u"qzxqzx", u"late");
    EXPECT_EQ(checker->replaceCount, 256);
    EXPECT_EQ(olkSpellCheckWord(checker, u"qzxqzx", nullptr, &replacement, 0, 0, 0), 0);
    EXPECT_EQ(replacement, nullptr);
    olkSpellCheckerRelease(checker);
}

TEST_F(SpellTest, PersonalListIsSavedInTheUserFolder)
{
    SpellChecker* checker = create();
    ASSERT_NE(checker, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(check(checker, u"quarnish"), 0);
    ASSERT_EQ(olkSpellAddToPersonal(checker, u"quarnish"), 0);
    EXPECT_EQ(check(checker, u"quarnish"), 1);
    // Release only ends this holder's use; the shared checker lives on until it is freed on the
    // next line. Both are needed before a new create call can prove that the word comes from the
    // file.
    olkSpellCheckerRelease(checker);
    ASSERT_EQ(olkSpellCheckerFree(), 0);
    EXPECT_EQ(olkSpellCheckerFree(), 0); // nothing left to close

    std::string list = readFile(personal + "/personal/.aspell.en.pws");
    EXPECT_NE(list.find("quarnish"), std::string::npos) << list;

    // This checker is built afresh, so accepting the word shows that the saved list was read back.
    checker = create();
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(check(checker, u"quarnish"), 1);
    olkSpellCheckerRelease(checker);
}

TEST_F(SpellTest, ReplacedCheckerStaysValidForItsHolder)
{
    SpellChecker* english = create("en");
    ASSERT_NE(english, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(olkSpellAddToPersonal(english, u"zorbly"), 0);
    // Another personal folder makes a new checker and gives up the old one...
    std::string otherPersonal = dir.file("other");
    // Only the personal folder differs from the first call, and that alone prevents the shared
    // checker from being reused.
    SpellChecker* other = olkSpellCheckerCreate(program.c_str(), otherPersonal.c_str(), "en", -1);
    ASSERT_NE(other, nullptr) << olkGetErrorMessage();
    EXPECT_NE(other, english);
    // ...whose lists were saved, and which its holder can still use.
    EXPECT_NE(readFile(personal + "/personal/.aspell.en.pws").find("zorbly"), std::string::npos);
    EXPECT_EQ(check(english, u"zorbly"), 1);
    // The new checker has a personal list of its own, so a word added through the old one is
    // unknown to it.
    EXPECT_EQ(check(other, u"zorbly"), 0);
    olkSpellCheckerRelease(english);
    // Closing the shared one leaves the holder's alone as well.
    ASSERT_EQ(olkSpellCheckerFree(), 0);
    EXPECT_EQ(check(other, u"hyphenation"), 1);
    // The holder's release comes after the shared checker was closed, so the checker must last
    // until this call.
    olkSpellCheckerRelease(other);
}

TEST_F(SpellTest, UnknownLanguageFails)
{
    // Nothing is released here, because a failed create gives no checker to hold.
    EXPECT_EQ(create("xq-nowhere"), nullptr);
    EXPECT_EQ(olkGetError(), 16);
    // Only the 30 characters of the fixed prefix are compared, which leaves the reason after it
    // free to vary.
    EXPECT_EQ(std::strncmp(olkGetErrorMessage(), "Spell Checker Create Failed - ", 30), 0)
        << olkGetErrorMessage();
}

} // namespace
