// Helpers of the document-operation tests: small files with pages that tell
// themselves apart, saved results read back through poppler and qpdf, and
// the developer tool run on files.
#pragma once
#include "global/files/file.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipdoclists.h"
#include "ipdocmerge.h"
#include "ipdocpages.h"
#include "ipserialise.h"
#include "test_open_support.h"

#include <regex>
#include <sstream>

namespace docops {

using namespace opentest;

// Pages with one word each: "Alpha", "Bravo", ... The font and a MediaBox of
// 300 x 400 are inherited from the Pages root; pages 3 and 4 sit under a
// node that rotates them by 90; page 2 has a CropBox of its own; page 1
// links to page 3 and the outline names pages 1 and 4. Objects: 1 catalogue,
// 2 Info, 3 root, 4 rotated node, 5 font, 6 outline root, 7 and 8 its items,
// 9 the link, then page n at 10 + 2n and its content after it.
inline PdfFile wordsPdf()
{
    static const char* const kWords[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo"};
    PdfFile pdf;
    auto page = [](int i) { return 10 + 2 * i; };
    auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Outlines 6 0 R >>");
    pdf.object(2, "<< /Title (Words) /Creator (tests) >>");
    pdf.object(3, "<< /Type /Pages /Kids [" + ref(page(0)) + " " + ref(page(1)) + " 4 0 R " + ref(page(4))
            + "] /Count 5 /MediaBox [0 0 300 400] /Resources << /Font << /F1 5 0 R >> >> >>");
    pdf.object(4, "<< /Type /Pages /Parent 3 0 R /Kids [" + ref(page(2)) + " " + ref(page(3))
            + "] /Count 2 /Rotate 90 >>");
    pdf.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.object(6, "<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 2 >>");
    pdf.object(7, "<< /Title (One) /Parent 6 0 R /Next 8 0 R /Dest [" + ref(page(0)) + " /Fit] >>");
    pdf.object(8, "<< /Title (Four) /Parent 6 0 R /Prev 7 0 R /Dest [" + ref(page(3)) + " /Fit] >>");
    pdf.object(9, "<< /Type /Annot /Subtype /Link /Rect [10 10 100 40] /Border [0 0 0] /Dest [" + ref(page(2))
            + " /Fit] >>");
    for (int i = 0; i < 5; i++) {
        std::string parent = i == 2 || i == 3 ? "4 0 R" : "3 0 R";
        std::string extra = i == 0 ? " /Annots [9 0 R]" : (i == 1 ? " /CropBox [10 10 290 390]" : "");
        pdf.object(page(i), "<< /Type /Page /Parent " + parent + " /Contents " + ref(page(i) + 1) + extra + " >>");
        pdf.stream(page(i) + 1, "", std::string("BT /F1 24 Tf 40 200 Td (") + kWords[i] + ") Tj ET");
    }
    return pdf;
}

// Three pages; pages 1 and 3 share one content stream.
inline PdfFile sharedContentPdf()
{
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 /MediaBox [0 0 300 400] "
                  "/Resources << /Font << /F1 9 0 R >> >> >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /Contents 7 0 R >>");
    pdf.object(5, "<< /Type /Page /Parent 3 0 R /Contents 8 0 R >>");
    pdf.object(6, "<< /Type /Page /Parent 3 0 R /Contents 7 0 R >>");
    pdf.stream(7, "", "BT /F1 24 Tf 40 200 Td (Shared) Tj ET");
    pdf.stream(8, "", "BT /F1 24 Tf 40 200 Td (Own) Tj ET");
    pdf.object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return pdf;
}

// The text of each page as pdftotext gives it (empty without poppler).
inline std::vector<std::string> pageTexts(const std::string& path, const std::string& password = "")
{
    std::string out;
    run({"/usr/bin/pdftotext", "-upw", password, "-layout", path, "-"}, &out);
    std::vector<std::string> pages = filtertest::splitText(out, '\f');
    if (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos)
        pages.pop_back();
    for (std::string& p : pages) {
        size_t a = p.find_first_not_of(" \n");
        size_t b = p.find_last_not_of(" \n");
        p = a == std::string::npos ? "" : p.substr(a, b - a + 1);
    }
    return pages;
}

// pdfinfo -box of every page: one line per page "media crop rotation".
inline std::vector<std::string> pageBoxes(const std::string& path, const std::string& password = "")
{
    std::string out;
    run({"/usr/bin/pdfinfo", "-box", "-upw", password, "-f", "1", "-l", "100000", path}, &out);
    std::map<int, std::string> pages;
    std::regex line(R"(Page\s+(\d+)\s+(MediaBox|CropBox|rot):\s+(.*))");
    for (const std::string& l : filtertest::splitText(out, '\n')) {
        std::smatch m;
        if (std::regex_match(l, m, line))
            pages[std::stoi(m[1])] += m[2].str() + "=" + m[3].str() + ";";
    }
    std::vector<std::string> result;
    for (const auto& entry : pages)
        result.push_back(entry.second);
    return result;
}

// qpdf --check passes (exit 0).
inline bool qpdfChecks(const std::string& path, const std::string& password = "", std::string* report = nullptr)
{
    std::string out;
    int rc = run({"/usr/bin/qpdf", "--check", "--password=" + password, path}, &out, "/dev/null", true);
    if (report)
        *report = out;
    return rc == 0;
}

// The dictionaries of Type Page among a file's objects, as pikepdf counts
// them; -1 when that cannot be asked.
inline int pageDictCount(const std::string& path, const std::string& password = "")
{
    static const char* const kScript = R"(
import sys, pikepdf
with pikepdf.open(sys.argv[1], password=sys.argv[2]) as pdf:
    print(sum(1 for o in pdf.objects if isinstance(o, pikepdf.Dictionary) and o.get('/Type') == '/Page'))
)";
    std::string out;
    if (filtertest::python(kScript, {path, password}, &out) != 0)
        return -1;
    return std::atoi(out.c_str());
}

inline bool oraclesInstalled()
{
    return quarntest::haveProgram("/usr/bin/qpdf") && quarntest::haveProgram("/usr/bin/pdftotext")
        && quarntest::haveProgram("/usr/bin/pdfinfo");
}

// Documents opened from files, saved, and the tool.
class DocOpsTest : public OpenTest
{
protected:
    // A value as the file writer writes it.
    std::string text(const IPObj& v, IPDoc* d = nullptr)
    {
        int length = 0;
        char* t = szObjToText(d ? d : docs.empty() ? nullptr : docs.front(), &v, &length);
        std::string s = t ? std::string(t, static_cast<size_t>(length)) : "";
        std::free(t);
        return s;
    }
    std::string save(IPDoc* d, const std::string& name)
    {
        std::string path = dir.file(name);
        EXPECT_EQ(ipDocSerialise(path.c_str(), d, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
        return path;
    }
    // The words of a saved file's pages, one per page.
    std::vector<std::string> words(const std::string& path, const std::string& password = "")
    {
        return pageTexts(path, password);
    }
    // Runs the developer tool; its exit code, output and error output.
    int tool(const std::vector<std::string>& args, std::string* out = nullptr)
    {
        std::vector<std::string> argv {filtertest::quarntoolPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string text;
        int rc = run(argv, &text, "/dev/null", true);
        if (out)
            *out = text;
        return rc;
    }
};

} // namespace docops
