// Page content of every corpus file against poppler's pdfimages: quarntool
// pages and each page's quarntool content run cleanly (exit 0, no page ended
// by a limit, no sanitizer report), pages counts the objects content lists,
// a page with an image row of pdfimages -list has objects, and content's image
// lines equal pdfimages' image and stencil rows in order (width, height, bits,
// colour space and components; ICCBased on either side also matches gray, rgb
// or cmyk of as many components; JPEG 2000 rows compare their size only).
// Where poppler also lists images drawn by annotation appearances, patterns,
// Type 3 glyphs or soft-mask groups, ours may be a subsequence of its rows.
// One test per file (its name ends in the file's); skipped without the
// corpus, pdfimages or the tool, AES-256 files left out.
#include "test_page_support.h"

#include <sstream>

namespace {

using filtertest::CorpusFile;

// An image as both tools describe it.
struct ImageRow {
    int width = 0, height = 0, bpc = 0, components = 0;
    std::string space;
    bool jpx = false;
};

std::string rowText(const ImageRow& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + " " + std::to_string(r.bpc) + " " + r.space
        + " " + std::to_string(r.components) + (r.jpx ? " jpx" : "");
}

bool sameImage(const ImageRow& ours, const ImageRow& theirs)
{
    if (ours.width != theirs.width || ours.height != theirs.height)
        return false;
    if (theirs.jpx)
        return true;
    if (ours.bpc != theirs.bpc || ours.components != theirs.components)
        return false;
    if (ours.space == theirs.space)
        return true;
    auto device = [](const std::string& s) { return s == "gray" || s == "rgb" || s == "cmyk"; };
    return (ours.space == "icc" && device(theirs.space)) || (theirs.space == "icc" && device(ours.space));
}

// pdfimages -list: the image and stencil rows of each page (1-based).
std::map<int, std::vector<ImageRow>> pdfimagesRows(const CorpusFile& file, bool* readable)
{
    std::map<int, std::vector<ImageRow>> rows;
    std::vector<std::string> argv {"/usr/bin/pdfimages", "-list"};
    if (!file.user.empty()) {
        argv.push_back("-upw");
        argv.push_back(file.user);
    }
    argv.push_back(file.path);
    std::string out;
    *readable = filtertest::run(argv, &out) == 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        int page = 0, index = 0;
        std::string type, enc;
        ImageRow r;
        if (!(f >> page >> index >> type >> r.width >> r.height >> r.space >> r.components >> r.bpc >> enc))
            continue;
        if (type != "image" && type != "stencil")
            continue;
        r.jpx = enc == "jpx";
        rows[page].push_back(r);
    }
    return rows;
}

// The value of a key=value field of a line.
std::string field(const std::string& line, const std::string& key)
{
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        if (word.compare(0, key.size() + 1, key + "=") == 0)
            return word.substr(key.size() + 1);
    }
    return "";
}

class CorpusContent : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusContent, PagesAndImagesMatchPdfimages)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("/usr/bin/pdfimages");
    std::string tool = filtertest::quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    std::vector<std::string> password;
    if (!file.user.empty())
        password = {"--password", file.user};

    bool popplerReads = false;
    std::map<int, std::vector<ImageRow>> theirs = pdfimagesRows(file, &popplerReads);
    std::vector<std::string> argv {tool, "pages", file.path};
    argv.insert(argv.end(), password.begin(), password.end());
    std::string out;
    int rc = filtertest::run(argv, &out, "/dev/null", true);
    if (rc != 0) {
        // A file poppler cannot read either may be refused with a message.
        EXPECT_FALSE(popplerReads) << "pages exits " << rc << ": " << out;
        EXPECT_EQ(rc, 1) << out;
        EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
        return;
    }
    // Poppler also lists images that annotation appearances, patterns, Type 3
    // glyphs and soft-mask groups draw, which the page's own list does not hold.
    bool subsequence = file.tagged("annots") || file.tagged("widget") || file.tagged("acroform")
        || file.tagged("type3") || file.tagged("smask") || file.tagged("transparency") || file.tagged("shading");
    // Each page's listing, all from one process of the tool (each command as
    // its own process would run it), with the error output: a sanitizer
    // report, or the message of a read that a limit ended, shows in it.
    // A page that repeats an earlier one lists the same objects.
    std::vector<std::pair<int, int>> listed; // page index, objects
    std::vector<std::vector<std::string>> contents;
    std::vector<bool> repeated = quarntest::corpusRepeatedPages(file);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int index = -1;
        if (std::sscanf(line.c_str(), "%d", &index) != 1 || quarntest::repeatsEarlierPage(repeated, index))
            continue;
        listed.emplace_back(index, std::atoi(field(line, "objects").c_str()));
        std::vector<std::string> content {"content", file.path, std::to_string(index)};
        content.insert(content.end(), password.begin(), password.end());
        contents.push_back(content);
    }
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({tool}, contents, &runs, &batchErrors), 0) << batchErrors.substr(0, 2000);
    ASSERT_EQ(runs.size(), contents.size())
        << "the content listings stopped after page " << runs.size() << ": " << batchErrors.substr(0, 2000);
    int pages = 0, images = 0;
    for (size_t page = 0; page < listed.size(); page++) {
        int index = listed[page].first, objects = listed[page].second;
        pages++;
        SCOPED_TRACE("page " + std::to_string(index));
        std::string listing = runs[page].errors + runs[page].out;
        ASSERT_EQ(runs[page].rc, 0) << listing.substr(0, 2000);
        EXPECT_EQ(listing.find("Sanitizer"), std::string::npos) << listing.substr(0, 2000);
        EXPECT_EQ(listing.find("runtime error"), std::string::npos) << listing.substr(0, 2000);
        std::vector<ImageRow> ours;
        int count = 0;
        std::istringstream objectLines(listing);
        for (std::string object; std::getline(objectLines, object);) {
            if (object.compare(0, 10, "quarntool:") == 0) {
                EXPECT_EQ(object.find("(28)"), std::string::npos) << object;
                continue;
            }
            count++;
            size_t start = object.find_first_not_of(' ');
            if (start == std::string::npos)
                continue;
            std::string kind = object.substr(start, object.find(' ', start) - start);
            if (kind != "image" && kind != "inline-image")
                continue;
            ImageRow r;
            r.width = std::atoi(field(object, "w").c_str());
            r.height = std::atoi(field(object, "h").c_str());
            r.bpc = std::atoi(field(object, "bpc").c_str());
            r.space = field(object, "cs");
            r.components = std::atoi(field(object, "comp").c_str());
            ours.push_back(r);
        }
        EXPECT_EQ(count, objects) << "pages counts " << objects << ", content lists " << count;
        const std::vector<ImageRow>& expected = theirs[index + 1];
        images += static_cast<int>(expected.size());
        if (!expected.empty()) {
            EXPECT_GT(objects, 0);
        }
        std::string oursText, theirsText;
        for (const ImageRow& r : ours)
            oursText += rowText(r) + "; ";
        for (const ImageRow& r : expected)
            theirsText += rowText(r) + "; ";
        bool equal = ours.size() == expected.size();
        for (size_t i = 0; equal && i < ours.size(); i++)
            equal = sameImage(ours[i], expected[i]);
        if (equal)
            continue;
        size_t matched = 0;
        for (const ImageRow& r : expected) {
            if (matched < ours.size() && sameImage(ours[matched], r))
                matched++;
        }
        EXPECT_TRUE(subsequence && matched == ours.size())
            << "ours: " << oursText << "\npdfimages: " << theirsText;
    }
    RecordProperty("pages", pages);
    RecordProperty("images", images);
}

// AES-256 files, which the program refuses, are left out.
QUARN_CORPUS_FILES(CorpusContent, [](const CorpusFile& f) { return !f.unsupported(); });

} // namespace
