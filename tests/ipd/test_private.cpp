// The private catalogue dictionary: creation on demand, the guide and grid
// settings, the change list and its Pages texts, private strings, uid and
// target language, the structure-valid flag, locking and user restrictions.
// Everything is written and read back in memory.
#include "ipd_support.h"
#include "ipdocprivate.h"
#include "ipsettings.h"

#include <string>
#include <vector>

namespace {

// Exercises the private dictionary kept in a document's catalogue, using a document that exists in
// memory only. SetUp() supplies the catalogue and a change number; the tests then call setters or
// put raw objects into the dictionary, and check both the stored objects and what the loading
// functions make of them. addChanges() and pagesOf() form a pair that writes a change record and
// reads its page text, while parsePages() covers the opposite direction, from text to page
// indices. The user name and the save-as-final switch are set without a document, so they are not
// renewed with doc for the next test.
class PrivateTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        // The private dictionary hangs in the catalogue, so without one ipDocGetPrivateDict
        // returns null and nothing can be stored.
        doc->catalog = ipDictCreateIndirect(doc);
        ASSERT_NE(doc->catalog, nullptr);
        // Change number 0 switches change recording off; 1 makes the first record land at index 0
        // of the list.
        doc->changeNumber = 1;
    }

    IPDict* privateDict() { return ipDocLookupPrivateDict(doc); }

    // The index is that of the list, counted from 0, so change number 3 is read with index 2. A
    // filler or a record without pages gives "".
    std::string pagesOf(int index)
    {
        char out[IP_CHANGE_PAGES_SIZE];
        ipChangeGetPagesText(out, ipDocGetChangeList(doc), index);
        return out;
    }

    // Page indices count from 0 and must be below pageCount, as they are not checked here. The
    // call gets one flag byte for each page: {0, 2, 3, 4} with 6 pages becomes 1 0 1 1 1 0, which
    // is stored as "1,3-5".
    int addChanges(std::initializer_list<int> editedPages, int pageCount)
    {
        std::vector<uint8_t> edited(static_cast<size_t>(pageCount), 0);
        for (int p : editedPages)
            edited[static_cast<size_t>(p)] = 1;
        return ipDocAddChangeInfoPages(doc, edited.data(), pageCount);
    }

    // Returns the parsed pages as indices from 0. A null result becomes an empty vector, so a
    // refused text and one without pages look alike here; a test that must tell them apart calls
    // makeArrayFromChangeList itself.
    static std::vector<int> parsePages(const char* text)
    {
        int count = -1;
        int* pages = makeArrayFromChangeList(text, &count);
        std::vector<int> out(pages, pages + (pages ? count : 0));
        std::free(pages);
        return out;
    }
};

} // namespace

TEST_F(PrivateTest, DictionaryIsMadeOnDemandWithUidAndTargetLanguage)
{
    EXPECT_EQ(ipDocHasPrivateDict(doc), 0);
    // The uid and language are set before this first call because creating the dictionary copies
    // them into it, the language number as a string.
    std::strcpy(doc->docUid, "uid-123");
    doc->targetLang = 49;
    IPDict* dict = ipDocGetPrivateDict(doc);
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(ipDocHasPrivateDict(doc), 1);
    EXPECT_EQ(ipDocGetPrivateDict(doc), dict); // made once
    EXPECT_EQ(text(*ipDictGet(doc->catalog, "Quarn", IPOBJ_DICT)), text(dictObj(dict)));
    EXPECT_EQ(text(*ipDictGet(dict, "DocUid", IPOBJ_STRING)), "uid-123");
    EXPECT_EQ(text(*ipDictGet(dict, "TargetLang", IPOBJ_STRING)), "49");

    // Read back into a fresh document record.
    std::memset(doc->docUid, 0, sizeof doc->docUid);
    // With both fields wiped, the loaders can get the values from the dictionary alone.
    doc->targetLang = 0;
    EXPECT_STREQ(ipDocLoadDocUid(doc), "uid-123");
    EXPECT_EQ(ipDocLoadTargetLang(doc), 49);
    // Removal has to clear the field and the stored entry; otherwise the load below would bring
    // the uid back.
    ipDocRemoveDocUid(doc);
    EXPECT_EQ(doc->docUid[0], 0);
    EXPECT_EQ(ipDocLoadDocUid(doc), nullptr);

    // Without a catalogue there is nothing to put it in.
    doc->catalog = nullptr;
    EXPECT_EQ(ipDocGetPrivateDict(doc), nullptr);
    EXPECT_EQ(ipDocGetPrivateDict(nullptr), nullptr);
}

TEST_F(PrivateTest, UidAndTargetLanguageOfAFileAreCheckedWhenRead)
{
    IPDict* dict = ipDocGetPrivateDict(doc);
    put(dict, "DocUid", stringObj(std::string(250, 'u'))); // longer than the field: ignored
    // Leading blanks and a plus sign are accepted and reading stops at the first non-digit, so
    // this gives 7. Text without a leading number, such as "fr", gives 0.
    put(dict, "TargetLang", stringObj("  +7x"));
    EXPECT_EQ(ipDocLoadDocUid(doc), nullptr);
    EXPECT_EQ(ipDocLoadTargetLang(doc), 7);
    put(dict, "TargetLang", stringObj("fr"));
    EXPECT_EQ(ipDocLoadTargetLang(doc), 0);
    put(dict, "TargetLang", intObj(5)); // wrong type: absent
    EXPECT_EQ(ipDocLoadTargetLang(doc), 0);
}

TEST_F(PrivateTest, PrivateStringsAndServerUrl)
{
    EXPECT_EQ(ipDocSetPrivateString(doc, "Last Import XML File", "/tmp/grüße.xml"), 0);
    char* s = ipDocGetPrivateString(doc, "Last Import XML File", "none");
    EXPECT_STREQ(s, "/tmp/grüße.xml");
    std::free(s);
    // A missing key yields an allocated copy of the default, to be freed by the caller like a
    // stored value. A null default yields "" and not null; null is the answer to a null key.
    s = ipDocGetPrivateString(doc, "Import XML Auto-fit", "yes");
    EXPECT_STREQ(s, "yes");
    std::free(s);
    s = ipDocGetPrivateString(doc, "Import XML Auto-fit", nullptr);
    EXPECT_STREQ(s, "");
    std::free(s);
    EXPECT_EQ(ipDocGetPrivateString(doc, nullptr, "x"), nullptr);
    EXPECT_EQ(ipDocSetPrivateString(doc, "k", nullptr), 0);

    EXPECT_EQ(ipDocGetServerUrl(doc), nullptr);
    // An empty URL counts as no URL, so callers need to test for null only.
    ipDocSetPrivateString(doc, "ServerUrl", "");
    EXPECT_EQ(ipDocGetServerUrl(doc), nullptr);
    ipDocSetPrivateString(doc, "ServerUrl", "https://tr.example/ü");
    // The stored UTF-8 comes back as UTF-16 in memory the caller frees.
    IChar* url = ipDocGetServerUrl(doc);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(std::u16string(url), u"https://tr.example/ü");
    std::free(url);
}

TEST_F(PrivateTest, GuideSettingsDefaultsAndOnlyRealSpacing)
{
    // No private dictionary yet: an empty one is made and the defaults hold.
    ipDocLoadGuideSettings(doc);
    EXPECT_EQ(ipDocHasPrivateDict(doc), 1);
    int divisions = 0;
    EXPECT_FLOAT_EQ(ipDocGetGrid(doc, &divisions), 72.0f);
    EXPECT_EQ(divisions, 8);
    EXPECT_EQ(ipDocGetShowGrid(doc), 0);

    IPDict* dict = privateDict();
    // The spacing stays at 72 because the entry must be a real; the divisions beside it are still
    // read as 4, so one unusable entry does not stop the others.
    put(dict, "GridSpacing", intObj(36)); // an integer is not accepted
    put(dict, "GridDivisions", intObj(4));
    IPObj yes;
    put(dict, "ShowGrid", *ipObjSetBool(1, &yes));
    ipDocLoadGuideSettings(doc);
    EXPECT_FLOAT_EQ(ipDocGetGrid(doc, &divisions), 72.0f);
    EXPECT_EQ(divisions, 4);
    EXPECT_EQ(ipDocGetShowGrid(doc), 1);
    put(dict, "GridSpacing", realObj(36.0f));
    ipDocLoadGuideSettings(doc);
    EXPECT_FLOAT_EQ(ipDocGetGrid(doc, &divisions), 36.0f);
    // Missing entries and the wrongly typed one must not leave an error set.
    EXPECT_EQ(olkGetError(), 0);

    // Stored and loaded again.
    ipDocSetShowGuides(doc, 1);
    ipDocSetSnapToGrid(doc, 1);
    ipDocSetShowGrid(doc, 0);
    // Divisions come first, then the spacing. ShowGrid was true in the dictionary, so storing 0
    // also shows that an existing entry is overwritten.
    ipDocSetGrid(doc, 12, 18.5f);
    ASSERT_EQ(ipDocStoreGuideSettings(doc), 0);
    // The settings in memory are changed after storing, so that the checks below can pass only if
    // loading restores them.
    ipDocSetShowGuides(doc, 0);
    ipDocSetSnapToGrid(doc, 0);
    ipDocSetGrid(doc, 1, 1.0f);
    ipDocLoadGuideSettings(doc);
    EXPECT_EQ(ipDocGetShowGuides(doc), 1);
    EXPECT_EQ(ipDocGetSnapToGrid(doc), 1);
    EXPECT_EQ(ipDocGetShowGrid(doc), 0);
    EXPECT_FLOAT_EQ(ipDocGetGrid(doc, &divisions), 18.5f);
    EXPECT_EQ(divisions, 12);

    // Without a document the default spacing is returned and the divisions argument is left
    // untouched: it keeps 12 and does not become the default 8.
    EXPECT_FLOAT_EQ(ipDocGetGrid(nullptr, &divisions), 72.0f);
    EXPECT_EQ(divisions, 12);
}

TEST_F(PrivateTest, ChangeListRecordsTheEditedPagesOfThisOpening)
{
    // The number offered is one more than the length of the list, so an empty list gives 1.
    EXPECT_EQ(ipDocGetChangeNumber(doc), 1);
    ipSetUserName(u"Ann Example");
    ASSERT_EQ(addChanges({0, 2, 3, 4}, 6), 0);
    IPArray* changes = ipDocGetChangeList(doc);
    ASSERT_NE(changes, nullptr);
    EXPECT_EQ(ipArrayGetCount(changes), 1);
    EXPECT_EQ(pagesOf(0), "1,3-5");
    char user[IP_CHANGE_TEXT_SIZE];
    ipChangeGetUser(user, changes, 0);
    EXPECT_STREQ(user, "Ann Example");
    char date[IP_CHANGE_TEXT_SIZE];
    ipChangeGetDate(date, changes, 0);
    EXPECT_NE(date[0], 0);
    // The record is an indirect dictionary.
    EXPECT_EQ(changes->items[0].type, IPOBJ_REF);

    // A second save while the document stays open merges into the same record.
    ASSERT_EQ(addChanges({1, 5}, 6), 0);
    EXPECT_EQ(ipArrayGetCount(changes), 1);
    EXPECT_EQ(pagesOf(0), "1-6");
    // Pages of the old list beyond the document's pages stay.
    ASSERT_EQ(addChanges({}, 2), 0);
    EXPECT_EQ(pagesOf(0), "1-6");

    // The next opening of the saved file starts record 2.
    EXPECT_EQ(ipDocGetChangeNumber(doc), 2);
    // The list holds one record, so this gives 3 and skips 2 on purpose. Record n has to sit at
    // index n - 1, which is why index 1 is filled with a null.
    doc->changeNumber = static_cast<decltype(doc->changeNumber)>(ipDocGetChangeNumber(doc) + 1);
    ASSERT_EQ(addChanges({7}, 8), 0);
    EXPECT_EQ(ipArrayGetCount(changes), 3);
    EXPECT_EQ(changes->items[1].type, IPOBJ_NULL); // filler for the skipped number
    EXPECT_EQ(pagesOf(2), "8");
    EXPECT_EQ(pagesOf(1), "");

    // Nothing edited: the record is made but carries no Pages.
    doc->changeNumber = 4;
    ASSERT_EQ(addChanges({}, 3), 0);
    EXPECT_EQ(ipArrayGetCount(changes), 4);
    EXPECT_EQ(pagesOf(3), "");
}

TEST_F(PrivateTest, ChangeListIsLeftAloneWhenNotWanted)
{
    // Each refusal returns 0, as success does, and must not create the private dictionary as a
    // side effect.
    doc->changeNumber = 0;
    EXPECT_EQ(addChanges({0}, 1), 0);
    EXPECT_EQ(ipDocHasPrivateDict(doc), 0);
    doc->changeNumber = 1;
    ipSetSaveAsFinal(1);
    EXPECT_EQ(addChanges({0}, 1), 0);
    EXPECT_EQ(ipDocHasPrivateDict(doc), 0);
    // The switch is not part of doc; left on, it would keep later tests from recording changes.
    ipSetSaveAsFinal(0);
    EXPECT_EQ(ipDocAddChangeInfoPages(nullptr, nullptr, 0), 0);
}

TEST_F(PrivateTest, PagesTextsParse)
{
    struct Case {
        const char* text;
        std::vector<int> pages;
    };
    // Results are one less than the page numbers in the text, and a run whose end lies before its
    // start gives nothing. The huge number is held at 2147483647 and so becomes index 2147483646.
    const std::vector<Case> cases = {
        {"1,3-5", {0, 2, 3, 4}}, {"5-3", {}}, {"7", {6}}, {" 2 , 4-5,", {1, 3, 4}},
        {"abc", {0}}, // a non-digit where a number is expected counts as 1
        {"3-x", {}}, // ... so the run is 3-1
        {"3- 4", {2, 3}}, {"", {}}, {"99999999999", {2147483646}}, // saturated
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsePages(c.text), c.pages) << "'" << c.text << "'";
    // A run that would expand to billions of pages is refused, not allocated.
    int count = -1;
    EXPECT_EQ(makeArrayFromChangeList("1-2000000000", &count), nullptr);
    // count began at -1, so 0 shows that the refusal sets it as well as returning null.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(olkGetError(), 28);
}

TEST_F(PrivateTest, ChangeRecordTextsForDisplay)
{
    IPArray* changes = ipArrayCreateInArena(doc, 0, doc->arena);
    IPDict* record = ipDictCreate(doc);
    std::string pages;
    // Builds "1,3,5," and so on up to 121 characters, enough to pass the display limit of 96.
    for (int i = 1; pages.size() < 120; i += 2)
        pages += std::to_string(i) + ",";
    put(record, "Pages", stringObj(pages));
    put(record, "User", intObj(3));
    put(record, "ModDate", stringObj("D:20240102030405Z"));
    // The records are appended as direct dictionaries, whereas ipDocAddChangeInfoPages stores
    // references; the readers have to accept both.
    IPObj r = dictObj(record);
    ipArrayAppend(changes, &r);
    IPDict* empty = ipDictCreate(doc);
    put(empty, "User", stringObj(""));
    IPObj e = dictObj(empty);
    ipArrayAppend(changes, &e);

    char out[IP_CHANGE_TEXT_SIZE];
    ipChangeGetPagesText(out, changes, 0);
    // The cut is by length and not at a comma: 94 characters reach past "65,", and the next two
    // are "67", so the text ends in "65,67...".
    EXPECT_EQ(std::string(out), pages.substr(0, 96) + "...");
    ipChangeGetUser(out, changes, 0);
    EXPECT_STREQ(out, "(unknown)"); // not a string
    ipChangeGetUser(out, changes, 1);
    EXPECT_STREQ(out, "(unknown)"); // empty
    ipChangeGetDate(out, changes, 0);
    // Looks for the year alone. The date lies a full day inside 2024, so conversion to local time
    // cannot change it.
    EXPECT_NE(std::string(out).find("2024"), std::string::npos) << out;
    ipChangeGetDate(out, changes, 1);
    EXPECT_STREQ(out, ""); // missing
    ipChangeGetPagesText(out, changes, 5);
    EXPECT_STREQ(out, ""); // no record
    // Without a list the user is "", not "(unknown)", which stands for a record that names nobody.
    ipChangeGetUser(out, nullptr, 0);
    EXPECT_STREQ(out, "");
}

// The flag for invalidation is set by going from valid to invalid. Setting 0 on a structure that
// was not valid leaves it at 0, and making the structure valid again does not clear it.
TEST_F(PrivateTest, StructureValidFlagRemembersBeingInvalidated)
{
    EXPECT_EQ(ipDocIsStructureValid(doc), 0);
    ipDocSetStructureValid(doc, 0);
    EXPECT_EQ(ipDocWasStructureInvalidated(doc), 0);
    ipDocSetStructureValid(doc, 1);
    EXPECT_EQ(ipDocIsStructureValid(doc), 1);
    ipDocSetStructureValid(doc, 0);
    EXPECT_EQ(ipDocIsStructureValid(doc), 0);
    EXPECT_EQ(ipDocWasStructureInvalidated(doc), 1);
    ipDocSetStructureValid(doc, 1);
    EXPECT_EQ(ipDocWasStructureInvalidated(doc), 1);
}

TEST_F(PrivateTest, LockingDisplayUnitsAndRestrictions)
{
    EXPECT_EQ(ipDocIsLockingAllowed(doc), 1);
    ipDocSetLockingAllowed(doc, 0);
    EXPECT_EQ(ipDocIsLockingAllowed(doc), 0);
    // The entry has the opposite sense of the question: locking not allowed is stored as
    // LimitLocking true.
    EXPECT_EQ(text(*ipDictGet(privateDict(), "LimitLocking", IPOBJ_BOOL)), "true");
    EXPECT_EQ(doc->modified, 0); // locking does not mark the document modified
    ipDocSetLockingAllowed(doc, 1);
    EXPECT_EQ(ipDocIsLockingAllowed(doc), 1);

    EXPECT_EQ(ipDocSetDisplayUnits(doc, "Millimeters"), 0);
    EXPECT_EQ(text(*ipDictGet(privateDict(), "DisplayUnits", IPOBJ_NAME)), "/Millimeters");

    // Questions do not create the restrictions dictionary.
    EXPECT_EQ(ipDocGetRestriction(doc, "NoPrint"), 0);
    EXPECT_EQ(ipDocIsTemplate(doc), 0);
    EXPECT_EQ(ipDocHasRestrictions(doc), 0);
    EXPECT_EQ(ipDictGet(privateDict(), "UserRestrictions", IPOBJ_DICT), nullptr);
    // The lookup above misses on purpose; any error it left is cleared before the setters are
    // tried.
    olkClearError();
    // Setting the current value changes nothing.
    EXPECT_EQ(ipDocSetRestriction(doc, "NoPrint", 0), 0);
    // modified must still be 0 here, so that the 1 after setting Template can come from that call
    // alone.
    EXPECT_EQ(doc->modified, 0);

    EXPECT_EQ(ipDocSetRestriction(doc, "Template", 1), 0);
    EXPECT_EQ(doc->modified, 1);
    EXPECT_EQ(ipDocIsTemplate(doc), 1);
    EXPECT_EQ(ipDocHasRestrictions(doc), 0); // Template does not count
    EXPECT_EQ(ipDocSetRestriction(doc, "NoPrint", 1), 0);
    EXPECT_EQ(ipDocGetRestriction(doc, "NoPrint"), 1);
    EXPECT_EQ(ipDocHasRestrictions(doc), 1);
    IPDict* restrictions = ipDocGetUserRestrictions(doc);
    ASSERT_NE(restrictions, nullptr);
    EXPECT_NE(ipDictGetObjRef(restrictions), 0u); // an indirect dictionary
    ipDocClearTemplate(doc);
    EXPECT_EQ(ipDocIsTemplate(doc), 0);
    EXPECT_EQ(ipDocSetRestriction(doc, "NoPrint", 0), 0);
    // The answer depends on the values: setting NoPrint back to 0 is enough, with no need to
    // remove the restrictions dictionary.
    EXPECT_EQ(ipDocHasRestrictions(doc), 0);
}
