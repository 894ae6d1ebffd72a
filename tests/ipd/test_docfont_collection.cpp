// Collection members cut out as standalone fonts: every table of the member
// comes out byte for byte, and damaged collections fail with their codes.
#include "ipd_support.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "ipfontlist.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cstdlib>
#include <string>

namespace {

// Compares each table of member n of the collection with the same table of
// the standalone font, and checks the standalone font's own structure.
const char* const kCompare = R"(
import sys
from fontTools.ttLib import TTCollection, TTFont
member = TTCollection(sys.argv[1]).fonts[int(sys.argv[2])]
alone = TTFont(sys.argv[3])
assert sorted(member.reader.keys()) == sorted(alone.reader.keys()), "table sets differ"
for tag in member.reader.keys():
    assert member.reader[tag] == alone.reader[tag], tag
    record = alone.reader.tables[tag]
    assert record.offset % 4 == 0, tag
alone["glyf"]; alone["cmap"]
print(alone["name"].getDebugName(4))
)";

// Both tests start from the same two-font collection, built afresh in a temporary folder. The
// tests only read pair.ttc, and damaged variants are written beside it under other names.
class CollectionExtractTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        // The bold face is also handed directly to the extractor as the "a single font" case, so
        // it must exist at this exact path.
        QUARN_NEED_ORACLE(olkFileExists("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"),
            "fonts-dejavu-core");
        QUARN_NEED_ORACLE(quarntest::havePythonModule("fontTools"), "python3-fonttools");
        std::string out;
        // The script gets only the folder and leaves pair.ttc there. Its member order matters: the
        // tests expect DejaVu Sans as member 0 and the bold face as member 1.
        ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("font_list_fixtures.py"), folder.path()}, &out, "/dev/null", true),
            0) << out;
        pair = folder.file("pair.ttc");
        olkClearError();
    }

    quarntest::TempDir folder;
    std::string pair;
};

TEST_F(CollectionExtractTest, MembersComeOutWhole)
{
    struct Case {
        int member;
        const char* fullName;
    } cases[] = {{0, "DejaVu Sans"}, {1, "DejaVu Sans Bold"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        char out[512];
        // The extractor chooses the output path and returns it in out. A failure stops the test
        // here, since every later check opens that file.
        ASSERT_EQ(extractTruetypeCollectionFont(out, pair.c_str(), c.member), 0) << olkGetErrorMessage();
        std::string report;
        EXPECT_EQ(quarntest::run({"/usr/bin/python3", "-c", kCompare, pair, std::to_string(c.member), out},
                      &report, "/dev/null", true),
            0) << report;
        // Python's print ends the name with a newline, hence the one added to the expected text.
        // The script prints only after its assertions hold, so a match also confirms the table
        // comparison ran through.
        EXPECT_EQ(report, std::string(c.fullName) + "\n");
        // The library reads the member file as a single font.
        char *full = nullptr, *family = nullptr, *sub = nullptr;
        int flags = 0;
        ASSERT_EQ(ipFontFileReadNames(out, &full, &family, &sub, &flags, nullptr, -1), 0);
        EXPECT_STREQ(full, c.fullName);
        // The three names belong to the caller and are released with free.
        std::free(full);
        std::free(family);
        std::free(sub);
        olkUnlink(out);
    }
}

TEST_F(CollectionExtractTest, DamagedCollectionsFail)
{
    std::string bytes = quarntest::readFile(pair);
    // Guards the fixed header reads and replacements below, which touch bytes 12 to 19.
    ASSERT_GT(bytes.size(), 64u);
    // Reads a big-endian number from the undamaged bytes. The uint8_t casts keep a byte such as
    // 0xff from being sign-extended where char is signed.
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16)
            | (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
    };
    // Member 1's first table record with a length reaching past the end.
    std::string pastEnd = bytes;
    // Directory offsets start at byte 12, four bytes each, so member 1's is at 16. Its directory
    // has a 12-byte header before the records, and a record's length follows its tag, checksum and
    // offset, again 12 bytes in.
    size_t record = be32(16) + 12;
    pastEnd.replace(record + 12, 4, std::string("\x7f\xff\xff\xff", 4));
    // Member 0's directory offset beyond the file.
    std::string farDirectory = bytes;
    // The explicit length 4 keeps the zero bytes. Without it the string would end after 0x7f and
    // the replacement would shorten the file by three bytes.
    farDirectory.replace(12, 4, std::string("\x7f\x00\x00\x00", 4));

    // The huge index probes offset arithmetic: 12 + 4 * 0x3fffffff is 0x100000008, which wraps to
    // 8 in 32 bits and would land inside the header. The 14-byte file ends halfway through member
    // 0's offset.
    struct Case {
        const char* what;
        std::string path;
        int member;
        int code;
    } cases[] = {
        {"no third member", pair, 2, OLK_E_UNEXPECTED_FORMAT},
        {"negative member", pair, -1, OLK_E_INVALID_ARGUMENT},
        {"huge member index", pair, 0x3fffffff, OLK_E_UNEXPECTED_FORMAT},
        {"table past the end", folder.write("past.ttc", pastEnd), 1, OLK_E_UNEXPECTED_FORMAT},
        {"directory past the end", folder.write("far.ttc", farDirectory), 0, OLK_E_UNEXPECTED_FORMAT},
        {"a single font", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0, OLK_E_UNEXPECTED_FORMAT},
        {"header cut short", folder.write("cut.ttc", bytes.substr(0, 14)), 0, OLK_E_UNEXPECTED_FORMAT},
        {"missing file", folder.file("none.ttc"), 0, OLK_E_OPEN_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled beforehand so that the empty string expected below proves the call cleared the
        // buffer on failure.
        char out[512] = "unchanged";
        olkClearError();
        EXPECT_EQ(extractTruetypeCollectionFont(out, c.path.c_str(), c.member), c.code);
        EXPECT_STREQ(out, "");
    }
}

} // namespace
