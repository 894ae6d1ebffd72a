// The GUI colour value: conversions between its models, the Set rules, the
// bridge to PDF colours and the selection's colours read through the view.
#include "quarn/colourspec.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/core/olkmalloc.h"
#include "global/geometry/olkcolor.h"
#include "ipcolour.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipgstate.h"
#include "ippage.h"
#include "platform/qt/msgbox.h"
#include "tests/common/files.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One row of the conversion table. Models with fewer than four components carry 0 in the rest, and
// the output is compared in all four, so a conversion has to write 0 there too. A tolerance of 0
// asks for the exact value.
struct ConversionCase {
    const char* name;
    int from;
    float in[4];
    int to;
    float out[4];
    float tolerance;
};

// Clears the whole structure first, so the base and lookup pointers are null and unused components
// are 0. The count comes from the list's length: {} gives a colour with no components. The list
// must not be longer than the components array, as nothing here checks it.
IPColour deviceColour(int family, std::initializer_list<float> components)
{
    IPColour c;
    std::memset(&c, 0, sizeof c);
    c.family = static_cast<uint8_t>(family);
    int i = 0;
    for (float v : components)
        c.components[i++] = v;
    c.count = static_cast<uint8_t>(i);
    return c;
}

} // namespace

TEST(ColourSpec, ConversionTable)
{
    // The rows fix the scales. Grey counts ink, so 0 is white and 100 black. The third HSB
    // component behaves as lightness: pure red has 50 and white 100. Red comes out with hue 360,
    // not 0. Fractions are cut when HSB becomes RGB: lightness 50 gives 127.5, stored as 127.
    const ConversionCase cases[] = {
        {"red to HSB", ColourRGB, {255, 0, 0, 0}, ColourHSB, {360, 100, 50, 0}, 0},
        {"HSB red to RGB", ColourHSB, {360, 100, 50, 0}, ColourRGB, {255, 0, 0, 0}, 0},
        {"grey HSB, any hue", ColourHSB, {217, 0, 50, 0}, ColourRGB, {127, 127, 127, 0}, 0},
        {"Grey 0 is white", ColourGrey, {0, 0, 0, 0}, ColourRGB, {255, 255, 255, 0}, 0},
        {"Grey 100 is black", ColourGrey, {100, 0, 0, 0}, ColourRGB, {0, 0, 0, 0}, 0},
        {"RGB to Grey", ColourRGB, {255, 255, 255, 0}, ColourGrey, {0, 0, 0, 0}, 0},
        {"black to CMYK", ColourRGB, {0, 0, 0, 0}, ColourCMYK, {0, 0, 0, 100}, 0},
        {"full black ink", ColourCMYK, {30, 60, 90, 100}, ColourRGB, {0, 0, 0, 0}, 0},
        {"Grey to HSB via RGB", ColourGrey, {0, 0, 0, 0}, ColourHSB, {0, 0, 100, 0}, 0},
        {"same model copies", ColourCMYK, {1.5f, 2, 3, 4}, ColourCMYK, {1.5f, 2, 3, 4}, 0},
        {"blue hue", ColourRGB, {0, 0, 255, 0}, ColourHSB, {240, 100, 50, 0}, 0},
        // Damaged input: non-finite components count as 0.
        {"NaN hue", ColourHSB, {kNaN, 100, 50, 0}, ColourRGB, {255, 0, 0, 0}, 0},
        {"infinite grey", ColourGrey, {std::numeric_limits<float>::infinity(), 0, 0, 0}, ColourRGB,
            {255, 255, 255, 0}, 0},
        {"NaN RGB to CMYK", ColourRGB, {kNaN, kNaN, kNaN, 0}, ColourCMYK, {0, 0, 0, 100}, 0},
        {"huge HSB keeps low byte, no fault", ColourHSB, {0, 0, 1e30f, 0}, ColourRGB, {0, 0, 0, 0}, 256},
    };
    for (const ConversionCase& c : cases) {
        // No row expects -1, so in the exact rows an output left unwritten shows up as a failure.
        // The huge HSB row has a tolerance of 256, which admits any byte value and mainly asks
        // that the call returns.
        float out[4] = {-1, -1, -1, -1};
        convertColourModel(
            c.from, c.in[0], c.in[1], c.in[2], c.in[3], c.to, &out[0], &out[1], &out[2], &out[3]);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(out[i], c.out[i], c.tolerance) << c.name << ", component " << i;
    }
}

// Goes from RGB to Lab and back, with one step of 255 allowed per channel. No sample has a channel
// at 0 or 255, where clipping could hide a shift, and one is a neutral grey.
TEST(ColourSpec, LabRoundTripsWithinOne)
{
    const float colours[][3] = {{200, 100, 50}, {20, 180, 240}, {128, 128, 128}, {60, 200, 90}};
    for (const auto& rgb : colours) {
        float lab[4], back[4];
        convertColourModel(
            ColourRGB, rgb[0], rgb[1], rgb[2], 0, ColourLab, &lab[0], &lab[1], &lab[2], &lab[3]);
        convertColourModel(
            ColourLab, lab[0], lab[1], lab[2], 0, ColourRGB, &back[0], &back[1], &back[2], &back[3]);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(back[i], rgb[i], 1.0f)
                << rgb[0] << "," << rgb[1] << "," << rgb[2] << " channel " << i;
    }
}

// 2,000 random colours a direction against a transcription in Python of the
// same steps in single precision, written by colour_table.py at test time;
// the CMYK and Lab steps go through Little CMS there with the same profiles.
TEST(ColourSpec, AgreesWithSinglePrecisionTable)
{
    // The same path goes to the script and to olkColourInit, so both sides work from one profile.
    const char* profile = olkColourDefaultCMYKProfile();
    if (!profile)
        GTEST_SKIP() << "no CMYK profile installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString table = folder.filePath("colours.txt");
    QProcess python;
    python.start("/usr/bin/python3",
        {QString(QUARN_WINDOWS_TESTS) + "/colour_table.py", table, QString::fromUtf8(profile)});
    // Also false when the interpreter could not be started, so a missing python3 fails here and
    // not later as an empty table.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    // Started after the script has succeeded, so a failure above leaves no colour state behind. It
    // must come before the first conversion that uses the profile, and olkColourFree ends it.
    ASSERT_EQ(olkColourInit(profile), 0);
    std::ifstream in(table.toStdString());
    std::string text;
    int lines = 0, failures = 0;
    while (std::getline(in, text)) {
        ++lines;
        std::istringstream fields(text);
        int from = 0, to = 0;
        float c[4], expected[4], out[4];
        // Ten fields a line: the two models, four input components and four expected ones. A short
        // or garbled line puts the stream in a failed state, which the check below turns into a
        // stop.
        fields >> from >> to >> c[0] >> c[1] >> c[2] >> c[3] >> expected[0] >> expected[1] >> expected[2]
            >> expected[3];
        ASSERT_TRUE(fields) << "line " << lines << ": " << text;
        convertColourModel(from, c[0], c[1], c[2], c[3], to, &out[0], &out[1], &out[2], &out[3]);
        // If either side is CMYK or Lab the values pass through colour management and may differ
        // by 1. Grey, RGB and HSB must agree exactly, so the table's text has to carry enough
        // digits to restore each float.
        const bool cms = from == ColourCMYK || from == ColourLab || to == ColourCMYK || to == ColourLab;
        for (int i = 0; i < 4; i++) {
            const bool ok = cms ? std::fabs(out[i] - expected[i]) <= 1.0f : out[i] == expected[i];
            // The counter advances inside the condition, so each mismatch is counted while the
            // first ten are printed; the total is checked at the end.
            if (!ok && ++failures <= 10)
                ADD_FAILURE() << "line " << lines << " (" << text << "): component " << i << " is " << out[i];
        }
    }
    olkColourFree();
    // Twelve directions of 2,000 colours make 24,000 lines. An empty or cut table would otherwise
    // pass with no failures.
    EXPECT_EQ(lines, 12 * 2000);
    EXPECT_EQ(failures, 0);
}

TEST(ColourSpec, SetRules)
{
    // Grey and RGB follow the input; CMYK stays CMYK.
    ColourSpec grey(ColourGrey);
    grey.Set(ColourRGB, ColourSet, 10, 20, 30);
    EXPECT_EQ(grey.GetModel(), ColourRGB);
    EXPECT_EQ(grey.c2, 30);

    ColourSpec rgb(ColourRGB);
    rgb.Set(ColourGrey, ColourSet, 75);
    EXPECT_EQ(rgb.GetModel(), ColourGrey);
    EXPECT_EQ(rgb.c0, 75);

    ColourSpec cmyk(ColourCMYK);
    cmyk.Set(ColourRGB, ColourSet, 0, 0, 0);
    EXPECT_EQ(cmyk.GetModel(), ColourCMYK);
    // RGB black becomes CMYK 0, 0, 0, 100, so the black ink in c3 shows that the input was
    // converted and not copied.
    EXPECT_EQ(cmyk.c3, 100);

    // HSB input keeps its hue as the memo, even for a grey that has no hue.
    ColourSpec hsb(ColourGrey);
    hsb.Set(ColourHSB, ColourSet, 200, 0, 50);
    // The value is stored as RGB, not HSB. With saturation 0 the channels are all 127, from which
    // hue 200 could not be worked out again; hence the memo.
    EXPECT_EQ(hsb.GetModel(), ColourRGB);
    EXPECT_EQ(hsb.HueMemo(), 200);
    EXPECT_EQ(hsb.c0, 127);

    // Another state stores c0 unconverted and leaves the rest.
    ColourSpec none(ColourRGB, ColourSet, 1, 2, 3);
    none.Set(ColourHSB, ColourNone, 42, 99, 99);
    EXPECT_EQ(none.state, ColourNone);
    EXPECT_EQ(none.c0, 42);
    EXPECT_EQ(none.c1, 2);
    int state = 0;
    // The -5 is a marker: for a state other than set, GetAs hands back the state and the raw c0
    // without converting to the model asked for, and leaves c1 unwritten.
    float c0 = 0, c1 = -5;
    none.GetAs(ColourCMYK, &state, &c0, &c1);
    EXPECT_EQ(state, ColourNone);
    EXPECT_EQ(c0, 42);
    EXPECT_EQ(c1, -5);
}

TEST(ColourSpec, PdfBridge)
{
    // In: DeviceGray 0.25 is Grey 75; DeviceRGB (1, 0.5, 0) is (255, 128, 0).
    IPColour gray = deviceColour(IP_COLOUR_DEVICE_GRAY, {0.25f});
    // The device families resolve without a page, so null will do here. The caller owns the result
    // and deletes it.
    ColourSpec* g = newColourSpecFromPdfColour(nullptr, &gray, ColourSet);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->GetModel(), ColourGrey);
    // Grey counts ink where DeviceGray counts light: 100 * (1 - 0.25) = 75.
    EXPECT_EQ(g->c0, 75);
    IPColour rgb = deviceColour(IP_COLOUR_DEVICE_RGB, {1, 0.5f, 0});
    ColourSpec* r = newColourSpecFromPdfColour(nullptr, &rgb, ColourSet);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetModel(), ColourRGB);
    EXPECT_EQ(r->c0, 255);
    // 0.5 * 255 is 127.5 and rounds up here, whereas the conversion from HSB cuts the same
    // fraction to 127.
    EXPECT_EQ(r->c1, 128);
    EXPECT_EQ(r->c2, 0);

    // Out: Grey 75 writes 0.25, both through ToPdfColour and into a gray colour.
    IPColour out = deviceColour(IP_COLOUR_PATTERN, {});
    // Starts true, so the false expected below has to be written by the call.
    bool isNone = true;
    EXPECT_TRUE(g->ToPdfColour(&out, &isNone));
    EXPECT_FALSE(isNone);
    EXPECT_EQ(out.family, IP_COLOUR_DEVICE_GRAY);
    EXPECT_EQ(out.components[0], 0.25f);
    IPColour kept = deviceColour(IP_COLOUR_CAL_GRAY, {0});
    int state = 0;
    // CalGray can already hold a grey, so the family stays and the component alone is rewritten: 1
    // - 75 / 100 = 0.25.
    updatePdfColourFromColourSpec(*g, &kept, &state, ColourGrey);
    EXPECT_EQ(kept.family, IP_COLOUR_CAL_GRAY);
    EXPECT_EQ(kept.components[0], 0.25f);
    EXPECT_EQ(state, ColourSet);
    // A colour outside the device families takes the model's family.
    IPColour pattern = deviceColour(IP_COLOUR_PATTERN, {});
    updatePdfColourFromColourSpec(*r, &pattern, &state, ColourRGB);
    EXPECT_EQ(pattern.family, IP_COLOUR_DEVICE_RGB);
    EXPECT_EQ(pattern.components[0], 1.0f);
    delete g;
    delete r;

    // Unset answers false and leaves the family; None answers true with is-none.
    ColourSpec unset(ColourRGB, ColourUnset);
    IPColour untouched = deviceColour(IP_COLOUR_DEVICE_CMYK, {0, 0, 0, 1});
    // The answer says whether there is something to apply. None counts as something, namely no
    // colour, and is told apart through isNone.
    EXPECT_FALSE(unset.ToPdfColour(&untouched, &isNone));
    EXPECT_EQ(untouched.family, IP_COLOUR_DEVICE_CMYK);
    ColourSpec none(ColourRGB, ColourNone);
    EXPECT_TRUE(none.ToPdfColour(&untouched, &isNone));
    EXPECT_TRUE(isNone);
}

TEST(ColourSpec, SpecialSpacesEndInGreyZero)
{
    // An Indexed space whose base is an Indexed space holding its own table:
    // every resolving gives another Indexed colour, so the rounds must stop.
    uint8_t table[2] = {0, 1};
    IPColour inner;
    std::memset(&inner, 0, sizeof inner);
    inner.family = IP_COLOUR_INDEXED;
    inner.count = 1;
    inner.entries = 2;
    inner.lookup = table;
    // The base points back at itself. Index 0 looks up table[0], which is 0, in the same space
    // again, so following the bases alone would not end.
    inner.base = &inner;
    IPColour outer = inner;
    // The copy loses its table but still claims two entries, so the outer space cannot be looked
    // up directly.
    outer.lookup = nullptr;
    outer.base = &inner;
    ColourSpec* spec = newColourSpecFromPdfColour(nullptr, &outer, ColourSet);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->GetModel(), ColourGrey);
    // The state is the one passed in, even though the colour itself fell back to grey 0; the next
    // case shows the same with ColourUnset.
    EXPECT_EQ(spec->state, ColourSet);
    EXPECT_EQ(spec->c0, 0);
    delete spec;

    // No family, or a shading, is grey 0 too; Lab resolves to RGB.
    IPColour nothing = deviceColour(IP_COLOUR_NONE, {});
    spec = newColourSpecFromPdfColour(nullptr, &nothing, ColourUnset);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->GetModel(), ColourGrey);
    EXPECT_EQ(spec->state, ColourUnset);
    delete spec;
    IPColour lab = deviceColour(IP_COLOUR_LAB, {1, 0.5f, 0.5f});
    spec = newColourSpecFromPdfColour(nullptr, &lab, ColourSet);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->GetModel(), ColourRGB);
    // Full lightness with both other components at their middle comes out as near white, so red is
    // close to 255; 250 leaves room for the conversion.
    EXPECT_GE(spec->c0, 250);
    delete spec;
    // A family the library does not know makes no value.
    IPColour bad = deviceColour(99, {});
    EXPECT_EQ(newColourSpecFromPdfColour(nullptr, &bad, ColourSet), nullptr);
}

namespace {

// A one-page PDF whose resources hold the colour space given as CS0.
std::string pdfWithColourSpace(const std::string& space)
{
    // The references depend on the order of this list: the catalog is object 1, the page tree 2
    // and the page 3. The space is pasted in as it stands, so it must be a complete PDF object.
    const std::vector<std::string> objects
        = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /ColorSpace << /CS0 " + space
                + " >> >> >>"};
    return quarntest::pdfFromObjects(objects);
}

} // namespace

// An Indexed space over an Indexed space, read from a file: resolved within
// the bounded rounds.
TEST(ColourSpec, IndexedOverIndexedFromFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath("indexed.pdf").toStdString();
    // Outer entry 1 is inner entry 0, red; outer entry 0 is inner entry 1, green.
    std::ofstream(path, std::ios::binary)
        << pdfWithColourSpace("[/Indexed [/Indexed /DeviceRGB 1 <FF000000FF00>] 1 <0100>]");
    // The temporary stream above closed at the end of its statement, so the file is complete
    // before it is opened. The two libraries are started in this order and ended in reverse.
    olkGlobalInit();
    ipdInit();
    IPDoc* doc = ipDocCreate(path.c_str());
    ASSERT_TRUE(doc) << olkGetErrorMessage();
    IPPage* page = ipDocLoadPage(doc, 0);
    ASSERT_TRUE(page);
    IPObj* spaces = ipDictGet(ipPageGetResources(page), "ColorSpace", IPOBJ_DICT);
    ASSERT_TRUE(spaces);
    IPObj* space = ipDictGet(spaces->v.dict, "CS0", IPOBJ_ARRAY);
    ASSERT_TRUE(space);
    IPColour colour {};
    ASSERT_EQ(ipColourSpaceLoad(page, space, &colour), 0) << olkGetErrorMessage();
    EXPECT_EQ(colour.family, IP_COLOUR_INDEXED);
    // PDF allows no Indexed base for an Indexed space; what counts is that the
    // value is made, and entry 1 (inner entry 0) is red.
    for (float index : {1.0f, 0.0f}) {
        // The space is loaded once and just the index changes between rounds. Index 1 gives inner
        // index 0, bytes FF 00 00; index 0 gives inner index 1, bytes 00 FF 00.
        colour.components[0] = index;
        ColourSpec* spec = newColourSpecFromPdfColour(page, &colour, ColourSet);
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->state, ColourSet);
        // Two lookups lead through both Indexed spaces to DeviceRGB. Grey here would mean that the
        // rounds ran out before reaching it.
        EXPECT_EQ(spec->GetModel(), ColourRGB) << "index " << index;
        if (index == 1.0f) {
            EXPECT_EQ(spec->c0, 255);
            EXPECT_EQ(spec->c1, 0);
            EXPECT_EQ(spec->c2, 0);
        }
        delete spec;
    }
    // Drops whatever error the library has recorded, so that it does not carry over into later
    // tests in the same process.
    olkClearError();
    // The page goes before its document, and both before the library is ended.
    ipPageRelease(page);
    ipDocFree(doc);
    ipdTerm();
    olkGlobalTerm();
}

namespace {

// A page view that hands out fixed selection colours.
struct FakeView {
    IPColour fill;
    int fillState;
    IPColour stroke;
    int strokeState;
    float width;
    IPGState* gstate;
};

// Stands in for the page view. The view pointer given to the code under test is really a FakeView,
// which holds as long as that code reaches the view through the two hooks and does not use it as a
// CTembraSoloView. Tests fill view_ after SetUp, and the hooks read it at each call.
class SelectionColours : public ::testing::Test
{
protected:
    void SetUp() override
    {
        olkGlobalInit();
        ipdInit();
        view_.gstate = ipvGStateCreate();
        ColourSpecViewHooks hooks;
        // Captures nothing and finds its data through the view pointer, so it returns whatever the
        // running test has put in view_.
        hooks.getSelectionColours = [](CTembraSoloView* v, IPColour* fill, int* fillState, IPColour* stroke,
                                        int* strokeState, float* width, int* extra) {
            auto* f = reinterpret_cast<FakeView*>(v);
            *fill = f->fill;
            *fillState = f->fillState;
            *stroke = f->stroke;
            *strokeState = f->strokeState;
            *width = f->width;
            // extra may be null, but width is written without a check. One test passes a null
            // width to getSelectionColourSpecs, which therefore has to give the hook storage of
            // its own.
            if (extra)
                *extra = 7;
            return true;
        };
        hooks.getCurrentGState = [](CTembraSoloView* v) { return reinterpret_cast<FakeView*>(v)->gstate; };
        setColourSpecViewHooks(hooks);
        // Keeps the text and answers OK at once, so no real box waits for a user.
        msgBoxSetPresenter([this](const MsgBoxRecord& box) {
            boxes_.push_back(box.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The presenter captures this fixture and has to be removed before the fixture is
        // destroyed.
        msgBoxSetPresenter(nullptr);
        setColourSpecViewHooks({});
        // SetUp created this state and the fixture owns it, so it is freed here, before the
        // libraries end.
        std::free(view_.gstate);
        ipdTerm();
        olkGlobalTerm();
    }
    CTembraSoloView* view() { return reinterpret_cast<CTembraSoloView*>(&view_); }

    FakeView view_ {};
    std::vector<std::string> boxes_;
};

} // namespace

TEST_F(SelectionColours, FillSetLineNone)
{
    view_.fill = deviceColour(IP_COLOUR_DEVICE_RGB, {1, 0, 0});
    view_.fillState = ColourSet;
    view_.stroke = deviceColour(IP_COLOUR_DEVICE_GRAY, {0});
    view_.strokeState = ColourNone;
    view_.width = 2.5f;
    ColourSpec fill, line;
    float width = 0;
    // The "x" shows that both names are really written.
    char fillName[32] = "x", lineName[32] = "x";
    int extra = 0;
    ASSERT_TRUE(getSelectionColourSpecs(
        view(), &fill, &line, &width, fillName, sizeof fillName, lineName, sizeof lineName, &extra));
    EXPECT_EQ(fill.GetModel(), ColourRGB);
    EXPECT_EQ(fill.c0, 255);
    EXPECT_EQ(fill.state, ColourSet);
    // The absent line takes the fill's family.
    EXPECT_EQ(line.GetModel(), ColourRGB);
    EXPECT_EQ(line.state, ColourNone);
    EXPECT_STREQ(fillName, "RGB");
    // The name follows the state and not the model: the line is RGB by now and still reads None.
    EXPECT_STREQ(lineName, "None");
    EXPECT_EQ(width, 2.5f);
    EXPECT_EQ(extra, 7);
    // The drawing state takes the fill, and a stroke whose family is cleared.
    IPColour drawn;
    // Reading the selection also has an effect: the colours are written into the graphics state
    // that the second hook returns.
    ipvGStateGetFillColour(view_.gstate, &drawn);
    EXPECT_EQ(drawn.family, IP_COLOUR_DEVICE_RGB);
    ipvGStateGetStrokeColour(view_.gstate, &drawn);
    EXPECT_EQ(drawn.family, IP_COLOUR_NONE);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(SelectionColours, NothingSetAndNoView)
{
    view_.fillState = ColourUnset;
    view_.strokeState = ColourUnset;
    // Both start as CMYK, so ending as Grey shows that they were overwritten although nothing is
    // set.
    ColourSpec fill(ColourCMYK), line(ColourCMYK);
    char fillName[8] = "x", lineName[8] = "x";
    ASSERT_TRUE(getSelectionColourSpecs(
        view(), &fill, &line, nullptr, fillName, sizeof fillName, lineName, sizeof lineName, nullptr));
    // An unset colour is named None as well, so the name cannot tell the two states apart; the
    // state field can.
    EXPECT_STREQ(fillName, "None");
    EXPECT_STREQ(lineName, "None");
    EXPECT_EQ(fill.state, ColourUnset);
    EXPECT_EQ(fill.GetModel(), ColourGrey);

    // No view: false, and nothing is touched.
    std::strcpy(fillName, "x");
    EXPECT_FALSE(getSelectionColourSpecs(
        nullptr, &fill, &line, nullptr, fillName, sizeof fillName, lineName, sizeof lineName, nullptr));
    EXPECT_STREQ(fillName, "x");
}

TEST_F(SelectionColours, ValueThatCannotBeMadeShowsMessage)
{
    // No value can be made from family 99, while the stroke below is a valid grey. One bad colour
    // must make the whole call fail.
    view_.fill = deviceColour(99, {});
    view_.fillState = ColourSet;
    view_.stroke = deviceColour(IP_COLOUR_DEVICE_GRAY, {0});
    view_.strokeState = ColourSet;
    // Eight different numbers, so that a change to either value would show.
    ColourSpec fill(ColourCMYK, ColourSet, 1, 2, 3, 4), line(ColourCMYK, ColourSet, 5, 6, 7, 8);
    char fillName[32], lineName[32];
    EXPECT_FALSE(getSelectionColourSpecs(
        view(), &fill, &line, nullptr, fillName, sizeof fillName, lineName, sizeof lineName, nullptr));
    EXPECT_EQ(olkGetError(), 16);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("Unable to create colour"), std::string::npos);
    // An assertion, because the next line reads the first element.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("Cannot create colour for colour picker"), std::string::npos) << boxes_[0];
    // The line stays as it was too, though its own colour was good: both values are stored or
    // neither is.
    EXPECT_EQ(fill.c3, 4);
    EXPECT_EQ(line.c0, 5);
    olkClearError();
}
