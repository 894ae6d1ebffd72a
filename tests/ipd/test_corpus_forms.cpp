// quarntool forms over the corpus files tagged acroform that qpdf opens: per
// widget, text values and check-box states agree with qpdf's acroform JSON;
// the FDF export imports back into the same file without changing a value
// (where the exported names are unique) and the result passes qpdf's check;
// the XFDF passes xmllint and the form text parses back to the listed
// values. The input is left byte for byte as it was. Skipped without the corpus.
#include "test_filter_support.h"

using namespace filtertest;

namespace {

// Compares the tool's listing (argv[2]) with qpdf's JSON (argv[1]) per
// widget object; prints each disagreement.
const char* const kCompare = R"(
import json, sys
fields = json.load(open(sys.argv[1]))['acroform']['fields']
by_widget = {}
for f in fields:
    by_widget.setdefault(f['annotation']['object'], f)
bad = 0
for line in open(sys.argv[2], encoding='utf-8'):
    r = json.loads(line)
    f = by_widget.get('%d 0 R' % r['widget'])
    if r['widget'] == 0 or f is None:
        continue
    if r['kind'] == 2 and f['fieldtype'] == '/Tx':
        want = f['value'] or ''
        if isinstance(want, str) and want.startswith('u:'):
            want = want[2:]
        elif want != '':
            continue
        got = r['values'][0] if r['values'] else ''
        if got != want:
            print('text', r['widget'], repr(got), repr(want)); bad += 1
    if r['kind'] == 1 and f['ischeckbox'] and f['annotation']['appearancestate']:
        got = '/' + (r['values'][0] if r['values'] else '')
        if got != f['annotation']['appearancestate']:
            print('check box', r['widget'], got, f['annotation']['appearancestate']); bad += 1
sys.exit(1 if bad else 0)
)";

// The listing's exported (name, value) pairs against the pairs of form text,
// which names each field by its qualified name (the listing by its own).
const char* const kPairs = R"(
import json, sys, urllib.parse
want = []
for line in open(sys.argv[1], encoding='utf-8'):
    r = json.loads(line)
    if r['kind'] == 1 and r['flags'] & 0x10000:
        continue
    want += [(r['name'], v) for v in r['values']]
got = urllib.parse.parse_qsl(open(sys.argv[2], encoding='ascii').read(), keep_blank_values=True, strict_parsing=bool(want))
got = [(want[i][0] if i < len(want) and g[0].endswith('.' + want[i][0]) else g[0], g[1]) for i, g in enumerate(got)]
if got != want:
    print(got, want); sys.exit(1)
)";

class CorpusForms : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusForms, ValuesAgreeWithQpdfAndSurviveTheFormats)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    QUARN_NEED_PROGRAM("xmllint");
    TempDir dir;
    std::string original = readFile(file.path);
    std::string json;
    int qrc = run({"/usr/bin/qpdf", "--password=" + file.user, "--json", "--json-key=acroform", file.path}, &json);
    if (qrc != 0 && qrc != 3)
        GTEST_SKIP() << "qpdf does not open " << file.name;
    std::string qpdfJson = dir.write("qpdf.json", json);
    std::vector<std::string> base {quarntoolPath(), "forms", file.path};
    if (file.hasUser)
        base.insert(base.end(), {"--password", file.user});
    auto tool = [&](std::vector<std::string> more, std::string* out) {
        std::vector<std::string> argv = base;
        argv.insert(argv.end(), more.begin(), more.end());
        return run(argv, out, "/dev/null", false);
    };
    std::string listed;
    ASSERT_EQ(tool({}, &listed), 0) << listed;
    std::string listing = dir.write("listing.jsonl", listed);
    std::string report;
    EXPECT_EQ(quarntest::python(kCompare, {qpdfJson, listing}, &report), 0) << report;

    // Export, import into the same file, save.
    std::string fdf = dir.file("data.fdf"), xfdf = dir.file("data.xfdf"), html = dir.file("data.txt");
    std::string saved = dir.file("saved.pdf");
    std::string out;
    ASSERT_EQ(tool({"--export", "fdf", fdf}, &out), 0) << out;
    ASSERT_EQ(tool({"--export", "xfdf", xfdf}, &out), 0) << out;
    ASSERT_EQ(tool({"--export", "html", html, "--no-push-buttons"}, &out), 0) << out;
    EXPECT_EQ(run({"xmllint", "--noout", xfdf}, &out, "/dev/null", true), 0) << out;
    EXPECT_EQ(quarntest::python(kPairs, {listing, html}, &report), 0) << report;
    if (listed.find("\"values\":[\"") == std::string::npos) {
        // An FDF that exports no field has no Fields array, which an import refuses.
        EXPECT_NE(tool({"--import", fdf, "--save", saved}, &out), 0);
        EXPECT_EQ(readFile(file.path), original);
        return;
    }
    ASSERT_EQ(tool({"--import", fdf, "--save", saved}, &out), 0) << out;
    std::string check;
    int crc = run({"/usr/bin/qpdf", "--password=" + file.user, "--check", saved}, &check, "/dev/null", true);
    EXPECT_TRUE(crc == 0 || (crc == 3 && file.checkRc != 0)) << check;

    // Where every exported name is unique, the values are as they were.
    std::map<std::string, int> names;
    std::vector<std::string> lines = splitText(listed, '\n');
    bool unique = true;
    for (const std::string& line : lines) {
        size_t at = line.find("\"name\":");
        size_t end = line.find(",\"values\":[");
        if (at == std::string::npos || end == std::string::npos)
            continue;
        bool exports = line.compare(end, 13, ",\"values\":[]") != 0;
        if (exports && ++names[line.substr(at, end - at)] > 1)
            unique = false;
    }
    if (unique) {
        std::vector<std::string> again {quarntoolPath(), "forms", saved};
        if (file.hasUser)
            again.insert(again.end(), {"--password", file.user});
        std::string relisted;
        ASSERT_EQ(run(again, &relisted), 0);
        EXPECT_EQ(relisted, listed);
    }
    EXPECT_EQ(readFile(file.path), original);
}

QUARN_CORPUS_FILES(CorpusForms, [](const quarntest::CorpusFile& f) { return f.tagged("acroform") && !f.unsupported(); });

} // namespace
