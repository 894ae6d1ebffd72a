// Helpers of the document-opening tests: PDF files written object by object
// with a classic or stream cross-reference, documents opened from them, and
// variants made by qpdf.
#pragma once
#include "ipd_support.h"
#include "ipdecrypt.h"
#include "ipfilters.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipxref.h"
#include "test_filter_support.h"

#include <climits>
#include <map>
#include <memory>

namespace opentest {

using filtertest::readFile;
using filtertest::run;
using filtertest::TempDir;
using filtertest::writeFile;

inline std::string num10(int64_t n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%010lld", static_cast<long long>(n));
    return text;
}

// A PDF written object by object: "N 0 obj\n<body>\nendobj\n" in number order,
// then a classic table (or nothing) and a trailer.
struct PdfFile {
    std::string header = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::map<int, std::string> objects;
    std::string trailerExtra; // further trailer entries
    bool withInfo = true;
    // Filled by build().
    std::map<int, int64_t> offsets;
    int64_t xrefOffset = 0;

    void object(int n, const std::string& body) { objects[n] = body; }
    void stream(int n, const std::string& dictExtra, const std::string& data)
    {
        objects[n] = "<< /Length " + std::to_string(data.size()) + " " + dictExtra + ">>\nstream\n" + data
            + "\nendstream";
    }
    int size() const { return objects.empty() ? 1 : objects.rbegin()->first + 1; }

    // The objects only.
    std::string body()
    {
        std::string out = header;
        offsets.clear();
        for (const auto& [n, text] : objects) {
            offsets[n] = static_cast<int64_t>(out.size());
            out += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
        }
        return out;
    }
    std::string trailer() const
    {
        return "trailer\n<< /Size " + std::to_string(size()) + " /Root 1 0 R " + (withInfo ? "/Info 2 0 R " : "")
            + trailerExtra + ">>\n";
    }
    // The whole file with a classic table.
    std::string build()
    {
        std::string out = body();
        xrefOffset = static_cast<int64_t>(out.size());
        out += "xref\n0 " + std::to_string(size()) + "\n0000000000 65535 f \n";
        for (int n = 1; n < size(); n++) {
            auto it = offsets.find(n);
            out += it != offsets.end() ? num10(it->second) + " 00000 n \n" : "0000000000 00001 f \n";
        }
        return out + trailer() + "startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
    }
};

// Catalogue 1, Info 2 (Title "Quarn test"), Pages 3, then a page and its
// content for each page, and a font.
inline PdfFile basicPdf(int pages = 3)
{
    PdfFile pdf;
    int font = 4 + 2 * pages;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(2, "<< /Title (Quarn test) /Producer (tests) >>");
    std::string kids;
    for (int p = 0; p < pages; p++) {
        int n = 4 + 2 * p;
        kids += std::to_string(n) + " 0 R ";
        pdf.object(n, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(n + 1)
                + " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>");
        pdf.stream(n + 1, "", "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(p + 1) + ") Tj ET");
    }
    pdf.object(3, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    pdf.object(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return pdf;
}

// A big-endian row of a cross-reference stream with widths 1 2 1.
inline std::string xrefRow(int type, int64_t field2, int field3)
{
    std::string row(4, '\0');
    row[0] = static_cast<char>(type);
    row[1] = static_cast<char>((field2 >> 8) & 0xff);
    row[2] = static_cast<char>(field2 & 0xff);
    row[3] = static_cast<char>(field3);
    return row;
}

// A hybrid file: objects 2, 3 and the font only in an object stream, listed as
// free in the classic table and in use in the XRefStm stream.
inline std::string hybridPdf()
{
    PdfFile pdf = basicPdf(3);
    int font = 10;
    std::map<int, std::string> inner {{2, pdf.objects[2]}, {3, pdf.objects[3]}, {font, pdf.objects[font]}};
    for (const auto& entry : inner)
        pdf.objects.erase(entry.first);
    std::string head, data;
    for (const auto& [n, text] : inner) {
        head += std::to_string(n) + " " + std::to_string(data.size()) + " ";
        data += text + "\n";
    }
    pdf.stream(11, "/Type /ObjStm /N 3 /First " + std::to_string(head.size()) + " ", head + data);
    std::string rows = xrefRow(2, 11, 0) + xrefRow(2, 11, 1) + xrefRow(2, 11, 2);
    pdf.stream(12, "/Type /XRef /Size 13 /W [1 2 1] /Index [2 2 10 1] ", rows);
    std::string out = pdf.body();
    pdf.trailerExtra = "/XRefStm " + std::to_string(pdf.offsets[12]) + " ";
    int64_t xref = static_cast<int64_t>(out.size());
    out += "xref\n0 13\n0000000000 65535 f \n";
    for (int n = 1; n < 13; n++) {
        auto it = pdf.offsets.find(n);
        out += it != pdf.offsets.end() ? num10(it->second) + " 00000 n \n" : "0000000000 00001 f \n";
    }
    return out + pdf.trailer() + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// The basic file with an incremental update: a new Info (Title "Updated"), a
// fourth page and the Pages node that lists it.
inline std::string incrementalPdf(int64_t* newSection = nullptr, int64_t* oldSection = nullptr)
{
    PdfFile pdf = basicPdf(3);
    std::string out = pdf.build();
    std::map<int, int64_t> at;
    auto add = [&](int n, const std::string& body) {
        at[n] = static_cast<int64_t>(out.size());
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    add(2, "<< /Title (Updated) >>");
    add(3, "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R 11 0 R] /Count 4 >>");
    add(11, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] >>");
    int64_t xref = static_cast<int64_t>(out.size());
    out += "xref\n0 1\n0000000000 65535 f \n2 2\n" + num10(at[2]) + " 00000 n \n" + num10(at[3]) + " 00000 n \n11 1\n"
        + num10(at[11]) + " 00000 n \n";
    out += "trailer\n<< /Size 12 /Root 1 0 R /Info 2 0 R /Prev " + std::to_string(pdf.xrefOffset) + " >>\nstartxref\n"
        + std::to_string(xref) + "\n%%EOF\n";
    if (newSection)
        *newSection = xref;
    if (oldSection)
        *oldSection = pdf.xrefOffset;
    return out;
}

inline std::string replaceFirst(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Global record, library state and a temporary folder per test; documents
// opened through open() are freed at the end.
class OpenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        olkClearError();
    }
    void TearDown() override
    {
        for (IPDoc* d : docs)
            ipDocFree(d);
        ipdTerm();
        olkGlobalTerm();
    }

    std::string write(const std::string& bytes, const std::string& name = "doc.pdf")
    {
        std::string path = dir.file(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    IPDoc* openPath(const std::string& path, const char* password = nullptr)
    {
        ipSetUserPassword(password, password ? static_cast<int>(std::strlen(password)) : 0);
        olkClearError();
        IPDoc* d = ipDocCreate(path.c_str());
        if (d)
            docs.push_back(d);
        return d;
    }
    IPDoc* open(const std::string& bytes, const char* password = nullptr) { return openPath(write(bytes), password); }

    IPObj* resolve(IPDoc* d, int number, int generation = 0)
    {
        return ipDocResolveRef(d, ipRefMake(number, generation));
    }
    // A string entry of a dictionary object as bytes; "<none>" when missing.
    std::string stringOf(IPDoc* d, int number, const char* key)
    {
        IPObj* o = resolve(d, number);
        IPObj* v = o && o->type == IPOBJ_DICT ? ipDictGet(o->v.dict, key, IPOBJ_STRING) : nullptr;
        olkClearError();
        return v ? std::string(v->v.string->data(), static_cast<size_t>(v->v.string->length)) : "<none>";
    }
    std::string title(IPDoc* d)
    {
        IPXRef* x = d->xref;
        return x && x->info ? stringOf(d, ipRefNumber(x->info), "Title") : "<none>";
    }
    // The decoded data of a stream; *rc gets the rewind's or the read's error.
    std::string data(IPStream* s, int* rc = nullptr)
    {
        olkClearError();
        std::string out;
        int r = ipStreamRewind(s);
        if (!r) {
            char buffer[4096];
            for (int n; (n = ipStreamRead(s, buffer, sizeof buffer)) > 0;)
                out.append(buffer, static_cast<size_t>(n));
            ipStreamCloseFiles(s);
            r = olkGetError();
        }
        if (rc)
            *rc = r;
        return out;
    }
    std::string streamData(IPDoc* d, int number, int* rc = nullptr)
    {
        IPObj* o = resolve(d, number);
        if (!o || o->type != IPOBJ_STREAM) {
            if (rc)
                *rc = -1;
            return "<not a stream>";
        }
        return data(o->v.stream, rc);
    }
    // The decoded content of page index i (objects may be renumbered by qpdf).
    std::string pageContent(IPDoc* d, int i)
    {
        IPObj* page = ipDocResolveRef(d, ipDocGetPageRef(d, i));
        IPObj* contents = page && page->type == IPOBJ_DICT ? ipDictGet(page->v.dict, "Contents", IPOBJ_STREAM) : nullptr;
        olkClearError();
        return contents ? data(contents->v.stream) : "<no content>";
    }
    // Every object the cross-reference lists as in use resolves.
    int unresolved(IPDoc* d)
    {
        int missing = 0;
        for (int i = 1; i < ipXRefGetCount(d); i++) {
            uint32_t ref = ipXRefGetRef(d, i);
            if (ref && !ipDocResolveRef(d, ref))
                missing++;
        }
        return missing;
    }

    // A qpdf variant of a file; "" (and the test skips) without qpdf.
    std::string qpdf(const std::string& input, std::vector<std::string> args, const std::string& name)
    {
        if (!quarntest::haveOracle("/usr/bin/qpdf"))
            return "";
        std::vector<std::string> argv {"/usr/bin/qpdf"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(input);
        argv.push_back(dir.file(name));
        std::string ignored;
        int rc = run(argv, &ignored);
        return rc == 0 || rc == 3 ? dir.file(name) : "";
    }

    TempDir dir;
    std::vector<IPDoc*> docs;
};

} // namespace opentest
