// quarntool fonts against poppler's pdffonts, one test per corpus file (with
// the manifest's user password; AES-256 files left out): the tool exits 0
// (1 with a message where pdffonts cannot read the file either); rows matched
// by object number agree on name, type, emb, sub and uni, and Type 0 fonts on
// their encoding; the object sets are equal (in widget-tagged files pdffonts
// may list more: fonts that only form fields name); direct dictionaries agree
// as sets. Then `fonts --codes` of every listed font exits 0 in its form, a
// simple font's widths equal its Widths from FirstChar on and a Type 0 font's
// dw its DW (1000 when absent), both as pikepdf reads them (font_widths.py).
// The tool of the sanitizer tree makes this the sanitizer run over the corpus.
#include "test_font_support.h"

using namespace fonttest;

namespace {

std::vector<CorpusFile> corpusCases()
{
    std::vector<CorpusFile> cases;
    for (const CorpusFile& f : corpusFiles())
        if (!f.unsupported())
            cases.push_back(f);
    if (cases.empty()) {
        CorpusFile absent;
        absent.name = "absent";
        cases.push_back(absent); // skips: no corpus
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<CorpusFile>& info)
{
    std::string name;
    for (char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

std::string rowText(const FontRow& r)
{
    return r.name + " " + r.type + " emb=" + r.emb + " sub=" + r.sub + " uni=" + r.uni;
}

} // namespace

namespace filtertest {
// Test names and failures show the file's name, not the record's bytes.
void PrintTo(const CorpusFile& file, std::ostream* os)
{
    *os << file.name;
}
} // namespace filtertest

namespace {

class CorpusFonts : public ::testing::TestWithParam<CorpusFile>
{
};

TEST_P(CorpusFonts, MatchPdffonts)
{
    const CorpusFile& file = GetParam();
    if (file.path.empty())
        GTEST_SKIP() << "no corpus at " << QUARN_CORPUS;
    if (!executable("/usr/bin/pdffonts") || !executable("/usr/bin/python3"))
        GTEST_SKIP() << "pdffonts or python3 is not installed";
    if (!executable(quarntoolPath().c_str()))
        GTEST_SKIP() << "no quarntool at " << quarntoolPath();
    std::vector<std::string> password;
    if (!file.user.empty())
        password = {"--password", file.user};

    std::vector<std::string> args {"fonts", file.path};
    args.insert(args.end(), password.begin(), password.end());
    std::string out;
    int rc = tool(args, &out);
    ASSERT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    ASSERT_EQ(out.find("runtime error"), std::string::npos) << out;

    std::vector<std::string> poppler {"/usr/bin/pdffonts"};
    if (!file.user.empty())
        poppler.insert(poppler.end(), {"-upw", file.user});
    poppler.push_back(file.path);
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
    if (!file.tagged("widget")) {
        for (const auto& [obj, p] : poppl) {
            EXPECT_TRUE(mine.count(obj)) << "object " << obj << " listed by pdffonts only: " << rowText(p);
        }
    }
    EXPECT_EQ(mineDirect, popplerDirect);

    // The codes of every listed font, checked against pikepdf's reading.
    std::vector<std::string> oracle {"/usr/bin/python3", std::string(QUARN_TEST_SOURCE) + "/font_widths.py", file.path,
                                     file.user};
    std::map<int, FontCodes> codes;
    for (const auto& [obj, r] : mine) {
        std::vector<std::string> codeArgs {"fonts", file.path, "--codes", std::to_string(obj)};
        codeArgs.insert(codeArgs.end(), password.begin(), password.end());
        std::string text;
        ASSERT_EQ(tool(codeArgs, &text), 0) << "object " << obj << ": " << text;
        ASSERT_TRUE(parseCodes(text, &codes[obj], &bad)) << "object " << obj << " line: " << bad;
        oracle.push_back(std::to_string(obj));
    }
    if (mine.empty())
        return;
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

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFonts, ::testing::ValuesIn(corpusCases()), caseName);

} // namespace
