// The object writer's text forms: numbers, names, strings, dictionaries and
// references as the saved file holds them, and redaction of strings.
#include "ipd_support.h"
#include "ipserialise.h"

#include "global/files/olkbuffer.h"
#include "global/text/istr.h"

#include <cerrno>
#include <vector>

namespace {

class SaveWriterTest : public IpdTest
{
protected:
    std::string text(const IPObj& value)
    {
        int n = 0;
        char* made = szObjToText(doc, &value, &n);
        EXPECT_NE(made, nullptr) << olkGetErrorMessage();
        std::string out = made ? std::string(made, static_cast<size_t>(n)) : "<error>";
        std::free(made);
        return out;
    }
    IPObj str(const std::string& bytes, bool hex = false)
    {
        IPString* s = ipStringCreate(doc->arena, bytes.data(), static_cast<int>(bytes.size()));
        ipStringSetHex(s, hex ? 1 : 0);
        IPObj o;
        return *ipObjSetString(s, &o);
    }
    // What a memory job writes for a value with the given texts to redact.
    std::string redacted(const IPObj& value, const std::vector<IPRedaction>& redactions)
    {
        SerialisationInfo* job = szCreate(nullptr, doc);
        EXPECT_NE(job, nullptr);
        if (!job)
            return "<error>";
        EXPECT_EQ(szSetRedactions(job, redactions.data(), static_cast<int>(redactions.size())), 0);
        EXPECT_EQ(szWriteValue(job, &value), 0);
        szEndLine(job, 0);
        std::string out(
            static_cast<const char*>(olkBufferGetData(job->memory)), olkBufferGetLength(job->memory));
        szFree(job);
        return out;
    }
};

int noOperator(IPParseContext*)
{
    return 0;
}

TEST_F(SaveWriterTest, RealsAreShortestExactAndWithoutExponent)
{
    struct Case {
        float value;
        const char* text;
    };
    // A Type 3 font matrix entry must survive a save: it is not rounded to
    // three decimals.
    const Case cases[] = {{0.00048828f, "0.00048828"}, {1.5f, "1.5"}, {-0.25f, "-0.25"}, {3.0f, "3"},
        {612.0f, "612"}, {0.1f, "0.1"}, {100000.0f, "100000"}, {1e-7f, "0.0000001"}, {-0.0f, "0"},
        {16777216.0f, "16777216"}};
    for (const Case& c : cases)
        EXPECT_EQ(text(realObj(c.value)), c.text) << c.value;
    // Extreme magnitudes still read back as the same float without an exponent.
    for (float v : {1e20f, 3.4e38f, 1.17549435e-38f, 123456.789f, 0.3333333f}) {
        std::string t = text(realObj(v));
        EXPECT_EQ(t.find_first_of("eE"), std::string::npos) << t;
        EXPECT_EQ(std::strtof(t.c_str(), nullptr), v) << t;
    }
    EXPECT_EQ(text(intObj(-2147483647 - 1)), "-2147483648");
}

TEST_F(SaveWriterTest, NamesEscapeDelimitersAndBytesOutsidePrintableAscii)
{
    const std::pair<const char*, const char*> cases[] = {{"Plain", "/Plain"}, {"A B", "/A#20B"},
        {"a#b", "/a#23b"}, {"x(y)", "/x#28y#29"}, {"p%q/r", "/p#25q#2fr"}, {"<[{}]>", "/#3c#5b#7b#7d#5d#3e"},
        {"caf\xc3\xa9", "/caf#c3#a9"}, {"tab\t", "/tab#09"}, {"", "/"}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(text(nameObj(name)), expected);
}

TEST_F(SaveWriterTest, StringsEscapeOrBreakAcrossLines)
{
    EXPECT_EQ(text(str("a\nb")), "(a\\012b)");
    EXPECT_EQ(text(str("(x)\\")), "(\\(x\\)\\\\)");
    EXPECT_EQ(text(str(std::string("\xff\x00\x7f", 3))), "(\\377\\000\\177)");
    EXPECT_EQ(text(str("\x01\xab", true)), "<01ab>");
    // A long hex string is broken across lines; the digits read back whole.
    std::string bytes(60, '\x5a');
    std::string hex = text(str(bytes, true));
    EXPECT_NE(hex.find('\n'), std::string::npos);
    std::string digits;
    for (char c : hex)
        if (c != '\n')
            digits += c;
    std::string expected = "<";
    for (int i = 0; i < 60; i++)
        expected += "5a";
    EXPECT_EQ(digits, expected + ">");
    // A literal string is written whole even when it is longer than a line.
    std::string longText(200, 'w');
    EXPECT_EQ(text(str(longText)), "(" + longText + ")");
}

TEST_F(SaveWriterTest, DictionariesLeavePrivateValuesOutAndNestDirectOnes)
{
    IPObj one = intObj(1), seven = intObj(7), n = nameObj("N"), b, op;
    ipObjSetBool(1, &b);
    ipObjSetOperator(noOperator, &op);
    IPDict* inner = ipDictCreate(doc);
    ipDictPut(inner, ipNameIntern("K"), &seven);
    IPDict* dict = ipDictCreate(doc);
    ipDictPut(dict, ipNameIntern("Private"), &op);
    ipDictPut(dict, ipNameIntern("A"), &one);
    IPObj innerValue = dictObj(inner);
    ipDictPut(dict, ipNameIntern("Inner"), &innerValue);
    IPArray* array = ipArrayCreate(doc, 0);
    ipArrayAppend(array, &one);
    ipArrayAppend(array, &n);
    ipArrayAppend(array, &b);
    ipArrayAppend(array, &op);
    IPObj list = arrayObj(array);
    ipDictPut(dict, ipNameIntern("List"), &list);
    std::string out = text(dictObj(dict));
    EXPECT_EQ(out.find("Private"), std::string::npos) << out;
    EXPECT_NE(out.find("/A 1"), std::string::npos) << out;
    EXPECT_NE(out.find("/Inner <</K 7>>"), std::string::npos) << out;
    EXPECT_NE(out.find("/List [1 /N true null]"), std::string::npos) << out;
    EXPECT_EQ(out.substr(0, 2), "<<");
    EXPECT_EQ(out.substr(out.size() - 2), ">>");
}

TEST_F(SaveWriterTest, ReferencesToObjectsThatAreNotWrittenBecomeNull)
{
    IPDict* target = ipDictCreateIndirect(doc);
    ASSERT_NE(target, nullptr);
    uint32_t ref = ipDictGetObjRef(target);
    IPObj value;
    ipObjSetRef(ref, &value);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d 0 R", ipRefNumber(ref));
    EXPECT_EQ(text(value), expected);
    // A number the cross-reference does not hold, and a wrong generation.
    EXPECT_EQ(text(refObj(9999)), "null");
    EXPECT_EQ(text(refObj(ipRefNumber(ref), 3)), "null");
}

TEST_F(SaveWriterTest, RedactionReplacesTextInEveryStringEncoding)
{
    IChar* secret = utf8toistrAlloc("Secret");
    IChar* wild = utf8toistrAlloc("c?de");
    std::vector<IPRedaction> redactions {{secret, 0, 0}, {wild, 0, 1}};
    // One-byte text, case ignored; literal and hex forms.
    EXPECT_EQ(redacted(str("my secret plan"), redactions), "(my XXXX plan)");
    EXPECT_EQ(redacted(str("SECRET", true), redactions), "<58585858>");
    // UTF-16BE text (with its byte-order mark) stays UTF-16BE.
    std::string utf16("\xfe\xff\x00S\x00"
                      "e\x00"
                      "c\x00r\x00"
                      "e\x00t\x00!",
        16);
    std::string out = redacted(str(utf16, true), redactions);
    EXPECT_EQ(out, "<feff00580058005800580021>");
    // Wildcards: '?' stands for one character.
    EXPECT_EQ(redacted(str("the code and the cade"), redactions), "(the XXXX and the XXXX)");
    // Whole words only when asked.
    std::vector<IPRedaction> whole {{secret, 1, 0}};
    EXPECT_EQ(redacted(str("secrets secret"), whole), "(secrets XXXX)");
    // Nothing to redact: the bytes as they are.
    EXPECT_EQ(redacted(str("public"), redactions), "(public)");
    std::free(secret);
    std::free(wild);
}

} // namespace
