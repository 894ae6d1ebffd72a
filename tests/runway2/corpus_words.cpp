// The per-file acceptance checks of the page word list (corpus_words.h).
#include "corpus_words.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "ipsettings.h"
#include "runway2/fontstats.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "tests/common/corpus.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Files the oracle reads differently: file, floor, reason.
struct WordsFloor {
    // Smallest share that passes, from 0 to 1. It replaces the default of the check that looks the
    // file up.
    double floor;
    const char* reason;
};
// Keyed by the bare file name, without its folder. A floor of 0.0 lets any agreement pass, but an
// error or a skip is still reported first.
const std::map<std::string, WordsFloor> kWordsFloors = {
    {"verapdf_TWG_test_suite_A008-pdfa1-pass-a.pdf",
        {0.0, "vertical text: pdftotext -raw writes each character as a line of its own"}},
    {"qpdf_fax-decode-parms.pdf",
        {0.95,
            "pdftotext reads \"gray-tiff.im\" on page 2 where the content shows (image gray-tiff.img) "
            "whole, well inside the page"}},
};
// Files whose word boxes pdftotext places differently: file, floor, reason.
const std::map<std::string, WordsFloor> kBoxesFloors = {
    {"verapdf_TWG_test_suite_A008-pdfa1-pass-a.pdf",
        {0.0,
            "vertical writing: pdftotext puts each glyph's box right of its origin, half an em off; the "
            "glyphs are centred on it (mutool draw -F stext places them as the word list does)"}},
};

// What one run of the oracle script found, filled by wordsResult and read by both checks. The
// checks look at error before skip, and at the numbers when both are empty.
struct WordsResult {
    std::string skip; // non-empty: why the file is not checked
    std::string error; // non-empty: the check could not run
    bool held = false;
    int p = 0;
    int q = 0;
    // Read from the script's first line. It stays 0 when an early return ends the run.
    double agreement = 0;
    int boxesOk = 0;
    int boxes = 0;
    std::string line; // the oracle script's first line
    std::string failures; // boxes that are not ok
};

std::string fileName(const std::string& path)
{
    size_t slash = path.rfind('/');
    // A path without a slash is a file name already and comes back whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when the corpus list gives the file the tag ocg. The commas put around the list make whole
// tags match: "a,ocg" becomes ",a,ocg," and is found, while "ocgx" is not.
bool taggedOcg(const std::string& path)
{
    std::string name = fileName(path);
    for (const quarntest::CorpusFile& f : quarntest::corpusFiles())
        if (f.name == name)
            return ("," + f.tags + ",").find(",ocg,") != std::string::npos;
    // A file that the corpus list doesn't name counts as untagged and goes on to the oracle.
    return false;
}

// Appends one code point as one to four bytes. U+20AC takes the three-byte branch and gives E2 82
// AC. Surrogates aren't looked for here; wordField has joined or replaced them before it calls.
void appendUtf8(std::string& out, uint32_t u)
{
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// A word's text as one field: word breaks, tabs and line ends as spaces.
std::string wordField(const IChar* text)
{
    std::string out;
    // A null text gives an empty field, so the word still has its line in the list.
    for (size_t i = 0; text && text[i]; i++) {
        uint32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Looking
            // at text[i + 1] stays inside the text, since text[i] isn't the closing zero. The
            // extra i++ passes over the second half.
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        } else if ((u >= 0xD800 && u <= 0xDFFF) || u == WORD_BREAK || u < 32) {
            // A tab or line end inside a word would break the one-line, tab-separated record. A
            // lone surrogate has no UTF-8 form and becomes a space too.
            u = ' ';
        }
        appendUtf8(out, u);
    }
    return out;
}

// Every page's full word list as words_agreement.py reads it; "" or the error.
std::string writeOurWords(const std::string& path, const char* password, const std::string& out)
{
    // The password is set beforehand because olkDocCreate has no parameter for it.
    ipSetUserPassword(password, password ? static_cast<int>(std::strlen(password)) : 0);
    // Clears what an earlier file left, so that a message read below belongs to this one.
    olkClearError();
    Runway* engine = runwayCreate(nullptr);
    OLKDoc* doc = engine ? olkDocCreate(engine, path.c_str(), 0) : nullptr;
    if (!doc) {
        // The "skip: " prefix is how wordsResult tells a file that can't be opened from a page
        // that fails. A failed runwayCreate ends here as well.
        std::string message = std::string("skip: the library cannot open the file: ") + olkGetErrorMessage();
        runwayFree(engine);
        return message;
    }
    std::string text;
    std::string failure;
    int pages = olkDocGetNumPages(doc);
    // The first failing page ends the loop. Nothing is written then, so the oracle never sees part
    // of a list.
    for (int index = 0; index < pages && failure.empty(); index++) {
        // Statistics come before the page is loaded and its list is built. A result other than 0
        // is a failure.
        if (olkDocGatherPageStats(doc, index)) {
            failure = "page " + std::to_string(index) + ": statistics: " + olkGetErrorMessage();
            break;
        }
        OLKPage* page = olkDocGetPage(doc, index);
        if (!page) {
            failure = "page " + std::to_string(index) + ": " + olkGetErrorMessage();
            break;
        }
        // Unlike the two failures above, this one doesn't break out: the page exists by now and
        // has to reach olkPageFree. The loop's own condition then stops it.
        if (buildWordList(page, 0)) {
            failure = "page " + std::to_string(index) + ": word list: " + olkGetErrorMessage();
        } else {
            int rotation = olkPageGetRotation(page);
            for (uint32_t i = 0; i < page->wordCount; i++) {
                const WordRecord& w = page->words[i];
                // Text that runs up or down analysis space (turned with the page).
                bool vertical = std::fabs(w.quad.lr.y - w.quad.ll.y) > std::fabs(w.quad.lr.x - w.quad.ll.x);
                char numbers[200];
                // Eight numbers, each followed by a tab: page index, rotation, left, bottom,
                // right, top, font size and the vertical mark. The word comes last on the line.
                std::snprintf(numbers, sizeof numbers, "%d\t%d\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%d\t", index,
                    rotation, w.bounds.left, w.bounds.bottom, w.bounds.right, w.bounds.top, w.fontSize,
                    vertical ? 1 : 0);
                text += numbers + wordField(w.text) + "\n";
            }
        }
        olkPageFree(page);
    }
    // The document was made from the engine, so it is freed first.
    olkDocFree(doc);
    runwayFree(engine);
    if (failure.empty() && !quarntest::writeFile(out, text))
        failure = "cannot write " + out;
    return failure;
}

// Our lists and the oracle's, once per file for both checks.
const WordsResult& wordsResult(const std::string& path, const char* password)
{
    // Keyed by path alone: a second call with another password gets the first call's result.
    // References into a std::map stay good when entries are added, so returning one is sound.
    static std::map<std::string, WordsResult> cache;
    auto found = cache.find(path);
    if (found != cache.end())
        return found->second;
    // The entry is made before the work starts, so a skip or an error is remembered too and the
    // second check doesn't run the oracle again.
    WordsResult& r = cache[path];
    if (!quarntest::haveOracle("/usr/bin/python3") || !quarntest::haveOracle("pdftotext")
        || !quarntest::haveOracle("pdffonts")) {
        r.skip = "python3, pdftotext or pdffonts is missing";
        return r;
    }
    if (taggedOcg(path)) {
        r.skip = "optional content (tagged ocg)";
        return r;
    }
    // Has to stay in scope until the script has read ours.tsv.
    quarntest::TempDir folder;
    std::string ours = folder.file("ours.tsv");
    std::string failure = writeOurWords(path, password, ours);
    // Searching backwards from position 0 can match nowhere but at the start. The prefix is cut
    // off here because the checks put it back.
    if (failure.rfind("skip: ", 0) == 0) {
        r.skip = failure.substr(6);
        return r;
    }
    if (!failure.empty()) {
        r.error = failure;
        return r;
    }
    std::string out;
    // A missing password is passed as an empty argument, so that the path of our list keeps its
    // place.
    int rc
        = quarntest::run({"/usr/bin/python3", std::string(QUARN_IPD_TESTS) + "/../runway2/words_agreement.py",
                             path, password ? password : "", ours},
            &out);
    if (rc != 0) {
        r.error = "words_agreement.py failed (" + std::to_string(rc) + ")";
        return r;
    }
    size_t end = out.find('\n');
    // The first line holds the totals and the rest the boxes that disagree. With no line end the
    // whole output is the first line and failures stays empty.
    r.line = out.substr(0, end);
    r.failures = end == std::string::npos ? "" : out.substr(end + 1);
    int held = 0, oracle = 0;
    // All seven values must be read, as in "held=1 p=50 q=50 agreement=0.99 boxes=48/49
    // oracle=50". A line cut short becomes an error and not a result with zeros in it. The last
    // value serves this test alone.
    if (std::sscanf(r.line.c_str(), "held=%d p=%d q=%d agreement=%lf boxes=%d/%d oracle=%d", &held, &r.p,
            &r.q, &r.agreement, &r.boxesOk, &r.boxes, &oracle)
        != 7) {
        r.error = "unexpected oracle output: " + r.line;
        return r;
    }
    r.held = held != 0;
    if (!r.held)
        r.skip = "not held (" + r.line + ")";
    return r;
}

} // namespace

std::string corpusWordsCheck(const std::string& path, const char* password)
{
    const WordsResult& r = wordsResult(path, password);
    // Printed before any return, with "-" when the script gave no line, so a skipped or failing
    // file shows in the log as well.
    std::printf("words %s %s\n", fileName(path).c_str(), r.line.empty() ? "-" : r.line.c_str());
    if (!r.error.empty())
        return r.error;
    if (!r.skip.empty())
        return "skip: " + r.skip;
    double floor = 0.97;
    std::string reason;
    auto known = kWordsFloors.find(fileName(path));
    if (known != kWordsFloors.end()) {
        floor = known->second.floor;
        reason = std::string(" (floor ") + std::to_string(floor) + ": " + known->second.reason + ")";
    }
    // The small allowance keeps an agreement that equals the floor from failing on rounding.
    if (r.agreement + 1e-9 >= floor)
        return "";
    return "word agreement " + std::to_string(r.agreement) + " below " + std::to_string(floor) + reason + ": "
        + r.line;
}

// Uses the run that corpusWordsCheck may have made already; whichever check comes first pays for
// it.
std::string corpusWordBoxesCheck(const std::string& path, const char* password)
{
    const WordsResult& r = wordsResult(path, password);
    std::printf("boxes %s %d/%d\n", fileName(path).c_str(), r.boxesOk, r.boxes);
    if (!r.error.empty())
        return r.error;
    if (!r.skip.empty())
        return "skip: " + r.skip;
    double floor = 0.98;
    std::string reason;
    auto known = kBoxesFloors.find(fileName(path));
    if (known != kBoxesFloors.end()) {
        floor = known->second.floor;
        reason = std::string(" (floor ") + std::to_string(floor) + ": " + known->second.reason + ")";
    }
    // With no boxes to compare the file passes. Otherwise the count is held against floor * boxes:
    // of 100 boxes at 0.98, 98 pass and 97 fail.
    if (r.boxes == 0 || r.boxesOk >= floor * r.boxes)
        return "";
    return "word boxes " + std::to_string(r.boxesOk) + "/" + std::to_string(r.boxes) + " agree, below "
        + std::to_string(floor) + reason + ":\n" + r.failures;
}
