// Forms changed inside, over the corpus (files qpdf checks clean, AES-256
// left out): every form group on the first pages is marked changed, the
// document is saved, and the output passes qpdf's check (which decodes every
// stream) and draws its first changed page as the source's looks.
#include "test_page_support.h"

#include "ipserialise.h"
#include "ipvisual.h"

#include <fstream>
#include <sstream>

namespace {

using namespace pagetest;

class CorpusRegenerateForms : public PageDocTest, public ::testing::WithParamInterface<quarntest::CorpusParam>
{
};

// Marks every form holding an object of the page changed; how many objects
// inside forms there are.
int markFormsChanged(IPPage* page)
{
    ipPageSetParents(page);
    int inside = 0;
    for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v)) {
        if (v->kind == IP_VIS_GROUP)
            continue;
        for (IPVis* p = ipVisGetParent(v); p; p = ipVisGetParent(p))
            if (p->kind == IP_VIS_GROUP && static_cast<IPVisGroup*>(p)->recordCode == IP_VIS_FORM_START) {
                ipVisMarkEnclosingFormsModified(v);
                inside++;
                break;
            }
    }
    olkClearError();
    return inside;
}

TEST_P(CorpusRegenerateForms, FormsChangedInsideAreWrittenWhole)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    if (file.unsupported() || file.checkRc != 0)
        return;
    IPDoc* d = openPath(file.path, file.hasUser ? file.user.c_str() : nullptr);
    if (!d)
        return; // a file the program refuses is another test's matter
    int first = -1;
    for (int i = 0; i < std::min(ipDocGetPageCount(d), 10); i++) {
        IPPage* page = load(d, i);
        if (!page || markFormsChanged(page) == 0)
            continue;
        ipPageSetEdited(page);
        if (first < 0)
            first = i;
    }
    olkClearError();
    if (first < 0)
        return; // no form with content on the first pages
    std::string out = dir.file("out.pdf");
    ASSERT_EQ(ipDocSerialise(out.c_str(), d, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
    std::string report, errors;
    EXPECT_EQ(quarntest::runSeparately({"/usr/bin/qpdf", "--password=" + file.user, "--check", out}, &report,
                  &errors),
        0)
        << report << errors;

    std::string p = std::to_string(first + 1), ignored;
    for (const std::string& source : {file.path, out})
        quarntest::run({"/usr/bin/pdftoppm", "-upw", file.user, "-r", "36", "-f", p, "-l", p, "-singlefile", source,
                           dir.file(source == out ? "b" : "a")},
            &ignored);
    if (!std::ifstream(dir.file("a.ppm")))
        return; // pdftoppm cannot draw the source's page
    std::string similarity;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", std::string(QUARN_TESTS_COMMON) + "/similarity.py", "pair",
                                 dir.file("b.ppm"), dir.file("a.ppm")},
                  &similarity),
        0)
        << "page " << p;
    std::istringstream fields(similarity);
    int size[4] = {0, 0, 0, 0};
    double s = 0;
    ASSERT_TRUE(fields >> size[0] >> size[1] >> size[2] >> size[3] >> s) << similarity;
    EXPECT_GE(s, 0.98) << "page " << p;
}

QUARN_CORPUS_FILES(CorpusRegenerateForms);

} // namespace
