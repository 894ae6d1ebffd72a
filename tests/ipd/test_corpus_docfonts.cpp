// quarntool doc-fonts over the corpus, one test per file: it exits 0 under the
// sanitizers with and without installed fonts; every font without its own
// program gets one (the shipped URW face for a standard font, with that
// font's name as its standard name); without installed fonts and with
// --ensure every such font is served by the shipped fonts; and the list
// agrees with pdffonts on the fonts the pages reach (names, subset tags and
// bytes above 126 aside, embedding, ToUnicode and kind).
#include "tests/common/corpus.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, separator))
        out.push_back(item);
    return out;
}

std::string withoutTag(const std::string& name)
{
    if (name.size() > 7 && name[6] == '+') {
        bool tag = true;
        for (int i = 0; i < 6; i++)
            tag = tag && name[i] >= 'A' && name[i] <= 'Z';
        if (tag)
            return name.substr(7);
    }
    return name;
}

struct Line {
    std::string object, name, type;
    std::map<std::string, std::string> field;
};

std::vector<Line> parse(const std::string& out)
{
    std::vector<Line> lines;
    for (const std::string& text : split(out, '\n')) {
        std::vector<std::string> f = split(text, '\t');
        if (f.size() < 11)
            continue;
        Line line {f[0], f[1], f[2], {}};
        for (size_t i = 3; i < f.size(); i++) {
            size_t eq = f[i].find('=');
            if (eq != std::string::npos)
                line.field[f[i].substr(0, eq)] = f[i].substr(eq + 1);
        }
        lines.push_back(line);
    }
    return lines;
}

struct PdfFont {
    std::string name, type, emb, uni;
};

// pdffonts' rows by "<obj> <gen>": read from the right (a long name pushes
// the columns along): generation, number, uni, sub, emb, the encoding (one
// word), the kind (the words between), the name (the first word).
std::map<std::string, PdfFont> pdffonts(const quarntest::CorpusFile& file)
{
    std::string out;
    quarntest::run({"/usr/bin/pdffonts", "-upw", file.user, file.path}, &out);
    std::map<std::string, PdfFont> fonts;
    bool rows = false;
    for (const std::string& line : split(out, '\n')) {
        if (line.rfind("----", 0) == 0) {
            rows = true;
            continue;
        }
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        if (!rows || words.size() < 8)
            continue;
        size_t n = words.size();
        std::string type;
        for (size_t i = 1; i + 6 < n; i++)
            type += (type.empty() ? "" : " ") + words[i];
        fonts[words[n - 2] + " " + words[n - 1]] = {words[0], type, words[n - 5], words[n - 3]};
    }
    return fonts;
}

bool typesAgree(const std::string& ours, std::string theirs)
{
    size_t ot = theirs.find(" (OT)");
    if (ot != std::string::npos)
        theirs.erase(ot);
    static const std::map<std::string, std::set<std::string>> kinds = {
        {"Type_1", {"Type 1"}},
        {"Type_1_compact", {"Type 1C"}},
        {"Truetype", {"TrueType"}},
        {"Type_3", {"Type 3"}},
        {"Type_1_(CID)", {"CID Type 0", "CID Type 0C"}},
        {"Truetype_(CID)", {"CID TrueType"}},
    };
    auto it = kinds.find(ours);
    return it != kinds.end() && it->second.count(theirs);
}

bool plainAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c > 126 || c < 0x21)
            return false;
    return s.find('#') == std::string::npos;
}

const std::map<std::string, std::string> kStandardFaces = {
    {"Helvetica", "NimbusSans-Regular"},
    {"Helvetica-Bold", "NimbusSans-Bold"},
    {"Helvetica-Oblique", "NimbusSans-Italic"},
    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
    {"Times-Roman", "NimbusRoman-Regular"},
    {"Times-Bold", "NimbusRoman-Bold"},
    {"Times-Italic", "NimbusRoman-Italic"},
    {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
    {"Courier", "NimbusMonoPS-Regular"},
    {"Courier-Bold", "NimbusMonoPS-Bold"},
    {"Courier-Oblique", "NimbusMonoPS-Italic"},
    {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
    {"Symbol", "StandardSymbolsPS"},
    {"ZapfDingbats", "D050000L"},
};

class CorpusDocFonts : public ::testing::TestWithParam<quarntest::CorpusParam>
{
protected:
    // doc-fonts of the file once with each list of options, all in one
    // process of the tool (a command each, in order) with the font cache in
    // a folder of the test's own; a command the tool did not reach reads
    // exit -1 with the batch's messages.
    std::vector<quarntest::ToolBatchRun> run(
        const quarntest::CorpusFile& file, const std::vector<std::vector<std::string>>& optionLists)
    {
        std::vector<std::vector<std::string>> commands;
        for (const std::vector<std::string>& options : optionLists) {
            commands.push_back({"doc-fonts", file.path});
            if (file.hasUser)
                commands.back().insert(commands.back().end(), {"--password", file.user});
            commands.back().insert(commands.back().end(), options.begin(), options.end());
        }
        std::vector<quarntest::ToolBatchRun> runs;
        std::string errors;
        quarntest::toolBatch({"/usr/bin/env", "XDG_CACHE_HOME=" + cache.path(), quarntest::buildTool("quarntool")},
            commands, &runs, &errors);
        while (runs.size() < commands.size()) {
            quarntest::ToolBatchRun missing;
            missing.errors = errors;
            runs.push_back(missing);
        }
        for (const quarntest::ToolBatchRun& one : runs)
            errors += one.errors;
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
        return runs;
    }
    quarntest::TempDir cache;
};

TEST_P(CorpusDocFonts, EveryFontHasAProgramAndAgreesWithPdffonts)
{
    const quarntest::CorpusFile& file = GetParam().get();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM(quarntest::buildTool("quarntool"));
    QUARN_NEED_PROGRAM("/usr/bin/pdffonts");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    std::string pages;
    int opened = quarntest::run({"/usr/bin/qpdf", "--password=" + file.user, "--show-npages", file.path}, &pages);
    if ((opened != 0 && opened != 3) || std::atoi(pages.c_str()) < 1)
        GTEST_SKIP() << "qpdf does not open " << file.name << " or finds no pages";

    // The listing, and then the one without the installed fonts (a setting
    // of the library, so last).
    std::vector<quarntest::ToolBatchRun> runs = run(file, {{}, {"--no-system-fonts", "--ensure"}});
    const std::string& out = runs[0].out;
    ASSERT_EQ(runs[0].rc, 0) << out;
    std::vector<Line> lines = parse(out);
    std::set<std::string> listed;
    std::map<std::string, PdfFont> theirs = pdffonts(file);
    for (const Line& line : lines) {
        SCOPED_TRACE(line.object + " " + line.name);
        const std::string& source = line.field.at("source");
        if (line.field.at("emb") == "no") {
            EXPECT_NE(source, "none");
        }
        std::string base = withoutTag(line.name);
        auto standard = kStandardFaces.find(base);
        if (line.field.at("emb") == "no" && line.type == "Type_1" && standard != kStandardFaces.end()) {
            EXPECT_EQ(source, "built-in");
            EXPECT_EQ(line.field.at("std"), base);
            EXPECT_EQ(line.field.at("program"), standard->second);
        }
        if (line.object == "[none] -")
            continue;
        listed.insert(line.object);
        auto it = theirs.find(line.object);
        if (it == theirs.end()) {
            ADD_FAILURE() << "pdffonts does not list " << line.object;
            continue;
        }
        const PdfFont& p = it->second;
        if (plainAscii(line.name) && plainAscii(p.name) && p.name != "[none]") {
            EXPECT_EQ(base, withoutTag(p.name));
        }
        EXPECT_EQ(line.field.at("emb"), p.emb);
        EXPECT_EQ(line.field.at("uni"), p.uni);
        EXPECT_TRUE(typesAgree(line.type, p.type)) << line.type << " against " << p.type;
    }
    // Every font the pages reach (pdffonts lists annotations' fonts too).
    std::string reach;
    std::vector<std::string> argv {"/usr/bin/python3", quarntest::testScript("doc_fonts_reach.py"), file.path};
    if (file.hasUser)
        argv.push_back(file.user);
    if (quarntest::run(argv, &reach) == 0) {
        for (const std::string& object : split(reach, '\n'))
            if (!object.empty() && theirs.count(object)) {
                EXPECT_TRUE(listed.count(object)) << "doc-fonts leaves out " << object;
            }
    }

    const std::string& alone = runs[1].out;
    ASSERT_EQ(runs[1].rc, 0) << alone;
    for (const Line& line : parse(alone)) {
        SCOPED_TRACE(line.object + " " + line.name + " without installed fonts");
        if (line.field.at("emb") == "no") {
            EXPECT_TRUE(line.field.at("source") == "built-in" || line.field.at("source") == "unifont")
                << line.field.at("source");
        }
    }
}

QUARN_CORPUS_FILES(CorpusDocFonts, [](const quarntest::CorpusFile& f) { return !f.unsupported(); });

} // namespace
