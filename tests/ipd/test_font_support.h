// Helpers of the font tests: the lines of `quarntool fonts` and of pdffonts
// read into records, the widths of --codes, and PDF fixtures written by
// Debian's python3 with pikepdf.
#pragma once
#include "test_filter_support.h"

#include <cmath>
#include <map>
#include <set>

namespace fonttest {

using namespace filtertest;

// One font line of either program (types and names as the tool writes them).
struct FontRow {
    int obj = -1; // -1 for a direct dictionary
    std::string type, emb, sub, uni, enc, name, kind, flags, first, last;
};

// The value of "key=" among words; false when the word is not there.
inline bool field(const std::vector<std::string>& words, size_t index, const char* key, std::string* out)
{
    size_t n = std::strlen(key);
    if (index >= words.size() || words[index].compare(0, n, key) != 0 || words[index].size() <= n)
        return false;
    *out = words[index].substr(n);
    return true;
}

inline bool isNumber(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

inline bool yesNo(const std::string& text)
{
    return text == "yes" || text == "no";
}

// The font lines of `quarntool fonts`; false when a line has another form.
inline bool parseToolRows(const std::string& out, std::vector<FontRow>* rows, std::string* bad)
{
    for (const std::string& text : splitText(out, '\n')) {
        if (text.empty())
            continue;
        std::vector<std::string> w = splitText(text, ' ');
        FontRow r;
        bool ok = w.size() == 12 && ((isNumber(w[0]) && isNumber(w[1])) || (w[0] == "[none]" && w[1] == "-"))
            && field(w, 2, "type=", &r.type) && field(w, 3, "emb=", &r.emb) && yesNo(r.emb)
            && field(w, 4, "sub=", &r.sub) && yesNo(r.sub) && field(w, 5, "uni=", &r.uni) && yesNo(r.uni)
            && field(w, 6, "enc=", &r.enc) && field(w, 7, "kind=", &r.kind) && isNumber(r.kind)
            && field(w, 8, "flags=0x", &r.flags)
            && r.flags.find_first_not_of("0123456789abcdef") == std::string::npos && field(w, 9, "first=", &r.first)
            && (r.first == "-" || isNumber(r.first)) && field(w, 10, "last=", &r.last)
            && (r.last == "-" || isNumber(r.last)) && field(w, 11, "name=", &r.name);
        if (!ok) {
            *bad = text;
            return false;
        }
        r.obj = w[0] == "[none]" ? -1 : std::atoi(w[0].c_str());
        rows->push_back(r);
    }
    return true;
}

// The font lines of pdffonts, read from the right (names may hold spaces and
// overflow their column): object and generation (or [none]), uni, sub, emb,
// encoding, then the type, whose spaces become '_' and " (OT)" goes.
inline std::vector<FontRow> parsePdffonts(const std::string& out)
{
    // Longer types first: "TrueType" also ends "CID TrueType".
    static const char* const kTypes[] = {"CID Type 0C (OT)", "CID Type 0C", "CID Type 0", "CID TrueType (OT)",
        "CID TrueType", "Type 1C (OT)", "Type 1C", "Type 1", "Type 3", "TrueType (OT)", "TrueType", "unknown"};
    std::vector<FontRow> rows;
    std::vector<std::string> lines = splitText(out, '\n');
    for (size_t i = 2; i < lines.size(); i++) {
        std::vector<std::string> w;
        for (const std::string& word : splitText(lines[i], ' '))
            if (!word.empty())
                w.push_back(word);
        FontRow r;
        size_t end = w.size();
        if (end >= 1 && w[end - 1] == "[none]") {
            r.obj = -1;
            end -= 1;
        } else if (end >= 2 && isNumber(w[end - 1]) && isNumber(w[end - 2])) {
            r.obj = std::atoi(w[end - 2].c_str());
            end -= 2;
        } else {
            continue;
        }
        if (end < 5 || !yesNo(w[end - 1]) || !yesNo(w[end - 2]) || !yesNo(w[end - 3]))
            continue;
        r.uni = w[end - 1];
        r.sub = w[end - 2];
        r.emb = w[end - 3];
        r.enc = w[end - 4];
        end -= 4;
        std::string head;
        for (size_t k = 0; k < end; k++)
            head += (k ? " " : "") + w[k];
        for (const char* type : kTypes) {
            size_t n = std::strlen(type);
            if (head.size() > n && head.compare(head.size() - n, n, type) == 0 && head[head.size() - n - 1] == ' ') {
                r.name = head.substr(0, head.size() - n - 1);
                std::string t = type;
                size_t ot = t.find(" (OT)");
                if (ot != std::string::npos)
                    t.erase(ot);
                for (char& c : t)
                    if (c == ' ')
                        c = '_';
                r.type = t;
                break;
            }
        }
        if (!r.type.empty())
            rows.push_back(r);
    }
    return rows;
}

// What `fonts --codes` prints of a font: the width of each code ("-" for
// none) and the glyph name, or DW, DW2 and the W groups of a Type 0 font.
struct FontCodes {
    std::map<int, std::string> widths;
    std::map<int, std::string> names;
    std::string dw, dw2;
    std::vector<std::string> groups;
};

inline bool parseCodes(const std::string& out, FontCodes* codes, std::string* bad)
{
    for (const std::string& text : splitText(out, '\n')) {
        if (text.empty())
            continue;
        std::vector<std::string> w = splitText(text, ' ');
        std::string name, width, a, b;
        if (w.size() == 3 && isNumber(w[0]) && std::atoi(w[0].c_str()) <= 255 && field(w, 1, "name=", &name)
            && field(w, 2, "width=", &width)) {
            int code = std::atoi(w[0].c_str());
            codes->names[code] = name;
            codes->widths[code] = width;
        } else if (w.size() == 2 && field(w, 0, "dw=", &a) && field(w, 1, "dw2=", &b) && b.find(',') != std::string::npos) {
            codes->dw = a;
            codes->dw2 = b;
        } else if (w.size() == 2 && field(w, 0, "cids=", &a) && a.find('-') != std::string::npos
                   && field(w, 1, "widths=", &b)) {
            codes->groups.push_back(text);
        } else {
            *bad = text;
            return false;
        }
    }
    return true;
}

// Numbers as the tool and the oracles write them agree when they are within
// a thousandth.
inline bool sameNumber(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    if (a == "-" || b == "-")
        return false;
    return std::fabs(std::atof(a.c_str()) - std::atof(b.c_str())) < 0.001;
}

// Runs quarntool with the arguments; its output (standard error too) and exit code.
inline int tool(const std::vector<std::string>& args, std::string* out)
{
    std::vector<std::string> argv {quarntoolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, out, "/dev/null", true);
}

// Writes a PDF with pikepdf: the script gets `pdf` (a new pikepdf.Pdf with
// one blank page) and `page`, and the file is saved to the path given.
inline bool makePdf(const std::string& path, const std::string& body)
{
    std::string script = "import sys, pikepdf\n"
                         "from pikepdf import Name, Dictionary, Array, String, Stream\n"
                         "pdf = pikepdf.new()\n"
                         "pdf.add_blank_page()\n"
                         "page = pdf.pages[0]\n"
        + body + "\npdf.save(sys.argv[1])\n";
    std::string out;
    int rc = python(script, {path}, &out);
    if (rc != 0)
        std::fprintf(stderr, "pikepdf script failed (%d): %s\n", rc, out.c_str());
    return rc == 0;
}

} // namespace fonttest
