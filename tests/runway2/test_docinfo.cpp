// The document-information macros on small files (docinfo_fixtures.py): the
// eight rows and KEY with and without an Info dictionary, dates in strftime
// formats, dates that are none or on no calendar, UTF-16 and hexadecimal
// texts, the answer 1 (and an unmoved position) when the text does not fit,
// the errors without a current document, the names the macros answer to, and
// their registration.
#include "analysis_test_support.h"

#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "runway2/docinfo.h"
#include "runway2/olkdoc.h"
#include "runway2/runway.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct DocInfoCall {
    int code = -1;
    std::string text; // what was written, as UTF-8
    std::string message; // of the thread's error, when code is not 0
};

std::string docInfoUtf8(const IChar* text, size_t count)
{
    std::u16string units(text, count);
    char* utf8 = istrtoUTF8Alloc(units.c_str());
    std::string out = utf8 ? utf8 : "<no memory>";
    std::free(utf8);
    return out;
}

class DocInfoMacros : public analysistest::ScriptFixtures<DocInfoMacros>
{
protected:
    static void SetUpTestSuite()
    {
        makeFixtures("pikepdf", "docinfo_fixtures.py");
        // A direct Info dictionary in the trailer, which pikepdf always makes indirect.
        opentest::PdfFile pdf = opentest::basicPdf(1);
        pdf.objects.erase(2);
        pdf.withInfo = false;
        pdf.trailerExtra = "/Info << /Title (Direct) /CreationDate (D:20200704000000Z) /Company (Co) >> ";
        opentest::writeFile(fixtures->file("direct.pdf"), pdf.build());
    }

    void SetUp() override
    {
        OpenTest::SetUp();
        if (!made)
            GTEST_SKIP() << "docinfo_fixtures.py needs python3-pikepdf";
        // A record of its own, so that only these macros are on its macro engine.
        engine = new Runway();
        engine->srep = srepCreate();
        ASSERT_NE(engine->srep, nullptr);
        runwayRegisterDocInfoMacros(engine);
        doc.engine = engine;
    }
    void TearDown() override
    {
        if (engine) {
            srepFree(engine->srep);
            delete engine;
        }
        OpenTest::TearDown();
    }

    // Makes a fixture the engine's current document.
    void use(const std::string& fixture)
    {
        doc.ipDoc = openPath(fixtures->file(fixture));
        ASSERT_NE(doc.ipDoc, nullptr) << fixture << ": " << olkGetErrorMessage();
        engine->currentDoc = &doc;
    }

    // Calls the macro as the macro engine does (the first target whose
    // matcher answers; the generator without arguments, else the expander),
    // with room units before the limit. Nothing may be written at or past the
    // limit, and a failure leaves the position and the buffer as they were.
    DocInfoCall call(const std::string& name, const std::vector<std::string>& args, size_t room = 200)
    {
        DocInfoCall result;
        IChar* unicodeName = utf8toistrAlloc(name.c_str());
        SrepTarget* target = nullptr;
        for (int i = 0; i < engine->srep->targetCount && !target; i++)
            if (engine->srep->targets[i]->matcher(unicodeName, engine->srep->targets[i]->data))
                target = engine->srep->targets[i];
        std::free(unicodeName);
        if (!target) {
            ADD_FAILURE() << "no macro answers to " << name;
            return result;
        }
        std::vector<IChar*> argv;
        for (const std::string& a : args)
            argv.push_back(utf8toistrAlloc(a.c_str()));
        const IChar kUnwritten = 0xFFFF;
        std::vector<IChar> buffer(room + 16, kUnwritten);
        IChar* position = buffer.data();
        IChar* limit = buffer.data() + room;
        olkClearError();
        if (argv.empty())
            result.code = target->generator ? target->generator(&position, limit, target->data) : -2;
        else
            result.code = target->expander(
                &position, limit, static_cast<int>(argv.size()), argv.data(), target->data);
        for (IChar* a : argv)
            std::free(a);
        for (size_t i = room; i < buffer.size(); i++)
            EXPECT_EQ(buffer[i], kUnwritten) << name << ": written past the limit at " << i;
        if (result.code) {
            result.message = olkGetErrorMessage();
            EXPECT_EQ(position, buffer.data()) << name << ": the position moved on a failure";
            for (size_t i = 0; i < room; i++)
                EXPECT_EQ(buffer[i], kUnwritten) << name << ": written on a failure at " << i;
        } else {
            EXPECT_TRUE(position >= buffer.data() && position < limit) << name;
            result.text = docInfoUtf8(buffer.data(), static_cast<size_t>(position - buffer.data()));
        }
        return result;
    }

    Runway* engine = nullptr;
    OLKDoc doc {};
};


TEST_F(DocInfoMacros, RowsAndKeyOfEachFile)
{
    // Written as escapes in 8-bit text, longer than the name's buffer.
    std::string longName;
    for (int i = 0; i < 40; i++)
        longName += "日";
    struct Case {
        const char* file;
        const char* macro;
        std::vector<std::string> args;
        int code;
        const char* text; // the text written, or the message of the error
    };
    const Case cases[] = {
        {"full.pdf", "TITLE", {}, 0, "Annual Report"},
        {"full.pdf", "AUTHOR", {"ignored", "too"}, 0, "Jo Bloggs"},
        {"full.pdf", "SUBJECT", {}, 0, "Figures"},
        {"full.pdf", "KEYWORDS", {}, 0, "money, time"},
        {"full.pdf", "CREATOR", {}, 0, "Writer 2"},
        {"full.pdf", "PRODUCER", {}, 0, "Maker 7"},
        // Local time as stored: the zone offset is not applied.
        {"full.pdf", "CREATED", {}, 0, "Thu Mar  2 14:05:09 2023"},
        {"full.pdf", "CREATED", {"%Y"}, 0, "2023"},
        {"full.pdf", "CREATED", {"%d %B %Y", "ignored"}, 0, "02 March 2023"},
        {"full.pdf", "CREATED", {"%Y年"}, 0, "2023年"}, // the format and its result as UTF-8
        {"full.pdf", "MODIFIED", {}, 0, "2019"}, // too short for a date: kept
        {"full.pdf", "KEY", {"Company"}, 0, "Orlec Ltd"},
        {"full.pdf", "KEY", {"Pages"}, 0, ""}, // a number
        {"full.pdf", "KEY", {"Absent"}, 0, ""},
        {"full.pdf", "KEY", {"Company", "Pages"}, OLK_E_MISSING_ARGUMENTS, "Missing key name for KEY macro"},
        // No larger output buffer would help: not 1.
        {"full.pdf", "KEY", {longName}, OLK_E_INVALID_ARGUMENT, "Key name too long for KEY macro"},
        {"noauthor.pdf", "AUTHOR", {}, 0, ""},
        {"noauthor.pdf", "TITLE", {}, 0, "Only a title"},
        {"noauthor.pdf", "CREATED", {}, 0, ""},
        {"noinfo.pdf", "AUTHOR", {}, 0, "(Unknown)"},
        {"noinfo.pdf", "KEYWORDS", {}, 0, "(Unknown)"},
        {"noinfo.pdf", "CREATED", {"%Y"}, 0, ""},
        {"noinfo.pdf", "KEY", {"Company"}, 0, ""},
        {"noinfo.pdf", "KEY", {"a", "b"}, 0, ""}, // no dictionary: the arguments are not looked at
        {"encoded.pdf", "TITLE", {}, 0, "Ünïcode 日本"},
        {"encoded.pdf", "SUBJECT", {}, 0, "Hello"}, // hexadecimal digits in the string
        {"encoded.pdf", "KEY", {"Company"}, 0, "Größe"}, // UTF-16, zero bytes inside
        {"encoded.pdf", "CREATED", {}, 0, "garbage"}, // no date: the text after "D:"
        // Days on no calendar are kept as stored, not carried over into the next month.
        {"baddates.pdf", "CREATED", {"%Y-%m-%d"}, 0, "D:20230230120000Z"},
        {"baddates.pdf", "MODIFIED", {}, 0, "D:00000000000000+00'00'"},
        {"direct.pdf", "TITLE", {}, 0, "Direct"},
        {"direct.pdf", "KEY", {"Company"}, 0, "Co"},
        {"direct.pdf", "CREATED", {"%Y-%m-%d"}, 0, "2020-07-04"},
    };
    for (const Case& c : cases) {
        use(c.file);
        DocInfoCall r = call(c.macro, c.args);
        std::string label = std::string(c.file) + " " + c.macro + (c.args.empty() ? "" : " " + c.args[0]);
        EXPECT_EQ(r.code, c.code) << label << ": " << r.message;
        EXPECT_EQ(c.code ? r.message : r.text, c.text) << label;
    }
}

TEST_F(DocInfoMacros, ADocumentWithoutInfoIsLeftWithout)
{
    use("noinfo.pdf");
    for (const char* macro : {"CREATED", "MODIFIED"})
        EXPECT_EQ(call(macro, {}).text, "");
    EXPECT_EQ(call("KEY", {"Title"}).text, "");
    EXPECT_EQ(call("AUTHOR", {}).text, "(Unknown)");
    EXPECT_EQ(doc.ipDoc->xref->info, 0u);
    char bytes[8] = "x";
    EXPECT_EQ(olkDocGetInfoBytes(doc.ipDoc, "Title", bytes, sizeof bytes), 0);
    EXPECT_STREQ(bytes, "");
}

TEST_F(DocInfoMacros, InfoBytes)
{
    use("full.pdf");
    char bytes[8];
    EXPECT_EQ(olkDocGetInfoBytes(doc.ipDoc, "Title", bytes, sizeof bytes), 7);
    EXPECT_STREQ(bytes, "Annual ");
    EXPECT_EQ(olkDocGetInfoBytes(doc.ipDoc, "ModDate", bytes, sizeof bytes), 6);
    EXPECT_STREQ(bytes, "D:2019");
    EXPECT_EQ(olkDocGetInfoBytes(doc.ipDoc, "Pages", bytes, sizeof bytes), -1);
    EXPECT_EQ(olkDocGetInfoBytes(doc.ipDoc, "Absent", bytes, sizeof bytes), -1);
}

// The text and its terminator must lie before the limit; one unit less gives
// 1, so that the expansion is repeated with a larger buffer, and leaves the
// position where it was (the helper checks it).
TEST_F(DocInfoMacros, TextThatDoesNotFitAnswersOne)
{
    use("full.pdf");
    struct Case {
        const char* macro;
        std::vector<std::string> args;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"TITLE", {}, "Annual Report", "Get Info buffer to small"},
        {"CREATED", {}, "Thu Mar  2 14:05:09 2023", "Get Info buffer to small"},
        {"CREATED", {"%d %B %Y"}, "02 March 2023", "Get Info buffer to small"},
        {"KEY", {"Company"}, "Orlec Ltd", "KEY buffer too small"},
    };
    for (const Case& c : cases) {
        size_t length = std::strlen(c.text);
        EXPECT_EQ(call(c.macro, c.args, length + 1).text, c.text) << c.macro;
        DocInfoCall r = call(c.macro, c.args, length);
        EXPECT_EQ(r.code, OLK_E_BUFFER_TOO_SMALL) << c.macro;
        EXPECT_EQ(r.message, c.message) << c.macro;
    }
}

TEST_F(DocInfoMacros, NoCurrentDocument)
{
    EXPECT_EQ(call("TITLE", {}).code, OLK_E_NOT_IN_SCOPE);
    EXPECT_EQ(call("TITLE", {}).message, "TITLE");
    EXPECT_EQ(call("MODIFIED", {"%Y"}).message, "MODIFIED");
    DocInfoCall key = call("KEY", {"Company"});
    EXPECT_EQ(key.code, OLK_E_NOT_IN_SCOPE);
    EXPECT_EQ(key.message, "KEY macro out of Scope, no Active document");
}

// A whole template through the layout engine, which registers the macros
// itself: quoted formats, names the macros do not answer to, KEY without its
// name, and a date that reaches past the first buffer (the expansion is
// repeated with a larger one).
TEST_F(DocInfoMacros, TemplatesThroughTheEngine)
{
    Runway* layout = runwayCreate(nullptr);
    ASSERT_NE(layout, nullptr) << olkGetErrorMessage();
    use("full.pdf");
    runwaySetCurrentDoc(layout, &doc);
    auto expand = [&](const std::string& text, int* code) {
        olkClearError();
        int length = 0;
        char* out = runwayExpandMacros(layout, text.c_str(), &length);
        *code = out ? 0 : olkGetError();
        std::string result = out ? out : olkGetErrorMessage();
        std::free(out);
        return result;
    };
    int code = -1;
    EXPECT_EQ(expand("[TITLE] by [AUTHOR], [CREATED \"%d %B %Y\"] ([KEY Company])", &code),
        "Annual Report by Jo Bloggs, 02 March 2023 (Orlec Ltd)");
    EXPECT_EQ(code, 0);
    expand("[author]", &code);
    EXPECT_EQ(code, OLK_E_UNKNOWN_MACRO);
    expand("[KEY]", &code);
    EXPECT_EQ(code, OLK_E_MISSING_ARGUMENTS);

    runwaySetLimit(layout, RUNWAY_LIMIT_MIN_BUFF_SIZE, 256);
    std::string titles, expected;
    for (int i = 0; i < 18; i++) {
        titles += "[TITLE]";
        expected += "Annual Report";
    }
    ASSERT_LT(expected.size(), 255u);
    EXPECT_EQ(expand(titles + "[CREATED]", &code), expected + "Thu Mar  2 14:05:09 2023");
    EXPECT_EQ(code, 0);

    runwaySetCurrentDoc(layout, nullptr);
    EXPECT_EQ(expand("[TITLE]", &code), "TITLE");
    EXPECT_EQ(code, OLK_E_NOT_IN_SCOPE);
    runwayFree(layout);
}

// The command prints the text and a line end; a macro the engine refuses
// exits 1 with its code and message, a call without a template 2.
TEST_F(DocInfoMacros, QuarntoolExpand)
{
    std::string tool = quarntest::buildTool("quarntool");
    QUARN_NEED_PROGRAM(tool);
    std::string full = fixtures->file("full.pdf");
    struct Case {
        std::vector<std::string> args;
        int rc;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{full, "[TITLE] by [AUTHOR], [CREATED %Y]"}, 0, "Annual Report by Jo Bloggs, 2023\n", ""},
        {{full, "[author]"}, 1, "", "quarntool: error 9: Unknown macro encountered: author\n"},
        {{full}, 2, "", "usage: quarntool expand <pdf> \"<template>\" [--password P]\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv {tool, "expand"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out, err;
        EXPECT_EQ(quarntest::runSeparately(argv, &out, &err), c.rc) << c.args.back();
        EXPECT_EQ(out, c.out) << c.args.back();
        EXPECT_EQ(err, c.err) << c.args.back();
    }
}

TEST_F(DocInfoMacros, NamesAndRegistration)
{
    const char* names[]
        = {"AUTHOR", "CREATED", "CREATOR", "PRODUCER", "TITLE", "SUBJECT", "KEYWORDS", "MODIFIED"};
    DocInfoMacro macro {-1, engine};
    for (int i = 0; i < OLK_DOC_INFO_ROWS; i++) {
        IChar* name = utf8toistrAlloc(names[i]);
        EXPECT_EQ(olkDocInfoMacroMatch(name, &macro), 1) << names[i];
        EXPECT_EQ(macro.index, i) << names[i];
        EXPECT_EQ(olkKeyMacroMatch(name, engine), 0) << names[i];
        std::free(name);
    }
    for (const char* other : {"author", "Title", "TITLES", "KEY", "DATE", ""}) {
        IChar* name = utf8toistrAlloc(other);
        EXPECT_EQ(olkDocInfoMacroMatch(name, &macro), 0) << other;
        EXPECT_EQ(macro.index, -1) << other;
        EXPECT_EQ(olkKeyMacroMatch(name, engine), std::string(other) == "KEY") << other;
        std::free(name);
    }

    // The two targets follow whatever the macro engine registered itself; the
    // rows' record is the macro engine's to free, the engine is not.
    Srep* srep = engine->srep;
    ASSERT_GE(srep->targetCount, 2);
    SrepTarget* rows = srep->targets[srep->targetCount - 2];
    SrepTarget* key = srep->targets[srep->targetCount - 1];
    EXPECT_EQ(rows->matcher, olkDocInfoMacroMatch);
    EXPECT_EQ(rows->generator, olkDocInfoMacroExpand);
    EXPECT_EQ(rows->expander, olkDocInfoMacroExpandArgs);
    EXPECT_EQ(rows->ownsData, 1);
    ASSERT_NE(rows->data, nullptr);
    EXPECT_EQ(static_cast<DocInfoMacro*>(rows->data)->engine, engine);
    EXPECT_EQ(key->matcher, olkKeyMacroMatch);
    EXPECT_EQ(key->generator, nullptr);
    EXPECT_EQ(key->expander, olkKeyMacroExpandArgs);
    EXPECT_EQ(key->data, engine);
    EXPECT_EQ(key->ownsData, 0);
}

} // namespace
