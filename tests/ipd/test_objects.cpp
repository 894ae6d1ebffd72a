// Values: comparisons, typed access, text forms, real printing and name atoms.
#include "ipd_support.h"

#include <charconv>
#include <random>

using ObjectTest = IpdTest;

// An integer and a real match within a small tolerance, whichever comes first: 2 equals 2.0004 but
// not 2.0005. Containers match only when both values hold the same object, whatever their
// contents.
TEST_F(ObjectTest, EqualityComparesNumbersAcrossTypesAndCompositesByIdentity)
{
    IPObj i2 = intObj(2);
    IPObj near = realObj(2.0004f);
    IPObj far = realObj(2.0005f);
    IPObj r2 = realObj(2.0f);
    EXPECT_TRUE(ipObjEqual(&i2, &near));
    EXPECT_TRUE(ipObjEqual(&near, &i2));
    EXPECT_FALSE(ipObjEqual(&i2, &far));
    EXPECT_FALSE(ipObjEqual(&r2, &near)); // reals against reals are exact

    IPDict* d1 = ipDictCreate(doc);
    IPDict* d2 = ipDictCreate(doc);
    // a and a2 both wrap d1, so they are equal; d1 and d2 are both empty and still differ.
    IPObj a = dictObj(d1), b = dictObj(d2), a2 = dictObj(d1);
    EXPECT_FALSE(ipObjEqual(&a, &b));
    EXPECT_TRUE(ipObjEqual(&a, &a2));

    IPObj proc = arrayObj(ints({1}));
    // Retyping the array as a procedure takes it out of the identity rule: it does not even equal
    // itself.
    proc.type = IPOBJ_PROC;
    EXPECT_FALSE(ipObjEqual(&proc, &proc));

    IPObj s1 = stringObj("abc"), s2 = stringObj("abc"), s3 = stringObj("abd");
    EXPECT_TRUE(ipObjEqual(&s1, &s2));
    EXPECT_FALSE(ipObjEqual(&s1, &s3));
    IPObj null;
    ipObjSetNull(&null);
    // A null pointer counts as a null value in comparisons.
    EXPECT_TRUE(ipObjEqual(nullptr, &null));
    EXPECT_FALSE(ipObjEqual(nullptr, &i2));
}

TEST_F(ObjectTest, EqualAsTextComparesPrintedNumbers)
{
    // With three decimals 1.0001 rounds to 1.000 and matches 1, while 1.0006 rounds to 1.001 and
    // does not.
    IPObj a = realObj(1.0001f), b = intObj(1), c = realObj(1.0006f), zero = realObj(-0.0001f), z = intObj(0);
    EXPECT_TRUE(ipObjEqualAsText(&a, &b, "%.3f"));
    EXPECT_FALSE(ipObjEqualAsText(&c, &b, "%.3f"));
    EXPECT_TRUE(ipObjEqualAsText(&zero, &z, "%.3f")); // "-0" prints as "0"
    IPObj n = nameObj("x");
    // A name has no number to print, so it fails even against itself.
    EXPECT_FALSE(ipObjEqualAsText(&n, &n, "%.3f"));
}

TEST_F(ObjectTest, TypedAccessorsRecordTypeCheckAndReturnNeutralValues)
{
    IPObj n = nameObj("A");
    IPObj r = realObj(-2.7f);
    // Reading a real as an integer cuts towards zero, so -2.7 gives -2 and not -3, and it records
    // no error.
    EXPECT_EQ(ipObjGetInt(&r), -2);
    EXPECT_EQ(olkGetError(), 0);

    // Each call receives the name value n, which is the wrong type for every accessor in the
    // table, and reports whether the neutral value came back.
    struct Case {
        const char* message;
        bool (*call)(const IPObj*);
    } cases[] = {
        {"Not a dict object", [](const IPObj* v) { return ipObjGetDict(v) == nullptr; }},
        {"Not an integer", [](const IPObj* v) { return ipObjGetInt(v) == 0; }},
        {"Not a real", [](const IPObj* v) { return ipObjGetReal(v) == 0.0f; }},
        {"Not a boolean", [](const IPObj* v) { return ipObjGetBool(v) == 0; }},
        {"Not a string", [](const IPObj* v) { return ipObjGetString(v, nullptr) == nullptr; }},
        {"Not a stream", [](const IPObj* v) { return ipObjGetStream(v) == nullptr; }},
    };
    for (const Case& c : cases) {
        // Without this, the 35 left by the previous case could pass for an error of this one.
        olkClearError();
        EXPECT_TRUE(c.call(&n)) << c.message;
        EXPECT_EQ(olkGetError(), 35) << c.message;
        EXPECT_STREQ(olkGetErrorMessage(), c.message);
    }
    // The name accessor needs its own check with an integer, because the table's input is itself a
    // name.
    olkClearError();
    IPObj i = intObj(1);
    EXPECT_EQ(ipObjGetName(&i), nullptr);
    EXPECT_STREQ(olkGetErrorMessage(), "Not a name object");

    // No error for a null string value, nor for arrays of another type.
    olkClearError();
    EXPECT_EQ(ipObjGetString(ipObjGetNull(), nullptr), nullptr);
    EXPECT_EQ(ipObjGetArray(&i), nullptr);
    EXPECT_EQ(ipObjGetReal(nullptr), 0.0f);
    EXPECT_EQ(olkGetError(), 0);
}

TEST_F(ObjectTest, SharedNullIsResetOnEveryCall)
{
    // The caller writes through the returned pointer; the next call must still give a null, or one
    // stray write would change what later callers get.
    IPObj* n = ipObjGetNull();
    n->type = IPOBJ_INT;
    EXPECT_EQ(ipObjGetNull()->type, IPOBJ_NULL);
}

TEST_F(ObjectTest, ObjectReferencesAndSimplicity)
{
    IPDict* d = ipDictCreateIndirect(doc);
    ASSERT_NE(d, nullptr);
    IPObj v = dictObj(d);
    // For a dictionary the reference comes from its ownRef, which indirect creation has filled in;
    // a reference value gives back its own number and generation.
    EXPECT_EQ(ipObjGetObjRef(&v), d->ownRef);
    EXPECT_NE(d->ownRef, 0u);
    IPObj r = refObj(12, 3);
    EXPECT_EQ(ipObjGetObjRef(&r), ipRefMake(12, 3));
    EXPECT_FALSE(ipObjIsSimple(&v));
    EXPECT_FALSE(ipObjIsSimple(&r));
    IPObj i = intObj(4);
    EXPECT_TRUE(ipObjIsSimple(&i));
    EXPECT_TRUE(ipObjIsSimple(nullptr));
    // A reference packs 22 bits of number and 10 of generation into 32 bits, so 4194303 and 1023
    // are the largest that must survive the round trip.
    EXPECT_EQ(ipRefNumber(ipRefMake((1 << 22) - 1, 1023)), (1 << 22) - 1);
    EXPECT_EQ(ipRefGeneration(ipRefMake(7, 1023)), 1023);
}

TEST_F(ObjectTest, TextFormEscapesBytesAndShortensLongArrays)
{
    // An unprintable byte becomes a slash and three octal digits: newline is 10, hence /012. The
    // parenthesis stays as it is.
    EXPECT_EQ(text(stringObj(std::string("A\n"))), "A/012");
    EXPECT_EQ(text(stringObj(std::string("\x01(\xff", 3))), "/001(/377");
    IPArray* a = ints({1});
    IPObj n = nameObj("A");
    ipArrayAppend(a, &n);
    EXPECT_EQ(text(arrayObj(a)), "[ 1 /A]");
    EXPECT_EQ(text(refObj(12)), "12 0 R");
    EXPECT_EQ(text(realObj(1.5f)), "1.500000");
    EXPECT_EQ(text(*ipObjGetNull()), "<null>");
    IPObj mark {};
    mark.type = IPOBJ_DICTMARK;
    EXPECT_EQ(text(mark), "<dict mark>");

    // A string of binary bytes stops before 253 characters.
    std::string binary(200, '\x01');
    std::string t = text(stringObj(binary));
    EXPECT_LT(t.size(), 253u);
    // Each byte takes four characters, so a length divisible by 4 shows that no escape was cut in
    // the middle.
    EXPECT_EQ(t.size() % 4, 0u);

    // A long array ends in " ..." and the text keeps to 255 characters.
    IPArray* big = ipArrayCreateInArena(doc, 0, doc->arena);
    // Six digits and a separator per element come to about 1400 characters, far more than the text
    // may hold.
    for (int i = 0; i < 200; i++) {
        IPObj v = intObj(100000 + i);
        ipArrayAppend(big, &v);
    }
    t = text(arrayObj(big));
    EXPECT_LE(t.size(), 255u);
    EXPECT_EQ(t.substr(t.size() - 5), " ...]");

    // Deeply nested arrays neither overflow the stack nor the limit.
    IPArray* inner = ints({1});
    for (int i = 0; i < 10000; i++) {
        IPArray* outer = ipArrayCreateInArena(doc, 0, doc->arena);
        IPObj v = arrayObj(inner);
        ipArrayAppend(outer, &v);
        inner = outer;
    }
    EXPECT_LE(text(arrayObj(inner)).size(), 255u);
}

// Has the signature of an operator but belongs to no keyword, so the text form must use its
// fallback.
static int notAKeyword(IPParseContext*)
{
    return 0;
}

TEST_F(ObjectTest, OperatorTextNamesItsKeyword)
{
    IPObj op, other;
    ipObjSetOperator(ipOpKnown, &op);
    ipObjSetOperator(notAKeyword, &other);
    EXPECT_EQ(text(op), "<known>");
    EXPECT_EQ(text(other), "<UNKNOWN FUNCTION>");
    char buffer[100];
    // The diagnostic form puts spaces inside the angle brackets, unlike the text form above.
    EXPECT_STREQ(ipObjToStr(&op, buffer, sizeof buffer), "< known >");
}

TEST_F(ObjectTest, DiagnosticTextForms)
{
    char buffer[300];
    EXPECT_STREQ(ipObjToStr(nullptr, buffer, sizeof buffer), "[NULL]");
    IPObj r = realObj(1.005f);
    // The float nearest to 1.005 lies slightly below it, so two decimals give 1.00 and not 1.01.
    EXPECT_STREQ(ipObjToStr(&r, buffer, sizeof buffer), "1.00");
    IPObj a = arrayObj(ints({1, 2, 3}));
    EXPECT_STREQ(ipObjToStr(&a, buffer, sizeof buffer), "array  [3]");
    a.type = IPOBJ_PROC;
    EXPECT_STREQ(ipObjToStr(&a, buffer, sizeof buffer), "array exec [3]");
    // A string of 200 printable bytes shows 93 of them.
    IPObj s = stringObj(std::string(200, 'x'));
    std::string t = ipObjToStr(&s, buffer, sizeof buffer);
    EXPECT_EQ(t.substr(0, 95), "(" + std::string(93, 'x') + ")");
    char small[8];
    // Eight bytes leave room for seven characters and the terminator, so the closing parenthesis
    // is lost.
    EXPECT_STREQ(ipObjToStr(&s, small, sizeof small), "(xxxxxx");
}

TEST_F(ObjectTest, RealsPrintShortestWithoutExponentAndReadBack)
{
    // Whole numbers print without a point while they fit a 32-bit int: 2147483520 does, but
    // 2147483648 is one past the maximum and gets ".0".
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0"},
        {-0.0f, "0"},
        {1.0f, "1"},
        {0.1f, "0.1"},
        {-2.5f, "-2.5"},
        {612.0f, "612"},
        {1e-7f, "0.0000001"},
        {16777216.0f, "16777216"},
        {2147483520.0f, "2147483520"},
        {2147483648.0f, "2147483648.0"},
        {-3.4e38f, "-339999995214436424907732413799364296704.0"},
        {0.3333333f, "0.3333333"},
    };
    char buffer[64];
    for (const Case& c : cases) {
        ipFormatReal(buffer, sizeof buffer, c.value);
        EXPECT_STREQ(buffer, c.text) << c.value;
    }
    // The fixed seed repeats the same sequence on each run, and random bit patterns reach floats
    // of very different magnitudes.
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> bits;
    for (int i = 0; i < 20000; i++) {
        uint32_t b = bits(random);
        float f;
        std::memcpy(&f, &b, sizeof f);
        // NaN never equals itself and infinity has no decimal digits, so neither can make the
        // round trip; zero is in the table above.
        if (!std::isfinite(f) || f == 0.0f)
            continue;
        int n = ipFormatReal(buffer, sizeof buffer, f);
        ASSERT_EQ(std::strpbrk(buffer, "eE"), nullptr) << buffer;
        float back = 0;
        std::from_chars(buffer, buffer + n, back);
        // The comparison is exact: however short the text, it must still identify the same float.
        ASSERT_EQ(back, f) << buffer;
    }
}

TEST_F(ObjectTest, NameAtomsAreUniquePerText)
{
    IPName* a = ipNameIntern("Type");
    EXPECT_EQ(ipNameIntern("Type"), a);
    EXPECT_NE(ipNameIntern("type"), a);
    EXPECT_EQ(ipNameLookup("Type"), a);
    EXPECT_EQ(ipNameLookup("NeverSeenBefore"), nullptr);
    // The second lookup shows that the first did not add the name.
    EXPECT_EQ(ipNameLookup("NeverSeenBefore"), nullptr);
    EXPECT_STREQ(ipNameGetStr(nullptr), "<NULL>");

    std::string longest(255, 'n');
    EXPECT_NE(ipNameIntern(longest.c_str()), nullptr);
    std::string tooLong(256, 'n');
    olkClearError();
    EXPECT_EQ(ipNameIntern(tooLong.c_str()), nullptr);
    EXPECT_EQ(olkGetError(), 28);
    EXPECT_STREQ(olkGetErrorMessage(), "Name too long");
    IPObj v;
    // A name too long to intern leaves a null value instead of a name without an atom.
    ipObjSetName(std::string(300, 'q').c_str(), &v);
    EXPECT_EQ(v.type, IPOBJ_NULL);
}

TEST_F(ObjectTest, EncodingCodeOfGlyphName)
{
    IPFontEncoding encoding {};
    IPName* a = ipNameIntern("A");
    encoding.glyphNames[65] = a;
    encoding.glyphNames[200] = a;
    // The glyph sits at 65 and 200, and the lower code wins. Zero is the answer both for a glyph
    // not found and for a missing encoding.
    EXPECT_EQ(ipEncodingGetCode(&encoding, a), 65);
    EXPECT_EQ(ipEncodingGetCode(&encoding, ipNameIntern("B")), 0);
    EXPECT_EQ(ipEncodingGetCode(nullptr, a), 0);
}

// Runs without the fixture because the first check needs a thread on which the library is not
// started. Starts are counted: after two, the first ipdTerm keeps the atoms and the second removes
// the global state. The last call has no matching start and must do no harm.
TEST(NameAtoms, NeedTheLibraryOnTheThread)
{
    EXPECT_EQ(ipNameIntern("Type"), nullptr);
    EXPECT_EQ(olkGetError(), 27);
    ASSERT_EQ(ipdInit(), 0);
    ASSERT_EQ(ipdInit(), 0);
    IPName* a = ipNameIntern("Type");
    ipdTerm(); // the nested level only
    EXPECT_EQ(ipNameIntern("Type"), a);
    ipdTerm();
    EXPECT_EQ(ipGetGlobal(), nullptr);
    ipdTerm();
}
