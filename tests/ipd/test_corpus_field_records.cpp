// quarntool forms --records over the corpus files tagged acroform or widget
// that qpdf opens: per widget, the kind agrees with the field type through
// Parent, the rectangle with the normalised Rect, text values and check-box
// states with qpdf's acroform JSON, and choice options with the Opt pairs
// pikepdf reads. Skipped without the corpus.
#include "test_filter_support.h"

using namespace filtertest;

namespace {

// argv: qpdf JSON, records, PDF, password. Prints each disagreement.
const char* const kFieldRecordsCompare = R"(
import json, sys, pikepdf
fields = json.load(open(sys.argv[1]))['acroform']['fields']
by_widget = {}
for f in fields:
    by_widget.setdefault(f['annotation']['object'], f)
pdf = pikepdf.open(sys.argv[3], password=sys.argv[4])
def inherited(d, key):
    seen = 0
    while d is not None and seen < 100:
        if key in d:
            return d[key]
        d = d.get('/Parent')
        seen += 1
    return None
def text(s):
    return str(s) if isinstance(s, pikepdf.String) else None
kinds = {'/Btn': (1, 7), '/Tx': (2, 6), '/Ch': (3,), '/Sig': (5,)}
bad = 0
for line in open(sys.argv[2], encoding='utf-8'):
    r = json.loads(line)
    if r['widget'] == 0:
        continue
    w = pdf.get_object((r['widget'], 0))
    ft = inherited(w, '/FT')
    want = kinds.get(str(ft), ())
    if r['kind'] not in want:
        print('kind', r['widget'], r['kind'], ft); bad += 1
    if r['kind'] == 7 and not r['flags'] & 0x10000:
        print('link without Pushbutton', r['widget']); bad += 1
    if r['kind'] == 6 and not r['flags'] & 1:
        print('static text without ReadOnly', r['widget']); bad += 1
    rect = [float(x) for x in w.Rect]
    norm = [min(rect[0], rect[2]), min(rect[1], rect[3]), max(rect[0], rect[2]), max(rect[1], rect[3])]
    if any(abs(a - b) > 0.01 for a, b in zip(norm, r['rect'])):
        print('rect', r['widget'], r['rect'], norm); bad += 1
    f = by_widget.get('%d 0 R' % r['widget'])
    if f is None:
        continue
    if r['kind'] in (2, 6) and f['fieldtype'] == '/Tx':
        value = f['value'] or ''
        if isinstance(value, str) and value.startswith('u:'):
            if (r['text'] or '') != value[2:]:
                print('text', r['widget'], repr(r['text']), repr(value)); bad += 1
    if r['kind'] == 1 and f['ischeckbox'] and f['annotation']['appearancestate']:
        if '/' + (r['state'] or '') != f['annotation']['appearancestate']:
            print('state', r['widget'], r['state'], f['annotation']['appearancestate']); bad += 1
    if r['kind'] == 3:
        opt = inherited(w, '/Opt')
        pairs = []
        for o in (opt if isinstance(opt, pikepdf.Array) else []):
            if isinstance(o, pikepdf.String):
                pairs.append([str(o), str(o)])
            elif isinstance(o, pikepdf.Array) and len(o) >= 2 and text(o[0]) is not None and text(o[1]) is not None:
                pairs.append([str(o[0]), str(o[1])])
            else:
                pairs = None
                break
        if pairs is not None and pairs[:65536] != r['options']:
            print('options', r['widget'], r['options'][:5], pairs[:5]); bad += 1
sys.exit(1 if bad else 0)
)";

// Holds no state: what a case makes is local to its body, so cases for different files share
// nothing through the fixture.
class CorpusFieldRecords : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

// Captures two views of one file, qpdf's field JSON and the tool's records, and leaves the
// comparison to the Python script, which opens the PDF itself as a third source. The skip for
// files qpdf cannot open comes before the tool runs, so a failing tool exit counts only on files
// qpdf can read.
TEST_P(CorpusFieldRecords, RecordsAgreeWithQpdfAndPikepdf)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    TempDir dir;
    std::string json;
    int qrc = run({"/usr/bin/qpdf", "--password=" + file.user, "--json", "--json-key=acroform", file.path}, &json);
    // qpdf exits 3 when it succeeded with warnings, so its JSON is still usable; another nonzero
    // code, such as 2 for errors, skips the case.
    if (qrc != 0 && qrc != 3)
        GTEST_SKIP() << "qpdf does not open " << file.name;
    std::vector<std::string> argv {quarntoolPath(), "forms", file.path, "--records"};
    if (file.hasUser)
        argv.insert(argv.end(), {"--password", file.user});
    std::string records;
    // Fatal, because without records the script would have nothing valid to compare.
    ASSERT_EQ(run(argv, &records, "/dev/null", false), 0) << records;
    std::string report;
    // The order is fixed by the script's sys.argv[1] to [4]. The password is passed even when the
    // file has none, since the script reads argv[4] unconditionally. It exits 1 after printing
    // every disagreement, and an uncaught Python exception also gives a nonzero exit. For example,
    // a Rect of [100 50 20 10] is normalised to [20 10 100 50] and must match the record's within
    // 0.01 per number.
    EXPECT_EQ(quarntest::python(kFieldRecordsCompare,
                  {dir.write("qpdf.json", json), dir.write("records.jsonl", records), file.path, file.user}, &report),
        0)
        << file.name << "\n"
        << report;
}

QUARN_CORPUS_FILES(CorpusFieldRecords, [](const quarntest::CorpusFile& f) {
    // Either tag is enough: the script checks kind and rectangle against the PDF's own objects
    // before it looks the widget up in qpdf's fields, so a widget missing there is still partly
    // checked. The parentheses make the unsupported test apply to both tags; without them && would
    // bind first and let unsupported acroform files in.
    return (f.tagged("acroform") || f.tagged("widget")) && !f.unsupported();
});

} // namespace
