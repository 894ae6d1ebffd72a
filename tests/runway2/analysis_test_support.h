// Hand-made analysis records for the page-analysis tests: a document and page
// with font statistics, lines of words, runs (ParaInfo) of lines, galleys,
// pictures and caption links; written documents opened through an engine of
// the test's own; and the fixture folders that the Python scripts fill once
// per suite. One function makes each of them, so the test files built
// together share one definition.
#pragma once

#include "test_open_support.h"

#include "global/files/olkprogress.h"

#include "runway2/analyse.h"
#include "runway2/captions.h"
#include "runway2/ditem.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace analysistest {

// A rectangle from left, bottom, right, top (the record keeps top, left,
// bottom, right).
inline OLKRect pageRect(float left, float bottom, float right, float top)
{
    return {top, left, bottom, right};
}

// count words "w0 w1 …" after first (when given), one space apart.
inline std::string numberedWords(int count, const char* first = nullptr)
{
    std::string text = first ? first : "";
    for (int i = 0; i < count; i++) {
        if (!text.empty())
            text += ' ';
        text += "w" + std::to_string(i);
    }
    return text;
}

// UTF-16 of UTF-8 text of one-, two- and three-byte characters.
inline std::u16string utf16Of(const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            i++;
        } else if ((c & 0xE0) == 0xC0) {
            out += static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else {
            out += static_cast<char16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        }
    }
    return out;
}

// What stands between two words of a line's text.
enum class WordJoin {
    Break, // the word break alone
    SpaceBreak, // a space, then the word break, as the word scan leaves them
    BreakGap, // the word break, then a gap
    Space, // a plain space
};

// The script in tests/runway2 run with the arguments, when the Python module
// it needs (or, without one, Python) is there; true when it made its fixtures.
inline bool runFixtureScript(const char* module, const char* script, std::vector<std::string> args)
{
    if (module ? !quarntest::havePythonModule(module) : !quarntest::haveOracle("/usr/bin/python3"))
        return false;
    std::vector<std::string> argv {"/usr/bin/python3", quarntest::testScript(script)};
    argv.insert(argv.end(), args.begin(), args.end());
    return opentest::run(argv, nullptr) == 0;
}

// A suite whose fixtures a script makes once into a folder of its own. Suite
// is the test class (for statics of its own); Base its test base.
template <class Suite, class Base = opentest::OpenTest>
class ScriptFixtures : public Base
{
protected:
    // The folder, then the arguments after it; with file, the folder's file
    // of that name is passed in place of the folder.
    static void makeFixtures(const char* module, const char* script, std::vector<std::string> after = {},
        const char* file = nullptr)
    {
        fixtures = new opentest::TempDir;
        std::vector<std::string> args {file ? fixtures->file(file) : fixtures->path()};
        args.insert(args.end(), after.begin(), after.end());
        made = runFixtureScript(module, script, args);
    }
    static void TearDownTestSuite()
    {
        delete fixtures;
        fixtures = nullptr;
    }

    static inline opentest::TempDir* fixtures = nullptr;
    static inline bool made = false;
};

// The generated newsletter page (layout_fixtures.py: a headline over three
// columns) opened by the tests with Suite::passes() in their hooks; the
// hooks are emptied again after each test.
template <class Suite>
class NewsletterSuite : public ScriptFixtures<Suite>
{
protected:
    using Passes = std::vector<std::pair<AnalysisHook, AnalysisPass>>;

    static void SetUpTestSuite()
    {
        ScriptFixtures<Suite>::makeFixtures("reportlab", "layout_fixtures.py", {"newsletter"});
    }
    void SetUp() override
    {
        opentest::OpenTest::SetUp();
        if (!ScriptFixtures<Suite>::made)
            GTEST_SKIP() << "layout_fixtures.py needs python3-reportlab";
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        for (auto [hook, pass] : Suite::passes())
            setAnalysisHook(hook, pass);
    }
    void TearDown() override
    {
        for (auto [hook, pass] : Suite::passes()) {
            (void)pass;
            setAnalysisHook(hook, nullptr);
        }
        if (doc)
            olkDocFree(doc);
        runwayFree(engine);
        opentest::OpenTest::TearDown();
    }

    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
};

// The document wrapped in a layout document of the engine and the features,
// and its page of the index loaded; failures are test failures.
inline void wrapDocument(Runway* engine, IPDoc* ipDoc, uint32_t features, OLKDoc** od, OLKPage** page, int index = 0)
{
    ASSERT_NE(ipDoc, nullptr) << olkGetErrorMessage();
    *od = olkDocCreateFromIPDoc(engine, ipDoc, features);
    ASSERT_NE(*od, nullptr) << olkGetErrorMessage();
    *page = olkDocGetPage(*od, index);
    ASSERT_NE(*page, nullptr) << olkGetErrorMessage();
}

// A test with an engine of its own through which a written document's page
// is opened (od, page); all closed and freed after the test.
class WrittenPageTest : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override
    {
        closePage();
        if (progress)
            runwaySetProgress(engine, nullptr);
        runwayFree(engine);
        engine = nullptr;
        olkProgressFree(progress);
        progress = nullptr;
        OpenTest::TearDown();
    }
    void closePage()
    {
        olkPageFree(page);
        page = nullptr;
        olkDocRelease(od);
        od = nullptr;
    }
    // The engine's progress reported to the callbacks (of self).
    template <class OnMessage, class OnCancelTest>
    void watchProgress(OnMessage onMessage, OnCancelTest onCancelTest, void* self)
    {
        progress = olkProgressCreate(100);
        olkProgressSetCallbacks(progress, onMessage, nullptr, onCancelTest, nullptr, self);
        runwaySetProgress(engine, progress);
    }
    // The page of the index of the document opened through the engine.
    void openPage(IPDoc* ipDoc, uint32_t features, int index = 0)
    {
        wrapDocument(engine, ipDoc, features, &od, &page, index);
    }

    Runway* engine = nullptr;
    OLKDoc* od = nullptr;
    OLKPage* page = nullptr;
    OLKProgress* progress = nullptr;
};

// An engine, a document with font statistics and a 600 x 800 page with its
// galley record, and every line, word and run a test makes by hand; all
// freed by releasePage.
class HandMadePage
{
public:
    // The engine, document (the features) and page; a failure is reported by
    // the gtest assertions.
    void openPage(uint32_t features)
    {
        openBarePage();
        ASSERT_NE(engine, nullptr);
        doc.features = features;
        doc.stats = docStatsCreate();
        ASSERT_NE(doc.stats, nullptr);
        ASSERT_EQ(ginfoCreate(&page), 0);
        ASSERT_NE(page.galleyInfo, nullptr);
    }
    // The engine and the page of a document without features, statistics
    // or galleys.
    void openBarePage()
    {
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        doc.engine = engine;
        page.doc = &doc;
        page.cropBox = page.mediaBox = pageRect(0, 0, 600, 800);
    }
    // Galleys, runs, loose items, lines, words, statistics and the engine
    // freed; the document and page records emptied for the next openPage.
    void releasePage()
    {
        ginfoFree(page.galleyInfo);
        page.galleyInfo = nullptr;
        for (DItem* run = page.paraInfos; run;) {
            DItem* next = run->next;
            ditemFree(run);
            run = next;
        }
        for (DItem* item : looseItems)
            ditemFree(item);
        for (AnalysisLine* l : lines)
            std::free(l);
        for (WordRecord* w : words) {
            std::free(w->text);
            std::free(w);
        }
        std::free(page.storyTable);
        docStatsFree(doc.stats);
        runwayFree(engine);
        engine = nullptr;
        doc = OLKDoc {};
        page = OLKPage {};
        stats.clear();
        lines.clear();
        words.clear();
        looseItems.clear();
    }
    // A marked entry of the document's font statistics.
    FontStat* addStat(const char* name, float size, int rank = 0)
    {
        auto stat = std::make_unique<FontStat>();
        std::snprintf(stat->name, sizeof stat->name, "%s", name);
        stat->size = size;
        stat->mark = 1;
        stat->rank = static_cast<int16_t>(rank);
        doc.stats->entries[doc.stats->entryCount++] = stat.get();
        stats.push_back(std::move(stat));
        return stats.back().get();
    }
    // A statistics entry of the font and size, if the document has one.
    FontStat* statOf(const char* name, float size)
    {
        for (auto& entry : stats)
            if (std::strcmp(entry->name, name) == 0 && entry->size == size)
                return entry.get();
        return nullptr;
    }
    // A line filling the box, set in the font and size, of one word per
    // space-separated piece of text (UTF-8; each word filling the box too),
    // its text the words joined as join says. owned: freed by releasePage
    // (else left to whoever frees the page's lines).
    AnalysisLine* line(OLKRect box, const std::string& text, float size, const char* font,
        WordJoin join = WordJoin::SpaceBreak, uint32_t flags = 0, bool owned = true)
    {
        auto* l = static_cast<AnalysisLine*>(std::calloc(1, sizeof(AnalysisLine)));
        if (owned)
            lines.push_back(l);
#if defined(__SANITIZE_ADDRESS__)
        else
            __lsan_ignore_object(l);
#endif
        l->page = &page;
        l->flags = flags;
        quadFromRect(&l->quad, &box);
        l->startFontSize = l->fontSize = size;
        std::snprintf(l->startFontName, sizeof l->startFontName, "%s", font);
        std::snprintf(l->fontName, sizeof l->fontName, "%s", font);
        std::u16string units;
        std::u16string all = utf16Of(text);
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find(u' ', start);
            if (end == std::u16string::npos)
                end = all.size();
            std::u16string piece = all.substr(start, end - start);
            start = end + 1;
            if (piece.empty())
                continue;
            auto* w = static_cast<WordRecord*>(std::calloc(1, sizeof(WordRecord)));
            words.push_back(w);
            w->fontSize = size;
            if (wordsKnowTheirStat)
                w->fontEntry = statOf(font, size);
            w->quad = l->quad;
            w->bounds = box;
            w->text = static_cast<IChar*>(std::calloc(piece.size() + 1, sizeof(IChar)));
            std::memcpy(w->text, piece.data(), piece.size() * sizeof(IChar));
            if (l->wordCount < LINE_MAX_WORDS)
                l->words[l->wordCount++] = w;
            if (!units.empty()) {
                if (join == WordJoin::SpaceBreak || join == WordJoin::Space)
                    units += u' ';
                if (join != WordJoin::Space)
                    units += static_cast<char16_t>(LINE_WORD_BREAK);
                if (join == WordJoin::BreakGap)
                    units += static_cast<char16_t>(LINE_GAP);
            }
            units += piece;
        }
        size_t n = std::min(units.size(), size_t(LINE_MAX_TEXT - 1));
        std::memcpy(l->text, units.data(), n * sizeof(IChar));
        l->textLength = static_cast<int32_t>(n);
        if (linesSumCharSizes)
            l->charSizeSum = static_cast<float>(n) * size;
        return l;
    }
    // The lines, linked through next, as a ParaInfo put at the head of the
    // page's list; its box the lines' union unless rect is given. counted:
    // the page's run count goes up.
    DItem* run(const std::vector<AnalysisLine*>& chain, const OLKRect* rect = nullptr, bool counted = true)
    {
        DItem* info = ditemCreate(DITEM_PARA_INFO, &page);
        EXPECT_NE(info, nullptr);
        OLKRect box;
        quadGetBounds(&box, &chain[0]->quad);
        for (size_t i = 0; i < chain.size(); i++) {
            chain[i]->paraInfo = info;
            chain[i]->next = i + 1 < chain.size() ? chain[i + 1] : nullptr;
            OLKRect b;
            quadGetBounds(&b, &chain[i]->quad);
            rectJoin(&box, &box, &b);
        }
        info->rect = rect ? *rect : box;
        info->firstLine = chain[0];
        info->next = page.paraInfos;
        page.paraInfos = info;
        if (counted)
            page.paraInfoCount++;
        return info;
    }
    // A picture of the rectangle put at the end (else the head) of the page's
    // list.
    PictureInfo* picture(OLKRect rect, bool atEnd = true)
    {
        auto* p = static_cast<PictureInfo*>(ditemCreate(DITEM_PICTURE, &page));
        EXPECT_NE(p, nullptr);
        p->rect = rect;
        if (!atEnd) {
            p->nextPicture = page.pictures;
            page.pictures = p;
            return p;
        }
        PictureInfo** tail = &page.pictures;
        while (*tail)
            tail = &(*tail)->nextPicture;
        *tail = p;
        return p;
    }
    // A caption link from the picture to the galley, made by hand at the end
    // of the picture's list.
    static CaptionLink* link(PictureInfo* p, GalleyItem* g, float score, uint8_t direction = CAPTION_BELOW)
    {
        auto* l = static_cast<CaptionLink*>(std::calloc(1, sizeof(CaptionLink)));
        l->galley = g;
        l->score = score;
        l->direction = direction;
        l->onHeap = 1;
        CaptionLink** tail = &p->captionLinks;
        while (*tail)
            tail = &(*tail)->next;
        *tail = l;
        return l;
    }
    // The page's pictures freed, their caption links with them when
    // freeLinks (else left to whoever owns them).
    void freePictures(bool freeLinks)
    {
        for (PictureInfo* p = page.pictures; p;) {
            PictureInfo* next = p->nextPicture;
            for (CaptionLink* l = freeLinks ? p->captionLinks : nullptr; l;) {
                CaptionLink* after = l->next;
                std::free(l);
                l = after;
            }
            p->captionLinks = nullptr;
            ditemFree(p);
            p = next;
        }
        page.pictures = nullptr;
    }
    // A run made into a new galley of its own, which is returned.
    GalleyItem* newGalleyOf(DItem* info)
    {
        EXPECT_EQ(newGalley(&page, page.galleyInfo, info), 0);
        return page.galleyInfo->galleys[page.galleyInfo->galleyCount - 1];
    }

    // How line makes its records: words point at their statistics entry;
    // lines carry the sum of their characters' sizes.
    bool wordsKnowTheirStat = false;
    bool linesSumCharSizes = false;

    Runway* engine = nullptr;
    OLKDoc doc {};
    OLKPage page {};
    std::vector<std::unique_ptr<FontStat>> stats;
    std::vector<AnalysisLine*> lines;
    std::vector<WordRecord*> words;
    std::vector<DItem*> looseItems;
};

} // namespace analysistest
