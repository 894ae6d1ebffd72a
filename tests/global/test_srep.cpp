// The macro engine: template syntax, argument splitting and quoting, target
// lookup through the hot list, output limits, scan-only checks, mapped output
// and the date macros.
#include "global/core/diag.h"
#include "global/maps/olkoutputmap.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "test_support.h"

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Writes text at *position unless it would reach the limit (then 1, as the
// engine's callers expect of every macro).
int srepTestWrite(IChar** position, IChar* limit, const std::u16string& text)
{
    if (static_cast<ptrdiff_t>(text.size()) > limit - *position)
        return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", "");
    for (IChar unit : text)
        *(*position)++ = unit;
    return 0;
}

// A test macro: answers to one name (or, with anyOf, to any name made only of
// that unit), writes its fixed text without arguments and "<a|b|...>" with.
struct SrepProbe {
    std::u16string name;
    std::u16string text;
    IChar anyOf = 0;
    bool answers = true;
    int calls = 0;
    int lastArgc = -1;
    int releases = 0;
};

int srepProbeMatch(const IChar* name, void* data)
{
    SrepProbe* probe = static_cast<SrepProbe*>(data);
    if (!probe->answers)
        return 0;
    if (probe->anyOf) {
        for (const IChar* u = name; *u; u++) {
            if (*u != probe->anyOf)
                return 0;
        }
        return 1;
    }
    return probe->name == name;
}

int srepProbeGenerate(IChar** position, IChar* limit, void* data)
{
    SrepProbe* probe = static_cast<SrepProbe*>(data);
    probe->calls++;
    probe->lastArgc = 0;
    return srepTestWrite(position, limit, probe->text);
}

int srepProbeExpand(IChar** position, IChar* limit, int argc, IChar** argv, void* data)
{
    SrepProbe* probe = static_cast<SrepProbe*>(data);
    probe->calls++;
    probe->lastArgc = argc;
    std::u16string out = u"<";
    for (int i = 0; i < argc; i++)
        out += (i ? u"|" : u"") + std::u16string(argv[i]);
    return srepTestWrite(position, limit, out + u">");
}

// "[REPEAT n]": n units 'r', for outputs of a chosen size.
int srepRepeatMatch(const IChar* name, void*)
{
    return istrcmp(name, u"REPEAT") == 0;
}

int srepRepeatExpand(IChar** position, IChar* limit, int, IChar** argv, void*)
{
    char count[16];
    istrtoc(count, sizeof count, argv[0]);
    return srepTestWrite(position, limit, std::u16string(static_cast<size_t>(atoi(count)), u'r'));
}

// Fails without recording why.
int srepSilentFailure(IChar**, IChar*, void*)
{
    return 5;
}

// "[INNER]": writes what "[WORD]" gives on the same engine without a map, as
// macros that expand templates of their own do.
int srepInnerGenerate(IChar** position, IChar* limit, void* data)
{
    int length = static_cast<int>(limit - *position); // its terminator stays below the limit
    int code = srepExpand(static_cast<Srep*>(data), *position, &length, u"[WORD]", nullptr);
    if (code == 0)
        *position += length;
    return code;
}

void srepProbeRelease(void* data)
{
    static_cast<SrepProbe*>(data)->releases++;
}

struct SrepResult {
    int code;
    std::u16string text;
    int length;
};

class SrepTest : public GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        engine = srepCreate();
        ASSERT_NE(engine, nullptr);
        args.name = u"ARGS";
        args.text = u"()";
        add(&args, srepProbeGenerate, srepProbeExpand);
        noGenerator.name = u"NOGEN";
        add(&noGenerator, nullptr, srepProbeExpand);
        noExpander.name = u"NOEXP";
        noExpander.text = u"e";
        add(&noExpander, srepProbeGenerate, nullptr);
        word.name = u"WORD";
        word.text = u"x";
        add(&word, srepProbeGenerate, srepProbeExpand);
        raw.name = u"RAW";
        raw.text = u"x";
        add(&raw, srepProbeGenerate, srepProbeExpand)->mapOutput = 0;
        longNames.anyOf = u'N';
        longNames.text = u"n";
        add(&longNames, srepProbeGenerate, srepProbeExpand);
        SrepTarget* repeat = srepCreateTarget(srepRepeatMatch, nullptr, srepRepeatExpand, nullptr);
        ASSERT_EQ(srepAddTarget(engine, repeat), 0);
    }
    void TearDown() override
    {
        srepFree(engine);
        olkOutputMapFree(map);
        GlobalTest::TearDown();
    }

    // Registers a probe whose record stays the test's.
    SrepTarget* add(SrepProbe* probe, SrepGenerator generator, SrepExpander expander)
    {
        SrepTarget* target = srepCreateTarget(srepProbeMatch, generator, expander, probe);
        EXPECT_NE(target, nullptr);
        target->ownsData = 0;
        EXPECT_EQ(srepAddTarget(engine, target), 0);
        return target;
    }

    // Expands into a buffer of the capacity followed by guard units; the text
    // is what was written (up to the terminator on success, the units before
    // the guard otherwise), and nothing may touch the guard.
    SrepResult expand(const std::u16string& text, int capacity = 1024)
    {
        std::u16string buffer(static_cast<size_t>(capacity) + 8, u'#');
        int length = capacity;
        int code = srepExpand(engine, &buffer[0], &length, text.c_str(), map);
        EXPECT_EQ(buffer.substr(static_cast<size_t>(capacity)), std::u16string(8, u'#'))
            << istrDebugStr(text.c_str());
        if (code == 0)
            return {code, buffer.substr(0, static_cast<size_t>(length)), length};
        size_t written = buffer.find(u'#');
        return {code, buffer.substr(0, written == std::u16string::npos ? buffer.size() : written), length};
    }

    Srep* engine = nullptr;
    OutputMap* map = nullptr;
    SrepProbe args, noGenerator, noExpander, word, raw, longNames;
};

// levels calls of N, each holding the next, around the innermost text.
std::u16string nested(int levels, const std::u16string& inner)
{
    std::u16string text = inner;
    for (int i = 0; i < levels; i++)
        text = u"[N " + text + u"]";
    return text;
}

TEST_F(SrepTest, TemplatesExpandOrFailAsTheirSyntaxSays)
{
    const std::u16string name100(100, u'N');
    struct Case {
        std::u16string text;
        int code;
        std::u16string output; // on success
        const char* message; // on failure
    } cases[] = {
        {u"a[[b", 0, u"a[b", nullptr},
        {u"a]b", 0, u"a]b", nullptr},
        {u"[ARGS]", 0, u"()", nullptr},
        {u"[ ARGS 1 2 3 4 5 6 7 8 9]", 0, u"<1|2|3|4|5|6|7|8|9>", nullptr},
        {u"[ARGS 1 2 3 4 5 6 7 8 9 10]", 7, u"", "Too many arguments in macro"},
        {u"[ARGS 1 2 3 4 5 6 7 8 9 ]", 7, u"", "Too many arguments in macro"},
        {u"[ARGS\ta\n\r b ]", 0, u"<a|b>", nullptr},
        {u"[ARGS a\u3000b]", 0, u"<a\u3000b>", nullptr},
        {u"[ARGS 'a b' c]", 0, u"<a b|c>", nullptr},
        {u"[ARGS x'a b'y]", 0, u"<xa by>", nullptr},
        {u"[ARGS '' x]", 0, u"<|x>", nullptr},
        {u"[ARGS x '']", 0, u"<x|>", nullptr},
        {u"[ARGS \"a]b c\"]", 0, u"<a]b c>", nullptr},
        {u"[ARGS 'it\\'s']", 0, u"<it\\'s>", nullptr},
        {u"[ARGS a\\ b\\]]", 0, u"<a\\ b\\]>", nullptr},
        {u"[ARGS [[b]", 0, u"<[b>", nullptr},
        {u"[ARGS 'a]", 8, u"", "Missing quotation mark in macro"},
        {u"x[ARGS a", 2, u"x", "Missing ']' from 'ARGS' macro"},
        {u"x[", 2, u"x", "Missing ']' from '' macro"},
        {u"[ARGS [ARGS a]", 2, u"", "Missing ']' from 'ARGS' macro"},
        {u"[NOGEN]", 10, u"", "Missing parameters from macro 'NOGEN'"},
        {u"[NOEXP a]", 7, u"", "Too many arguments for macro 'NOEXP'"},
        {u"ab[NOPE x]", 9, u"ab", "Unknown macro encountered: NOPE"},
        {u"[" + name100 + u"]", 0, u"n", nullptr},
        {u"[" + name100 + u"N]", 12, u"", nullptr},
        // Calls in arguments run first; quotes inside them are taken by the outer call.
        {u"[ARGS [ARGS x y] z]", 0, u"<<x|y>|z>", nullptr},
        {u"[ARGS [ARGS 'x y']]", 0, u"<<x|y>>", nullptr},
        {u"[ARGS [NOPE]]", 9, u"", "Unknown macro encountered: NOPE"},
        // A call must close within 511 units of its '['.
        {u"[ARGS " + std::u16string(504, u'a') + u"]", 0, u"<" + std::u16string(504, u'a') + u">", nullptr},
        {u"[ARGS " + std::u16string(505, u'a') + u"]", 2, u"", "Missing ']' from 'ARGS' macro"},
        // Nested as deep as a call's 511 units allow.
        {nested(126, u"[N]"), 0, std::u16string(126, u'<') + u"n" + std::u16string(126, u'>'), nullptr},
        // A macro that fails without recording a reason does not pass for success.
        {u"[SILENT]", 5, u"", nullptr},
    };
    SrepTarget* silent
        = srepCreateTarget([](const IChar* name, void*) { return int(istrcmp(name, u"SILENT") == 0); },
            srepSilentFailure, nullptr, nullptr);
    ASSERT_EQ(srepAddTarget(engine, silent), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(istrDebugStr(c.text.c_str()));
        olkClearError();
        SrepResult r = expand(c.text);
        EXPECT_EQ(r.code, c.code);
        if (c.code == 0) {
            EXPECT_EQ(r.text, c.output);
            continue;
        }
        EXPECT_EQ(olkGetError(), c.code);
        EXPECT_EQ(r.length, 1024) << "the length stays untouched on failure";
        EXPECT_EQ(r.text.substr(0, c.output.size()), c.output);
        if (c.message) {
            EXPECT_STREQ(olkGetErrorMessage(), c.message);
        }
    }
}

TEST_F(SrepTest, OutputStopsBelowTheLimitAndAsksForMoreRoom)
{
    // Capacity N holds N - 1 units; the terminator takes the last.
    SrepResult fits = expand(u"abcd", 5);
    EXPECT_EQ(fits.code, 0);
    EXPECT_EQ(fits.text, u"abcd");
    EXPECT_EQ(fits.length, 4);
    struct Case {
        std::u16string text;
        int capacity;
    } tooSmall[] = {
        {u"abcd", 4},
        {u"a[REPEAT 4]", 5}, // the macro itself runs out of room
        {u"[REPEAT 4]b", 5}, // the macro fills the output, text remains
        {u"abcd", 1},
        // Arguments share 512 units: the second one overflows its share.
        {u"[ARGS [REPEAT 300] [REPEAT 212]]", 2048},
    };
    for (const Case& c : tooSmall) {
        SCOPED_TRACE(istrDebugStr(c.text.c_str()));
        SrepResult r = expand(c.text, c.capacity);
        EXPECT_EQ(r.code, OLK_E_BUFFER_TOO_SMALL);
        EXPECT_EQ(r.length, c.capacity);
        EXPECT_LT(r.text.size(), static_cast<size_t>(c.capacity)) << "nothing written at the limit";
    }
    SrepResult shares = expand(u"[ARGS [REPEAT 300] [REPEAT 211]]", 2048);
    EXPECT_EQ(shares.code, 0);
    EXPECT_EQ(shares.length, 300 + 211 + 3);

    // Doubling the buffer after each code 1, as the engine's callers do.
    std::u16string text = u"x[REPEAT 40]y[ARGS a b]";
    int capacity = 4;
    SrepResult r = expand(text, capacity);
    while (r.code == OLK_E_BUFFER_TOO_SMALL)
        r = expand(text, capacity *= 2);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(capacity, 64);
    EXPECT_EQ(r.text, u"x" + std::u16string(40, u'r') + u"y<a|b>");
}

TEST_F(SrepTest, ScanOnlyChecksWithoutWritingOrRunning)
{
    engine->scanOnly = 1;
    int length = 77;
    EXPECT_EQ(srepExpand(engine, nullptr, &length, u"a[ARGS [WORD] 'b c'][NOGEN]z", nullptr), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(args.calls + word.calls, 0);
    std::u16string buffer(8, u'#');
    length = 8;
    EXPECT_EQ(srepExpand(engine, &buffer[0], &length, u"abc", nullptr), 0);
    EXPECT_EQ(buffer, std::u16string(8, u'#'));
    EXPECT_EQ(length, 0);
    struct Case {
        const IChar* text;
        int code;
    } failures[] = {{u"[NOPE]", 9}, {u"[ARGS 'a]", 8}, {u"[ARGS a", 2}, {u"[ARGS [NOPE]]", 9}};
    for (const Case& c : failures) {
        length = 8;
        EXPECT_EQ(srepExpand(engine, &buffer[0], &length, c.text, nullptr), c.code) << istrDebugStr(c.text);
        EXPECT_EQ(length, 8);
    }
    EXPECT_EQ(buffer, std::u16string(8, u'#'));
}

TEST_F(SrepTest, MappedOutputPassesThroughTheMapButArgumentsDoNot)
{
    map = olkOutputMapCreate();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(olkOutputMapSetC(map, 'x', "XX"), 0);
    struct Case {
        const IChar* text;
        const IChar* output;
    } cases[] = {
        {u"x[WORD]x", u"xXXx"}, // template text is never mapped
        {u"[RAW]", u"x"}, // the target turned mapping off
        {u"[RAW [WORD]]", u"<x>"}, // a call in an argument writes unmapped
        {u"[WORD [WORD]]", u"<XX>"}, // the outer call's output is mapped once
    };
    for (const Case& c : cases) {
        SrepResult r = expand(c.text);
        EXPECT_EQ(r.code, 0) << istrDebugStr(c.text);
        EXPECT_EQ(r.text, c.output) << istrDebugStr(c.text);
    }
    // A macro that expands a template of its own leaves the outer map in place.
    SrepTarget* inner
        = srepCreateTarget([](const IChar* name, void*) { return int(istrcmp(name, u"INNER") == 0); },
            srepInnerGenerate, nullptr, engine);
    inner->ownsData = 0;
    ASSERT_EQ(srepAddTarget(engine, inner), 0);
    EXPECT_EQ(expand(u"[INNER][WORD]").text, u"XXXX");

    // The mapped text must fit below the limit with the map's terminator.
    EXPECT_EQ(expand(u"[WORD]", 3).code, OLK_E_BUFFER_TOO_SMALL);
    EXPECT_STREQ(olkGetErrorMessage(), "Output mapping ran out of space");
    // A macro that fills all the room it is given, mapped.
    EXPECT_EQ(expand(u"[REPEAT 3]", 4).code, OLK_E_BUFFER_TOO_SMALL);
    SrepResult r = expand(u"[WORD]", 4);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.text, u"XX");
}

TEST_F(SrepTest, HotListFindsTheTargetThatAnswersEachName)
{
    SrepProbe alpha, beta, late, sameName;
    alpha.name = u"ALPHA";
    alpha.text = u"a";
    beta.name = u"BETA";
    beta.text = u"b";
    late.name = u"ALPHA";
    late.text = u"L";
    sameName.name = u"TODAY";
    sameName.text = u"T";
    add(&alpha, srepProbeGenerate, nullptr);
    add(&beta, srepProbeGenerate, nullptr);
    add(&late, srepProbeGenerate, nullptr);
    add(&sameName, srepProbeGenerate, nullptr);

    SrepResult r = expand(u"[ALPHA][BETA][ALPHA][BETA][BETA]");
    EXPECT_EQ(r.text, u"ababb");
    // One entry per name, the latest first.
    ASSERT_NE(engine->hot, nullptr);
    EXPECT_EQ(engine->hot->target->data, &beta);
    ASSERT_NE(engine->hot->next, nullptr);
    EXPECT_EQ(engine->hot->next->target->data, &alpha);
    EXPECT_EQ(engine->hot->next->next, nullptr);

    // A hot entry whose matcher declines is passed over; the next answering
    // target by registration takes the name.
    alpha.answers = false;
    EXPECT_EQ(expand(u"[ALPHA][BETA]").text, u"Lb");
    alpha.answers = true;
    EXPECT_EQ(expand(u"[ALPHA]").text, u"L");
    // The date target, registered first, wins over a later TODAY.
    EXPECT_NE(expand(u"[TODAY]").text, u"T");
    EXPECT_EQ(sameName.calls, 0);
    // The name of the last call is kept on the target for its messages.
    EXPECT_STREQ(engine->targets[0]->name, "TODAY");
}

// The date as the date macros write it, for a day offset from now.
std::u16string srepTestDate(const char* format, int days)
{
    time_t when = time(nullptr) + days * 86400;
    struct tm local;
    localtime_r(&when, &local);
    char text[100];
    strftime(text, sizeof text, format, &local);
    return std::u16string(text, text + strlen(text));
}

TEST_F(SrepTest, DateMacrosWriteTheLocalDate)
{
    // Computed before and after: a test run across midnight matches either.
    struct Case {
        const IChar* text;
        const char* format;
        int days;
    } cases[] = {
        {u"[TODAY]", "%d/%m/%Y", 0},
        {u"[TODAY %Y]", "%Y", 0},
        {u"[TOMORROW '%Y-%m-%d']", "%Y-%m-%d", 1},
        {u"[YESTERDAY %d.%m]", "%d.%m", -1},
    };
    for (const Case& c : cases) {
        std::u16string before = srepTestDate(c.format, c.days);
        SrepResult r = expand(c.text);
        EXPECT_EQ(r.code, 0);
        if (r.text != before) {
            EXPECT_EQ(r.text, srepTestDate(c.format, c.days)) << istrDebugStr(c.text);
        }
    }
    EXPECT_EQ(expand(u"[TODAY %Y]").text.size(), 4u);
    EXPECT_EQ(expand(u"a[TODAY '']b").text, u"ab");
    EXPECT_EQ(expand(u"[TODAY %Y %m]").code, OLK_E_TOO_MANY_ARGUMENTS);
    EXPECT_STREQ(olkGetErrorMessage(), "Too many parameters for date macro");
    EXPECT_EQ(expand(u"[TODAY %Y]", 4).code, OLK_E_BUFFER_TOO_SMALL);
    EXPECT_STREQ(olkGetErrorMessage(), "dateGenerate");
    EXPECT_EQ(expand(u"[TODAY %Y]", 5).text.size(), 4u);
}

TEST_F(SrepTest, RegistrationStopsAt149AndFreeingReleasesTargetData)
{
    EXPECT_EQ(engine->targetCount, 8); // the date target and the fixture's seven
    SrepProbe released;
    SrepTarget* withRelease = add(&released, srepProbeGenerate, nullptr);
    withRelease->release = srepProbeRelease;
    while (engine->targetCount < 149) {
        // Owned data: the engine frees it (the sanitizer reports a leak otherwise).
        SrepTarget* target = srepCreateTarget(srepProbeMatch, nullptr, nullptr, malloc(16));
        ASSERT_EQ(srepAddTarget(engine, target), 0);
    }
    SrepTarget* extra = srepCreateTarget(srepProbeMatch, nullptr, nullptr, nullptr);
    EXPECT_EQ(srepAddTarget(engine, extra), OLK_E_OUT_OF_MEMORY);
    EXPECT_STREQ(olkGetErrorMessage(), "Too many macros defined");
    EXPECT_EQ(engine->targetCount, 149);
    free(extra);
    srepFree(engine);
    engine = nullptr;
    EXPECT_EQ(released.releases, 1);
}

} // namespace
