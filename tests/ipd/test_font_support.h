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
        std::string uni;
        if (w.size() == 4 && isNumber(w[0]) && std::atoi(w[0].c_str()) <= 255 && field(w, 1, "name=", &name)
            && field(w, 2, "width=", &width) && field(w, 3, "uni=", &uni)) {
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

inline std::string rowText(const FontRow& r)
{
    return r.name + " " + r.type + " emb=" + r.emb + " sub=" + r.sub + " uni=" + r.uni;
}

// `quarntool fonts` of a file against pdffonts, and `fonts --codes` of each
// font it lists against the widths pikepdf reads: the tool exits 0 (or 1 with
// a message where pdffonts cannot read the file either); rows matched by
// object number agree on name, type, emb, sub and uni, Type 0 fonts on their
// encoding; the object sets are equal (pdffonts may list more in files with
// widgets: fonts only form fields name); direct dictionaries agree as sets; a
// simple font's widths equal its Widths from FirstChar on, a Type 0 font's dw
// its DW. Failures are recorded in the running test.
inline void checkFonts(const std::string& path, const std::string& password, bool widgetTagged)
{
    std::vector<std::string> passwordArgs;
    if (!password.empty())
        passwordArgs = {"--password", password};

    std::vector<std::string> args {"fonts", path};
    args.insert(args.end(), passwordArgs.begin(), passwordArgs.end());
    std::string out;
    int rc = tool(args, &out);
    ASSERT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    ASSERT_EQ(out.find("runtime error"), std::string::npos) << out;

    std::vector<std::string> poppler {"/usr/bin/pdffonts"};
    if (!password.empty())
        poppler.insert(poppler.end(), {"-upw", password});
    poppler.push_back(path);
    std::string theirs;
    int popplerRc = run(poppler, &theirs);
    if (popplerRc != 0) {
        // Neither reads it: a message and exit 1 are as good as a listing.
        EXPECT_TRUE(rc == 0 || (rc == 1 && out.find("quarntool: ") != std::string::npos)) << rc << ": " << out;
        return;
    }
    ASSERT_EQ(rc, 0) << out;

    // Warnings about single fonts come first; the rows are the other lines.
    std::string listing;
    for (const std::string& line : splitText(out, '\n'))
        if (line.compare(0, 11, "quarntool: ") != 0)
            listing += line + "\n";
    std::vector<FontRow> ours;
    std::string bad;
    ASSERT_TRUE(parseToolRows(listing, &ours, &bad)) << "line: " << bad;
    std::vector<FontRow> expected = parsePdffonts(theirs);

    std::map<int, FontRow> mine, poppl;
    std::multiset<std::string> mineDirect, popplerDirect;
    for (const FontRow& r : ours)
        r.obj >= 0 ? void(mine[r.obj] = r) : void(mineDirect.insert(rowText(r)));
    for (const FontRow& r : expected)
        r.obj >= 0 ? void(poppl[r.obj] = r) : void(popplerDirect.insert(rowText(r)));
    for (const auto& [obj, r] : mine) {
        auto it = poppl.find(obj);
        if (it == poppl.end()) {
            ADD_FAILURE() << "object " << obj << " listed by the tool only: " << rowText(r);
            continue;
        }
        const FontRow& p = it->second;
        EXPECT_EQ(r.name, p.name) << "object " << obj;
        EXPECT_EQ(r.type, p.type) << "object " << obj;
        EXPECT_EQ(r.emb, p.emb) << "object " << obj;
        EXPECT_EQ(r.sub, p.sub) << "object " << obj;
        EXPECT_EQ(r.uni, p.uni) << "object " << obj;
        if (r.type.compare(0, 3, "CID") == 0) {
            EXPECT_EQ(r.enc, p.enc) << "object " << obj;
        }
    }
    if (!widgetTagged) {
        for (const auto& [obj, p] : poppl) {
            EXPECT_TRUE(mine.count(obj)) << "object " << obj << " listed by pdffonts only: " << rowText(p);
        }
    }
    EXPECT_EQ(mineDirect, popplerDirect);

    // The codes of every listed font, checked against pikepdf's reading.
    std::vector<std::string> oracle {"/usr/bin/python3", quarntest::testScript("font_widths.py"), path,
                                     password};
    std::map<int, FontCodes> codes;
    if (mine.empty())
        return;
    // One process of the tool lists them all, each font by a command of its
    // own; a command's output and messages are judged together, as one
    // process's would be.
    std::vector<std::vector<std::string>> commands;
    for (const auto& [obj, r] : mine) {
        commands.push_back({"fonts", path, "--codes", std::to_string(obj)});
        commands.back().insert(commands.back().end(), passwordArgs.begin(), passwordArgs.end());
        oracle.push_back(std::to_string(obj));
    }
    std::vector<quarntest::ToolBatchRun> runs;
    std::string errors;
    ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &errors), 0) << errors;
    ASSERT_EQ(runs.size(), commands.size()) << errors;
    size_t k = 0;
    for (const auto& [obj, r] : mine) {
        const quarntest::ToolBatchRun& one = runs[k++];
        std::string text = one.out + one.errors;
        ASSERT_EQ(one.rc, 0) << "object " << obj << ": " << text;
        ASSERT_TRUE(parseCodes(text, &codes[obj], &bad)) << "object " << obj << " line: " << bad;
    }
    std::string declared;
    ASSERT_EQ(run(oracle, &declared), 0) << declared;
    for (const std::string& line : splitText(declared, '\n')) {
        std::vector<std::string> f = splitText(line, ' ');
        if (f.size() < 2)
            continue;
        int obj = std::atoi(f[0].c_str());
        const FontCodes& c = codes[obj];
        if (f[1] == "type0" && f.size() >= 3) {
            EXPECT_TRUE(sameNumber(c.dw, f[2].substr(3))) << "object " << obj << " dw " << c.dw << " vs " << f[2];
        } else if (f[1] == "simple" && f.size() >= 5 && f[2] != "first=-") {
            int first = std::atoi(f[2].substr(6).c_str());
            std::vector<std::string> widths = splitText(f[4].substr(7), ',');
            int last = f[3] == "last=-" ? 255 : std::atoi(f[3].substr(5).c_str());
            for (size_t i = 0; i < widths.size(); i++) {
                int code = first + static_cast<int>(i);
                if (code < 0 || code > 255 || code > last)
                    continue;
                auto it = c.widths.find(code);
                std::string width = it == c.widths.end() ? "-" : it->second;
                EXPECT_TRUE(sameNumber(width, widths[i])) << "object " << obj << " code " << code << ": " << width
                                                           << " vs " << widths[i];
            }
        }
    }
}

} // namespace fonttest
