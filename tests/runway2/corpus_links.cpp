// The per-file acceptance check of hyperlink gathering (corpus_links.h).
#include "corpus_links.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <vector>

// Leaves the comparison to links_acceptance.py, which gets the built quarntool and the PDF, and
// turns its exit status into the result: 0 is agreement, 3 and 4 are skips, 1 returns the script's
// output as the difference, and other statuses are reported as a failure of the script.
std::string corpusLinksCheck(const std::string& path, const char* password)
{
    if (!quarntest::haveOracle("/usr/bin/qpdf") || !quarntest::havePythonModule("pikepdf"))
        return "skip: qpdf or python3-pikepdf is missing";
    std::vector<std::string> argv {"/usr/bin/python3", quarntest::testScript("links_acceptance.py"), "check",
        quarntest::buildTool("quarntool"), path};
    if (password && *password)
        argv.push_back(password);
    std::string out;
    int rc = quarntest::runNow(argv, &out, "/dev/null", true);
    switch (rc) {
    case 0: return "";
    case 3: return "skip: qpdf cannot read the file";
    case 4: return "skip: " + out;
    case 1: return out;
    default: return "links_acceptance.py failed (" + std::to_string(rc) + "): " + out;
    }
}
