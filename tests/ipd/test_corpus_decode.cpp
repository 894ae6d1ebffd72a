// quarntool decode against qpdf: streams of the sample corpus that use only the
// general-purpose filters are taken raw (as stored, with their Filter and
// DecodeParms) and decoded by the tool; qpdf's --filtered-stream-data of the
// same object is the expected result. Skipped without the corpus, qpdf,
// pikepdf or the tool.
#include "test_filter_support.h"

#include <algorithm>

using namespace filtertest;

namespace {

// Writes, for sample streams of the corpus files given after the output
// folder, NAME.raw and NAME.expected and a MANIFEST line
// "NAME<TAB>filters<TAB>parms<TAB>origin": streams with predictors, chains and
// filters other than Flate (a few per file, up to 24), and plain Flate streams
// (one per file, up to 12).
const char* kPicker = R"PY(
import sys, os, subprocess, pikepdf
out = sys.argv[1]
known = {'/FlateDecode', '/LZWDecode', '/ASCIIHexDecode', '/ASCII85Decode', '/RunLengthDecode',
         '/Fl', '/LZW', '/AHx', '/A85', '/RL'}
special = []  # predictors, other filters, chains: all of them, a few per file
plain = []    # Flate alone: one per file
for path in sys.argv[2:]:
    try:
        pdf = pikepdf.open(path)
    except Exception:
        continue
    if pdf.is_encrypted:
        continue
    kinds = set()
    for obj in pdf.objects:
        if not isinstance(obj, pikepdf.Stream):
            continue
        f = obj.get('/Filter')
        if isinstance(f, pikepdf.Name):
            names = [str(f)]
        elif isinstance(f, pikepdf.Array):
            names = [str(x) for x in f]
        else:
            continue
        if not names or any(n not in known for n in names):
            continue
        parms = obj.get('/DecodeParms')
        text = parms.unparse(resolved=True).decode('latin-1') if parms is not None else ''
        if ' R' in text:
            continue
        kind = (tuple(names), text)
        if kind in kinds:
            continue
        kinds.add(kind)
        entry = (path, obj, names, text)
        if names in (['/FlateDecode'], ['/Fl']) and 'Predictor' not in text:
            if len(plain) < 200 and not any(p[0] == path for p in plain):
                plain.append(entry)
        elif sum(1 for e in special if e[0] == path) < 4:
            special.append(entry)
rows = []
for path, obj, names, text in special[:24] + plain[:12]:
    num, gen = obj.objgen
    name = 's%03d' % len(rows)
    res = subprocess.run(['qpdf', '--show-object=%d,%d' % (num, gen), '--filtered-stream-data',
                          '--decode-level=specialized', path], capture_output=True)
    if res.returncode != 0 or res.stderr:
        continue
    open(os.path.join(out, name + '.raw'), 'wb').write(obj.read_raw_bytes())
    open(os.path.join(out, name + '.expected'), 'wb').write(res.stdout)
    rows.append('%s\t%s\t%s\t%s %d' % (name, ','.join(n[1:] for n in names), text.replace('\n', ' '), os.path.basename(path), num))
open(os.path.join(out, 'MANIFEST'), 'w').write('\n'.join(rows) + '\n')
)PY";

} // namespace

TEST(CorpusDecodeTool, MatchesQpdfOnCorpusStreams)
{
    std::string tool = quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "pikepdf");
    std::vector<CorpusFile> corpusList = corpusFiles();
    if (corpusList.empty())
        GTEST_SKIP() << "no corpus at " << QUARN_CORPUS;

    // Files that are not encrypted, smallest first, so the run stays short.
    std::vector<std::pair<long, std::string>> files;
    for (const CorpusFile& f : corpusList)
        if (!f.tagged("encrypted") && f.bytes > 0 && f.bytes < 3000000)
            files.emplace_back(f.bytes, f.path);
    std::sort(files.begin(), files.end());
    TempDir dir;
    std::vector<std::string> argv {"/usr/bin/python3", "-c", kPicker, dir.path()};
    for (const auto& f : files)
        argv.push_back(f.second);
    std::string ignored;
    ASSERT_EQ(run(argv, &ignored), 0);

    int compared = 0, withPredictor = 0;
    for (const std::string& line : splitText(readFile(dir.file("MANIFEST")), '\n')) {
        std::vector<std::string> cols = splitText(line, '\t');
        if (cols.size() != 4)
            continue;
        std::vector<std::string> args {tool, "decode", dir.file(cols[0] + ".raw"), cols[1]};
        if (!cols[2].empty())
            args.push_back(cols[2]);
        std::string decoded;
        EXPECT_EQ(run(args, &decoded), 0) << cols[3] << ' ' << cols[1] << ' ' << cols[2];
        std::string expected = readFile(dir.file(cols[0] + ".expected"));
        EXPECT_EQ(decoded.size(), expected.size()) << cols[3] << ' ' << cols[1] << ' ' << cols[2];
        EXPECT_TRUE(decoded == expected) << cols[3] << ' ' << cols[1] << ' ' << cols[2];
        ++compared;
        if (cols[2].find("Predictor") != std::string::npos)
            ++withPredictor;
    }
    EXPECT_GE(compared, 20);
    RecordProperty("streams", compared);
    RecordProperty("predicted", withPredictor);
}

