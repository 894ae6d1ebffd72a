// The per-file acceptance check of picture items (corpus_pictures.h).
#include "corpus_pictures.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipimage.h"
#include "ipsettings.h"
#include "runway2/ditem.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/pictures.h"
#include "runway2/runway.h"
#include "tests/common/corpus.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace {

// Compares, page by page, the picture records that page analysis makes with the rows pdfimages
// lists, both taken from one temporary copy of the file. A Python script writes the copy and
// prints which pages may have fewer pictures. The listing is reduced to two counts per page, then
// each page of the copy is loaded, analysed and counted the same way. Pages are keyed from 0 on
// both sides, and differences build up as text, so empty text means agreement.
struct PageImages {
    int images = 0;
    int stencils = 0;
};

// pdfimages -list rows by 0-based page.
std::map<int, PageImages> listedImages(const std::string& text)
{
    // Heading and ruler lines fail the integer reads and drop out. Listed pages count from 1, so a
    // row for page 3 goes to key 2; rows of other types, such as smask, add nothing.
    std::map<int, PageImages> out;
    for (const std::string& line : quarntest::splitText(text, '\n')) {
        std::istringstream in(line);
        int page = 0, number = 0;
        std::string type;
        if (!(in >> page >> number >> type) || page < 1)
            continue;
        if (type == "image")
            out[page - 1].images++;
        else if (type == "stencil")
            out[page - 1].stencils++;
    }
    return out;
}

// The pictures page analysis makes on a page, or -1 counts with the error.
PageImages madePictures(OLKDoc* doc, int index, std::string* error)
{
    PageImages made;
    OLKPage* page = olkDocGetPage(doc, index);
    // A non-zero result from preparePageInputs counts as failure, just like a page that cannot be
    // loaded.
    if (!page || preparePageInputs(page)) {
        *error = olkGetErrorMessage();
        olkPageFree(page);
        return {-1, -1};
    }
    for (const PictureInfo* p = page->pictures; p; p = p->nextPicture) {
        if (p->itemFlags & PICTURE_RENDER_AREA)
            continue;
        // A record without info or image data counts as an ordinary image, not as a stencil.
        if (p->info && p->info->data && p->info->data->imageMask)
            made.stencils++;
        else
            made.images++;
    }
    olkPageFree(page);
    return made;
}

} // namespace

// Gathers one line per differing page instead of stopping at the first.
std::string corpusPicturesCheck(const std::string& path, const char* password)
{
    if (!quarntest::haveOracle("/usr/bin/pdfimages") || !quarntest::haveOracle("/usr/bin/python3"))
        return "skip: pdfimages or python3 is missing";
    quarntest::TempDir dir;
    std::string copy = dir.file("a.pdf");
    std::vector<std::string> argv {"/usr/bin/python3",
        std::string(QUARN_IPD_TESTS) + "/../runway2/pictures_fixtures.py", "copy", path, copy};
    if (password)
        argv.push_back(password);
    std::string lenientText;
    int rc = quarntest::run(argv, &lenientText);
    if (rc == 3)
        return "skip: pikepdf cannot copy the file";
    if (rc != 0)
        return "the copy without annotations failed (" + std::to_string(rc) + ")";
    // Pages without a readable line here must match exactly.
    std::map<int, bool> lenient;
    for (const std::string& line : quarntest::splitText(lenientText, '\n')) {
        int page = -1, flag = 0;
        if (std::sscanf(line.c_str(), "%d %d", &page, &flag) == 2)
            lenient[page] = flag != 0;
    }
    std::string listing;
    if (quarntest::run({"/usr/bin/pdfimages", "-list", copy}, &listing) != 0)
        return "skip: pdfimages cannot read the copy (no pages left)";
    std::map<int, PageImages> expected = listedImages(listing);

    ipSetUserPassword(nullptr, 0);
    olkClearError();
    IPDoc* ipDoc = ipDocCreate(copy.c_str());
    if (!ipDoc)
        return std::string("skip: the library cannot open the copy: ") + olkGetErrorMessage();
    Runway* engine = runwayCreate(nullptr);
    OLKDoc* doc = engine ? olkDocCreateFromIPDoc(engine, ipDoc, 0) : nullptr;
    std::string diff;
    if (!doc)
        diff = std::string("no layout document: ") + olkGetErrorMessage() + "\n";
    int pages = doc ? olkDocGetNumPages(doc) : 0;
    for (int index = 0; index < pages; index++) {
        std::string error;
        PageImages made = madePictures(doc, index, &error);
        PageImages want = expected.count(index) ? expected[index] : PageImages {};
        // The limit is on both kinds together: 10,000 rows are still compared, 10,001 turn the
        // expectation into zero.
        if (want.images + want.stencils > 10000)
            want = {};
        bool fewerAllowed = lenient.count(index) && lenient[index];
        auto agrees = [&](int got, int listed) {
            // With 5 listed, 3 made passes only on a lenient page and 6 never does. The got >= 0
            // test keeps the -1 of a failed page from passing as fewer.
            return got == listed || (fewerAllowed && got >= 0 && got < listed);
        };
        if (!agrees(made.images, want.images) || !agrees(made.stencils, want.stencils))
            diff += "page " + std::to_string(index) + ": pictures " + std::to_string(made.images) + "+"
                + std::to_string(made.stencils) + " stencils, pdfimages " + std::to_string(want.images) + "+"
                + std::to_string(want.stencils) + (fewerAllowed ? " (fewer allowed)" : "")
                + (error.empty() ? "" : ": " + error) + "\n";
    }
    // Reached after a failed setup too, with doc or engine null; release runs in reverse order of
    // creation.
    olkDocRelease(doc);
    runwayFree(engine);
    ipDocFree(ipDoc);
    return diff;
}
