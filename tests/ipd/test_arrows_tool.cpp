// quarntool edit's line-ending lines on two stroked lines (width 1 and 2):
// the heads and the shortened lines where the style table puts them, the
// ends given back exactly by "arrows 0 0" and by undo, and the saved page
// drawn as a reportlab drawing of the same shapes.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace {

using filtertest::quarntoolPath;

// The input page (two black lines from x 100 to 200, width 1 at y 100 and
// width 2 at y 200) and a reportlab drawing of it with a closed arrow (style
// 7) at each line's end and a filled circle (style 4) at its start, the
// lines shortened under them.
const char* kArrowPages = "import math, sys\n"
                          "from reportlab.pdfgen import canvas\n"
                          "def page(path, heads):\n"
                          "    c = canvas.Canvas(path, pagesize=(300, 300))\n"
                          "    for w, y in ((1, 100), (2, 200)):\n"
                          "        c.setLineWidth(w)\n"
                          "        if not heads:\n"
                          "            c.line(100, y, 200, y)\n"
                          "            continue\n"
                          "        s7, s4, a = 2 * w + 4, max(1, 2 * w), math.radians(40)\n"
                          "        c.line(100 + s4, y, 200 - s7 / 2, y)\n"
                          "        p = c.beginPath()\n"
                          "        p.moveTo(200 - s7 * math.cos(a), y - s7 * math.sin(a))\n"
                          "        p.lineTo(200, y)\n"
                          "        p.lineTo(200 - s7 * math.cos(a), y + s7 * math.sin(a))\n"
                          "        p.close()\n"
                          "        c.drawPath(p, stroke=0, fill=1)\n"
                          "        p = c.beginPath()\n"
                          "        for k in range(24):\n"
                          "            t = math.radians(15 * k)\n"
                          "            (p.lineTo if k else p.moveTo)(100 + s4 + s4 * math.cos(t), y + s4 * math.sin(t))\n"
                          "        p.close()\n"
                          "        c.drawPath(p, stroke=0, fill=1)\n"
                          "    c.showPage()\n"
                          "    c.save()\n"
                          "page(sys.argv[1], False)\n"
                          "page(sys.argv[2], True)\n";

struct Listed {
    std::string kind;
    double box[4];
};

// The painted path lines of each run of consecutive list lines in the output.
std::vector<std::vector<Listed>> pathBlocks(const std::string& output)
{
    std::vector<std::vector<Listed>> blocks;
    bool inBlock = false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        long number = 0, depth = 0;
        Listed l;
        if (!(words >> number >> depth >> l.kind >> l.box[0] >> l.box[1] >> l.box[2] >> l.box[3])) {
            inBlock = false;
            continue;
        }
        if (!inBlock)
            blocks.emplace_back();
        inBlock = true;
        if (l.kind.rfind("path/", 0) == 0 && l.kind != "path/10")
            blocks.back().push_back(l);
    }
    return blocks;
}

std::string describe(const std::vector<Listed>& block)
{
    std::ostringstream out;
    for (const Listed& l : block)
        out << l.kind << " " << l.box[0] << " " << l.box[1] << " " << l.box[2] << " " << l.box[3] << "\n";
    return out.str();
}

TEST(ArrowsToolTest, HeadsSitWhereTheTablePutsThemAndGoAwayExactly)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_PROGRAM("pdftoppm");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    quarntest::TempDir dir;
    std::string input = dir.file("lines.pdf"), reference = dir.file("reference.pdf");
    ASSERT_EQ(quarntest::python(kArrowPages, {input, reference}), 0);

    std::string output, errors;
    ASSERT_EQ(filtertest::runEditScript(dir,
                  filtertest::scriptLines(
                      "page 0;list;select-all;arrows 7 4;arrows?;list;arrows 0 0;list;undo;list;undo;list"),
                  input, &output, &errors),
        0)
        << errors;
    EXPECT_NE(output.find("arrows 7 4\narrows 7 4\narrows 7 4\n"), std::string::npos) << output;
    std::vector<std::vector<Listed>> blocks = pathBlocks(output);
    ASSERT_EQ(blocks.size(), 5u) << output;

    // Per line: the shortened line, then the start's circle, then the end's arrow.
    std::vector<Listed> want;
    const double a = 40 * M_PI / 180;
    for (double w : {1.0, 2.0}) {
        double y = w == 1 ? 100 : 200;
        double s7 = 2 * w + 4, s4 = std::max(1.0, 2 * w);
        double half = std::max(0.5, w / 2);
        want.push_back({"path/15", {100 + s4, y - half, 200 - s7 / 2, y + half}});
        want.push_back({"path/6", {100, y - s4, 100 + 2 * s4, y + s4}});
        want.push_back({"path/6", {200 - s7 * std::cos(a), y - s7 * std::sin(a), 200, y + s7 * std::sin(a)}});
    }
    ASSERT_EQ(blocks[1].size(), want.size()) << describe(blocks[1]);
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(blocks[1][i].kind, want[i].kind) << "object " << i;
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(blocks[1][i].box[k], want[i].box[k], 0.01) << "object " << i << " coordinate " << k;
    }
    // "arrows 0 0" and undoing the arrows give the lines back as read; the
    // first undo puts the heads back.
    EXPECT_EQ(describe(blocks[2]), describe(blocks[0]));
    EXPECT_EQ(describe(blocks[3]), describe(blocks[1]));
    EXPECT_EQ(describe(blocks[4]), describe(blocks[0]));

    // The saved page draws as reportlab draws the same shapes.
    std::string saved = dir.file("saved.pdf");
    ASSERT_EQ(filtertest::runEditScript(dir, filtertest::scriptLines("page 0;select-all;arrows 7 4"), input, &output,
                  &errors, {"--out", saved}),
        0)
        << errors;
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftoppm", "-r", "72", "-singlefile", saved, dir.file("ours")}), 0);
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftoppm", "-r", "72", "-singlefile", reference, dir.file("theirs")}), 0);
    std::string similarity;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", std::string(QUARN_TESTS_COMMON) + "/similarity.py", "s",
                                 dir.file("ours.ppm"), dir.file("theirs.ppm")},
                  &similarity),
        0);
    EXPECT_GE(std::atof(similarity.c_str()), 0.995) << similarity;
}

} // namespace
