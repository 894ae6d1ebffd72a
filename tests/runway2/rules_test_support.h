// The generated pages of rules_fixtures.py, opened as layout documents, and
// the page's rule list as text.
#pragma once
#include "runway2/illustrations.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/rules.h"
#include "runway2/runway.h"
#include "test_open_support.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace rulestest {

// Found relative to the folder that QUARN_IPD_TESTS names at build time.
inline std::string fixtureScript()
{
    return std::string(QUARN_IPD_TESTS) + "/../runway2/rules_fixtures.py";
}

// Generates the PDF once for the suite, then gives each test an engine of its own. loadPage opens
// a new document per call, so calls can differ in features and rule flags.
class RulePagesTest : public opentest::OpenTest
{
protected:
    static void SetUpTestSuite()
    {
        dir = new quarntest::TempDir;
        // The script isn't started without reportlab. Either failure leaves made false, and SetUp
        // then skips each test.
        made = quarntest::havePythonModule("reportlab")
            && quarntest::run({"/usr/bin/python3", fixtureScript(), pagesPath()}) == 0;
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    // Needs dir, so it can be called only between the suite's set-up and tear-down.
    static std::string pagesPath() { return dir->file("rules.pdf"); }
    void SetUp() override
    {
        OpenTest::SetUp();
        if (!made)
            GTEST_SKIP() << "no reportlab fixture (rules_fixtures.py)";
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override
    {
        // The documents were made from the engine and go before it.
        for (OLKDoc* d : olkDocs)
            olkDocFree(d);
        runwayFree(engine);
        OpenTest::TearDown();
    }
    // A page of the fixture in a document of its own.
    OLKPage* loadPage(int index, uint32_t features, int ruleFlags)
    {
        OLKDoc* d = olkDocCreate(engine, pagesPath().c_str(), features);
        EXPECT_NE(d, nullptr) << olkGetErrorMessage();
        if (!d)
            return nullptr;
        // Listed before the page is loaded, so TearDown frees the document even when loading
        // fails.
        olkDocs.push_back(d);
        // Set before olkDocGetPage, so the flags are in place when the page is made.
        d->ruleFlags = static_cast<uint8_t>(ruleFlags);
        OLKPage* page = olkDocGetPage(d, index);
        EXPECT_NE(page, nullptr) << "page " << index << ": " << olkGetErrorMessage();
        return page;
    }
    // "v|h x0 y0 x1 y1" per rule, sorted.
    static std::vector<std::string> rulesOf(const OLKPage* page)
    {
        std::vector<std::string> out;
        // The direction comes from the longer side, not from the list's name. A rule from 100,50
        // to 100,300 gives "v 100 50 100 300"; equal sides count as h.
        for (const PageRule* r = page->verticalRules; r; r = r->next) {
            char line[120];
            bool vertical = std::abs(r->x1 - r->x0) < std::abs(r->y1 - r->y0);
            std::snprintf(
                line, sizeof line, "%c %g %g %g %g", vertical ? 'v' : 'h', r->x0, r->y0, r->x1, r->y1);
            out.push_back(line);
        }
        // Sorted as text, not by number: "h 100 ..." comes before "h 20 ...". Expected lists need
        // the same order.
        std::sort(out.begin(), out.end());
        return out;
    }

    Runway* engine = nullptr;
    std::vector<OLKDoc*> olkDocs;
    static quarntest::TempDir* dir;
    static bool made;
};

// Inline, so that several test sources can include this header without defining the member twice.
inline quarntest::TempDir* RulePagesTest::dir = nullptr;
inline bool RulePagesTest::made = false;

} // namespace rulestest
