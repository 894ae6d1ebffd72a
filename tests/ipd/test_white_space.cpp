// PDF white space (NUL, TAB, LF, FF, CR and SPACE) separates in every reader of
// PDF syntax: bytes whose separators are form feeds or zero bytes read as the
// same bytes with spaces.
#include "test_page_support.h"

#include "ipmemfeed.h"
#include "ipscan.h"
#include "ipgstate.h"
#include "ipmatrix.h"

#include <functional>

using namespace pagetest;

namespace {

// Every space of the text replaced by the separator.
std::string with(std::string text, char separator)
{
    for (char& c : text)
        if (c == ' ')
            c = separator;
    return text;
}

class WhiteSpaceTest : public PageDocTest
{
protected:
    // The tokens of the bytes, "|" after each.
    std::string tokens(const std::string& bytes)
    {
        IPDoc* d = ipDocCreateEmpty();
        IPParseContext* ctx = d ? ipDocGetParseContext(d) : nullptr;
        IPFeed* feed = ipMemFeedCreateBytes(bytes.data(), bytes.size());
        std::string out;
        for (int n, guard = 0; ctx && feed && guard < 100 && (n = ipScanToken(ctx, feed)) >= 0; guard++)
            out += std::string(ctx->scratch, static_cast<size_t>(n)) + "|";
        ipFeedClose(feed);
        ipDocFree(d);
        return out;
    }

    // What a document reads as: its page count, whether it was rebuilt, the
    // first page's media box, and the result of reading its content with the
    // transformation matrix it leaves.
    std::string summary(const std::string& bytes)
    {
        IPDoc* d = open(bytes);
        if (!d)
            return std::string("no document: ") + olkGetErrorMessage();
        std::string out = "pages " + std::to_string(d->pageCount) + (d->repaired ? " rebuilt" : "");
        IPPage* page = d->pageCount > 0 ? load(d, 0) : nullptr;
        if (page) {
            OLKRect box;
            out += " box " + boxText(*ipPageGetMediaBox(page, &box));
            int status = 0;
            ipPageGetFirstVisObj(page, &status);
            const IPMatrix& m = page->gstate.ctm;
            out += " status " + std::to_string(status) + " matrix";
            for (float v : {m.a, m.b, m.c, m.d, m.e, m.f})
                out += " " + std::to_string(v);
        }
        return out;
    }
};

// The objects of a one-page file, each body written with the separator; the
// cross-reference table keeps its fixed layout (offsets do not move: the
// separator takes the place of one space).
std::string onePageFile(char separator, const std::string& content, bool withTable = true)
{
    PdfFile pdf = onePage("/MediaBox [0 0 200 300] /Contents 5 0 R", "", content);
    std::string body = with(pdf.body(), separator);
    if (!withTable)
        return body + "%%EOF\n";
    std::string file = pdf.build();
    size_t xref = static_cast<size_t>(pdf.xrefOffset);
    size_t trailer = file.find("trailer", xref);
    return body + file.substr(xref, trailer - xref) + with(file.substr(trailer), separator);
}

TEST_F(WhiteSpaceTest, FormFeedAndNulSeparateInEveryReader)
{
    const std::string content = "2 0 0 3 10 20 cm BI /W 1 /H 1 /BPC 8 /CS /G ID x EI 1 0 0 1 5 5 cm";
    struct Reader {
        const char* name;
        std::function<std::string(char)> read;
    };
    const Reader readers[] = {
        {"token scanner", [&](char s) { return tokens(with("/A 1 <41 42> [2 3.5] true", s)); }},
        {"objects, cross-reference table and trailer", [&](char s) { return summary(onePageFile(s, content)); }},
        {"object headers found by a rebuild", [&](char s) { return summary(onePageFile(s, content, false)); }},
        {"object stream header", [&](char s) {
             // The page tree in an object stream whose header is written with
             // the separator, listed by a cross-reference stream.
             PdfFile pdf = onePage("/MediaBox [0 0 200 300] /Contents 5 0 R", "", content);
             std::string inner = pdf.objects[3] + "\n" + pdf.objects[4] + "\n";
             std::string head = with("3 0 4 " + std::to_string(pdf.objects[3].size() + 1) + " ", s);
             pdf.objects.erase(3);
             pdf.objects.erase(4);
             pdf.stream(6, "/Type /ObjStm /N 2 /First " + std::to_string(head.size()) + " ", head + inner);
             std::string out = pdf.body();
             int64_t at = static_cast<int64_t>(out.size());
             std::string rows = xrefRow(0, 0, 255) + xrefRow(1, pdf.offsets[1], 0) + xrefRow(0, 0, 0)
                 + xrefRow(2, 6, 0) + xrefRow(2, 6, 1) + xrefRow(1, pdf.offsets[5], 0)
                 + xrefRow(1, pdf.offsets[6], 0) + xrefRow(1, at, 0);
             out += "7 0 obj\n<< /Type /XRef /Size 8 /W [1 2 1] /Root 1 0 R /Length " + std::to_string(rows.size())
                 + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
             return summary(out);
         }},
        {"content and inline image data", [&](char s) { return summary(onePageFile(' ', with(content, s))); }},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        std::string spaces = r.read(' ');
        std::fprintf(stderr, "%s: %s\n", r.name, spaces.c_str());
        EXPECT_EQ(spaces.find("no document"), std::string::npos) << spaces;
        for (char separator : {'\f', '\0'})
            EXPECT_EQ(r.read(separator), spaces) << "separator " << int(separator);
    }
}

} // namespace
