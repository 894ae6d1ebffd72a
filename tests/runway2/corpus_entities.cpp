// The per-file acceptance check of the entities of structure types (corpus_entities.h).
#include "corpus_entities.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "ipsettings.h"
#include "runway2/entity.h"
#include "runway2/olkdoc.h"
#include "runway2/runway.h"
#include "tests/common/corpus.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Every /S name of the structure tree, one a line; exit 3 when the file does
// not open.
const char* kStructTypesScript = R"PY(
import sys
import pikepdf
try:
    pdf = pikepdf.open(sys.argv[1], password=sys.argv[2] if len(sys.argv) > 2 else "")
except Exception:
    sys.exit(3)
root = pdf.Root.get("/StructTreeRoot")
names = set()
seen = set()
work = [root.get("/K")] if root is not None else []
while work and len(seen) < 1000000:
    obj = work.pop()
    if isinstance(obj, pikepdf.Array):
        work.extend(obj)
        continue
    if not isinstance(obj, pikepdf.Dictionary):
        continue
    if obj.is_indirect:
        if obj.objgen in seen:
            continue
        seen.add(obj.objgen)
    s = obj.get("/S")
    if isinstance(s, pikepdf.Name) and obj.get("/Type") in (None, pikepdf.Name.StructElem):
        names.add(str(s)[1:])
    k = obj.get("/K")
    if k is not None:
        work.append(k)
out = sys.stdout.buffer
for n in sorted(names):
    out.write(n.encode("utf-8", "surrogateescape") + b"\n")
)PY";

// Builds the name expected inside the markup: at most the first 89 bytes, with each byte other
// than an ASCII letter, digit, underscore or hyphen turned into a hyphen. "Foo Bar" gives
// "Foo-Bar", and a character of two UTF-8 bytes gives two hyphens.
std::string entityMarkupName(const std::string& name)
{
    std::string out = name.substr(0, 89);
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) && u < 128) && u != '_' && u != '-')
            c = '-';
    }
    return out;
}

// Copies the converted text into a string so that the allocated buffer can be freed here; a null
// text or a failed conversion gives "".
std::string entityUtf8(const IChar* text)
{
    char* s = text ? istrtoUTF8Alloc(text) : nullptr;
    std::string out = s ? s : "";
    std::free(s);
    return out;
}

} // namespace

std::string corpusEntitiesCheck(const std::string& path, const char* password)
{
    if (!quarntest::haveOracle("/usr/bin/python3") || !quarntest::havePythonModule("pikepdf"))
        return "skip: python3 with pikepdf is missing";
    std::string oracle;
    // The script looks at its argument count and opens with an empty password when there is no
    // second argument, so a null password is left out of the list.
    int rc = password ? quarntest::python(kStructTypesScript, {path, password}, &oracle)
                      : quarntest::python(kStructTypesScript, {path}, &oracle);
    if (rc == 3)
        return "skip: pikepdf cannot open the file";
    if (rc != 0)
        return "the oracle failed (" + std::to_string(rc) + ")";
    std::vector<std::string> names = quarntest::splitText(oracle, '\n');

    Runway* engine = runwayCreate(nullptr);
    if (!engine)
        return std::string("no engine: ") + olkGetErrorMessage();
    // The defaults' names, whose markup the document does not set.
    std::vector<std::string> defaults;
    // Taken before the document is opened, because analysis adds the document's own entities to
    // this same engine's table and the two could not be told apart later.
    for (int id = 0; id < runwayGetEntityCount(engine); id++)
        defaults.push_back(runwayGetEntityName(engine, id));
    ipSetUserPassword(password, password ? static_cast<int>(std::strlen(password)) : 0);
    olkClearError();
    OLKDoc* doc = olkDocCreate(engine, path.c_str(), 0);
    if (!doc) {
        // The message is copied before the engine is freed, so it no longer depends on the
        // library's error state.
        std::string why = olkGetErrorMessage();
        runwayFree(engine);
        return "skip: the library cannot open the file: " + why;
    }
    std::string diff;
    int pages = olkDocGetNumPages(doc);
    // The page range includes its last index, so the test for pages keeps an empty document from
    // asking for 0 to -1. A failure is noted but does not end the check: the names are still
    // looked up, and missing entities are listed after it.
    if (pages > 0 && olkDocAnalysePages(doc, 0, pages - 1, nullptr, 0))
        diff += std::string("analysis failed: ") + olkGetErrorMessage() + "\n";
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        // The lookup uses the name exactly as the structure tree has it; only the markup carries
        // the shortened and cleaned form.
        int id = runwayFindEntity(engine, name.c_str());
        if (id < 0) {
            diff += "no entity for /" + name + "\n";
            continue;
        }
        // A name among the defaults needs only to exist, as its markup comes from the engine and
        // not from this document.
        if (std::find(defaults.begin(), defaults.end(), name) != defaults.end())
            continue;
        const IChar* start = nullptr;
        const IChar* end = nullptr;
        runwayGetEntityMarkup(engine, id, &start, &end);
        std::string want = entityMarkupName(name);
        // Both texts must match to the byte, line end included: "Foo Bar" needs "<Foo-Bar>" and
        // "</Foo-Bar>", each followed by a newline.
        if (entityUtf8(start) != "<" + want + ">\n" || entityUtf8(end) != "</" + want + ">\n")
            diff += "/" + name + " has markup '" + entityUtf8(start) + "' '" + entityUtf8(end) + "'\n";
    }
    // The document was created on the engine, so it goes first.
    olkDocFree(doc);
    runwayFree(engine);
    return diff;
}
