// quarntool pages against poppler: for every page of every corpus file that
// pdfinfo opens (with the manifest's user password; files marked unsupported
// left out), the MediaBox, CropBox and rotation the tool prints equal those
// pdfinfo -box prints, to 0.01; the tool lists poppler's pages, or qpdf's
// where the two disagree about the count. One test case per file; skipped
// without the corpus.
#include "test_page_support.h"

using namespace pagetest;

namespace {

// One line of the tool: index, boxes and rotation; false when it does not parse.
bool parseLine(const std::string& line, int* index, OLKRect* media, OLKRect* crop, int* rotate)
{
    int objects = 0;
    return std::sscanf(line.c_str(), "%d media=%f %f %f %f crop=%f %f %f %f rotate=%d objects=%d", index,
               &media->left, &media->bottom, &media->right, &media->top, &crop->left, &crop->bottom, &crop->right,
               &crop->top, rotate, &objects)
        == 11;
}

class CorpusPages : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusPages, BoxesAndRotationMatchPdfinfo)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("/usr/bin/pdfinfo");
    std::string tool = filtertest::quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    if (file.unsupported())
        return;
    const std::string& path = file.path;
    const std::string& password = file.user;
    int count = 0;
    std::map<int, PopplerPage> expected = pdfinfoBoxes(path, password, &count);
    if (count <= 0)
        return; // poppler does not open it
    std::vector<std::string> argv {tool, "pages", path};
    if (!password.empty()) {
        argv.push_back("--password");
        argv.push_back(password);
    }
    std::string out;
    int rc = filtertest::run(argv, &out);
    EXPECT_EQ(rc, 0);
    int listed = 0;
    for (const std::string& line : filtertest::splitText(out, '\n')) {
        if (line.empty())
            continue;
        int index = -1, rotate = -1;
        OLKRect media {}, crop {};
        ASSERT_TRUE(parseLine(line, &index, &media, &crop, &rotate)) << line;
        listed++;
        auto it = expected.find(index + 1);
        if (it == expected.end())
            continue;
        const PopplerPage& p = it->second;
        EXPECT_TRUE(sameBox(media, p.media)) << "page " << index + 1 << " MediaBox " << boxText(media) << " vs "
                                             << boxText(p.media);
        EXPECT_TRUE(sameBox(crop, p.crop)) << "page " << index + 1 << " CropBox " << boxText(crop) << " vs "
                                           << boxText(p.crop);
        EXPECT_EQ(rotate, p.rotate) << "page " << index + 1;
    }
    // The page count is the open's, whose oracle is qpdf: where poppler
    // recovers pages that qpdf does not, there is nothing to compare.
    if (listed != count) {
        EXPECT_EQ(listed, filtertest::qpdfPageCount(path, password)) << "poppler counts " << count;
    }
    RecordProperty("pages", listed);
}

QUARN_CORPUS_FILES(CorpusPages);

} // namespace
