// Whole-file deflation: what comes out inflates to exactly what went in,
// however well or badly the content compresses; empty content makes no file.
#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/files/flate.h"
#include "test_support.h"

#include <random>
#include <string>
#include <zlib.h>

namespace {

std::string inflateAll(const std::string& data)
{
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        return "(inflateInit failed)";
    std::string out;
    char block[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(block);
        z.avail_out = sizeof block;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(block, sizeof block - z.avail_out);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END && z.avail_in == 0 ? out : "(not one whole zlib stream)";
}

std::string randomBytes(size_t n)
{
    std::mt19937 gen(31);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xff);
    return s;
}

class Flate : public GlobalTest {};

TEST_F(Flate, WhatIsDeflatedInflatesToTheSource)
{
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += "0 0 m 10 10 l S\n";
    struct Case {
        const char* what;
        std::string content;
    };
    // Tiny and random content compresses to more than its own size: the
    // output buffer must grow for those.
    const Case cases[] = {
        {"content text", text},
        {"one byte", "x"},
        {"random bytes", randomBytes(100000)},
        {"random bytes, a few", randomBytes(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string in = dir.write("plain", c.content);
        std::string out = dir.file("deflated");
        ASSERT_EQ(deflateFileNew2(in.c_str(), out.c_str()), 0) << olkGetErrorMessage();
        std::string deflated = quarntest::readFile(out);
        ASSERT_FALSE(deflated.empty());
        EXPECT_EQ(static_cast<unsigned char>(deflated[0]), 0x78); // a zlib header
        EXPECT_EQ(inflateAll(deflated), c.content);
    }
}

TEST_F(Flate, EmptyContentMakesNoFileAndNoError)
{
    TempDir dir;
    std::string in = dir.write("plain", "");
    std::string out = dir.file("deflated");
    OLK_SET_ERROR(OLK_E_READ_FAILED, "left over");
    EXPECT_EQ(deflateFileNew2(in.c_str(), out.c_str()), 0);
    EXPECT_EQ(olkGetError(), 0);
    EXPECT_FALSE(olkFileExists(out.c_str()));
}

TEST_F(Flate, FailuresAreReported)
{
    TempDir dir;
    std::string in = dir.write("plain", "0 0 m 1 1 l S");
    // A source that is not there is not empty content.
    olkClearError();
    EXPECT_EQ(deflateFileNew2(dir.file("missing").c_str(), dir.file("out").c_str()), OLK_E_OPEN_FAILED);
    // A destination that cannot be opened gives the open's error.
    olkClearError();
    EXPECT_EQ(deflateFileNew2(in.c_str(), dir.file("no/such/folder").c_str()), OLK_E_OPEN_FAILED);
    EXPECT_FALSE(olkFileExists(dir.file("no/such/folder").c_str()));
}

} // namespace
