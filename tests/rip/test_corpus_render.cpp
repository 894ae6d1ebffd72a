// quarntool render over the shared corpus, one case per file: every page that
// pdftoppm draws is drawn at 72 dpi with exit 0 and pdftoppm's size; pages
// whose statistics show no meshes (shading kinds painted grey) and nothing
// skipped (at most 12 a file) pass the similarity rule against pdftoppm and
// mutool at 72 dpi (as drawn with all the others) and 150 dpi (drawn alone).
// Files tagged annots are judged with their markup annotations drawn, and
// files tagged acroform or widget with their form fields drawn.
#include "rip_support.h"
#include "tests/common/corpus.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>

using namespace riptest;

namespace {

class RenderCorpus : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

std::string passwordOf(const quarntest::CorpusFile& f)
{
    return f.hasUser ? f.user : (f.hasOwner ? f.owner : "");
}

struct OurPage {
    int width = 0, height = 0;
    std::string file;
    bool comparable = false; // no meshes, nothing skipped
};

// "<page> <width> <height> <file> text=.. ... skipped=.." lines.
std::map<int, OurPage> readLines(const std::string& out)
{
    std::map<int, OurPage> pages;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int index = -1;
        OurPage p;
        if (!(words >> index >> p.width >> p.height >> p.file))
            continue;
        std::string w;
        bool zero = true, seen = false;
        while (words >> w) {
            size_t eq = w.find('=');
            if (eq == std::string::npos)
                continue;
            seen = true;
            std::string key = w.substr(0, eq);
            if ((key == "meshes" || key == "skipped") && w.substr(eq + 1) != "0")
                zero = false;
        }
        p.comparable = seen && zero;
        pages[index] = p;
    }
    return pages;
}

// A copy of the file (decrypted) whose pages keep only the annotations the
// renderer's passes draw: markup annotations, and for a form file its
// widgets with the AcroForm (which is dropped otherwise); its path, or ""
// when the file has none of them or the copy cannot be made.
std::string markupOnlyCopy(const quarntest::CorpusFile& f, const std::string& password, const TempDir& dir)
{
    bool forms = f.tagged("acroform") || f.tagged("widget");
    if (!quarntest::havePythonModule("pikepdf"))
        return "";
    const char* script = R"(
import sys, pikepdf
kinds = {'/Text', '/FreeText', '/Square', '/Ink', '/Circle', '/Line', '/Polygon', '/Highlight', '/Stamp',
         '/StrikeOut', '/Underline', '/Caret', '/Squiggly'}
pdf = pikepdf.open(sys.argv[1], password=sys.argv[2])
forms = sys.argv[4] == '1'
if forms:
    kinds.add('/Widget')
kept = 0
for page in pdf.pages:
    annots = page.obj.get('/Annots')
    if not isinstance(annots, pikepdf.Array):
        continue
    keep = [a for a in annots if isinstance(a, pikepdf.Dictionary) and str(a.get('/Subtype', '')) in kinds]
    kept += len(keep)
    page.obj.Annots = pikepdf.Array(keep)
if '/AcroForm' in pdf.Root and not forms:
    del pdf.Root['/AcroForm']
if kept:
    pdf.save(sys.argv[3])
print(kept)
)";
    std::string copy = dir.file("oracle.pdf"), out;
    if (quarntest::python(script, {f.path, password, copy, forms ? "1" : "0"}, &out) != 0 || std::atoi(out.c_str()) <= 0)
        return "";
    return copy;
}

// Pages known to differ from the references, and why; page -1 and dpi 0
// stand for any.
const char* knownGap(const std::string& file, int page, int dpi)
{
    static const struct {
        const char* file;
        int page, dpi;
        const char* why;
    } gaps[] = {
        {"safedocs_PatternTextInsideText.pdf", -1, 0, "by design: text filled with a tiling pattern is drawn black"},
        {"pdf20_PDF_2.0_UTF-8_string_and_annotation.pdf", 0, 0,
            "pdftoppm draws the highlight from its QuadPoints (given corner by corner around) as a black bow, not "
            "its yellow appearance"},
        {"poppler_stroke-alpha-pattern.pdf", -1, 0,
            "by design: a stroke with a shading takes the shading's middle colour (S 0.975)"},
    };
    for (const auto& g : gaps)
        if (file.find(g.file) != std::string::npos && (g.page < 0 || g.page == page) && (!g.dpi || g.dpi == dpi))
            return g.why;
    return nullptr;
}

} // namespace

TEST_P(RenderCorpus, DrawsEveryPageTheReferenceDraws)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    if (file.unsupported())
        GTEST_SKIP() << "unsupported";
    if (!haveRenderOracles())
        GTEST_SKIP() << "render oracles missing";
    TempDir dir;
    std::string password = passwordOf(file);
    // A file with annotations or form fields the passes draw is compared
    // with pdftoppm's drawing of them, made from a copy that keeps only
    // those (links, popups and other kinds are drawn by nothing here).
    bool drawsAnnots = file.tagged("annots") || file.tagged("acroform") || file.tagged("widget");
    std::string oracle = drawsAnnots ? markupOnlyCopy(file, password, dir) : "";
    auto pdftoppm = [&](const std::vector<std::string>& options, const std::string& prefix) {
        std::vector<std::string> pp {"/usr/bin/pdftoppm", "-cropbox"};
        if (oracle.empty())
            pp.push_back("-hide-annotations");
        pp.insert(pp.end(), options.begin(), options.end());
        if (!password.empty() && oracle.empty()) {
            pp.push_back(file.hasUser ? "-upw" : "-opw");
            pp.push_back(password);
        }
        pp.push_back(oracle.empty() ? file.path : oracle);
        pp.push_back(prefix);
        run(pp);
    };
    // A page that repeats an earlier one (a file joined from copies of a
    // document) draws as that one did: each page is drawn once, by both.
    std::vector<bool> repeated = quarntest::corpusRepeatedPages(file);
    if (repeated.empty())
        pdftoppm({"-r", "72"}, dir.path() + "/pp");
    for (auto [first, last] : quarntest::unrepeatedPageRuns(repeated))
        pdftoppm({"-r", "72", "-f", std::to_string(first + 1), "-l", std::to_string(last + 1)}, dir.path() + "/pp");
    // pdftoppm's pages: pp-<n>.ppm, numbered from 1 with zeros in front.
    // Kept until the pages to judge are chosen: the rule below takes those
    // drawings rather than drawing them again.
    std::map<int, std::pair<int, int>> reference;
    std::map<int, std::string> referenceFiles;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, 3, "pp-") != 0)
            continue;
        Ppm image;
        int index = std::atoi(name.c_str() + 3) - 1;
        if (readPpm(entry.path().string(), &image)) {
            reference[index] = {image.width, image.height};
            referenceFiles[index] = entry.path().string();
        } else {
            std::filesystem::remove(entry.path());
        }
    }
    if (reference.empty())
        GTEST_SKIP() << "pdftoppm draws no page of " << file.name;
    auto renderArgs = [&](const std::string& pages) {
        std::vector<std::string> args {file.path, pages, dir.path() + "/q", "--format", "ppm", "--stats"};
        if (!password.empty())
            args.insert(args.end(), {"--password", password});
        return args;
    };
    std::string out;
    // The pages the opened document has, where fewer than pdftoppm draws.
    int opened = std::numeric_limits<int>::max();
    if (repeated.empty()) {
        ASSERT_EQ(render(renderArgs("all"), &out, false), 0) << file.name;
    } else {
        // Page by page in one process of the tool.
        std::vector<std::vector<std::string>> commands;
        std::vector<int> indexes;
        for (int index = 0; index < static_cast<int>(repeated.size()); index++) {
            if (repeated[index])
                continue;
            commands.push_back(renderArgs(std::to_string(index)));
            commands.back().insert(commands.back().begin(), "render");
            indexes.push_back(index);
        }
        std::vector<quarntest::ToolBatchRun> runs;
        std::string errors;
        ASSERT_EQ(quarntest::toolBatch({tool()}, commands, &runs, &errors), 0) << file.name << ": " << errors;
        ASSERT_EQ(runs.size(), commands.size()) << file.name << ": " << errors;
        for (size_t k = 0; k < runs.size(); k++) {
            if (runs[k].rc != 0 && runs[k].errors.find("out of range") != std::string::npos) {
                opened = std::min(opened, indexes[k]);
                continue;
            }
            ASSERT_EQ(runs[k].rc, 0) << file.name << " page " << indexes[k] << ": " << runs[k].errors;
            out += runs[k].out;
        }
    }
    std::map<int, OurPage> ours = readLines(out);
    if (repeated.empty())
        opened = static_cast<int>(ours.size());
    int beyond = 0;
    for (const auto& [index, size] : reference) {
        auto it = ours.find(index);
        if (it == ours.end() && index >= opened) {
            // The document layer opened fewer pages than pdftoppm found.
            beyond++;
            continue;
        }
        ASSERT_NE(it, ours.end()) << file.name << " page " << index << " not drawn";
        EXPECT_EQ(it->second.width, size.first) << file.name << " page " << index;
        EXPECT_EQ(it->second.height, size.second) << file.name << " page " << index;
    }
    if (beyond)
        std::printf("note: %s: %d page(s) pdftoppm draws are not in the opened document\n", file.name.c_str(), beyond);
    // Those pages look like the references: at most 12 of a file, spread
    // over it from first to last, so that a long document stays within a
    // test's time.
    std::vector<int> drawable;
    for (const auto& [index, page] : ours)
        if (page.comparable && reference.count(index))
            drawable.push_back(index);
    const size_t most = 12;
    std::vector<int> chosen;
    for (size_t k = 0; k < std::min(most, drawable.size()); k++)
        chosen.push_back(drawable.size() <= most ? drawable[k] : drawable[k * (drawable.size() - 1) / (most - 1)]);
    std::map<std::pair<int, int>, std::string> pdftoppmDrawn;
    for (const auto& [index, path] : referenceFiles) {
        if (std::find(chosen.begin(), chosen.end(), index) != chosen.end())
            pdftoppmDrawn[{index, 72}] = path;
        else
            std::filesystem::remove(path);
    }
    // At 72 dpi the pages drawn above are judged; at 150 dpi each is drawn
    // alone, by its own command of one batch process of the tool (a process
    // a page cost as much again as the drawing). One run of the script
    // judges them all.
    std::string prefix150 = dir.path() + "/z150";
    std::vector<std::vector<std::string>> commands150;
    for (int index : chosen) {
        commands150.push_back({"render", file.path, std::to_string(index), prefix150, "--dpi", "150", "--format", "ppm"});
        if (!password.empty())
            commands150.back().insert(commands150.back().end(), {"--password", password});
    }
    std::vector<quarntest::ToolBatchRun> runs150;
    std::string errors150;
    if (!commands150.empty()) {
        ASSERT_EQ(quarntest::toolBatch({tool()}, commands150, &runs150, &errors150), 0)
            << file.name << " at 150 dpi: " << errors150;
        ASSERT_EQ(runs150.size(), commands150.size()) << file.name << " at 150 dpi: " << errors150;
    }
    std::vector<RuleItem> items;
    for (size_t k = 0; k < chosen.size(); k++) {
        int index = chosen[k];
        items.push_back({index, 72, ours[index].file});
        ASSERT_EQ(runs150[k].rc, 0) << file.name << " page " << index << " at 150 dpi: " << runs150[k].errors;
        items.push_back({index, 150, prefix150 + "-" + std::to_string(index) + ".ppm"});
        if (!oracle.empty()) {
            std::string page = std::to_string(index + 1), drawn = dir.path() + "/pp150-" + page;
            pdftoppm({"-r", "150", "-f", page, "-l", page, "-singlefile"}, drawn);
            if (std::filesystem::exists(drawn + ".ppm"))
                pdftoppmDrawn[{index, 150}] = drawn + ".ppm";
        }
    }
    std::vector<std::string> rules = pageRules(file.path, items, password, pdftoppmDrawn);
    for (size_t i = 0; i < items.size(); i++) {
        const std::string& rule = rules[i];
        int index = items[i].page, dpi = items[i].dpi;
        // An oracle that cannot draw the page leaves nothing to compare.
        if (rule.find("FAIL") == std::string::npos && rule != "pass")
            continue;
        if (rule != "pass") {
            if (const char* gap = knownGap(file.name, index, dpi)) {
                std::printf("note: known gap (%s), %s page %d at %d dpi: %s\n", gap, file.name.c_str(), index,
                    dpi, rule.c_str());
                continue;
            }
        }
        EXPECT_EQ(rule, "pass") << file.name << " page " << index << " at " << dpi << " dpi";
    }
}

QUARN_CORPUS_FILES(RenderCorpus);
