// quarntool hit against a render oracle: hit_fixtures.py draws one path per
// page (rectangles filled and stroked, an open polyline of widths 1, 4 and
// 10, a star and two rings under each fill rule, a circle of four curves, a
// fill of two unclosed subpaths) and, for view scales 1 and 4, the same path
// filled by its rule and stroked at twice the click tolerance. Every 72-dpi
// pixel centre whose 5x5 neighbourhood in pdftoppm's aliased render is
// uniform and that lies farther than T + 2 from a vertex of the path is hit
// exactly where that render has ink. The tool's errors and output lines are
// checked on a small file.
#include "test_content_support.h"

#include "ipbezier.h"

#include <cmath>
#include <sstream>

namespace {

using filtertest::TempDir;

// A grey page image held as one byte per pixel, row by row from the top, so pixel (x, y) is at y *
// width + x. Callers keep x and y inside the image, since ink() checks neither.
struct Gray {
    int width = 0, height = 0;
    std::string pixels;
    bool ink(int x, int y) const
    {
        // The cast matters where char is signed: white, 0xFF, would read as -1 and count as ink.
        return static_cast<unsigned char>(pixels[static_cast<size_t>(y * width + x)]) < 128;
    }
};

// A binary PGM as pdftoppm -gray writes it.
bool readPgm(const std::string& path, Gray* out)
{
    std::string data = filtertest::readFile(path);
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    // P5 with a maximum of 255 means one byte per sample, which the size check and ink() both rely
    // on.
    if (!(in >> magic >> out->width >> out->height >> maxval) || magic != "P5" || maxval != 255)
        return false;
    // Reading maxval stops at the whitespace after it. That one byte is skipped so the raster
    // starts at the right place; otherwise each pixel would shift by one.
    in.get();
    size_t at = static_cast<size_t>(in.tellg());
    size_t n = static_cast<size_t>(out->width) * static_cast<size_t>(out->height);
    // A short raster is refused, so ink() can index the whole width x height; bytes after the
    // raster are dropped.
    if (data.size() < at + n)
        return false;
    out->pixels = data.substr(at, n);
    return true;
}

// One page of the fixtures. tolerance[0] belongs to scale 1 and tolerance[1] to scale 4, the order
// of the scales array in the test. The vertices come from the metadata first, then from the
// flattened path.
struct Fixture {
    std::string name;
    float tolerance[2] = {0, 0};
    std::vector<OLKPoint> vertices;
};

// Reads one fixture per line: a name, two tolerances, then x,y pairs up to the end of the line. A
// fixture's position in the result serves as its page index, so the lines must follow the page
// order. A token that is not a pair is skipped.
std::vector<Fixture> readMeta(const std::string& path)
{
    std::vector<Fixture> out;
    std::istringstream lines(filtertest::readFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        Fixture fx;
        f >> fx.name >> fx.tolerance[0] >> fx.tolerance[1];
        for (std::string v; f >> v;) {
            OLKPoint p {};
            if (std::sscanf(v.c_str(), "%f,%f", &p.x, &p.y) == 2)
                fx.vertices.push_back(p);
        }
        out.push_back(fx);
    }
    return out;
}

class HitOracleTest : public contenttest::ContentTest
{
protected:
    // Runs quarntool with the arguments and returns its exit code. With withErrors, error text
    // lands in out beside the normal output; input names the file used as standard input.
    int tool(const std::vector<std::string>& args, std::string* out, bool withErrors = false,
        const std::string& input = "/dev/null")
    {
        std::vector<std::string> argv {filtertest::quarntoolPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        return filtertest::run(argv, out, input, withErrors);
    }
};

TEST_F(HitOracleTest, HitsWhereTheExpectedRenderHasInk)
{
    std::string toolPath = filtertest::quarntoolPath();
    if (!quarntest::haveOracle(toolPath.c_str()) || !quarntest::haveOracle("/usr/bin/pdftoppm"))
        GTEST_SKIP() << "needs quarntool and pdftoppm";
    TempDir dir;
    std::string script = quarntest::testScript("hit_fixtures.py");
    std::string ignored;
    ASSERT_EQ(filtertest::run({"/usr/bin/python3", script, dir.path()}, &ignored, "/dev/null", true), 0)
        << ignored;
    std::vector<Fixture> pages = readMeta(dir.file("meta.txt"));
    ASSERT_FALSE(pages.empty());
    // The vertices of the polyline the tests walk: near them the outline's
    // corners (round in the render) are not compared.
    IPDoc* shapes = openPath(dir.file("shapes.pdf"));
    ASSERT_NE(shapes, nullptr);
    for (size_t page = 0; page < pages.size(); page++) {
        IPPage* p = ipDocLoadPage(shapes, static_cast<int>(page));
        ASSERT_NE(p, nullptr);
        IPVis* v = ipPageGetFirstVisObj(p, nullptr);
        while (v && v->kind != IP_VIS_PATH)
            v = ipVisGetNextInTree(v);
        ASSERT_NE(v, nullptr);
        int n = 0;
        OLKBuffer* flat = ipPathFlatten(static_cast<IPVisPath*>(v), &n, 1);
        ASSERT_NE(flat, nullptr);
        auto* pts = static_cast<IPPolyPoint*>(olkBufferGetData(flat));
        // The points lie in the buffer, so they are copied before it is freed.
        for (int i = 0; i < n; i++)
            pages[page].vertices.push_back(OLKPoint {pts[i].x, pts[i].y});
        olkBufferFree(flat);
        ipPageRelease(p);
    }
    const int scales[2] = {1, 4};
    int totalInk = 0;
    for (int s = 0; s < 2; s++) {
        std::string prefix = dir.file("e" + std::to_string(scales[s]));
        // At 72 dpi a pixel is one point wide, and without antialiasing it is either painted or
        // not, so the threshold in ink() is clear-cut.
        ASSERT_EQ(filtertest::run({"/usr/bin/pdftoppm", "-r", "72", "-aa", "no", "-aaVector", "no", "-gray",
                                      dir.file("expected-" + std::to_string(scales[s]) + ".pdf"), prefix},
                      &ignored, "/dev/null", true),
            0)
            << ignored;
        for (size_t page = 0; page < pages.size(); page++) {
            const Fixture& fx = pages[page];
            SCOPED_TRACE(fx.name + " at scale " + std::to_string(scales[s]));
            char suffix[16];
            // pdftoppm counts pages from 1 and pads the number to the width of the last page's, so
            // two digits suit a document of 10 to 99 pages.
            std::snprintf(suffix, sizeof suffix, "-%02d.pgm", static_cast<int>(page + 1));
            Gray g;
            ASSERT_TRUE(readPgm(prefix + suffix, &g));
            float t = fx.tolerance[s];
            // The pixel centres worth testing and what the render says of them.
            std::string points;
            std::vector<std::pair<int, int>> tested;
            // The margin of two pixels keeps the 5x5 neighbourhood inside the image.
            for (int y = 2; y + 2 < g.height; y++) {
                for (int x = 2; x + 2 < g.width; x++) {
                    bool inked = g.ink(x, y), uniform = true;
                    for (int dy = -2; dy <= 2 && uniform; dy++)
                        for (int dx = -2; dx <= 2 && uniform; dx++)
                            uniform = g.ink(x + dx, y + dy) == inked;
                    if (!uniform)
                        continue;
                    // Image rows run down and page coordinates run up. In an image 200 high, pixel
                    // (10, 20) has its centre at (10.5, 179.5).
                    OLKPoint p {x + 0.5f, static_cast<float>(g.height - y) - 0.5f};
                    bool nearVertex = false;
                    for (const OLKPoint& v : fx.vertices)
                        nearVertex = nearVertex || std::hypot(p.x - v.x, p.y - v.y) <= t + 2;
                    if (nearVertex)
                        continue;
                    // Both lists grow together, so output line i can be matched with tested[i].
                    tested.emplace_back(x, y);
                    points += std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
                }
            }
            // Guards against a pass in which almost no pixel was left to compare.
            ASSERT_GT(tested.size(), 1000u);
            std::string pointsFile = dir.file("points.txt");
            ASSERT_TRUE(filtertest::writeFile(pointsFile, points));
            std::string out;
            // Error text is merged so that a failure shows its cause; on success any such line
            // would be counted as a point below.
            ASSERT_EQ(tool({"hit", dir.file("shapes.pdf"), std::to_string(page), "--points", pointsFile,
                               "--scale", std::to_string(scales[s])},
                          &out, true),
                0)
                << out.substr(0, 500);
            // One line per point: a hit of the page's one path, or none.
            std::istringstream lines(out);
            size_t i = 0;
            int wrong = 0, inkCount = 0;
            std::string firstWrong;
            for (std::string line; std::getline(lines, line); i++) {
                // Stops before tested[i] runs past the end if the tool prints more lines than
                // points; too few are caught after the loop.
                ASSERT_LT(i, tested.size()) << line;
                bool hit = line.find(" none") == std::string::npos;
                bool inked = g.ink(tested[i].first, tested[i].second);
                inkCount += inked;
                if (hit != inked) {
                    // Keeps the first mismatch for the message and counts the rest.
                    if (!wrong++)
                        firstWrong = line + (inked ? " (render has ink)" : " (render has none)");
                }
            }
            EXPECT_EQ(i, tested.size());
            EXPECT_EQ(wrong, 0) << "of " << tested.size() << " points; first: " << firstWrong;
            totalInk += inkCount;
        }
    }
    // Without enough inked points, a tool that answered "none" everywhere could pass on blank
    // renders.
    EXPECT_GT(totalInk, 10000);
}

TEST_F(HitOracleTest, ToolLinesAndErrors)
{
    std::string toolPath = filtertest::quarntoolPath();
    if (!quarntest::haveOracle(toolPath.c_str()))
        GTEST_SKIP() << "no quarntool";
    std::string content = "q 1 0 0 1 0 0 cm 0 0 10 20 re f Q /P BMC 2 w 10 10 m 20 10 l S EMC";
    std::string path = write(contenttest::contentPdf(content, "<< >>", {}).build());
    std::string out;
    ASSERT_EQ(tool({"hit", path, "0", "3", "15"}, &out), 0);
    EXPECT_EQ(out, "3 15 0 path paint=5 bbox=0,0,10,20\n");
    ASSERT_EQ(tool({"hit", path, "0", "15", "11", "--scale", "4"}, &out), 0);
    // The line is 2 wide at y = 10, so its box reaches from 9 to 11, while the butt caps leave x
    // at 10 to 20. The point (15, 11) lies on its upper edge.
    EXPECT_EQ(out, "15 11 2 path paint=15 bbox=10,9,20,11\n");
    ASSERT_EQ(tool({"hit", path, "0", "50", "50"}, &out), 0);
    EXPECT_EQ(out, "50 50 none\n");
    // (9, 10) is inside the rectangle and 1 unit left of the line's start, near enough to hit
    // both, so it gives two lines in painting order. The blank line gives none.
    std::string pts = write("9 10\n\n40 40\n", "pts.txt");
    ASSERT_EQ(tool({"hit", path, "0", "--points", "-"}, &out, false, pts), 0);
    EXPECT_EQ(out,
        "9 10 0 path paint=5 bbox=0,0,10,20\n"
        "9 10 2 path paint=15 bbox=10,9,20,11\n"
        "40 40 none\n");
    ASSERT_EQ(tool({"hit", path, "0", "--rect", "5", "5", "15", "15"}, &out), 0);
    EXPECT_EQ(out, "0 path paint=5 bbox=0,0,10,20\n2 path paint=15 bbox=10,9,20,11\n");
    ASSERT_EQ(tool({"hit", path, "0", "--grid", "2"}, &out), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4);
    // Errors before any output: exit 1 with a message naming what was wrong.
    struct Bad {
        // Exit code 1 goes with a missing page, a short --rect or an unreadable points file, 2
        // with the usage message. In bad.txt the first point is valid, yet nothing may be printed
        // for it, so the points must be read before any result is written.
        std::vector<std::string> args;
        int rc;
        const char* says;
    } bad[] = {
        {{"hit", path, "3", "1", "1"}, 1, "no page 3"},
        {{"hit", path, "0", "--rect", "1", "2", "3"}, 1, "--rect"},
        {{"hit", path, "0", "--points", write("1 2\nx y\n", "bad.txt")}, 1, "line 2"},
        {{"hit", path, "0"}, 2, "usage"},
        {{"hit", path, "0", "1"}, 2, "usage"},
        {{"hit", path, "0", "--grid", "0"}, 2, "usage"},
        {{"hit", path, "0", "1", "1", "--grid", "3"}, 2, "usage"},
        {{"hit", path, "0", "1", "1", "--scale", "x"}, 2, "usage"},
    };
    for (const Bad& b : bad) {
        // Each case runs twice: first to see that standard output stays empty, then with errors
        // merged to find the message.
        std::string stdoutOnly, both;
        EXPECT_EQ(tool(b.args, &stdoutOnly), b.rc) << b.says;
        EXPECT_EQ(stdoutOnly, "") << b.says;
        tool(b.args, &both, true);
        EXPECT_NE(both.find(b.says), std::string::npos) << both;
    }
}

} // namespace
