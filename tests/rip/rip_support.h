// Shared by the renderer's tests: quarntool render, the generated pages, raw
// pixels of a rendered ppm, and the similarity rule of tests/common.
#pragma once
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"
#include "tests/common/run_cache.h"
#include "rip/rip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace riptest {

using quarntest::run;
using quarntest::TempDir;

// A request exporting the page at 72 dpi as raw rows of the device into path
// (area receives the page's area and must outlive the request); callers add
// what their case needs before ripExportPage.
inline RipRequest rawExport(IPDoc* doc, IPPage* page, OLKRect* area, uint32_t device, const std::string& path,
    int bandKB = 0)
{
    ripPageArea(page, area);
    RipRequest r {};
    r.doc = doc;
    r.page = page;
    r.area = area;
    r.outputWidth = area->right - area->left;
    r.outputHeight = area->top - area->bottom;
    r.formatCode = RIP_FORMAT_RAW;
    r.deviceCode = device;
    if (bandKB > 0)
        r.bandMemoryKB = bandKB;
    r.exportMode = 1;
    std::snprintf(r.outputPath, sizeof r.outputPath, "%s", path.c_str());
    return r;
}

// A request drawing the page in memory at width x height pixels, each band
// handed to bandOutput with sink (area receives the page's area and must
// outlive the request); callers add what their case needs before
// ripRenderPage.
inline RipRequest memoryRender(IPDoc* doc, IPPage* page, OLKRect* area, float width, float height, int bandKB,
    RipBandOutputFn bandOutput, void* sink)
{
    ripPageArea(page, area);
    RipRequest r {};
    r.doc = doc;
    r.page = page;
    r.area = area;
    r.outputWidth = width;
    r.outputHeight = height;
    r.bandMemoryKB = bandKB;
    r.bandOutput = bandOutput;
    r.outputSink = sink;
    return r;
}

// A page drawn in memory as a view is handed it, B, G, R, A bytes a pixel,
// rows from the top; copyViewBand is the band callback that fills it (one
// band must hold the whole page, as its rows are the page's rows).
struct ViewPage {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
};

inline int copyViewBand(void* sink, RipRenderer*, uint8_t* bitmap, int x, int y, int width, int rows,
    int rowPixels, int bandBottom)
{
    auto* page = static_cast<ViewPage*>(sink);
    if (bandBottom != page->height || rowPixels != page->width)
        return 0;
    for (int r = y; r < y + rows && r < page->height; r++)
        std::memcpy(&page->bgra[static_cast<size_t>((r * page->width + x) * 4)],
            bitmap + (static_cast<size_t>(r) * static_cast<size_t>(rowPixels) + static_cast<size_t>(x)) * 4,
            static_cast<size_t>(width) * 4);
    return 0;
}

inline std::string tool()
{
    return quarntest::buildTool("quarntool");
}

inline std::string similarityScript()
{
    return std::string(QUARN_TESTS_COMMON) + "/similarity.py";
}

// The pages a generator script of this folder writes (name without ".py"):
// once per test run where the run keeps a cache (the suites' cases run as
// processes of their own), else once per process into a folder that lives as
// long as the process; empty when the script failed.
inline const std::string& generatedPages(const std::string& script)
{
    static auto* folders = new std::map<std::string, std::string>();
    auto it = folders->find(script);
    if (it != folders->end())
        return it->second;
    auto make = [&script](const std::string& folder) {
        return run({"/usr/bin/python3", std::string(QUARN_RIP_TESTS) + "/" + script + ".py", folder}) == 0;
    };
    std::string folder = quarntest::runCachedFolder("rip-" + script, make);
    if (folder.empty() && quarntest::runCacheFolder().empty()) {
        static TempDir* dir = new TempDir();
        folder = dir->path() + "/" + script;
        if (!make(folder))
            folder.clear();
    }
    return (*folders)[script] = folder;
}

inline const std::string& fixtures()
{
    return generatedPages("rip_fixtures");
}

inline bool havePikepdf()
{
    return quarntest::haveOracle("/usr/bin/python3")
        && quarntest::oracleAvailable(quarntest::havePythonModule("pikepdf"), "pikepdf");
}

// quarntool render with arguments; stdout (and stderr with errors) into *out.
inline int render(const std::vector<std::string>& args, std::string* out = nullptr, bool withErrors = false)
{
    std::vector<std::string> argv {tool(), "render"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string ignored;
    return run(argv, out ? out : &ignored, "/dev/null", withErrors);
}

// A binary ppm (P4, P5, P6): its size and the raw rows after the header
// (comment lines in the header, as Ghostscript writes, are passed over).
struct Ppm {
    std::string magic;
    int width = 0, height = 0;
    std::string data;
    int channels() const
    {
        return magic == "P6" ? 3 : 1;
    }
    // A byte of a gray or RGB pixel; for P4 1 when the pixel is black.
    int at(int x, int y, int channel = 0) const
    {
        if (magic == "P4") {
            int rowBytes = (width + 7) / 8;
            return (static_cast<uint8_t>(data[static_cast<size_t>(y * rowBytes + x / 8)]) >> (7 - x % 8)) & 1;
        }
        return static_cast<uint8_t>(data[static_cast<size_t>((y * width + x) * channels() + channel)]);
    }
};

inline bool readPpm(const std::string& path, Ppm* out)
{
    std::string bytes = quarntest::readFile(path);
    size_t pos = 0;
    auto token = [&]() {
        while (pos < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[pos])) || bytes[pos] == '#')) {
            if (bytes[pos] == '#')
                pos = std::min(bytes.find('\n', pos), bytes.size());
            else
                pos++;
        }
        size_t start = pos;
        while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos])))
            pos++;
        return bytes.substr(start, pos - start);
    };
    out->magic = token();
    out->width = std::atoi(token().c_str());
    out->height = std::atoi(token().c_str());
    if (out->magic != "P4")
        token(); // maximum value
    pos++;
    if (pos > bytes.size() || out->width <= 0 || out->height <= 0)
        return false;
    out->data = bytes.substr(pos);
    size_t rowBytes = out->magic == "P4" ? static_cast<size_t>((out->width + 7) / 8)
                                         : static_cast<size_t>(out->width * out->channels());
    return out->data.size() == rowBytes * static_cast<size_t>(out->height);
}

// One page of a file for the similarity rule: the page (0-based), the
// resolution and our drawing of it.
struct RuleItem {
    int page = 0;
    int dpi = 72;
    std::string ours;
};

// The similarity rule for pages of one file in one run of the script (the
// oracles' copy of the file made once): for each item, in order, "pass", the
// line of figures ending in "FAIL", or why an oracle could not draw the page.
// An item the script gave no line for reads "FAIL: no verdict" with what the
// script wrote. pdftoppmDrawn holds drawings of (page, dpi) the caller made
// with pdftoppm -cropbox -hide-annotations; the script uses them rather than
// drawing those pages again.
inline std::vector<std::string> pageRules(const std::string& pdf, const std::vector<RuleItem>& items,
    const std::string& password = "", const std::map<std::pair<int, int>, std::string>& pdftoppmDrawn = {})
{
    std::vector<std::string> argv {"/usr/bin/python3", similarityScript(), "pages", pdf};
    if (!password.empty()) {
        argv.push_back("--password");
        argv.push_back(password);
    }
    for (const auto& [key, path] : pdftoppmDrawn) {
        argv.push_back("--pdftoppm");
        argv.push_back(std::to_string(key.first) + ":" + std::to_string(key.second) + ":" + path);
    }
    for (const RuleItem& item : items)
        argv.push_back(std::to_string(item.page) + ":" + std::to_string(item.dpi) + ":" + item.ours);
    std::string out, errors;
    quarntest::runSeparately(argv, &out, &errors);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    std::vector<std::string> verdicts;
    for (size_t i = 0; i < items.size(); i++) {
        std::string key = std::to_string(items[i].page) + ":" + std::to_string(items[i].dpi) + " ";
        if (i >= lines.size() || lines[i].compare(0, key.size(), key) != 0) {
            verdicts.push_back("FAIL: no verdict for " + key + "from similarity.py: " + out + errors);
            continue;
        }
        std::string text = lines[i].substr(key.size());
        bool passed = text.size() >= 5 && text.compare(text.size() - 5, 5, " pass") == 0;
        verdicts.push_back(passed ? "pass" : text);
    }
    return verdicts;
}

// The similarity rule for one page: "pass", or the line of figures.
inline std::string pageRule(const std::string& pdf, int page, int dpi, const std::string& ours,
    const std::string& password = "")
{
    return pageRules(pdf, {{page, dpi, ours}}, password).front();
}

inline bool haveRenderOracles()
{
    for (const char* p : {"/usr/bin/pdftoppm", "/usr/bin/mutool"})
        if (!quarntest::haveOracle(p))
            return false;
    return quarntest::oracleAvailable(
        quarntest::havePythonModule("pikepdf") && quarntest::havePythonModule("numpy")
            && quarntest::havePythonModule("PIL"),
        "python3 pikepdf, numpy and PIL");
}

// Page 0 of a generated file drawn at 72 and 150 dpi: nothing skipped, the
// kind named by `drawn` (e.g. "images") counted, and the page passing the
// similarity rule (both resolutions judged by one run of the script). The
// pages are png: these cases keep the png writer under the rule.
inline void expectMatchesReferences(const std::string& file, const std::string& name, const char* drawn = nullptr)
{
    TempDir dir;
    std::vector<RuleItem> items;
    for (int dpi : {72, 150}) {
        std::string prefix = dir.path() + "/page-" + std::to_string(dpi);
        std::string out;
        ASSERT_EQ(render({file, "0", prefix, "--dpi", std::to_string(dpi), "--stats"}, &out, true), 0)
            << name << ": " << out;
        EXPECT_NE(out.find(" skipped=0"), std::string::npos) << name << ": " << out;
        if (drawn) {
            EXPECT_EQ(out.find(std::string(" ") + drawn + "=0"), std::string::npos) << name << ": " << out;
        }
        items.push_back({0, dpi, prefix + "-0.png"});
    }
    std::vector<std::string> verdicts = pageRules(file, items);
    for (size_t i = 0; i < items.size(); i++)
        EXPECT_EQ(verdicts[i], "pass") << name << " at " << items[i].dpi << " dpi";
}

// A test name from a page name: '-' is not allowed in names and becomes '_'.
inline std::string pageTestName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string n = info.param;
    for (char& c : n)
        if (c == '-')
            c = '_';
    return n;
}

} // namespace riptest
