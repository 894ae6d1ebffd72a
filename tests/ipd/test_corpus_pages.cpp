// quarntool pages against poppler: for every page of every corpus file that
// pdfinfo opens (with the manifest's user password; files marked unsupported
// left out), the MediaBox, CropBox and rotation the tool prints equal those
// pdfinfo -box prints, to 0.01; the tool lists poppler's pages, or qpdf's
// where the two disagree about the count. Skipped without the corpus, pdfinfo
// or the tool.
#include "test_page_support.h"

#include <climits>
#include <unistd.h>

using namespace pagetest;

namespace {

std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = line.find(separator, start);
        parts.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::string toolPath()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    self[n] = 0;
    std::string path(self);
    // <build>/tests/ipd/ipd_tests -> <build>/tools/quarntool
    for (int up = 0; up < 3; ++up)
        path = path.substr(0, path.rfind('/'));
    return path + "/tools/quarntool";
}

std::string userPassword(const std::string& cell)
{
    for (const std::string& word : split(cell, ' ')) {
        if (word.compare(0, 5, "user=") == 0)
            return word.substr(5);
    }
    return "";
}

// qpdf --show-npages, or -1.
int qpdfPageCount(const std::string& path, const std::string& password)
{
    if (!executable("/usr/bin/qpdf"))
        return -1;
    std::string out;
    int rc = filtertest::run({"/usr/bin/qpdf", "--password=" + password, "--show-npages", path}, &out);
    return rc == 0 || rc == 3 ? std::atoi(out.c_str()) : -1;
}

// One line of the tool: index, boxes and rotation; false when it does not parse.
bool parseLine(const std::string& line, int* index, OLKRect* media, OLKRect* crop, int* rotate)
{
    int objects = 0;
    return std::sscanf(line.c_str(), "%d media=%f %f %f %f crop=%f %f %f %f rotate=%d objects=%d", index,
               &media->left, &media->bottom, &media->right, &media->top, &crop->left, &crop->bottom, &crop->right,
               &crop->top, rotate, &objects)
        == 11;
}

TEST(CorpusPages, BoxesAndRotationMatchPdfinfo)
{
    std::string manifest = readFile(std::string(QUARN_CORPUS) + "/MANIFEST.tsv");
    if (manifest.empty())
        GTEST_SKIP() << "no corpus at " << QUARN_CORPUS;
    if (!executable("/usr/bin/pdfinfo"))
        GTEST_SKIP() << "pdfinfo is not installed";
    std::string tool = toolPath();
    if (!executable(tool.c_str()))
        GTEST_SKIP() << "no quarntool at " << tool;
    int files = 0, pages = 0;
    for (const std::string& row : split(manifest, '\n')) {
        std::vector<std::string> cols = split(row, '\t');
        if (cols.size() < 6 || cols[0] == "file")
            continue;
        const std::string& tags = cols[4];
        if ((tags + "," + cols[5]).find("unsupported") != std::string::npos)
            continue;
        std::string path = std::string(QUARN_CORPUS) + "/pdf/" + cols[0];
        std::string password = userPassword(cols[5]);
        SCOPED_TRACE(cols[0]);
        int count = 0;
        std::map<int, PopplerPage> expected = pdfinfoBoxes(path, password, &count);
        if (count <= 0)
            continue; // poppler does not open it
        std::vector<std::string> argv {tool, "pages", path};
        if (!password.empty()) {
            argv.push_back("--password");
            argv.push_back(password);
        }
        std::string out;
        int rc = filtertest::run(argv, &out);
        if (rc != 0 && (tags.find("aes-256") != std::string::npos || tags.find("R6") != std::string::npos))
            continue; // refused as unsupported
        EXPECT_EQ(rc, 0);
        files++;
        int listed = 0;
        for (const std::string& line : split(out, '\n')) {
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
            EXPECT_TRUE(sameBox(media, p.media)) << "page " << index + 1 << " MediaBox " << boxText(media)
                                                 << " vs " << boxText(p.media);
            EXPECT_TRUE(sameBox(crop, p.crop)) << "page " << index + 1 << " CropBox " << boxText(crop) << " vs "
                                               << boxText(p.crop);
            EXPECT_EQ(rotate, p.rotate) << "page " << index + 1;
            pages++;
        }
        // The page count is the open's, whose oracle is qpdf: where poppler
        // recovers pages that qpdf does not, there is nothing to compare.
        if (listed != count)
            EXPECT_EQ(listed, qpdfPageCount(path, password)) << "poppler counts " << count;
    }
    EXPECT_GT(files, 0);
    RecordProperty("files", files);
    RecordProperty("pages", pages);
}

} // namespace
