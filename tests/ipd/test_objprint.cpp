// The value printer: the text forms of values, its plain and spaced layouts,
// the owner's hooks, the nesting limit, and agreement with what a save writes.
#include "ipd_support.h"

#include "global/files/olkbuffer.h"
#include "global/files/olksink.h"
#include "ipfstream.h"
#include "ipobjprint.h"
#include "ipserialise.h"

#include <vector>

namespace {

int noOperator(IPParseContext*)
{
    return 0;
}

class ObjPrintTest : public IpdTest
{
protected:
    // The text of a value printed at the top with the flags and hook; "<error N>"
    // when printing fails.
    std::string print(const IPObj& value, int flags = 0, IPPrintValueFn hook = nullptr)
    {
        OLKBuffer* buffer = olkBufferCreate();
        OLKSink sink;
        olkSinkInit(&sink, nullptr, buffer);
        IPPrinter printer {&sink, nullptr, hook, flags, nullptr};
        int rc = ipPrintValue(&printer, &value, 0, 1);
        std::string out = rc ? "<error " + std::to_string(rc) + ">"
                             : std::string(static_cast<const char*>(olkBufferGetData(buffer)), olkBufferGetLength(buffer));
        olkBufferFree(buffer);
        return out;
    }
    IPObj str(const std::string& bytes, bool hex = false)
    {
        IPObj o = stringObj(bytes);
        ipStringSetHex(o.v.string, hex ? 1 : 0);
        return o;
    }
    IPObj boolObj(int v)
    {
        IPObj o;
        return *ipObjSetBool(v, &o);
    }
    IPObj nullObj()
    {
        IPObj o;
        return *ipObjSetNull(&o);
    }
    IPObj opObj()
    {
        IPObj o;
        return *ipObjSetOperator(noOperator, &o);
    }
    // [[[ ... ]]] nested n deep around 1, linked directly (appends refuse
    // to build what cannot be written).
    IPObj nested(int n)
    {
        IPObj v = intObj(1);
        for (int i = 0; i < n; i++) {
            IPArray* a = ipArrayCreate(doc, 1);
            a->items[0] = v;
            v = arrayObj(a);
        }
        return v;
    }
};

TEST_F(ObjPrintTest, ValuesInTheFormsOfASavedFile)
{
    IPDict* inner = ipDictCreate(doc);
    put(inner, "K", intObj(7));
    IPDict* indirect = ipDictCreateIndirect(doc);
    ASSERT_NE(indirect, nullptr);
    std::string indirectRef = std::to_string(ipRefNumber(indirect->ownRef)) + " 0 R";
    IPDict* dict = ipDictCreate(doc);
    put(dict, "A", intObj(1));
    put(dict, "Inner", dictObj(inner));
    put(dict, "Private", opObj());
    put(dict, "Shared", dictObj(indirect));
    put(dict, "OLUID", str("abc"));
    IPObj noString;
    ipObjSetString(nullptr, &noString);
    IPArray* list = ints({1, -2});
    IPObj n = nameObj("N#1 x"), t = boolObj(1), op = opObj();
    ipArrayAppend(list, &n);
    ipArrayAppend(list, &t);
    ipArrayAppend(list, &op);

    struct Case {
        const char* name;
        IPObj value;
        const char* plain;
        const char* spaced; // NULL: as plain
    } cases[] = {
        {"integer", intObj(-2147483647 - 1), "-2147483648", nullptr},
        {"real", realObj(0.00048828f), "0.00048828", nullptr},
        {"boolean", boolObj(0), "false", nullptr},
        {"null", nullObj(), "null", nullptr},
        {"private value", opObj(), "null", nullptr},
        {"name", nameObj("A B(1)/#"), "/A#20B#281#29#2f#23", nullptr},
        {"literal string", str(std::string("(x)\\\n\xE9\x00", 7)), "(\\(x\\)\\\\\\012\\351\\000)", nullptr},
        {"hexadecimal string", str("\x01\xab", true), "<01ab>", nullptr},
        {"missing string", noString, "()", nullptr},
        {"array", arrayObj(list), "[1 -2 /N#231#20x true null]", nullptr},
        {"reference", refObj(12, 3), "12 3 R", nullptr},
        {"empty dictionary", dictObj(ipDictCreate(doc)), "<<>>", "<< >>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(print(c.value), c.plain);
        EXPECT_EQ(print(c.value, IP_PRINT_SPACED), c.spaced ? c.spaced : c.plain);
    }
    // Nested dictionaries: a direct one whole, an indirect one as its reference;
    // the unique id only when asked to show it.
    EXPECT_EQ(print(dictObj(dict)), "<</A 1/Inner <</K 7>>/OLUID (abc)/Shared " + indirectRef + ">>");
    EXPECT_EQ(print(dictObj(dict), IP_PRINT_SPACED | IP_PRINT_HIDE_UID),
        "<< /A 1 /Inner << /K 7 >> /Shared " + indirectRef + " >>");
    // At the top an indirect dictionary is printed whole.
    put(indirect, "Z", intObj(0));
    EXPECT_EQ(print(dictObj(indirect), IP_PRINT_HIDE_UID), "<</Z 0>>");

    // A stream: its dictionary at the top, null inside a value when it has no number.
    IPStream* stream = ipStreamCreate(doc, doc->arena);
    ASSERT_NE(stream, nullptr);
    ipStreamSetDict(stream, inner);
    IPObj streamValue;
    ipObjSetStream(stream, &streamValue);
    EXPECT_EQ(print(streamValue), "<</K 7>>");
    IPArray* holder = ipArrayCreate(doc, 0);
    ipArrayAppend(holder, &streamValue);
    EXPECT_EQ(print(arrayObj(holder)), "[null]");
}

TEST_F(ObjPrintTest, TheSaveWritesWhatThePrinterPrints)
{
    IPDict* inner = ipDictCreate(doc);
    put(inner, "Type", nameObj("Annot"));
    put(inner, "Rect", arrayObj(ints({0, 0, 10, 20})));
    IPDict* dict = ipDictCreate(doc);
    put(dict, "Kids", arrayObj(ints({3})));
    put(dict, "T", str("Title (1)"));
    put(dict, "H", str("\xff\x00", true));
    put(dict, "In", dictObj(inner));
    put(dict, "W", realObj(1.5f));
    for (const IPObj& v : {dictObj(dict), dictObj(inner), str("x\ny"), realObj(-0.25f), nameObj("a b")}) {
        int length = 0;
        char* saved = szObjToText(doc, &v, &length);
        ASSERT_NE(saved, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(std::string(saved, static_cast<size_t>(length)), print(v));
        std::free(saved);
    }
}

TEST_F(ObjPrintTest, HooksSeeNestedValuesFirst)
{
    // Strings print as S, integers keep their plain form.
    IPPrintValueFn hook = [](IPPrinter* p, const IPObj* v, int, int, int*) {
        if (v->type != IPOBJ_STRING)
            return 0;
        ipPrintText(p, "S", 1);
        return 1;
    };
    IPDict* dict = ipDictCreate(doc);
    put(dict, "A", str("secret"));
    IPArray* list = ints({4});
    IPObj inner = dictObj(dict);
    ipArrayAppend(list, &inner);
    EXPECT_EQ(print(arrayObj(list), 0, hook), "[4 <</A S>>]");
}

TEST_F(ObjPrintTest, NestingBeyondTheLimitFails)
{
    EXPECT_EQ(print(nested(IP_MAX_NESTING)).size(), 2u * IP_MAX_NESTING + 1);
    olkClearError();
    EXPECT_EQ(print(nested(IP_MAX_NESTING + 1)), "<error 20>");
    EXPECT_EQ(olkGetError(), OLK_E_STACK_OVERFLOW);
    // The save names the object that cannot be written.
    IPObj deep = nested(IP_MAX_NESTING + 1);
    EXPECT_EQ(szObjToText(doc, &deep, nullptr), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_STACK_OVERFLOW);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("nested too deeply"), std::string::npos);
}

} // namespace
