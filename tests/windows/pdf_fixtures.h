// Small PDFs for the GUI tests: one written by hand (pages of one size, no
// content) and a copy of it with an XFA form.
#pragma once
#include "tests/common/oracles.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace guitest {

// count, when given, is the root's /Count in place of the pages written.
inline std::string writeTinyPdf(
    const std::string& path, int pages = 1, int width = 200, int height = 200, const std::string& count = "")
{
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(3 + i) + " 0 R ";
    std::string objects[2] = {"<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + (count.empty() ? std::to_string(pages) : count) + " >>"};
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 " + std::to_string(pages + 3) + "\n0000000000 65535 f \n";
    for (int i = 0; i < pages + 2; ++i) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
        xref += line;
        std::string body = i < 2 ? objects[i]
                                 : "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " "
                + std::to_string(height) + "] >>";
        pdf += std::to_string(i + 1) + " 0 obj\n" + body + "\nendobj\n";
    }
    size_t start = pdf.size();
    pdf += xref + "trailer\n<< /Size " + std::to_string(pages + 3) + " /Root 1 0 R >>\nstartxref\n"
        + std::to_string(start) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << pdf;
    return path;
}

// A copy of the PDF at plain whose form carries an XFA stream (pikepdf). 0 when written.
inline int writeXfaPdf(const std::string& plain, const std::string& path)
{
    return quarntest::python("import sys, pikepdf\n"
                             "pdf = pikepdf.open(sys.argv[1])\n"
                             "pdf.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array(),\n"
                             "    XFA=pdf.make_stream(b'<xdp:xdp/>'))\n"
                             "pdf.save(sys.argv[2])\n",
        {plain, path});
}

} // namespace guitest
