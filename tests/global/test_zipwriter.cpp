// The ZIP writer: archives read back by Python's zipfile, the byte layout of
// a stored member, DOS times, and failures that leave the archive usable.
#include "global/files/zipwriter.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/time.h>

namespace {

// Python's view of an archive: per member "name method flags crc size ok",
// ok when the stored CRC matches the data read back.
const char* const kZipListing = R"(
import sys, zipfile, zlib
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        data = z.read(i.filename)
        ok = zlib.crc32(data) == i.CRC
        print(i.filename, i.compress_type, i.flag_bits, '%08x' % i.CRC, len(data), 'ok' if ok else 'bad')
)";

// Gives eight lowercase hex digits, the same form as the '%08x' in kZipListing, so the two texts
// can be compared as they are. Empty input skips the loop and gives 00000000, because the start
// value and the final inversion cancel out.
std::string crcText(const std::string& bytes)
{
    // The standard reflected CRC-32, bit by bit: an independent check of the table-driven one.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // Eight rounds, one per bit of the byte just mixed in. 0u - (crc & 1) is all ones when the
        // low bit is set and zero otherwise, so the polynomial is applied exactly when a one is
        // shifted out.
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08x", crc ^ 0xFFFFFFFFu);
    return text;
}

// Reads two bytes, low byte first: C5 73 gives 0x73C5. The casts to unsigned char keep bytes from
// 0x80 up from being sign-extended into the upper bits. There is no bounds check, so callers
// assert the size of the string first.
uint32_t le16(const std::string& b, size_t at)
{
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

// The low half comes first, then the high half moved up 16 bits. The shift binds tighter than the
// |, so no brackets are needed.
uint32_t le32(const std::string& b, size_t at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

TEST(ZipWriter, MembersReadBackWithTheirCrcs)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    quarntest::TempDir dir;
    std::string text;
    for (int i = 0; i < 4000; i++)
        text += "line " + std::to_string(i % 37) + " of a compressible text\n";
    std::string binary;
    // The largest product, 69999 * 7919, still fits in an int. The cast keeps the low eight bits,
    // and the length passes 65535, so the size needs more than 16 bits.
    for (int i = 0; i < 70000; i++)
        binary += static_cast<char>((i * 7919) >> 3);
    // Backslashes are expected to be listed as slashes. The same text is deflated as book.html but
    // stored as book.ZIP although deflate is asked for, so the extension of the member name
    // overrides the method, whatever its case. Empty content still counts as deflated.
    const struct {
        const char* name; // as given
        const char* stored; // as Python lists it
        std::string content;
        int method;
        int expectMethod;
        int expectFlags;
    } cases[] = {
        {"mimetype", "mimetype", "application/epub+zip", ZIP_STORE, 0, 0},
        {"OPS\\images\\image.PNG", "OPS/images/image.PNG", binary, ZIP_DEFLATE, 8, 2},
        {"OPS\\book.html", "OPS/book.html", text, ZIP_DEFLATE, 8, 2},
        {"empty", "empty", "", ZIP_DEFLATE, 8, 2},
        {"inner\\book.ZIP", "inner/book.ZIP", text, ZIP_DEFLATE, 0, 0},
        {"a.tgz", "a.tgz", "x", ZIP_DEFLATE, 0, 0},
    };
    std::string archive = dir.file("out.zip");
    ZipHandle* zip = zipCreate(archive.c_str());
    ASSERT_NE(zip, nullptr);
    std::string expected;
    int n = 0;
    for (const auto& c : cases) {
        // The source files are called src0, src1 and so on, without an extension, so the expected
        // methods can come only from the member name.
        std::string source = dir.write("src" + std::to_string(n++), c.content);
        EXPECT_EQ(zipAdd(zip, c.name, source.c_str(), c.method), 0) << c.name;
        // Builds one line in the format kZipListing prints. The lines are in the order of adding,
        // which must also be the order in the central directory.
        expected += std::string(c.stored) + " " + std::to_string(c.expectMethod) + " "
            + std::to_string(c.expectFlags) + " " + crcText(c.content) + " "
            + std::to_string(c.content.size()) + " ok\n";
    }
    // The archive has to be closed before Python opens it, as a ZIP is read from the records at
    // its end.
    EXPECT_EQ(zipClose(zip), 0);
    std::string out;
    ASSERT_EQ(quarntest::python(kZipListing, {archive}, &out), 0) << out;
    EXPECT_EQ(out, expected);
    // Deflate did compress the text.
    EXPECT_LT(quarntest::readFile(archive).size(), binary.size() + text.size() * 2);
}

TEST(ZipWriter, StoredMemberLayoutAndDosTime)
{
    quarntest::TempDir dir;
    std::string source = dir.write("data", "hello, zip");
    // 14:30:10 UTC on 15 March 2020.
    struct timeval times[2] = {{1584282610, 0}, {1584282610, 0}};
    ASSERT_EQ(utimes(source.c_str(), times), 0);
    std::string archive = dir.file("one.zip");
    ZipHandle* zip = zipCreate(archive.c_str());
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(zipAdd(zip, "a.txt", source.c_str(), ZIP_STORE), 0);
    ASSERT_EQ(zipClose(zip), 0);
    std::string b = quarntest::readFile(archive);
    // 118 bytes: local header, name, data, central record, name, end record. The sum leaves no
    // room for extra fields or a data descriptor. It is an ASSERT because the reads below index
    // the string at fixed offsets.
    ASSERT_EQ(b.size(), 30u + 5 + 10 + 46 + 5 + 22);
    EXPECT_EQ(le32(b, 0), 0x04034B50u);
    EXPECT_EQ(le16(b, 6), 0u) << "flags: sizes rewritten into the local header";
    EXPECT_EQ(le16(b, 8), 0u) << "stored";
    // Hours, minutes and half seconds are packed as 14 << 11 | 30 << 5 | 5, which is 0x73C5.
    EXPECT_EQ(le16(b, 10), 0x73C5u) << "DOS time";
    // The year counts from 1980: 40 << 9 | 3 << 5 | 15 is 0x506F.
    EXPECT_EQ(le16(b, 12), 0x506Fu) << "DOS date";
    EXPECT_EQ(le32(b, 14), 0x1ce1e79cu) << "CRC";
    // Compressed and plain size are equal, since the ten bytes are stored unchanged.
    EXPECT_EQ(le32(b, 18), 10u);
    EXPECT_EQ(le32(b, 22), 10u);
    size_t central = 30 + 5 + 10;
    EXPECT_EQ(le32(b, central), 0x02014B50u);
    EXPECT_EQ(le16(b, central + 4), 0x0B17u);
    EXPECT_EQ(le32(b, central + 42), 0u) << "local header offset";
    size_t endRecord = central + 46 + 5;
    EXPECT_EQ(le32(b, endRecord), 0x06054B50u);
    EXPECT_EQ(le16(b, endRecord + 10), 1u);
    // The end record must describe the directory it follows: 51 bytes long, starting at offset 45.
    EXPECT_EQ(le32(b, endRecord + 12), 46u + 5);
    EXPECT_EQ(le32(b, endRecord + 16), central);

    // No members: the end record alone.
    ZipHandle* empty = zipCreate(dir.file("empty.zip").c_str());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(zipClose(empty), 0);
    std::string e = quarntest::readFile(dir.file("empty.zip"));
    ASSERT_EQ(e.size(), 22u);
    EXPECT_EQ(le32(e, 0), 0x06054B50u);
    EXPECT_EQ(le16(e, 10), 0u);
}

TEST(ZipWriter, FailuresLeaveTheArchiveUsable)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    quarntest::TempDir dir;
    EXPECT_EQ(zipCreate(dir.file("no/such/folder/x.zip").c_str()), nullptr);
    // The code can be read without a handle, as zipCreate returned none.
    EXPECT_EQ(zipLastResult(), ZIP_E_OPEN);
    EXPECT_EQ(zipClose(nullptr), ZIP_E_ARGUMENT);

    std::string good = dir.write("good", "kept");
    std::string archive = dir.file("out.zip");
    ZipHandle* zip = zipCreate(archive.c_str());
    ASSERT_NE(zip, nullptr);
    const struct {
        const char* what;
        const char* name;
        const char* source;
        int method;
        int code;
    } failures[] = {
        {"empty name", "", good.c_str(), ZIP_DEFLATE, ZIP_E_ARGUMENT},
        {"no source path", "x", nullptr, ZIP_DEFLATE, ZIP_E_ARGUMENT},
        {"unknown method", "x", good.c_str(), 3, ZIP_E_ARGUMENT},
        {"missing source", "x", dir.file("absent").c_str(), ZIP_DEFLATE, ZIP_E_OPEN},
        {"folder as source", "x", dir.path().c_str(), ZIP_DEFLATE, ZIP_E_WRITE},
    };
    // All failures hit the same open handle, one after the other, and zipLastResult must repeat
    // the code that was returned.
    for (const auto& f : failures) {
        EXPECT_EQ(zipAdd(zip, f.name, f.source, f.method), f.code) << f.what;
        EXPECT_EQ(zipLastResult(), f.code) << f.what;
    }
    EXPECT_EQ(zipAdd(zip, "good.txt", good.c_str(), ZIP_DEFLATE), 0);
    EXPECT_EQ(zipClose(zip), 0);
    std::string out;
    ASSERT_EQ(quarntest::python(kZipListing, {archive}, &out), 0) << out;
    // The whole listing is this one line, so the refused adds left no member behind.
    EXPECT_EQ(out, "good.txt 8 2 " + crcText("kept") + " 4 ok\n");
}

} // namespace
