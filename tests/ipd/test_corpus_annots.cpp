// quarntool annots over the corpus files tagged annots, one case per file:
// the lines name exactly the markup annotations pikepdf finds (links, popups
// and widgets left out), page by page in Annots order, with the rectangle,
// colour, opacity and contents of each dictionary, and a drawing wherever
// the dictionary has a normal appearance stream. The input is left byte for
// byte as it was. Skipped without the corpus.
#include "test_filter_support.h"

using namespace filtertest;

namespace {

// argv[1] the PDF, argv[2] its password, argv[3] the tool's lines; prints
// each disagreement.
const char* const kAnnotsAgree = R"(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1], password=sys.argv[2])
def num(v, d):
    try: return float(v)
    except Exception: return d
want = []
for pi, page in enumerate(pdf.pages):
    annots = page.obj.get('/Annots')
    if not isinstance(annots, pikepdf.Array):
        continue
    for a in annots:
        if not isinstance(a, pikepdf.Dictionary):
            continue
        st = str(a.get('/Subtype', ''))[1:]
        if st in ('', 'Link', 'Popup', 'Widget') or st not in (
                'Text', 'FreeText', 'Line', 'Square', 'Circle', 'Polygon', 'Highlight',
                'Underline', 'Squiggly', 'StrikeOut', 'Stamp', 'Caret', 'Ink'):
            continue
        ap = a.get('/AP')
        stream = isinstance(ap, pikepdf.Dictionary) and isinstance(ap.get('/N'), pikepdf.Stream)
        # An item needs a drawing: a normal appearance stream, or without AP
        # the icon, stamp or entries (free text has none to draw from).
        if not stream and (isinstance(ap, pikepdf.Dictionary) or st == 'FreeText'):
            continue
        r = [num(v, 0) for v in list(a.get('/Rect', []))[:4]] + [0] * 4
        rect = [min(r[0], r[2]), min(r[1], r[3]), max(r[0], r[2]), max(r[1], r[3])]
        c = [num(v, 0) for v in list(a.get('/C', []))[:3]] if isinstance(a.get('/C'), pikepdf.Array) else []
        c += [0] * (3 - len(c))
        ca = num(a.get('/CA'), 1) if '/CA' in a else 1
        contents = str(a.get('/Contents', '')).replace('\r\n', '\r').replace('\n', '\r')
        want.append((pi, st, rect, c, ca, contents, stream))
got = [json.loads(line) for line in open(sys.argv[3], encoding='utf-8') if line.strip()]
bad = 0
if len(got) != len(want):
    print('count', len(got), len(want)); bad += 1
for g, (pi, st, rect, c, ca, contents, stream) in zip(got, want):
    where = 'page %d %s' % (pi, st)
    if g['page'] != pi or g['subtype'] != st:
        print('order', g['page'], g['subtype'], where); bad += 1; continue
    if any(abs(x - y) > 0.01 for x, y in zip(g['rect'], rect)):
        print('rect', where, g['rect'], rect); bad += 1
    if any(abs(x - y) > 0.001 for x, y in zip(g['colour'], c)):
        print('colour', where, g['colour'], c); bad += 1
    if abs(g['opacity'] - ca) > 0.001:
        print('opacity', where, g['opacity'], ca); bad += 1
    if g['contents'] != contents:
        print('contents', where, repr(g['contents']), repr(contents)); bad += 1
    if stream and not g['objects'] > 0:
        print('no drawing', where); bad += 1
sys.exit(1 if bad else 0)
)";

class CorpusAnnots : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusAnnots, ItemsAgreeWithPikepdf)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    TempDir dir;
    std::string original = readFile(file.path);
    std::vector<std::string> argv {quarntoolPath(), "annots", file.path};
    std::string password = file.hasUser ? file.user : (file.hasOwner ? file.owner : "");
    if (!password.empty())
        argv.insert(argv.end(), {"--password", password});
    std::string listed;
    ASSERT_EQ(run(argv, &listed, "/dev/null", false), 0) << file.name << ": " << listed;
    std::string listing = dir.write("annots.jsonl", listed);
    std::string report;
    EXPECT_EQ(quarntest::python(kAnnotsAgree, {file.path, password, listing}, &report), 0)
        << file.name << ": " << report;
    EXPECT_EQ(readFile(file.path), original) << file.name;
}

QUARN_CORPUS_FILES(CorpusAnnots, [](const quarntest::CorpusFile& f) { return f.tagged("annots") && !f.unsupported(); });

} // namespace
