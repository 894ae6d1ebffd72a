// Stream objects: where their data begin and end, wrong lengths, filter
// chains with their decode parameters, filters whose data cannot be decoded,
// unknown filters, and inline-image abbreviations.
#include "test_open_support.h"

#include <zlib.h>

using namespace opentest;

namespace {

// Writes small PDF files whose object 7 is a stream, opens them and compares the decoded data, or
// the result code, with what is expected. withObject() builds and opens the file; deflate() and
// hex() make the encoded forms, and a filter array names the filters in the reverse order of
// encoding. The last test opens no PDF: it sets up a stream by hand over a plain file and builds
// its filter chain twice.
class StreamTest : public OpenTest
{
protected:
    // A one-page file whose object 7 is the given text (a stream object).
    IPDoc* withObject(const std::string& text)
    {
        PdfFile pdf = basicPdf(1);
        pdf.object(7, text);
        return open(pdf.build());
    }
};

std::string deflate(const std::string& in)
{
    // compressBound gives room for the worst case; compress then writes the true size back into
    // size, and the string is cut to it.
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
        static_cast<uLong>(in.size()));
    out.resize(size);
    return out;
}

std::string hex(const std::string& in)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: a signed one above 127 would shift to a negative index. The >
    // added at the end closes the hex data.
    for (unsigned char c : in) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out + ">";
}

TEST_F(StreamTest, DataBeginAfterTheLineEnd)
{
    for (const char* after : {"\r\n", "\n", "   \n", "\r", " \t\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(after)));
        // Length stays 6 for each ending: the blanks and line end after the keyword belong to
        // neither the count nor the data.
        IPDoc* d = withObject(std::string("<< /Length 6 >>\nstream") + after + "ABCDEF\nendstream");
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(streamData(d, 7), "ABCDEF");
    }
}

TEST_F(StreamTest, WrongLengthsAreMendedFromEndstream)
{
    struct Case {
        const char* name;
        std::string length;
        const char* end; // what separates the data from endstream
    };
    // The true length is 6. With 9 the data would take in the two bytes of the line end and the
    // first letter of endstream.
    std::vector<Case> cases = {
        {"too short", "3", "\n"},
        {"too long", "9", "\r\n"},
        {"past the end of the file", "999999", "\n"},
        {"missing", "", "\n"},
        {"negative", "-4", "\r"},
        {"not a number", "(six)", "\n"},
        {"a free object", "8 0 R", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string length = c.length.empty() ? "" : "/Length " + c.length + " ";
        IPDoc* d = withObject("<< " + length + ">>\nstream\nABCDEF" + c.end + "endstream");
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(streamData(d, 7), "ABCDEF");
        // Mending one length does not count as a repair of the file.
        EXPECT_EQ(d->repaired, 0);
    }
    // Without endstream the object cannot be read.
    PdfFile pdf = basicPdf(1);
    std::string file = pdf.build() + "7 0 obj\n<< /Length 99 >>\nstream\nno end";
    IPDoc* d = open(file);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(resolve(d, 7), nullptr);
}

TEST_F(StreamTest, FiltersStackInOrderWithTheirParameters)
{
    // PNG Up predictor rows of 4 bytes, deflated, then written in hex.
    std::string rows = std::string("\x02\x01\x02\x03\x04", 5) + std::string("\x02\x01\x01\x01\x01", 5);
    std::string encoded = hex(deflate(rows));
    // The null holds the hex filter's place in DecodeParms, so that the predictor goes to the
    // second filter.
    IPDoc* d = withObject("<< /Length " + std::to_string(encoded.size())
        + " /Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 4 >>] >>\nstream\n"
        + encoded + "\nendstream");
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    // The leading 2 of each row picks Up, which adds the byte above: 1 2 3 4 stands on zeros, then
    // 1 1 1 1 gives 2 3 4 5.
    EXPECT_EQ(streamData(d, 7), std::string("\x01\x02\x03\x04\x02\x03\x04\x05", 8));
    // A single filter by its abbreviation, with a dictionary of parameters.
    std::string plain = "abbreviated";
    std::string flate = deflate(plain);
    d = withObject("<< /Length " + std::to_string(flate.size()) + " /Filter /Fl /DecodeParms << /Predictor 1 >> >>\nstream\n"
        + flate + "\nendstream");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(streamData(d, 7), plain);
}

TEST_F(StreamTest, FiltersThatCannotBeDecodedFailOnlyWhenRead)
{
    std::string flate = deflate("fax bytes");
    IPDoc* d = withObject("<< /Length " + std::to_string(flate.size())
        + " /Filter [/FlateDecode /CCITTFaxDecode] /DecodeParms [null << /Columns 1073741824 >>] >>\nstream\n"
        + flate + "\nendstream");
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    IPObj* o = resolve(d, 7);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->type, IPOBJ_STREAM);
    EXPECT_EQ(d->repaired, 0);
    int rc = 0;
    // The deflated layer is valid, so the error comes from the fax filter, and not before this
    // read: the object has already resolved as a stream.
    streamData(d, 7, &rc);
    EXPECT_EQ(rc, 28);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("CCITTFaxDecode"), std::string::npos);
    // So does a Filter that is not a name.
    d = withObject("<< /Length 3 /Filter 12 >>\nstream\nabc\nendstream");
    ASSERT_NE(d, nullptr);
    streamData(d, 7, &rc);
    EXPECT_EQ(rc, 35);
}

TEST_F(StreamTest, UnknownFiltersPassTheDataThrough)
{
    IPDoc* d = withObject("<< /Length 5 /Filter /NoSuchDecode >>\nstream\nplain\nendstream");
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    int rc = -1;
    EXPECT_EQ(streamData(d, 7, &rc), "plain");
    EXPECT_EQ(rc, 0);
}

TEST_F(StreamTest, InlineImagesMayAbbreviateTheFilterKey)
{
    // Twelve hex digits and the closing > make the 13 bytes of the length below; 48 69 20 6D 75 6D
    // spells Hi mum.
    std::string path = write("4869206D756D>", "inline.bin");
    IPDoc* d = ipDocCreateEmpty();
    ASSERT_NE(d, nullptr);
    docs.push_back(d);
    IPStream* s = ipStreamCreate(d, d->arena);
    s->dict = ipDictCreate(d);
    IPObj name;
    ipDictPut(s->dict, ipNameIntern("F"), ipObjSetName("AHx", &name));
    s->dataStart = 0;
    s->length = 13;
    // Set before the chain is built, because the flag decides whether F counts as the filter key.
    ipStreamSetInline(s, 1);
    ASSERT_EQ(ipStreamBuildChain(d, s, path.c_str()), 0);
    EXPECT_EQ(data(s), "Hi mum");
    // Not an inline image: F is no filter.
    ipStreamCloseFeed(s);
    ipStreamSetInline(s, 0);
    ASSERT_EQ(ipStreamBuildChain(d, s, path.c_str()), 0);
    EXPECT_EQ(data(s), "4869206D756D>");
    ipStreamCloseFeed(s);
}

} // namespace
