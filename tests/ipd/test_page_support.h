// Helpers of the page tests: documents opened from hand-written PDFs, pages
// loaded and released around a test, and the page boxes and rotation that
// poppler's pdfinfo prints, as the oracle.
#pragma once
#include "test_open_support.h"

#include "global/text/utils.h"
#include "ipguides.h"
#include "ippage.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace pagetest {

using namespace opentest;

// What pdfinfo -box prints of a page (boxes after poppler's clipping).
struct PopplerPage {
    float media[4] = {}; // left bottom right top
    float crop[4] = {};
    int rotate = 0;
};

// pdfinfo -box of every page of a file, in one run (pdfinfo stops -l at the
// last page): its pages by 1-based number, and the page count in *pages;
// empty when poppler cannot open the file.
inline std::map<int, PopplerPage> pdfinfoBoxes(
    const std::string& path, const std::string& password = "", int* pages = nullptr)
{
    std::map<int, PopplerPage> result;
    if (pages)
        *pages = -1;
    std::vector<std::string> argv {"/usr/bin/pdfinfo", "-box", "-f", "1", "-l", "2147483647"};
    if (!password.empty()) {
        argv.push_back("-upw");
        argv.push_back(password);
    }
    argv.push_back(path);
    std::string out;
    if (filtertest::run(argv, &out) != 0)
        return result;
    int count = -1;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int n = 0, rot = 0;
        float b[4];
        if (line.compare(0, 6, "Pages:") == 0) {
            count = std::atoi(line.c_str() + 6);
        } else if (std::sscanf(line.c_str(), "Page %d rot: %d", &n, &rot) == 2) {
            result[n].rotate = rot;
        } else if (std::sscanf(line.c_str(), "Page %d MediaBox: %f %f %f %f", &n, &b[0], &b[1], &b[2], &b[3]) == 5) {
            std::copy(b, b + 4, result[n].media);
        } else if (std::sscanf(line.c_str(), "Page %d CropBox: %f %f %f %f", &n, &b[0], &b[1], &b[2], &b[3]) == 5) {
            std::copy(b, b + 4, result[n].crop);
        }
    }
    if (pages)
        *pages = count;
    if (count <= 0)
        result.clear();
    return result;
}

inline std::string boxText(const float b[4])
{
    std::ostringstream s;
    s << b[0] << " " << b[1] << " " << b[2] << " " << b[3];
    return s.str();
}

inline std::string boxText(const OLKRect& r)
{
    const float b[4] = {r.left, r.bottom, r.right, r.top};
    return boxText(b);
}

// pdfinfo prints two decimals.
inline bool sameBox(const OLKRect& r, const float b[4])
{
    const float ours[4] = {r.left, r.bottom, r.right, r.top};
    for (int i = 0; i < 4; i++) {
        if (std::fabs(ours[i] - b[i]) > 0.0101f)
            return false;
    }
    return true;
}

// Opened documents, with pages loaded through load() released at the end.
class PageDocTest : public OpenTest
{
protected:
    void TearDown() override
    {
        for (IPPage* p : loaded)
            ipPageRelease(p);
        loaded.clear();
        OpenTest::TearDown();
    }
    IPPage* load(IPDoc* d, int index)
    {
        IPPage* p = ipDocLoadPage(d, index);
        if (p)
            loaded.push_back(p);
        return p;
    }

    std::vector<IPPage*> loaded;
};

// A one-page document: the catalogue 1, Pages 3 (with extra entries), the
// page 4 (with extra entries) and its content 5.
inline PdfFile onePage(const std::string& pageExtra, const std::string& pagesExtra = "",
    const std::string& content = "")
{
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 " + pagesExtra + ">>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R " + pageExtra + ">>");
    if (!content.empty())
        pdf.stream(5, "", content);
    return pdf;
}

} // namespace pagetest
