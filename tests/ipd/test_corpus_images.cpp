// quarntool images on every corpus file against pdfimages -list: the lines cut
// to page, type, size, colour, components, bits and encoding equal poppler's
// rows as a multiset wherever pdfimages reads the file (where poppler also
// lists images of annotation appearances, patterns, Type 3 glyphs or soft-mask
// groups, or in damaged files that the two repair differently, ours may be a
// sub-multiset); elsewhere the command exits 0 or 1.
// On files qpdf checks cleanly, images --decode exits 0 and decodes every
// image whole (Height x row bytes). One test per file; skipped without the
// corpus, pdfimages or the tool.
#include "test_page_support.h"

#include <algorithm>
#include <sstream>

namespace {

using filtertest::CorpusFile;

// "page type width height colour comp bpc enc", page counted from 1.
std::vector<std::string> popplerRows(const CorpusFile& file, bool* readable)
{
    std::vector<std::string> argv {"/usr/bin/pdfimages", "-list"};
    if (!file.user.empty()) {
        argv.push_back("-upw");
        argv.push_back(file.user);
    }
    argv.push_back(file.path);
    std::string out;
    *readable = filtertest::run(argv, &out) == 0;
    std::vector<std::string> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string page, number, type, width, height, colour, comp, bpc, enc;
        if (!(f >> page >> number >> type >> width >> height >> colour >> comp >> bpc >> enc))
            continue;
        if (page.empty() || !std::isdigit(static_cast<unsigned char>(page[0])))
            continue;
        rows.push_back(page + " " + type + " " + width + " " + height + " " + colour + " " + comp + " " + bpc + " " + enc);
    }
    return rows;
}

struct OurLine {
    std::string cut; // as popplerRows gives them
    long long width = 0, height = 0;
    int comp = 0, bpc = 0;
    std::string decoded;
};

std::vector<OurLine> ourLines(const std::string& out)
{
    std::vector<OurLine> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        int page = 0;
        std::string type, colour, enc, object;
        OurLine l;
        if (!(f >> page >> type >> l.width >> l.height >> colour >> l.comp >> l.bpc >> enc >> object))
            continue;
        f >> l.decoded;
        l.cut = std::to_string(page + 1) + " " + type + " " + std::to_string(l.width) + " " + std::to_string(l.height)
            + " " + colour + " " + std::to_string(l.comp) + " " + std::to_string(l.bpc) + " " + enc;
        lines.push_back(l);
    }
    return lines;
}

class CorpusImages : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusImages, ListMatchesPdfimagesAndDecodesWhole)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    if (file.unsupported())
        GTEST_SKIP() << "AES-256 is not supported";
    if (!quarntest::haveOracle("/usr/bin/pdfimages"))
        GTEST_SKIP() << "pdfimages is not installed";
    std::string tool = filtertest::quarntoolPath();
    if (!quarntest::haveOracle(tool.c_str()))
        GTEST_SKIP() << "no quarntool at " << tool;
    std::vector<std::string> argv {tool, "images", file.path};
    if (!file.user.empty()) {
        argv.push_back("--password");
        argv.push_back(file.user);
    }
    bool popplerReads = false;
    std::vector<std::string> theirs = popplerRows(file, &popplerReads);
    std::string out, errors;
    int rc = filtertest::run(argv, &out);
    std::vector<OurLine> ours = ourLines(out);
    if (!popplerReads) {
        EXPECT_TRUE(rc == 0 || rc == 1) << rc;
        return;
    }
    EXPECT_EQ(rc, 0) << out.substr(0, 2000);
    std::vector<std::string> cut;
    for (const OurLine& l : ours)
        cut.push_back(l.cut);
    std::sort(cut.begin(), cut.end());
    std::sort(theirs.begin(), theirs.end());
    // Damaged files (qpdf --check 3) are repaired differently: poppler may
    // recover pages whose images ours does not list.
    bool sub = file.checkRc == 3 || file.tagged("annots") || file.tagged("widget") || file.tagged("acroform") || file.tagged("type3")
        || file.tagged("smask") || file.tagged("transparency") || file.tagged("shading") || file.tagged("pattern");
    std::string oursText, theirsText;
    for (const std::string& s : cut)
        oursText += s + "\n";
    for (const std::string& s : theirs)
        theirsText += s + "\n";
    if (cut != theirs) {
        bool included = std::includes(theirs.begin(), theirs.end(), cut.begin(), cut.end());
        EXPECT_TRUE(sub && included) << "ours:\n" << oursText << "pdfimages:\n" << theirsText;
    }
    RecordProperty("images", static_cast<int>(theirs.size()));
    if (file.checkRc != 0)
        return;
    argv.push_back("--decode");
    std::string decoded;
    rc = filtertest::run(argv, &decoded, "/dev/null", true);
    EXPECT_EQ(rc, 0) << decoded.substr(0, 2000);
    EXPECT_EQ(decoded.find("Sanitizer"), std::string::npos) << decoded.substr(0, 2000);
    EXPECT_EQ(decoded.find("runtime error"), std::string::npos) << decoded.substr(0, 2000);
    for (const OurLine& l : ourLines(decoded)) {
        long long row = (l.width * l.comp * l.bpc + 7) / 8;
        EXPECT_EQ(l.decoded, "decoded=" + std::to_string(row * l.height)) << l.cut;
    }
}

QUARN_CORPUS_FILES(CorpusImages);

} // namespace
