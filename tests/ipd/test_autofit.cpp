// Autofit settings and font scale on a hand-built text box: the defaults and
// the limits vertical fill uses when a Galley dictionary leaves them out,
// writing only what differs, the chain's fit mode, the stored text scale and
// the scale below which fonts are no longer shrunk.
#include "test_vis_support.h"

#include "ipfdict.h"
#include "ipfobject.h"
#include "ipnametree.h"
#include "iptlautofit.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

class AutoFitTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(pages.install(doc));
        OLKRect rect = {700, 72, 600, 300};
        first = ipTLCreateTextBox(pages[0], &rect, 12, nullptr, nullptr);
        ASSERT_NE(first, nullptr) << olkGetErrorMessage();
        galley = first->galley;
        dict = ipTLGalleyGetDict(galley);
        ASSERT_NE(dict, nullptr);
    }
    void TearDown() override
    {
        pages.restore();
        IpdTest::TearDown();
    }
    IPVisGalley* record() { return ipTLGalleyOf(galley); }
    void putInt(IPDict* d, const char* key, int v)
    {
        IPObj o;
        ASSERT_EQ(ipDictPut(d, ipNameIntern(key), ipObjSetInt(v, &o)), 0);
    }
    void putReal(IPDict* d, const char* key, float v)
    {
        IPObj o;
        ASSERT_EQ(ipDictPut(d, ipNameIntern(key), ipObjSetReal(v, &o)), 0);
    }

    FakePages<1> pages;
    TLine* first = nullptr;
    IPVis* galley = nullptr;
    IPDict* dict = nullptr;
};

// Limits read from a dictionary: the autofit defaults when shrink or stretch
// is on, the vertical-fill ones otherwise; present keys win either way, a
// real key takes an integer and an integer key refuses a real.
TEST_F(AutoFitTest, MissingLimitsFollowTheModeAndPresentKeysWin)
{
    TLAutoFitSettings init;
    ipTLAutoFitInit(&init);
    EXPECT_EQ(init.onlyFitIfOverSet, 1);
    EXPECT_EQ(init.alignment, 'T');
    EXPECT_EQ(init.doLeading + init.doWordSpace + init.doCharSpace, 3);
    EXPECT_EQ(init.doShrink + init.doStretch + init.doFontSize + init.doParaSpace, 0);

    struct Case {
        const char* name;
        int doShrink, doStretch;
        float minFont, maxFont, minLeading, maxLeading;
        int minWord, maxWord, minChar, maxChar;
    } cases[] = {
        {"vertical fill", 0, 0, -3, 3, 0.75f, 2, -50, 200, -35, 85},
        {"shrink", 1, 0, 0.7f, 1.3f, 0.6f, 2, 0, 200, -35, 50},
        {"stretch", 0, 1, 0.7f, 1.3f, 0.6f, 2, 0, 200, -35, 50},
    };
    for (const Case& c : cases) {
        IPDict* d = ipDictCreate(doc);
        ASSERT_NE(d, nullptr);
        putInt(d, "DoShrink", c.doShrink);
        putInt(d, "DoStretch", c.doStretch);
        TLAutoFitSettings s;
        ipTLAutoFitInit(&s);
        EXPECT_EQ(ipTLAutoFitRead(&s, d), 0);
        EXPECT_FLOAT_EQ(s.minFontSize, c.minFont) << c.name;
        EXPECT_FLOAT_EQ(s.maxFontSize, c.maxFont) << c.name;
        EXPECT_FLOAT_EQ(s.minLeading, c.minLeading) << c.name;
        EXPECT_FLOAT_EQ(s.maxLeading, c.maxLeading) << c.name;
        EXPECT_EQ(s.minWordSpace, c.minWord) << c.name;
        EXPECT_EQ(s.maxWordSpace, c.maxWord) << c.name;
        EXPECT_EQ(s.minCharSpace, c.minChar) << c.name;
        EXPECT_EQ(s.maxCharSpace, c.maxChar) << c.name;

        putInt(d, "MinLeading", 1); // a real key given an integer
        putReal(d, "MaxCharSpace", 12.5f); // an integer key given a real
        putInt(d, "MinFontSize", 0);
        ipTLAutoFitInit(&s);
        ipTLAutoFitRead(&s, d);
        EXPECT_FLOAT_EQ(s.minLeading, 1) << c.name;
        EXPECT_EQ(s.maxCharSpace, c.maxChar) << c.name;
        EXPECT_FLOAT_EQ(s.minFontSize, 0) << c.name;
    }
}

// Writing puts only the fields that differ from what the dictionary would
// read as with the new switches; what it wrote reads back whole, also when
// a switch changes which defaults the left-out limits take.
TEST_F(AutoFitTest, WritingKeepsOnlyTheDifferencesAndReadsBack)
{
    auto keysOf = [](IPDict* d) {
        std::vector<std::string> keys;
        for (IPDictEntry* e = ipDictFirstEntry(d); e; e = ipDictNextEntry(e))
            keys.push_back(ipDictEntryGetKey(e));
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    auto readsBack = [](IPDict* d, const TLAutoFitSettings& s) {
        TLAutoFitSettings back;
        ipTLAutoFitInit(&back);
        ipTLAutoFitRead(&back, d);
        return std::memcmp(&back, &s, sizeof s) == 0;
    };
    IPDict* d = ipDictCreate(doc);
    ASSERT_NE(d, nullptr);
    TLAutoFitSettings fill;
    ipTLAutoFitInit(&fill);
    ASSERT_EQ(ipTLAutoFitRead(&fill, d), 0); // vertical-fill limits
    ipTLAutoFitWrite(&fill, d);
    EXPECT_EQ(ipDictGetCount(d), 0);

    TLAutoFitSettings shrink;
    ipTLAutoFitInit(&shrink);
    ASSERT_EQ(ipTLAutoFitSetKey(&shrink, "DoShrink", 1), 0);
    ASSERT_EQ(ipTLAutoFitSetKey(&shrink, "MaxLeading", 1.5), 0);
    EXPECT_NE(ipTLAutoFitSetKey(&shrink, "NoSuchKey", 1), 0);
    olkClearError();
    ipTLAutoFitWrite(&shrink, d);
    EXPECT_EQ(keysOf(d), (std::vector<std::string> {"DoShrink", "MaxLeading"}));
    EXPECT_EQ(ipDictGetQuietStr(d, "MaxLeading", -1)->type, IPOBJ_REAL);
    EXPECT_EQ(ipDictGetQuietStr(d, "DoShrink", -1)->type, IPOBJ_INT);
    EXPECT_TRUE(readsBack(d, shrink));

    // Vertical-fill limits with stretch switched on travel as keys.
    IPDict* e = ipDictCreate(doc);
    ASSERT_NE(e, nullptr);
    fill.doStretch = 1;
    ipTLAutoFitWrite(&fill, e);
    EXPECT_EQ(keysOf(e), (std::vector<std::string> {"DoStretch", "MaxCharSpace", "MaxFontSize", "MinFontSize",
                             "MinLeading", "MinWordSpace"}));
    EXPECT_TRUE(readsBack(e, fill));
}

// The fit mode: 'F' alignment is vertical fill, shrink or stretch autofit.
TEST_F(AutoFitTest, FitModeFollowsAlignmentAndSwitches)
{
    EXPECT_EQ(ipTLGalleyGetFitMode(galley), IP_TL_FIT_NONE);
    putInt(dict, "DoStretch", 1);
    EXPECT_EQ(ipTLGalleyGetFitMode(galley), IP_TL_FIT_AUTO);
    IPObj off;
    ASSERT_EQ(ipDictPut(dict, ipNameIntern("DoStretch"), ipObjSetBool(0, &off)), 0);
    EXPECT_EQ(ipTLGalleyGetFitMode(galley), IP_TL_FIT_NONE);
    record()->vAlign = 'F';
    EXPECT_EQ(ipTLGalleyGetFitMode(galley), IP_TL_FIT_VERTICAL);
}

// "TS" reads 1.0 when missing or 0, is stored from the applied scale and
// removed at 1; a scale already below 0.05 refuses the next step, one above
// it scales every character and the line.
TEST_F(AutoFitTest, TextScaleIsStoredAndRefusedBelowItsFloor)
{
    EXPECT_DOUBLE_EQ(ipTLGalleyGetTextScale(galley), 1.0);
    putReal(dict, "TS", 0);
    EXPECT_DOUBLE_EQ(ipTLGalleyGetTextScale(galley), 1.0);

    record()->textScale = 0.04;
    float size = first->chars[0]->fontSize;
    EXPECT_EQ(scaleGalleyFonts(first, 0.95), OLK_E_RANGE);
    olkClearError();
    EXPECT_DOUBLE_EQ(record()->textScale, 0.04);
    EXPECT_FLOAT_EQ(first->chars[0]->fontSize, size);

    record()->textScale = 0;
    float lineSize = first->fontSize;
    ASSERT_EQ(scaleGalleyFonts(first, 0.5), 0);
    EXPECT_DOUBLE_EQ(record()->textScale, 0.5);
    EXPECT_NEAR(first->chars[0]->fontSize, size * 0.5f, 0.01f);
    EXPECT_NEAR(first->fontSize, lineSize * 0.5f, 0.01f);
    ipTLGalleyStoreTextScale(galley);
    EXPECT_NEAR(ipTLGalleyGetTextScale(galley), 0.5, 1e-6);

    ipTLChainResetFontScale(first);
    EXPECT_DOUBLE_EQ(record()->textScale, 0);
    EXPECT_NEAR(first->chars[0]->fontSize, size, 0.01f);
    EXPECT_EQ(ipDictGetQuietStr(dict, "TS", -1), nullptr);
    olkClearError();
}

} // namespace
