// The per-file acceptance check of the font statistics (corpus_fontstats.h).
#include "corpus_fontstats.h"

#include "global/core/diag.h"
#include "ipsettings.h"
#include "runway2/fontstats.h"
#include "runway2/olkdoc.h"
#include "runway2/runway.h"
#include "tests/common/corpus.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Checks the body font size that the library's statistics find against the most common size
// reported by a Python oracle. The oracle's one-line answer of key=value fields is read first and
// filters out files that give no fair comparison: those not held, too short or without a dominant
// size. Only then does the library open the document and gather every page, which must happen
// before the body size is asked for. From that point a failure to open or to gather is a real
// difference and no longer a skip.
const int kStatsMinWords = 200;
const double kStatsBodyTolerance = 0.2;
// The most common size must set at least a tenth of the characters.
const long kStatsDominantShare = 10;

// The value of key=<value> in a line of the oracle.
std::string statsOracleField(const std::string& line, const std::string& key)
{
    // The equals sign is part of the comparison, so key "size" finds "size=11.5" but not
    // "sizes=3". The first match wins, and a missing key gives "", which the number conversions
    // below read as 0.
    for (const std::string& part : quarntest::splitText(line, ' '))
        if (part.compare(0, key.size() + 1, key + "=") == 0)
            return part.substr(key.size() + 1);
    return "";
}

} // namespace

std::string corpusFontStatsCheck(const std::string& path, const char* password, std::string* values)
{
    if (!quarntest::haveOracle("/usr/bin/python3") || !quarntest::haveOracle("mutool")
        || !quarntest::haveOracle("pdftotext") || !quarntest::haveOracle("pdffonts"))
        return "skip: python3, mutool, pdftotext or pdffonts is missing";
    if (!quarntest::oracleAvailable(quarntest::havePythonModule("pikepdf"), "pikepdf"))
        return "skip: pikepdf is missing";
    std::vector<std::string> argv {"/usr/bin/python3",
        std::string(QUARN_IPD_TESTS) + "/../runway2/fontstats_fixtures.py", "oracle", path};
    if (password && *password)
        argv.push_back(password);
    std::string oracle;
    int rc = quarntest::run(argv, &oracle);
    if (rc == 3)
        return "skip: pikepdf cannot read the file";
    if (rc != 0)
        return "the oracle failed (" + std::to_string(rc) + ")";
    std::string line = oracle.substr(0, oracle.find('\n'));
    if (statsOracleField(line, "held") != "1")
        return "skip: not held (" + line + ")";
    if (std::atoi(statsOracleField(line, "words").c_str()) < kStatsMinWords)
        return "skip: fewer than 200 words (" + line + ")";
    double expected = std::atof(statsOracleField(line, "size").c_str());
    // Where sizes spread smoothly (scanned or scaled text) no size sets a
    // body: the most common one then holds a small share of the characters.
    long modeChars = std::atol(statsOracleField(line, "chars").c_str());
    long total = std::atol(statsOracleField(line, "total").c_str());
    // Multiplying keeps the test in whole numbers: 950 of 10000 characters gives 9500 and is
    // skipped, while 1000 of 10000 just passes.
    if (modeChars * kStatsDominantShare < total)
        return "skip: no dominant size (" + line + ")";

    ipSetUserPassword(password, password ? static_cast<int>(std::strlen(password)) : 0);
    olkClearError();
    Runway* engine = runwayCreate(nullptr);
    // Without an engine the document stays null, so both failures end in the same branch below.
    OLKDoc* doc = engine ? olkDocCreate(engine, path.c_str(), 0) : nullptr;
    std::string result;
    if (!doc) {
        result = std::string("the document layer cannot open the file: ") + olkGetErrorMessage();
    } else if (olkDocAnalysePages(doc, 0, olkDocGetNumPages(doc) - 1, nullptr, 0)) {
        result = std::string("gathering failed: ") + olkGetErrorMessage();
    } else {
        double body = olkDocGetBodySize(doc);
        char text[200];
        std::snprintf(
            text, sizeof text, "body=%.2f words=%d; oracle %s", body, doc->stats->wordCount, line.c_str());
        // Filled in on agreement as well, so a caller can print the measured values of passing
        // files.
        if (values)
            *values = text;
        if (std::fabs(body - expected) > kStatsBodyTolerance)
            result = std::string("body size differs: ") + text;
    }
    olkDocFree(doc);
    runwayFree(engine);
    return result;
}
