// Colour spaces loaded from page content, Indexed lookup tables, tint
// transforms through the function handlers, and the device conversions.
#include "test_vis_support.h"

#include "global/core/diag.h"
#include "ipmemfeed.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {

// A function record as the function layer would make it: the type first.
struct FakeFunction {
    // The cast in fakeLoad hands this record to the library as an IPFunction. fakeEval never looks
    // at the type, so when a test sees type 5 refused, the library itself has read this field.
    int32_t type;
};

// calls adds up until a test or SetUp assigns a fresh EvalLog; the other fields hold just the
// latest call.
struct EvalLog {
    int calls = 0;
    int inputs = 0;
    int outputs = 0;
    float in[IP_COLOUR_MAX_COMPONENTS] = {};
};
// Global because the handlers are plain functions that get no pointer to the fixture. SetUp clears
// it, so counts do not run on from one test to the next.
EvalLog g_eval;

// Stands in for the function loader. The record comes from the caller's arena, so nothing here
// frees it, and the result is 0 even for a dictionary without a type.
int fakeLoad(IPParseContext*, IPStream* stream, IPDict* dict, OLKChain* arena, IPFunction** out)
{
    // A function may come as a stream or as a bare dictionary; when there is a stream, its own
    // dictionary is the one read.
    IPDict* d = stream ? ipStreamGetDict(stream) : dict;
    IPObj* type = ipDictGet(d, "FunctionType", IPOBJ_INT);
    auto* f = olkChainNew<FakeFunction>(arena);
    // A missing or non-integer FunctionType becomes -1, which cannot be mistaken for type 0.
    f->type = type ? type->v.i : -1;
    *out = reinterpret_cast<IPFunction*>(f);
    return 0;
}

// Output j is 0.1 * (j + 1) plus the sum of the inputs; every call is logged.
int fakeEval(IPParseContext*, IPFunction*, const float* in, float* out, int inputs, int outputs)
{
    // Counted before anything else, so a test can tell a cached result (no new call) from a fresh
    // evaluation.
    g_eval.calls++;
    g_eval.inputs = inputs;
    g_eval.outputs = outputs;
    float sum = 0;
    for (int i = 0; i < inputs; i++) {
        g_eval.in[i] = in[i];
        sum += in[i];
    }
    // With inputs 0.1, 0.2 and 0.3 the sum is 0.6, so output 0 is 0.7 and output 3 is 0.4 + 0.6 =
    // 1.0. Each output differs from its neighbour by 0.1, which shows up swapped slots.
    for (int j = 0; j < outputs; j++)
        out[j] = 0.1f * (j + 1) + sum;
    // Never fails, so any tint error a test sees was raised by the library around this call.
    return 0;
}

// Fixture that builds colour space objects in memory, loads them against a page and routes tint
// functions to the fakes above. Handlers and log live outside the object, so SetUp and TearDown
// must bracket each test.
class ColourSpaceTest : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        g_eval = EvalLog {};
        // Installed after the base set-up and taken out first in TearDown; tests that need no
        // function layer remove them early themselves.
        ipColourSetFunctionHandlers(fakeLoad, fakeEval);
    }
    void TearDown() override
    {
        ipColourSetFunctionHandlers(nullptr, nullptr);
        // The fixture owns the feeds that streamObj made. They are closed before the base class
        // tears down, and no stream may be read after this point.
        for (IPFeed* f : feeds)
            ipFeedClose(f);
        PageTest::TearDown();
    }

    // Builds the array in the document's arena, so tests never release it. Items keep the order
    // given, which matters because the loader reads colour space arrays by position.
    IPArray* array(std::initializer_list<IPObj> items)
    {
        IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
        for (const IPObj& o : items)
            ipArrayAppend(a, &o);
        return a;
    }
    IPObj arr(std::initializer_list<IPObj> items) { return arrayObj(array(items)); }
    // Builds a dictionary object from key and value pairs; an empty list gives an empty
    // dictionary, used to test missing keys.
    IPObj dictWith(std::initializer_list<std::pair<const char*, IPObj>> entries)
    {
        IPDict* d = ipDictCreate(doc);
        for (auto& e : entries)
            put(d, e.first, e.second);
        return dictObj(d);
    }
    // Makes a stream whose content is held in memory. The dict argument must really hold a
    // dictionary, since its v.dict is taken without a check. The length comes from data.size(), so
    // zero bytes inside the content count.
    IPObj streamObj(IPObj dict, const std::string& data = "")
    {
        IPStream* s = ipStreamCreate(doc, doc->arena);
        ipStreamSetDict(s, dict.v.dict);
        IPFeed* feed = ipMemFeedCreateBytes(data.data(), data.size());
        // Recorded at once, so TearDown closes the feed even if the test stops at a failed
        // assertion.
        feeds.push_back(feed);
        ipStreamSetFeed(s, feed);
        IPObj o;
        // The setter returns a pointer to the local object; dereferencing it here returns a copy,
        // not a pointer to a dead local.
        return *ipObjSetStream(s, &o);
    }
    // Makes a tint function that carries nothing but its type. That is enough because fakeLoad
    // reads only this key and fakeEval computes the same outputs for any type.
    IPObj function(int type) { return dictWith({{"FunctionType", intObj(type)}}); }
    // Clears the colour and then loads the space into it, returning the library's own code, 0 for
    // success. Because of the clearing, tests can reuse one IPColour; a test that checks that a
    // colour is left alone must call ipColourSpaceLoad directly.
    int load(const IPObj& space, IPColour* c)
    {
        *c = IPColour {};
        return ipColourSpaceLoad(page, &space, c);
    }

    // Feeds to close in TearDown, in the order they were made.
    std::vector<IPFeed*> feeds;
};

// Checks the name lookup by itself and then loads each known name as a whole colour space.
TEST_F(ColourSpaceTest, NamesGiveFamiliesAndCounts)
{
    struct Case {
        const char* name;
        int family;
        // Zero where the name alone does not settle the number, as for ICCBased, Separation and
        // DeviceN, and also for an unknown name.
        int count;
    } cases[] = {
        {"DeviceGray", 1, 1},
        {"G", 1, 1},
        {"CalGray", 4, 1},
        {"CalRGB", 5, 3},
        {"DeviceRGB", 2, 3},
        {"RGB", 2, 3},
        {"DeviceCMYK", 3, 4},
        {"CMYK", 3, 4},
        {"Pattern", 12, 1},
        {"ICCBased", 8, 0},
        {"Lab", 7, 3},
        {"Indexed", 11, 1},
        {"I", 11, 1},
        {"Separation", 9, 0},
        {"DeviceN", 10, 0},
        {"DeviceGrey", 0, 0},
    };
    for (const Case& k : cases) {
        // Starts at -1 so that the expected 0 proves the lookup wrote the count, even for the
        // unknown name.
        int count = -1;
        EXPECT_EQ(ipColourSpaceFamilyFromName(ipNameIntern(k.name), &count), k.family) << k.name;
        EXPECT_EQ(count, k.count) << k.name;
        IPColour c;
        IPObj name = nameObj(k.name);
        // Family 0 marks an unknown name, which has no load to check here. Bare ICCBased,
        // Separation and DeviceN do load without an error although their count is 0.
        if (k.family) {
            ASSERT_EQ(load(name, &c), 0) << k.name;
            EXPECT_EQ(c.family, k.family) << k.name;
        }
    }
    // Family 6 is not produced by any name in the table above. It has a long name but no usable
    // short one, and a number out of range still gives a printable string.
    EXPECT_STREQ(ipColourSpaceGetName(6), "CalCMYK");
    EXPECT_STREQ(ipColourSpaceGetShortName(6), "Bad");
    EXPECT_STREQ(ipColourSpaceGetName(99), "UNKNOWN");
    EXPECT_EQ(ipColourSpaceGetNameAtom(2), ipNameIntern("DeviceRGB"));
}

// A name that is no built-in space is looked up under ColorSpace in the page's resources. The
// entries cover an array, a device name, an unknown name and a wrong type.
TEST_F(ColourSpaceTest, NamedResourcesAndTheirFailures)
{
    IPDict* spaces = ipDictCreate(doc);
    put(spaces, "CS0", arr({nameObj("ICCBased"), streamObj(dictWith({{"N", intObj(3)}}))}));
    put(spaces, "CS1", nameObj("DeviceCMYK"));
    put(spaces, "CS2", nameObj("Foo"));
    put(spaces, "CS3", intObj(7));
    // The page reads its resources at load time, so the dictionary has to be in place before the
    // first load below.
    page->resources = ipDictCreate(doc);
    put(page->resources, "ColorSpace", dictObj(spaces));

    IPColour c;
    ASSERT_EQ(load(nameObj("CS0"), &c), 0) << olkGetErrorMessage();
    EXPECT_EQ(c.family, IP_COLOUR_ICC);
    EXPECT_EQ(c.count, 3);
    // The colour records the resource dictionary that was in force when its name was resolved.
    EXPECT_EQ(c.resources, page->resources);
    ASSERT_EQ(load(nameObj("CS1"), &c), 0);
    EXPECT_EQ(c.family, IP_COLOUR_DEVICE_CMYK);
    // The codes tell the failures apart: 12 for an entry that exists but is unusable, 15 for a
    // name with no entry, 3 for a null space.
    EXPECT_EQ(load(nameObj("CS2"), &c), 12);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("Invalid CS name 'Foo'"), std::string::npos);
    // For a wrong type the message quotes the resource key, CS3, whereas for an unknown name it
    // quotes the value, Foo.
    EXPECT_EQ(load(nameObj("CS3"), &c), 12);
    EXPECT_NE(
        std::string(olkGetErrorMessage()).find("Array required for colorspace 'CS3'"), std::string::npos);
    EXPECT_EQ(load(nameObj("Missing"), &c), 15);
    EXPECT_EQ(ipColourSpaceLoad(page, nullptr, &c), 3);
    // Another type leaves the colour alone.
    c = gray(0.5f);
    // The call goes straight to the library, because the load helper would have zeroed the grey
    // set just above.
    IPObj number = intObj(3);
    EXPECT_EQ(ipColourSpaceLoad(page, &number, &c), 0);
    EXPECT_EQ(c.family, IP_COLOUR_DEVICE_GRAY);
}

// Walks through array spaces that load and those that fail, where the code depends on which
// element is wrong.
TEST_F(ColourSpaceTest, ArrayFormsAndTheirFailures)
{
    IPColour c;
    EXPECT_EQ(load(arr({intObj(1)}), &c), 12); // element 0 not a name
    EXPECT_EQ(load(arr({nameObj("Nonsense")}), &c), 12);
    ASSERT_EQ(load(arr({nameObj("CalRGB"), dictWith({})}), &c), 0);
    EXPECT_EQ(c.family, IP_COLOUR_CAL_RGB);

    // A Pattern array without an underlying space gets DeviceGray as its base, so the base pointer
    // is set either way.
    ASSERT_EQ(load(arr({nameObj("Pattern")}), &c), 0);
    ASSERT_NE(c.base, nullptr);
    EXPECT_EQ(c.base->family, IP_COLOUR_DEVICE_GRAY);
    ASSERT_EQ(load(arr({nameObj("Pattern"), nameObj("DeviceRGB")}), &c), 0);
    // The pattern keeps its own count of 1; the three components belong to the underlying space in
    // base.
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(c.base->family, IP_COLOUR_DEVICE_RGB);
    EXPECT_EQ(c.base->count, 3);

    // The colourant must be a name (35), while a tint transform that is an integer gives 12.
    EXPECT_EQ(load(arr({nameObj("Separation"), intObj(3)}), &c), 35);
    EXPECT_EQ(load(arr({nameObj("Separation"), nameObj("Spot"), nameObj("DeviceGray"), intObj(1)}), &c), 12);
    // An ICCBased element that is no stream gives 12; a stream whose dictionary lacks N gives 34.
    EXPECT_EQ(load(arr({nameObj("ICCBased"), intObj(1)}), &c), 12);
    EXPECT_EQ(load(arr({nameObj("ICCBased"), streamObj(dictWith({}))}), &c), 34);
}

// Component values live in fixed slots, thirteen per colour, so counts taken from the page must be
// checked while loading. Each limit is tried on both sides.
TEST_F(ColourSpaceTest, ComponentCountsAreValidated)
{
    IPColour c;
    // ICCBased N must fit the component slots.
    for (int n : {0, -1, 14, 1000})
        EXPECT_EQ(load(arr({nameObj("ICCBased"), streamObj(dictWith({{"N", intObj(n)}}))}), &c), 12) << n;
    // Thirteen components load even though no Alternate is given.
    ASSERT_EQ(load(arr({nameObj("ICCBased"), streamObj(dictWith({{"N", intObj(13)}}))}), &c), 0);
    // DeviceN with more colourants than slots is refused; 13 fit.
    auto devicen = [&](int n) {
        // Builds a DeviceN space with n colourants named C0, C1 and so on, over DeviceGray with a
        // type 4 function, so that n is the one thing that varies.
        IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
        for (int i = 0; i < n; i++) {
            IPObj o = nameObj(("C" + std::to_string(i)).c_str());
            ipArrayAppend(a, &o);
        }
        return arr({nameObj("DeviceN"), arrayObj(a), nameObj("DeviceGray"), function(4)});
    };
    // Both too many colourants and none at all give 52, not the 12 of a bad ICCBased count.
    EXPECT_EQ(load(devicen(14), &c), 52);
    EXPECT_EQ(load(devicen(0), &c), 52);
    ASSERT_EQ(load(devicen(13), &c), 0);
    EXPECT_EQ(c.count, 13);
    // Indexed hival is an integer from 0 to 255.
    IPObj table = stringObj(std::string(256 * 3, '\x10'));
    // A real is refused even when its value is whole. The table has 768 bytes, enough for 256 RGB
    // entries, so its length cannot be the cause.
    EXPECT_EQ(load(arr({nameObj("Indexed"), nameObj("DeviceRGB"), realObj(2), table}), &c), 35);
    for (int hival : {-1, 256, 70000})
        EXPECT_EQ(load(arr({nameObj("Indexed"), nameObj("DeviceRGB"), intObj(hival), table}), &c), 35)
            << hival;
    ASSERT_EQ(load(arr({nameObj("Indexed"), nameObj("DeviceRGB"), intObj(255), table}), &c), 0);
    // hival is the last index, so the number of entries is one more: 255 gives 256.
    EXPECT_EQ(c.entries, 256);
}

// Loading must come back with an error instead of following the references for ever. Only a
// nonzero code is asked for, so the exact one is left open.
TEST_F(ColourSpaceTest, CircularSpacesEndInAnError)
{
    // 5 0 obj [/Indexed 5 0 R 1 <..>]: its base is itself.
    IPArray* a = array({nameObj("Indexed"), refObj(5), intObj(1), stringObj("abcdef")});
    // The array already refers to object 5; storing it under that number closes the loop.
    store(5, arrayObj(a));
    IPColour c;
    EXPECT_NE(load(refObj(5), &c), 0);
    // A Pattern whose underlying space is the pattern again.
    IPArray* p = array({nameObj("Pattern"), refObj(6)});
    // The same loop through Pattern, whose underlying space is loaded on a path of its own.
    store(6, arrayObj(p));
    EXPECT_NE(load(refObj(6), &c), 0);
}

// The index is a float, so the conversion has to turn any value into a valid entry before it reads
// the table.
TEST_F(ColourSpaceTest, IndexedLookupClampsAndTruncates)
{
    IPColour c;
    // The explicit length is needed because the table contains zero bytes, which would end a plain
    // string literal early. It holds red, green and blue as entries 0 to 2.
    std::string table("\xff\x00\x00\x00\xff\x00\x00\x00\xff", 9);
    ASSERT_EQ(load(arr({nameObj("Indexed"), nameObj("DeviceRGB"), intObj(2), stringObj(table)}), &c), 0);
    struct Case {
        float index;
        float r, g, b;
    } cases[] = {
        {0, 1, 0, 0},
        {1, 0, 1, 0},
        {1.7f, 0, 1, 0}, // truncated
        {2, 0, 0, 1},
        {5, 0, 0, 1}, // above hival: entry hival
        {-3, 1, 0, 0}, // below 0: entry 0
        {NAN, 1, 0, 0},
    };
    for (const Case& k : cases) {
        // The test writes the index straight into the component slot, so no earlier clamping can
        // hide what the conversion does.
        c.components[0] = k.index;
        IPColour out {};
        ASSERT_EQ(ipColourToDeviceColour(page, &out, &c, nullptr), 0);
        EXPECT_EQ(out.family, IP_COLOUR_DEVICE_RGB) << k.index;
        EXPECT_FLOAT_EQ(out.components[0], k.r) << k.index;
        EXPECT_FLOAT_EQ(out.components[1], k.g) << k.index;
        EXPECT_FLOAT_EQ(out.components[2], k.b) << k.index;
    }
}

// A table may be a string or a stream, and one shorter than its entries need is filled up with
// zeros.
TEST_F(ColourSpaceTest, IndexedTablesFromShortStringsStreamsAndOtherObjects)
{
    IPColour c;
    // Two bytes of six: the rest reads zero.
    ASSERT_EQ(load(arr({nameObj("Indexed"), nameObj("DeviceRGB"), intObj(1), stringObj("\x80\x40")}), &c), 0);
    // Entry 0 has bytes 0x80 and 0x40 and lacks its third, so it reads 128/255, 64/255 and 0.
    // Entry 1 is missing altogether.
    c.components[0] = 0;
    IPColour out {};
    ASSERT_EQ(ipColourToDeviceColour(page, &out, &c, nullptr), 0);
    EXPECT_NEAR(out.components[0], 128 / 255.0f, 1e-6);
    EXPECT_NEAR(out.components[1], 64 / 255.0f, 1e-6);
    EXPECT_EQ(out.components[2], 0);
    c.components[0] = 1;
    ASSERT_EQ(ipColourToDeviceColour(page, &out, &c, nullptr), 0);
    EXPECT_EQ(out.components[0], 0);

    // A stream table, shorter than the table too.
    ASSERT_EQ(
        load(arr({nameObj("Indexed"), nameObj("DeviceGray"), intObj(3), streamObj(dictWith({}), "\x11\x22")}),
            &c),
        0);
    // One byte per entry over DeviceGray, so entry 1 is the second byte, 0x22.
    c.components[0] = 1;
    ASSERT_EQ(ipColourToDeviceColour(page, &out, &c, nullptr), 0) << olkGetErrorMessage();
    EXPECT_EQ(out.family, IP_COLOUR_DEVICE_GRAY);
    EXPECT_NEAR(out.components[0], 0x22 / 255.0f, 1e-6);

    // The integer passes the load and fails with 35 at the first conversion, because the table is
    // not read until a colour needs it.
    ASSERT_EQ(load(arr({nameObj("Indexed"), nameObj("DeviceGray"), intObj(3), intObj(9)}), &c), 0);
    EXPECT_EQ(ipColourToDeviceColour(page, &out, &c, nullptr), 35);

    // Without a document there is nowhere to keep the table.
    ASSERT_EQ(load(arr({nameObj("Indexed"), nameObj("DeviceGray"), intObj(0), stringObj("a")}), &c), 0);
    EXPECT_EQ(ipColourLoadLookupTable(nullptr, &c), 35);
}

// The first conversion rewrites the palette in place as RGB and changes the base's family to
// match. Without that change of family a second conversion would treat RGB bytes as Lab.
TEST_F(ColourSpaceTest, IndexedOverLabConvertsItsTableOnce)
{
    IPColour c;
    // L 100, a 0, b 0 (white) in bytes: 255, 128, 128.
    ASSERT_EQ(load(arr({nameObj("Indexed"), nameObj("Lab"), intObj(0), stringObj("\xff\x80\x80")}), &c), 0);
    IPColour out {};
    ASSERT_EQ(ipColourToDeviceColour(page, &out, &c, nullptr), 0);
    EXPECT_EQ(c.base->family, IP_COLOUR_DEVICE_RGB);
    uint8_t first[3];
    // Copies the converted bytes, since comparing the live table with itself would prove nothing.
    std::memcpy(first, c.base->lookup, 3);
    EXPECT_GT(out.components[0], 0.9f);
    ASSERT_EQ(ipColourToDeviceColour(page, &out, &c, nullptr), 0);
    EXPECT_EQ(std::memcmp(first, c.base->lookup, 3), 0); // not converted again
}

// A palette over Separation holds one tint byte per entry. Each tint is run through the function
// once and the results are kept as a table in the alternate space.
TEST_F(ColourSpaceTest, IndexedOverSeparationTablesGoThroughTheTint)
{
    IPColour c;
    IPObj sep = arr({nameObj("Separation"), nameObj("Spot"), nameObj("DeviceRGB"), function(2)});
    // The length is given because the first tint is a zero byte.
    ASSERT_EQ(load(arr({nameObj("Indexed"), sep, intObj(1), stringObj(std::string("\x00\x33", 2))}), &c), 0);
    c.components[0] = 1;
    IPColour out {};
    ASSERT_EQ(ipColourToDeviceColour(page, &out, &c, nullptr), 0);
    EXPECT_EQ(out.family, IP_COLOUR_DEVICE_RGB);
    // The alternate table holds (0.1 + t, 0.2 + t, 0.3 + t) x 255 for t = 0x33 / 255.
    float t = 0x33 / 255.0f;
    // The cast drops the fraction as the table does. With t = 0.2, red is 0.3 x 255 = 76.5, stored
    // as 76, and blue is 0.5 x 255 = 127.5, stored as 127.
    EXPECT_NEAR(out.components[0], static_cast<int>((0.1f + t) * 255) / 255.0f, 1e-5);
    EXPECT_NEAR(out.components[2], static_cast<int>((0.3f + t) * 255) / 255.0f, 1e-5);
    EXPECT_EQ(g_eval.calls, 2); // one per entry, once
    ASSERT_EQ(ipColourToDeviceColour(page, &out, &c, nullptr), 0);
    EXPECT_EQ(g_eval.calls, 2);
}

// Repeated for function types 0, 2 and 4, all of which must reach the evaluator with the same
// arguments.
TEST_F(ColourSpaceTest, DeviceNPassesEveryTintInOrder)
{
    IPColour c;
    IPObj names = arr({nameObj("Cyan"), nameObj("Magenta"), nameObj("Yellow")});
    for (int type : {0, 2, 4}) {
        // Cleared on each round so that the expected single call is counted per type.
        g_eval = EvalLog {};
        ASSERT_EQ(load(arr({nameObj("DeviceN"), names, nameObj("DeviceCMYK"), function(type)}), &c), 0);
        c.components[0] = 0.1f;
        c.components[1] = 0.2f;
        c.components[2] = 0.3f;
        IPColour out {};
        ASSERT_EQ(ipColourToDeviceColour(page, &out, &c, nullptr), 0);
        ASSERT_EQ(g_eval.calls, 1) << type;
        // The inputs are as many as the colourant names, the outputs as many as the alternate's
        // components.
        EXPECT_EQ(g_eval.inputs, 3) << type;
        EXPECT_EQ(g_eval.outputs, 4) << type;
        EXPECT_FLOAT_EQ(g_eval.in[0], 0.1f) << type;
        EXPECT_FLOAT_EQ(g_eval.in[1], 0.2f) << type;
        EXPECT_FLOAT_EQ(g_eval.in[2], 0.3f) << type;
        EXPECT_EQ(out.family, IP_COLOUR_DEVICE_CMYK);
        // The fourth output is 0.1 x 4 plus the tint sum 0.6, that is 1.
        EXPECT_NEAR(out.components[3], 0.4f + 0.6f, 1e-5);
    }
}

// The tint transform reports its error to a direct caller, but the device conversion turns it into
// black and returns 0, so drawing can go on.
TEST_F(ColourSpaceTest, TintTransformFailuresGiveBlack)
{
    IPColour c;
    // A function of no type this library evaluates.
    ASSERT_EQ(load(arr({nameObj("Separation"), nameObj("Spot"), nameObj("DeviceRGB"), function(5)}), &c), 0);
    float out[IP_COLOUR_MAX_COMPONENTS] = {};
    EXPECT_EQ(ipColourTintTransform(page->parseContext, &c, out), 52);
    // Starts as a mid grey in RGB, so black in DeviceGray can only come from the conversion.
    IPColour device = rgb(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(ipColourToDeviceColour(page, &device, &c, nullptr), 0);
    EXPECT_EQ(device.family, IP_COLOUR_DEVICE_GRAY);
    EXPECT_EQ(device.components[0], 0);
    // Without a function layer, only the identity evaluates.
    ipColourSetFunctionHandlers(nullptr, nullptr);
    ASSERT_EQ(load(arr({nameObj("Separation"), nameObj("Spot"), nameObj("DeviceGray"), function(4)}), &c), 0);
    EXPECT_EQ(ipColourTintTransform(page->parseContext, &c, out), 52);
    ASSERT_EQ(
        load(arr({nameObj("Separation"), nameObj("Spot"), nameObj("DeviceGray"), nameObj("Identity")}), &c),
        0);
    // Identity passes the tint on unchanged as the grey value, with no evaluator installed.
    c.components[0] = 0.25f;
    ASSERT_EQ(ipColourToDeviceColour(page, &device, &c, nullptr), 0);
    EXPECT_EQ(device.family, IP_COLOUR_DEVICE_GRAY);
    EXPECT_FLOAT_EQ(device.components[0], 0.25f);
}

// The colourant names None and All are special: None leaves no paint, All applies one tint to
// every colourant.
TEST_F(ColourSpaceTest, SeparationNoneAndAll)
{
    IPColour c;
    ASSERT_EQ(load(arr({nameObj("Separation"), nameObj("None"), nameObj("DeviceGray"), function(4)}), &c), 0);
    // The base is RGB although the array names DeviceGray.
    EXPECT_EQ(c.base->family, IP_COLOUR_DEVICE_RGB); // alternate and tint not read
    IPColour out = rgb(0.1f, 0.2f, 0.3f);
    // Starts at -1 so that 0, meaning nothing is painted, is seen to be written.
    int paints = -1;
    ASSERT_EQ(ipColourToDeviceColour(page, &out, &c, &paints), 0);
    EXPECT_EQ(paints, 0);
    EXPECT_FLOAT_EQ(out.components[0], 0.1f); // untouched

    ASSERT_EQ(load(arr({nameObj("Separation"), nameObj("All"), nameObj("DeviceGray"), function(2)}), &c), 0);
    c.components[0] = 0.6f;
    float tints[IP_COLOUR_MAX_COMPONENTS] = {};
    ASSERT_EQ(ipColourTintTransform(page->parseContext, &c, tints), 0);
    // DeviceGray asks for one output, so the function fills slot 0 with 0.1 + 0.6 = 0.7 and the
    // remaining slots take the tint itself.
    EXPECT_NEAR(tints[0], 0.1f + 0.6f, 1e-6); // the function's one output
    EXPECT_FLOAT_EQ(tints[1], 0.6f); // the tint in the other slots
    EXPECT_FLOAT_EQ(tints[2], 0.6f);
}

// These streams carry no profile data, so the colour goes through the base space: N of 4 gives
// DeviceCMYK, and the ink values pass through unchanged.
TEST_F(ColourSpaceTest, ICCBasedWithoutAlternateFollowsItsComponentCount)
{
    IPColour c;
    ASSERT_EQ(load(arr({nameObj("ICCBased"), streamObj(dictWith({{"N", intObj(4)}}))}), &c), 0);
    EXPECT_EQ(c.base->family, IP_COLOUR_DEVICE_CMYK);
    c.components[0] = 0.2f;
    c.components[3] = 0.1f;
    IPColour out {};
    ASSERT_EQ(ipColourToDeviceColour(page, &out, &c, nullptr), 0);
    EXPECT_EQ(out.family, IP_COLOUR_DEVICE_CMYK);
    EXPECT_FLOAT_EQ(out.components[0], 0.2f);
    EXPECT_FLOAT_EQ(out.components[3], 0.1f);
    // An Alternate is loaded instead (an indirect one too).
    IPObj alt = store(9, nameObj("DeviceGray"));
    ASSERT_EQ(
        load(arr({nameObj("ICCBased"), streamObj(dictWith({{"N", intObj(1)}, {"Alternate", alt}}))}), &c), 0);
    EXPECT_EQ(c.base->family, IP_COLOUR_DEVICE_GRAY);
}

// Each input is converted to grey, RGB and CMYK, so every row fixes three results, including the
// conversion to its own family.
TEST_F(ColourSpaceTest, ConversionsBetweenDeviceFamilies)
{
    struct Case {
        const char* what;
        IPColour in;
        // Grey weighs red, green and blue by 0.3, 0.59 and 0.11. For the CMYK mix the weighted
        // inks are 0.06, 0.236 and 0.066; with black 0.1 they add up to 0.462, leaving 0.538.
        float grayOut;
        // From CMYK each component is 1 less its ink and black: 1 - (0.2 + 0.1) = 0.7 for red in
        // the mix.
        float rgbOut[3];
        // RGB red becomes plain complements with no black, 0 1 1 0, while grey goes to black ink
        // alone: 0.25 gives 0.75.
        float cmykOut[4];
    } cases[] = {
        {"gray", gray(0.25f), 0.25f, {0.25f, 0.25f, 0.25f}, {0, 0, 0, 0.75f}},
        {"red", rgb(1, 0, 0), 0.3f, {1, 0, 0}, {0, 1, 1, 0}},
        {"white", rgb(1, 1, 1), 1, {1, 1, 1}, {0, 0, 0, 0}},
        {"cmyk black", cmyk(0, 0, 0, 1), 0, {0, 0, 0}, {0, 0, 0, 1}},
        {"cmyk mix", cmyk(0.2f, 0.4f, 0.6f, 0.1f), 1 - (0.06f + 0.236f + 0.066f + 0.1f), {0.7f, 0.5f, 0.3f},
            {0.2f, 0.4f, 0.6f, 0.1f}},
    };
    for (const Case& k : cases) {
        IPColour g, r, m;
        ipColourToGray(&g, &k.in);
        ipColourToRGB(&r, &k.in);
        ipColourToCMYK(&m, &k.in);
        EXPECT_EQ(g.family, IP_COLOUR_DEVICE_GRAY) << k.what;
        EXPECT_NEAR(g.components[0], k.grayOut, 1e-5) << k.what;
        EXPECT_EQ(r.family, IP_COLOUR_DEVICE_RGB) << k.what;
        EXPECT_EQ(r.count, 3) << k.what;
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(r.components[i], k.rgbOut[i], 1e-5) << k.what << " rgb " << i;
        EXPECT_EQ(m.family, IP_COLOUR_DEVICE_CMYK) << k.what;
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(m.components[i], k.cmykOut[i], 1e-5) << k.what << " cmyk " << i;
    }
    // Calibrated families keep their own family where the table says so.
    IPColour cal = rgb(0.2f, 0.4f, 0.6f);
    // The family is changed by hand and the components stay. Conversion to RGB keeps CalRGB, but
    // conversion to grey yields DeviceGray.
    cal.family = IP_COLOUR_CAL_RGB;
    IPColour out;
    ipColourToRGB(&out, &cal);
    EXPECT_EQ(out.family, IP_COLOUR_CAL_RGB);
    ipColourToGray(&out, &cal);
    EXPECT_EQ(out.family, IP_COLOUR_DEVICE_GRAY);
    // A Lab colour converts to RGB (normalised white reads white).
    IPColour lab {};
    lab.family = IP_COLOUR_LAB;
    lab.count = 3;
    lab.components[0] = 1;
    // Lab components are scaled to 0..1 as in a byte table, so 128/255 is the neutral value for a
    // and b.
    lab.components[1] = lab.components[2] = 128 / 255.0f;
    ipColourToRGB(&out, &lab);
    EXPECT_EQ(out.family, IP_COLOUR_DEVICE_RGB);
    EXPECT_GT(out.components[1], 0.95f);
    // A Pattern colour gets CMYK times 255 without its family changing.
    IPColour pattern = rgb(1, 0, 0);
    pattern.family = IP_COLOUR_PATTERN;
    // The output starts as a copy of the pattern, because the conversion leaves its family as it
    // was and the check below needs a known one.
    out = pattern;
    ipColourToCMYK(&out, &pattern);
    EXPECT_EQ(out.family, IP_COLOUR_PATTERN);
    EXPECT_EQ(out.count, 4);
    // Red has a magenta of 1, which appears here as 255.
    EXPECT_NEAR(out.components[1], 255, 1e-3);
}

// Red goes in the high byte, then green, then blue. For example 0.2 x 255 = 51, so (0, 0.2, 1)
// packs to 0x0033FF.
TEST_F(ColourSpaceTest, PackedRGBRoundsHalfAwayFromZero)
{
    struct Case {
        IPColour in;
        uint32_t packed;
    } cases[] = {
        {gray(0.5f), 0x808080}, // 127.5 rounds up
        {rgb(1, 0, 0), 0xFF0000}, {rgb(0, 0.2f, 1), 0x0033FF}, {cmyk(0, 0, 0, 1), 0x000000},
        {rgb(1.5f, -0.5f, 0), 0xFF0000}, // each component stays in its byte
        {rgb(3e10f, -3e10f, std::nanf("")), 0xFF0000}, // however far out, or not a number
    };
    for (const Case& k : cases) {
        // A start value of 1 matches no expected result, so a packed black of 0 has to have been
        // written.
        uint32_t packed = 1;
        ASSERT_EQ(ipColourToRGBPacked(page, &packed, &k.in), 0);
        EXPECT_EQ(packed, k.packed);
    }
    IPColour c;
    ipColourFromRGBPacked(&c, 0x3366FF);
    EXPECT_EQ(c.family, IP_COLOUR_DEVICE_RGB);
    EXPECT_NEAR(c.components[1], 0x66 / 255.0f, 1e-6);
}

TEST_F(ColourSpaceTest, CompareTolerancesAndMarkers)
{
    IPColour a = gray(0.3f), b = gray(0.3004f), far = gray(0.3006f);
    EXPECT_EQ(ipColourCompare(&a, &b), 0);
    EXPECT_EQ(ipColourCompare(&a, &far), 1);
    EXPECT_EQ(ipColourCompare(&a, &a), 0);
    EXPECT_EQ(ipColourCompare(&a, nullptr), 1);
    IPColour r = rgb(0.3f, 0, 0);
    EXPECT_EQ(ipColourCompare(&a, &r), 1); // family
    IPColour marked = far;
    // The marker sits in spaceId and takes priority over the components, as the two marked greys
    // 0.3006 and 0.9 show below.
    marked.spaceId = IP_COLOUR_USE_NOT_PAINTING;
    EXPECT_EQ(ipColourCompare(&a, &marked), 1); // markers differ
    IPColour marked2 = gray(0.9f);
    marked2.spaceId = IP_COLOUR_USE_NOT_PAINTING;
    EXPECT_EQ(ipColourCompare(&marked, &marked2), 0); // both -1: equal whatever the components
    IPColour i1 = gray(0), i2 = gray(0);
    i1.family = i2.family = IP_COLOUR_INDEXED;
    // Two separate Indexed colours without a base cannot be shown to match, so they differ even
    // with equal indexes; a colour still equals itself.
    EXPECT_EQ(ipColourCompare(&i1, &i2), 1);
    EXPECT_EQ(ipColourCompare(&i1, &i1), 0);
}

// Indexed colours are equal when they pick the same entry of the same table
// over the same base; tables not read yet cannot be told apart.
TEST_F(ColourSpaceTest, IndexedColoursCompareTheirEntryAndBase)
{
    // Two RGB entries each. same repeats table at another address, so equality must come from the
    // bytes; other differs in entry 1 alone.
    uint8_t table[6] = {255, 0, 0, 0, 128, 255}, same[6] = {255, 0, 0, 0, 128, 255}, other[6] = {255, 0, 0, 0, 0, 0};
    IPColour baseA = rgb(0, 0, 0), baseB = rgb(0, 0, 0), baseC = rgb(0, 0, 0), bare = rgb(0, 0, 0), grayBase = gray(0);
    baseA.lookup = table;
    baseB.lookup = same;
    baseC.lookup = other;
    grayBase.lookup = table;
    // The pointer is not a real array and must never be dereferenced; it merely makes two colours
    // claim one space.
    IPArray* space = reinterpret_cast<IPArray*>(&baseA); // only compared as an identity
    // Builds a two-entry Indexed colour. A null array means the colours do not share a space
    // array, so their tables have to be compared.
    auto indexed = [](IPColour* base, float index, IPArray* array) {
        IPColour c = gray(index);
        c.family = IP_COLOUR_INDEXED;
        c.entries = 2;
        c.base = base;
        c.spaceArray = array;
        return c;
    };
    struct Case {
        const char* name;
        IPColour a, b;
        // Expected result, 0 for equal. Sharing a space array settles the table question even when
        // it is unread, but the index must still agree.
        int result;
    } cases[] = {
        {"one space, one entry", indexed(&bare, 1, space), indexed(&bare, 1, space), 0},
        {"one space, two entries", indexed(&baseA, 0, space), indexed(&baseA, 1, space), 1},
        {"equal tables in two records", indexed(&baseA, 1, nullptr), indexed(&baseB, 1, nullptr), 0},
        {"tables differ", indexed(&baseA, 1, nullptr), indexed(&baseC, 1, nullptr), 1},
        {"tables differ in an entry not used", indexed(&baseA, 0, nullptr), indexed(&baseC, 0, nullptr), 1},
        {"bases of two families", indexed(&baseA, 1, nullptr), indexed(&grayBase, 1, nullptr), 1},
        {"a table not read", indexed(&baseA, 1, nullptr), indexed(&bare, 1, nullptr), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ipColourCompare(&c.a, &c.b), c.result) << c.name;
        // Compared the other way round too, since the answer must not depend on the order of the
        // arguments.
        EXPECT_EQ(ipColourCompare(&c.b, &c.a), c.result) << c.name;
    }
    IPColour s1 = gray(0.5f), s2 = gray(0.5f);
    s1.family = s2.family = IP_COLOUR_SEPARATION;
    s1.colourant = "Gold";
    // A second copy of the text, so the two colourants have different addresses and must be
    // compared by content.
    std::string gold = "Gold";
    s2.colourant = gold.c_str();
    EXPECT_EQ(ipColourCompare(&s1, &s2), 0);
    s2.colourant = "Silver";
    EXPECT_EQ(ipColourCompare(&s1, &s2), 1);
    // One missing name against a present one is a difference.
    s2.colourant = nullptr;
    EXPECT_EQ(ipColourCompare(&s1, &s2), 1);
}

// Near-black and near-white values are accepted within a tolerance: 0.009 still passes as black
// and 0.02 does not, while 0.9996 passes as white. In CMYK either full black or the three full
// inks give black.
TEST_F(ColourSpaceTest, BlackAndWhiteTests)
{
    struct Case {
        IPColour c;
        int black;
        int white;
    } cases[] = {
        {gray(0.005f), 1, 0},
        {gray(1), 0, 1},
        {rgb(0, 0, 0.009f), 1, 0},
        {rgb(0, 0.02f, 0), 0, 0},
        {rgb(1, 1, 0.9996f), 0, 1},
        {cmyk(0, 0, 0, 1), 1, 0}, // black ink alone is black
        {cmyk(1, 1, 1, 0), 1, 0},
        {cmyk(0, 0, 0, 0), 0, 1},
        {cmyk(0.005f, 0, 0, 0.5f), 0, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(ipColourIsBlack(&k.c), k.black) << int(k.c.family) << " " << k.c.components[0];
        EXPECT_EQ(ipColourIsWhite(page, &k.c), k.white) << int(k.c.family) << " " << k.c.components[0];
    }
    IPColour sep = gray(0);
    // Only the family changes; a component of 0 that was black as DeviceGray is not reported as
    // black in a Separation.
    sep.family = IP_COLOUR_SEPARATION;
    EXPECT_EQ(ipColourIsBlack(&sep), 0);
    IPColour faded = rgb(0, 0.5f, 1);
    ipColourFade(&faded);
    // Fading lifts components towards white: 0 becomes 0.8 and 0.5 becomes 0.9, both matching 0.8
    // + 0.2 x component.
    EXPECT_NEAR(faded.components[0], 0.8f, 1e-6);
    EXPECT_NEAR(faded.components[1], 0.9f, 1e-6);
    ipColourReset(&faded);
    EXPECT_EQ(faded.family, IP_COLOUR_DEVICE_GRAY);
    EXPECT_EQ(faded.count, 1);
}

} // namespace

// ---- embedded colour profiles -------------------------------------------------

namespace {

// A profile Ghostscript installs; empty when it is not there.
std::string installedProfile(const char* name)
{
    // Looks in one fixed directory. An empty result makes the calling test stop at its
    // QUARN_NEED_ORACLE check instead of failing on a missing file.
    std::string path = std::string("/usr/share/color/icc/ghostscript/") + name;
    return access(path.c_str(), R_OK) == 0 ? quarntest::readFile(path) : std::string();
}

// Restores the thread's output family on every way out of a test.
struct OutputFamily {
    int before;
    // The setter returns the family it replaces, which is what the destructor puts back. This
    // matters because a failed ASSERT returns from the test early.
    explicit OutputFamily(int family) : before(ipColourSetOutputFamily(family)) {}
    ~OutputFamily() { ipColourSetOutputFamily(before); }
};

} // namespace

// Profiles are shared by content as well as by stream, and their effect depends on the output
// family: RGB output goes through the profile, CMYK output keeps the inks.
TEST_F(ColourSpaceTest, AProfileIsReadOncePerStreamAndKeepsCMYKInksOnACMYKOutput)
{
    std::string cmyk = installedProfile("default_cmyk.icc");
    QUARN_NEED_ORACLE(!cmyk.empty(), "Ghostscript's CMYK profile");
    IPObj stream = streamObj(dictWith({{"N", intObj(4)}, {"Alternate", nameObj("DeviceCMYK")}}), cmyk);
    IPColour a, b;
    ASSERT_EQ(load(arr({nameObj("ICCBased"), stream}), &a), 0);
    ASSERT_EQ(load(arr({nameObj("ICCBased"), stream}), &b), 0);
    OLKIccProfile* profile = ipColourGetProfile(doc, &a);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(ipColourGetProfile(doc, &b), profile) << "two spaces of one stream share its profile";
    IPColour copy, wrongCount;
    ASSERT_EQ(load(arr({nameObj("ICCBased"), streamObj(dictWith({{"N", intObj(4)}}), cmyk)}), &copy), 0);
    EXPECT_EQ(ipColourGetProfile(doc, &copy), profile) << "another stream of the same bytes shares it too";
    // Identical bytes must not bring back the shared four-component profile when the stream
    // declares another count.
    ASSERT_EQ(load(arr({nameObj("ICCBased"), streamObj(dictWith({{"N", intObj(3)}}), cmyk)}), &wrongCount), 0);
    EXPECT_EQ(ipColourGetProfile(doc, &wrongCount), nullptr) << "the same bytes given /N 3";

    const float inks[4] = {0.7f, 0.1f, 0.1f, 0.0f};
    std::memcpy(a.components, inks, sizeof inks);
    IPColour out {};
    {
        // A block of its own, so the earlier family is restored before the next one is set.
        OutputFamily rgb(IP_COLOUR_DEVICE_RGB);
        ASSERT_EQ(ipColourToDeviceColour(page, &out, &a, nullptr), 0);
        EXPECT_EQ(out.family, IP_COLOUR_DEVICE_RGB);
        // The result stands alone and does not point back at the space it was converted from.
        EXPECT_EQ(out.base, nullptr);
        // The profile's cyan is far from the formula's 0.3 red.
        EXPECT_LT(out.components[0], 0.25f);
        EXPECT_GT(out.components[1], 0.6f);
    }
    {
        OutputFamily inksKept(IP_COLOUR_DEVICE_CMYK);
        ASSERT_EQ(ipColourToDeviceColour(page, &out, &a, nullptr), 0);
        EXPECT_EQ(out.family, IP_COLOUR_DEVICE_CMYK);
        for (int i = 0; i < 4; i++)
            EXPECT_FLOAT_EQ(out.components[i], inks[i]) << i;
    }
}

// A palette or spot colour over an ICCBased space must end at the RGB that the space gives for the
// same components. The expected values are therefore computed by the library, not written out.
TEST_F(ColourSpaceTest, PalettesAndSpotColoursOverAProfileGoThroughIt)
{
    std::string cmyk = installedProfile("default_cmyk.icc");
    QUARN_NEED_ORACLE(!cmyk.empty(), "Ghostscript's CMYK profile");
    OutputFamily rgb(IP_COLOUR_DEVICE_RGB);
    IPObj icc = arr({nameObj("ICCBased"), streamObj(dictWith({{"N", intObj(4)}}), cmyk)});
    // What the space itself makes of a colour.
    auto direct = [&](const float* components, float* result) {
        IPColour c;
        ASSERT_EQ(load(icc, &c), 0);
        std::memcpy(c.components, components, 4 * sizeof(float));
        IPColour out {};
        ASSERT_EQ(ipColourToDeviceColour(page, &out, &c, nullptr), 0);
        ASSERT_EQ(out.family, IP_COLOUR_DEVICE_RGB);
        std::memcpy(result, out.components, 3 * sizeof(float));
    };

    // Entry 1 of a two-entry palette.
    const char table[] = {0, 0, 0, 0, char(179), 26, 26, 0};
    IPColour indexed;
    ASSERT_EQ(load(arr({nameObj("Indexed"), icc, intObj(1), stringObj(std::string(table, sizeof table))}), &indexed),
        0);
    indexed.components[0] = 1;
    IPColour out {};
    ASSERT_EQ(ipColourToDeviceColour(page, &out, &indexed, nullptr), 0);
    ASSERT_EQ(out.family, IP_COLOUR_DEVICE_RGB);
    float expected[3];
    // The palette bytes scaled to 0..1, as the lookup would hand them to the space.
    const float entry[4] = {179 / 255.0f, 26 / 255.0f, 26 / 255.0f, 0};
    ASSERT_NO_FATAL_FAILURE(direct(entry, expected));
    // The palette is kept in bytes, so the tolerance allows one and a half byte steps of rounding.
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(out.components[i], expected[i], 1.5f / 255) << "palette, component " << i;

    // A spot colour whose tint transform (output j: 0.1 (j + 1) + tint) gives
    // the space's components.
    IPColour spot;
    ASSERT_EQ(load(arr({nameObj("Separation"), nameObj("Spot"), icc, function(2)}), &spot), 0);
    spot.components[0] = 0.3f;
    ASSERT_EQ(ipColourToDeviceColour(page, &out, &spot, nullptr), 0);
    ASSERT_EQ(out.family, IP_COLOUR_DEVICE_RGB);
    // For the tint 0.3 the outputs are 0.1 + 0.3 = 0.4 up to 0.4 + 0.3 = 0.7.
    const float tinted[4] = {0.4f, 0.5f, 0.6f, 0.7f};
    ASSERT_NO_FATAL_FAILURE(direct(tinted, expected));
    // No byte table lies between tint and profile here, so the tolerance can be far tighter than
    // for the palette.
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(out.components[i], expected[i], 1e-6f) << "spot colour, component " << i;
}

// A profile that cannot be used must fall back without an error, and must be reported once per
// stream however often the stream is used.
TEST_F(ColourSpaceTest, AnUnusableProfileGivesItsAlternateAndOneLogLine)
{
    std::string srgb = installedProfile("srgb.icc");
    QUARN_NEED_ORACLE(!srgb.empty(), "Ghostscript's sRGB profile");
    quarntest::TempDir logs;
    // The number becomes part of the log's file name, quarn_77.txt, which is read back below.
    olkLogSetPath(logs.path().c_str(), 77);
    struct Case {
        const char* what;
        std::string bytes;
        // The N of the stream and also the number of components that are set and checked.
        int n;
        const char* alternate; // NULL: none, /N decides
        int family;
    } cases[] = {
        {"bytes that are no profile", std::string(200, 'x'), 3, "DeviceRGB", IP_COLOUR_DEVICE_RGB},
        {"a profile of another component count", srgb, 1, "DeviceGray", IP_COLOUR_DEVICE_GRAY},
        {"a cut profile without alternate", srgb.substr(0, 300), 3, nullptr, IP_COLOUR_DEVICE_RGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IPObj dict = c.alternate ? dictWith({{"N", intObj(c.n)}, {"Alternate", nameObj(c.alternate)}})
                                 : dictWith({{"N", intObj(c.n)}});
        IPObj stream = streamObj(dict, c.bytes);
        // Two spaces of the stream, each colour converted twice.
        for (int space = 0; space < 2; space++) {
            IPColour colour;
            ASSERT_EQ(load(arr({nameObj("ICCBased"), stream}), &colour), 0);
            EXPECT_EQ(ipColourGetProfile(doc, &colour), nullptr);
            // Gives 0.2, 0.4 and 0.6 in turn, distinct values so that a swapped or dropped
            // component shows.
            for (int i = 0; i < c.n; i++)
                colour.components[i] = 0.2f * static_cast<float>(i + 1);
            for (int twice = 0; twice < 2; twice++) {
                IPColour out {};
                // Clears what the profile request may have left behind, so the check below sees
                // this conversion alone.
                olkClearError();
                ASSERT_EQ(ipColourToDeviceColour(page, &out, &colour, nullptr), 0);
                EXPECT_EQ(olkGetError(), 0) << "the fall-back is no failure";
                EXPECT_EQ(out.family, c.family);
                // The alternate is a device space with as many components, so the values must come
                // out as they went in.
                for (int i = 0; i < c.n; i++)
                    EXPECT_FLOAT_EQ(out.components[i], 0.2f * static_cast<float>(i + 1));
            }
        }
    }
    // Read while the log is still open, so the lines must already have reached the file.
    std::string log = quarntest::readFile(logs.file("quarn_77.txt"));
    olkLogClose();
    size_t lines = 0;
    // Stepping one past each match keeps find from returning the same position again.
    for (size_t at = 0; (at = log.find("Colour profile", at)) != std::string::npos; at++)
        lines++;
    // One line for each of the three cases, despite two loads and four conversions per case.
    EXPECT_EQ(lines, 3u) << log;
}
