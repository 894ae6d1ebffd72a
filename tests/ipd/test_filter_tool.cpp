// quarntool decode: its usage and failure reports. The comparison with qpdf
// over streams of the sample corpus is in test_corpus_decode.cpp.
#include "test_filter_support.h"

using namespace filtertest;

TEST(DecodeTool, ReportsUsageAndFailures)
{
    std::string tool = quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    TempDir dir;
    std::string hexFile = dir.file("hex.txt");
    ASSERT_TRUE(writeFile(hexFile, "48 65 6c 6c 6f>"));
    std::string out;
    EXPECT_EQ(run({tool, "decode", hexFile}, &out), 2);
    EXPECT_EQ(run({tool, "decode", hexFile, "AHx"}, &out), 0);
    EXPECT_EQ(out, "Hello");
    EXPECT_EQ(run({tool, "decode", hexFile, "/ASCIIHexDecode,Crypt"}, &out), 0);
    EXPECT_EQ(out, "Hello");
    EXPECT_EQ(run({tool, "decode", dir.file("absent"), "AHx"}, &out), 1);
    EXPECT_EQ(run({tool, "decode", hexFile, "AHx,DCTDecode"}, &out), 1);
    EXPECT_EQ(run({tool, "decode", hexFile, "AHx", "<< /Predictor"}, &out), 1);
    EXPECT_EQ(run({tool, "decode", hexFile, "FlateDecode"}, &out), 1); // not zlib data

    // Parameters in PDF syntax: one dictionary, or an array with one per filter.
    std::string predicted = dir.file("predicted.txt");
    // "Hello" + "Hello" through the PNG Up predictor on rows of 5 bytes.
    ASSERT_TRUE(writeFile(predicted, "0248656c6c6f020000000000>"));
    std::string zlibFile = dir.file("z.bin");
    ASSERT_EQ(python("import sys, zlib; open(sys.argv[1], "
                     "'wb').write(zlib.compress(bytes.fromhex(open(sys.argv[2]).read()[:-1])))",
                  {zlibFile, predicted}),
        0);
    EXPECT_EQ(run({tool, "decode", zlibFile, "FlateDecode", "<</Predictor 12 /Columns 5>>"}, &out), 0);
    EXPECT_EQ(out, "HelloHello");
    EXPECT_EQ(run({tool, "decode", predicted, "AHx,Fl", "[null <</Predictor 12 /Columns 5>>]"}, &out), 1)
        << "hex text is no zlib data";
    std::string both = dir.file("both.txt");
    ASSERT_EQ(
        python(
            "import sys, zlib; open(sys.argv[1], "
            "'wb').write(zlib.compress(bytes.fromhex(open(sys.argv[2]).read()[:-1])).hex().encode() + b'>')",
            {both, predicted}),
        0);
    EXPECT_EQ(run({tool, "decode", both, "AHx,Fl", "[null <</Predictor 12 /Columns 5>>]"}, &out), 0);
    EXPECT_EQ(out, "HelloHello");
}
