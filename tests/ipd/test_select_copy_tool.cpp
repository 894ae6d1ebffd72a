// quarntool edit copying everything on a page, deleting it and pasting it
// back: the saved page draws as the input did, and the clipboard file of the
// same selection is a sound one-page PDF drawing the same page.
#include "test_filter_support.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;

// Text, a stroked line, a filled rectangle and a circle seen through a clip.
const char* kMakePage = "import sys\n"
                        "from reportlab.pdfgen import canvas\n"
                        "c = canvas.Canvas(sys.argv[1], pagesize=(400, 300))\n"
                        "c.setFont('Helvetica', 24)\n"
                        "c.drawString(40, 240, 'Copied and pasted')\n"
                        "c.setLineWidth(3)\n"
                        "c.line(40, 220, 360, 220)\n"
                        "c.setFillColorRGB(0.2, 0.4, 0.9)\n"
                        "c.rect(40, 40, 120, 80, fill=1, stroke=0)\n"
                        "c.saveState()\n"
                        "p = c.beginPath()\n"
                        "p.rect(200, 40, 80, 80)\n"
                        "c.clipPath(p, stroke=0)\n"
                        "c.setFillColorRGB(0.9, 0.1, 0.1)\n"
                        "c.circle(260, 100, 60, fill=1, stroke=0)\n"
                        "c.restoreState()\n"
                        "c.save()\n";

// The share of pixels of two PPM files that differ by more than 10 % in a
// channel; "size" when their sizes differ.
const char* kPixelsOff = "import sys\n"
                         "def ppm(path):\n"
                         "    d = open(path, 'rb').read()\n"
                         "    fields, i = [], 0\n"
                         "    while len(fields) < 4:\n"
                         "        while d[i:i+1].isspace(): i += 1\n"
                         "        j = i\n"
                         "        while not d[j:j+1].isspace(): j += 1\n"
                         "        fields.append(d[i:j]); i = j\n"
                         "    return int(fields[1]), int(fields[2]), d[i+1:]\n"
                         "wa, ha, a = ppm(sys.argv[1])\n"
                         "wb, hb, b = ppm(sys.argv[2])\n"
                         "if (wa, ha) != (wb, hb):\n"
                         "    print('size'); sys.exit(0)\n"
                         "off = sum(1 for k in range(0, len(a), 3)\n"
                         "          if max(abs(a[k] - b[k]), abs(a[k+1] - b[k+1]), abs(a[k+2] - b[k+2])) > 25)\n"
                         "print(off / (wa * ha))\n";

// One scripted run yields both files under test: the PDF saved through --out and the clipboard
// file named in the run's output. Both are then drawn and measured against the input's own drawing
// by the same loop.
TEST(SelectCopyToolTest, CopyDeletePasteDrawsThePageAsItWas)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_PROGRAM("qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    quarntest::TempDir dir;
    std::string input = dir.file("page.pdf");
    ASSERT_EQ(quarntest::python(kMakePage, {input}), 0);
    std::string pasted = dir.file("pasted.pdf");
    std::string output, errors;
    // The plain copy feeds the paste. The second select-all comes after the delete and the paste,
    // so the clipboard file is made from the pasted objects, not from the originals.
    ASSERT_EQ(filtertest::runEditScript(dir,
                  filtertest::scriptLines("page 0;select-all;copy;delete;paste;select-all;copy clipboard"), input,
                  &output, &errors, {"--out", pasted}),
        0)
        << errors;
    size_t at = output.find("clipboard ");
    // This has to stop the test: with npos, at + 10 would wrap round to 9 and cut a meaningless
    // path out of the output.
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.compare(0, 7, "pasted "), 0) << output;
    // 10 is the length of "clipboard ". The rest of the output is taken as the path, so that line
    // must be the last one printed; only the newlines at its end are trimmed.
    std::string clipboard = output.substr(at + 10);
    clipboard.erase(clipboard.find_last_not_of("\n") + 1);
    // Checked before the copy and the remove below, so that a misread path ends the test instead
    // of deleting some other file.
    ASSERT_EQ(std::filesystem::path(clipboard).filename(), "quarnClipboard") << output;
    // Copied out of the process's private folder before anything else.
    std::string kept = dir.file("clipboard.pdf");
    // This overload throws on failure, so the original is removed only once the copy exists.
    std::filesystem::copy_file(clipboard, kept);
    std::filesystem::remove(clipboard);

    struct Case {
        const char* name;
        std::string file;
    } cases[] = {{"copy, delete and paste", pasted}, {"the clipboard file", kept}};
    auto drawn = [&](const std::string& pdf, const std::string& stem) {
        std::map<int, std::string> pages = quarntest::pdftoppmPages({"-r", "50"}, pdf, 1, 1, dir.path(), stem);
        // No drawn page gives an empty path, which the callers assert on before comparing.
        return pages.empty() ? std::string() : pages.begin()->second;
    };
    std::string reference = drawn(input, "input");
    ASSERT_FALSE(reference.empty());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run({"qpdf", "--check", c.file}), 0);
        // The counter gives each case its own stem, case0 and case1, so neither drawing overwrites
        // the other or the reference.
        std::string page = drawn(c.file, "case" + std::to_string(n++));
        ASSERT_FALSE(page.empty());
        std::string share;
        ASSERT_EQ(quarntest::python(kPixelsOff, {reference, page}, &share), 0);
        // Must precede the limit below: atof reads "size" as 0, which would pass as a perfect
        // match.
        ASSERT_NE(share.rfind("size", 0), 0u) << "the page's size changed";
        // At 50 dpi the 400 x 300 point page is about 278 x 208 pixels, so 0.002 lets roughly 116
        // pixels differ.
        EXPECT_LE(std::atof(share.c_str()), 0.002) << share;
    }
}

} // namespace
