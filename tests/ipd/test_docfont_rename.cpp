// Fresh subset tags: the new BaseFont and FontName, the part of the old name
// kept, and the rename log.
#include "ipd_support.h"

#include "global/core/diag.h"
#include "ipfdict.h"
#include "ipfontlist.h"
#include "ipnametree.h"

#include <cstring>
#include <string>

namespace {

std::string nameOf(IPDict* dict, const char* key)
{
    // A key that is absent or holds something other than a name yields an empty string, so a
    // comparison fails instead of dereferencing null.
    IPObj* value = ipDictGetQuietStr(dict, key, IPOBJ_NAME);
    return value ? ipNameGetStr(ipObjGetName(value)) : "";
}

bool isTagged(const std::string& name)
{
    // The size test comes first so that name[6] exists. Nothing need follow the plus: "ABCDEF+"
    // passes.
    if (name.size() < 7 || name[6] != '+')
        return false;
    for (int i = 0; i < 6; i++)
        if (name[i] < 'A' || name[i] > 'Z')
            return false;
    return true;
}

class FontRenameTest : public IpdTest
{
};

TEST_F(FontRenameTest, NewTagKeepsTheNameAfterTheFirstPlus)
{
    // The old prefix is dropped whatever its length, even when empty as in "+Courier". A name
    // without a plus is kept whole.
    struct Case {
        const char* name;
        const char* kept;
    } cases[] = {
        {"ABCDEF+Helvetica", "Helvetica"},
        {"Helvetica", "Helvetica"},
        {"AB+CD+Times", "CD+Times"}, // only the first '+' ends the tag
        {"+Courier", "Courier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPDict* font = ipDictCreateIndirect(doc);
        IPDict* descriptor = ipDictCreateIndirect(doc);
        // The last argument 0 keeps the rename out of the log, which the end of this test relies
        // on.
        ASSERT_EQ(ipFontRenameWithNewTag(doc, font, descriptor, c.name, 0), 0);
        std::string base = nameOf(font, "BaseFont");
        EXPECT_TRUE(isTagged(base)) << base;
        EXPECT_EQ(base.substr(7), c.kept);
        EXPECT_EQ(nameOf(descriptor, "FontName"), base);
    }
    // Starting from -1 shows that the call itself writes the zero after four unlogged renames.
    int count = -1;
    EXPECT_EQ(ipDocGetRenameLog(doc, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(FontRenameTest, LoggedRenamesKeepTheOldNames)
{
    IPDict* first = ipDictCreateIndirect(doc);
    IPDict* second = ipDictCreateIndirect(doc);
    // 700 bytes exceed both limits. The new tag and its plus take 7 of the 255 bytes, leaving 248
    // for the old name.
    std::string longName(700, 'N');
    // A null descriptor is accepted: only BaseFont is then written.
    ASSERT_EQ(ipFontRenameWithNewTag(doc, first, nullptr, "QRSTUV+Arial", 1), 0);
    ASSERT_EQ(ipFontRenameWithNewTag(doc, second, nullptr, longName.c_str(), 1), 0);
    // The new name fits a PDF name of 255 bytes; the log keeps 511 of the old.
    EXPECT_EQ(nameOf(second, "BaseFont").substr(7), longName.substr(0, 248));

    int count = 0;
    const IPFontRenameRecord* log = ipDocGetRenameLog(doc, &count);
    // Records stand in the order of the calls, and each is tied to its font by object reference.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(log[0].fontRef, ipDictGetObjRef(first));
    EXPECT_STREQ(log[0].oldName, "QRSTUV+Arial");
    EXPECT_EQ(log[1].fontRef, ipDictGetObjRef(second));
    EXPECT_EQ(std::string(log[1].oldName), longName.substr(0, 511));
    EXPECT_NE(nameOf(first, "BaseFont"), "QRSTUV+Arial");
}

TEST_F(FontRenameTest, TagsDifferAcrossDrawsAndBadCallsFail)
{
    // 50 draws of a six-letter tag: the same tag twice would mean the
    // generator is not drawing at all.
    std::string seen[50];
    for (std::string& s : seen) {
        // Six letters and the terminating null.
        char tag[7];
        ipFontMakeSubsetTag(tag);
        s = tag;
        // The generator returns the letters alone, so the plus is added for the check.
        ASSERT_TRUE(isTagged(s + "+"));
    }
    // 50 draws make 1225 pairs against 26^6, about 309 million, possible tags, so with even draws
    // a chance repeat is very unlikely.
    int repeats = 0;
    for (int i = 0; i < 50; i++)
        for (int j = i + 1; j < 50; j++)
            repeats += seen[i] == seen[j];
    EXPECT_EQ(repeats, 0);

    IPDict* font = ipDictCreateIndirect(doc);
    // A null name or document is refused before anything is logged, although logging is requested:
    // the log is still null below, where a null count pointer is accepted too.
    EXPECT_EQ(ipFontRenameWithNewTag(doc, font, nullptr, nullptr, 1), OLK_E_INVALID_ARGUMENT);
    EXPECT_EQ(ipFontRenameWithNewTag(nullptr, font, nullptr, "X", 1), OLK_E_INVALID_ARGUMENT);
    EXPECT_EQ(ipDocGetRenameLog(doc, nullptr), nullptr);
}

} // namespace
