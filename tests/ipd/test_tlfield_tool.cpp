// Fields inside galleys and character styles through quarntool edit on a
// reportlab page of two one-line paragraphs (the first with one bold word):
// the second paragraph made a field "callout" and saved; the decoded content
// holds its attribute run around the text and the page lists the field; the
// saved file passes qpdf; reopened and made editable, the text reports the
// field, selecting the field gives exactly its characters and stepping gives
// the field, then none, then the field again. The first paragraph's character
// styles are two, named after the first word of each. Making a field is one
// undo step. A form holding a field's text is written again with its runs,
// so two saves keep the field, while a plain form is placed as it was.
#include "test_filter_support.h"
#include "test_open_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A plain form's content; placed as it stands, it is found in the saved file byte for byte.
const char kPlainFormData[] = "0 0 5 5 re f BT /F1 12 Tf 20 150 Td (Plain form text) Tj ET";

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

using filtertest::quarntoolPath;
using quarntest::run;
using quarntest::splitText;

class TLFieldToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(quarntoolPath());
        QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
        QUARN_NEED_PROGRAM("/usr/bin/qpdf");
        input = dir.file("fields.pdf");
        ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("tfield_fixtures.py"), input}), 0)
            << "tfield_fixtures.py failed";
    }
    std::vector<std::string> edit(const std::string& in, const std::string& name, const std::string& script,
        const std::string& out = "")
    {
        std::string path = dir.file(name + ".txt");
        std::ofstream(path) << filtertest::scriptLines(script) << "\n";
        std::vector<std::string> command {"edit", in, path};
        if (!out.empty()) {
            command.push_back("--out");
            command.push_back(out);
        }
        return command;
    }
    // Runs the commands as one batch; every one must succeed.
    std::vector<quarntest::ToolBatchRun> batch(const std::vector<std::vector<std::string>>& commands)
    {
        std::vector<quarntest::ToolBatchRun> runs;
        std::string errors;
        EXPECT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &errors), 0) << errors;
        EXPECT_EQ(runs.size(), commands.size());
        for (const auto& r : runs)
            EXPECT_EQ(r.rc, 0) << r.errors;
        return runs;
    }
    // The qpdf --qdf form of a saved file: streams decoded.
    std::string decoded(const std::string& saved)
    {
        std::string check;
        EXPECT_EQ(run({"/usr/bin/qpdf", "--check", saved}, &check), 0) << check;
        const std::string qdf = saved + ".qdf";
        EXPECT_EQ(run({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", saved, qdf}), 0) << saved;
        return quarntest::readFile(qdf);
    }
    static std::vector<std::string> linesStarting(const std::string& out, const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& line : splitText(out, '\n'))
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }
    quarntest::TempDir dir;
    std::string input;
};

TEST_F(TLFieldToolTest, AFieldIsSavedFoundSelectedAndSteppedThrough)
{
    // The chain position of the second paragraph's first character, from
    // the galley listing of the input.
    std::vector<quarntest::ToolBatchRun> listed = batch({edit(input, "list", "page 0;editable;galleys")});
    ASSERT_EQ(listed.size(), 1u);
    std::vector<std::string> galleys = linesStarting(listed[0].out, "galley ");
    ASSERT_EQ(galleys.size(), 2u) << listed[0].out;
    std::string second = splitText(galleys[1], ' ')[1];

    const std::string saved = dir.file("saved.pdf");
    std::vector<quarntest::ToolBatchRun> made
        = batch({edit(input, "made", "page 0;editable;select-para " + second + ":0;tfield-new callout;tfield?", saved)});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NE(made[0].out.find("tfield 1\ntfield 1 name=callout\n"), std::string::npos) << made[0].out;

    std::string check;
    EXPECT_EQ(run({"/usr/bin/qpdf", "--check", saved}, &check), 0) << check;
    const std::string qdf = dir.file("saved-qdf.pdf");
    ASSERT_EQ(run({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", saved, qdf}), 0);
    std::string decoded = quarntest::readFile(qdf);
    size_t point = decoded.find("/Type /TextAttribs /FID 1 >> DP");
    size_t text = decoded.find("(The callout text sits here");
    size_t end = decoded.find("/TextAttribsEnd MP", point);
    ASSERT_NE(point, std::string::npos) << "no attribute run";
    ASSERT_NE(text, std::string::npos) << "the field's text is not one string";
    EXPECT_LT(point, text);
    EXPECT_NE(end, std::string::npos);
    EXPECT_GT(end, text);
    size_t ids = decoded.find("/FIDArray [");
    ASSERT_NE(ids, std::string::npos) << "the page does not list the field";
    std::string list = decoded.substr(ids + 11, decoded.find(']', ids) - ids - 11);
    list.erase(std::remove_if(list.begin(), list.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
        list.end());
    EXPECT_EQ(list, "1");

    // Reopened: the field's text reports it, is selected whole and is stepped to.
    std::vector<quarntest::ToolBatchRun> again = batch({edit(saved, "again",
        "page 0;editable;select-word " + second + ":4;tfield?;tfield-select 1;selection-text;"
        "tfield-next;tfield-next;tfield-next;select-para 1:0;tfield?")});
    ASSERT_EQ(again.size(), 1u);
    const std::string& out = again[0].out;
    EXPECT_EQ(linesStarting(out, "tfield"),
        (std::vector<std::string> {"tfield 1 name=callout", "tfield 1 " + second + ":0", "tfield none",
            "tfield 1 " + second + ":0", "tfield none"}))
        << out;
    // The second selection is the field's: its 26 characters, the mark left out.
    std::vector<std::string> selections = linesStarting(out, "text-selection");
    ASSERT_EQ(selections.size(), 3u) << out;
    EXPECT_EQ(selections[1], "text-selection " + second + ":0 26");
    EXPECT_EQ(linesStarting(out, "text "), (std::vector<std::string> {"text \"The callout text sits here\""})) << out;
}

TEST_F(TLFieldToolTest, AParagraphWithOneBoldWordHasTwoCharacterStyles)
{
    std::vector<quarntest::ToolBatchRun> runs = batch({edit(input, "styles", "page 0;editable;char-styles 1:0")});
    ASSERT_EQ(runs.size(), 1u);
    std::vector<std::string> styles = linesStarting(runs[0].out, "style ");
    ASSERT_EQ(styles.size(), 2u) << runs[0].out;
    EXPECT_EQ(styles[0].rfind("style 0 \"Plain\" font=Helvetica size=12 ", 0), 0u) << styles[0];
    EXPECT_EQ(styles[1].rfind("style 1 \"bold\" font=Helvetica-Bold size=12 ", 0), 0u) << styles[1];
    std::vector<std::string> chars = linesStarting(runs[0].out, "chars ");
    ASSERT_EQ(chars.size(), 1u) << runs[0].out;
    // "Plain words with one " then "bold" and the space after it, then "word here".
    std::string want = "chars";
    for (int i = 0; i < 21; i++)
        want += " 0";
    for (int i = 0; i < 5; i++)
        want += " 1";
    for (int i = 0; i < 9; i++)
        want += " 0";
    EXPECT_EQ(chars[0].substr(0, want.size()), want) << chars[0];
}

TEST_F(TLFieldToolTest, MakingAFieldIsUndoneAsOneStep)
{
    std::vector<quarntest::ToolBatchRun> listed = batch({edit(input, "list", "page 0;editable;galleys")});
    std::vector<std::string> galleys = linesStarting(listed.at(0).out, "galley ");
    ASSERT_EQ(galleys.size(), 2u) << listed[0].out;
    std::string second = splitText(galleys[1], ' ')[1];
    const std::string saved = dir.file("undone.pdf");
    std::vector<quarntest::ToolBatchRun> runs = batch({edit(input, "undone",
        "page 0;editable;select-para " + second + ":0;tfield-new callout;tfield?;undo;tfield?", saved)});
    const std::string& out = runs.at(0).out;
    EXPECT_EQ(linesStarting(out, "tfield"),
        (std::vector<std::string> {"tfield 1", "tfield 1 name=callout", "tfield none"}))
        << out;
    std::string text = decoded(saved);
    EXPECT_EQ(text.find("/FID"), std::string::npos) << "a field id is left in the saved file";
    EXPECT_EQ(text.find("/FIDArray"), std::string::npos);
    EXPECT_NE(text.find("(The callout text sits here"), std::string::npos);
}

// A page placing two forms, one holding the text of field 1 and one plain;
// the dates say the editing data is the file's own, so it is read.
std::string formsWithFieldText()
{
    const std::string font = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    opentest::PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Quarn << /ModDate (D:20260101000000) >> >>");
    pdf.object(2, "<< /ModDate (D:20260101000000) >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] /Contents 5 0 R /FIDArray [1] /Resources "
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
        "/XObject << /Fm 10 0 R /Plain 11 0 R >> >> >>");
    pdf.stream(5, "",
        "/OrlecObject << /Type /Field /ID 1 /CalloutName (inform) >> DP\n/Fm Do /Plain Do\n"
        "BT /F1 12 Tf 20 20 Td (Page text) Tj ET");
    pdf.stream(10, "/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources " + font + " ",
        "/OrlecObject << /Type /TextAttribs /FID 1 >> DP\nBT /F1 12 Tf 20 200 Td (Field in a form) Tj ET\n"
        "/TextAttribsEnd MP");
    pdf.stream(
        11, "/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources " + font + " ", kPlainFormData);
    return pdf.build();
}

TEST_F(TLFieldToolTest, AFormHoldingFieldTextKeepsItsFieldOverTwoSaves)
{
    const std::string in = dir.write("forms.pdf", formsWithFieldText());
    const std::string once = dir.file("once.pdf"), twice = dir.file("twice.pdf");
    batch({edit(in, "once", "page 0;touch", once)});
    batch({edit(once, "twice", "page 0;touch", twice)});
    for (const std::string& saved : {once, twice}) {
        SCOPED_TRACE(saved);
        std::string text = decoded(saved);
        // The field's run is written inside the form's own stream, around its text.
        size_t field = text.find("(Field in a form)");
        ASSERT_NE(field, std::string::npos);
        size_t run = text.rfind("/Type /TextAttribs /FID 1 >> DP", field);
        ASSERT_NE(run, std::string::npos) << "the form's text lost its field";
        EXPECT_EQ(text.find("(Page text)", run), std::string::npos) << "the run is not the form's";
        EXPECT_NE(text.find("/TextAttribsEnd MP", field), std::string::npos);
        size_t ids = text.find("/FIDArray [");
        ASSERT_NE(ids, std::string::npos) << "the page does not list the field";
        std::string list = text.substr(ids + 11, text.find(']', ids) - ids - 11);
        list.erase(std::remove_if(list.begin(), list.end(), [](char c) { return c == ' ' || c == '\n'; }),
            list.end());
        EXPECT_EQ(list, "1");
        // The plain form is the same XObject, its data untouched.
        EXPECT_NE(text.find(kPlainFormData), std::string::npos);
        EXPECT_EQ(count(text, "(Plain form text)"), 1u);
    }
    // Reopened, the form's text is the field's and the plain form's is not.
    std::vector<quarntest::ToolBatchRun> runs
        = batch({edit(twice, "reopened", "page 0;editable;select-para 1:0;tfield?;select-para 2:0;tfield?")});
    EXPECT_EQ(linesStarting(runs.at(0).out, "tfield"),
        (std::vector<std::string> {"tfield 1 name=inform", "tfield none"}))
        << runs[0].out;
}

} // namespace

// A replacement in a one-line box, shorter, longer than the box, or a
// fragment of marked-up text that the box is widened for, undone: the box
// has its old size (half an undone replacement is never laid out, and the
// widening is undone with the edit).
TEST_F(TLFieldToolTest, AReplacementUndoneGivesTheBoxItsSizeBack)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"shorter", "replace-text XYZ"},
        {"longer", "replace-text a good deal longer than the word it replaces"},
        {"fragment", "replace-xml <Text>plain <strong>bold</strong> longer words</Text>"}};
    std::vector<std::vector<std::string>> commands;
    for (const auto& c : cases)
        commands.push_back(
            edit(input, c.first, "page 0;editable;galleys;select-text 2:4 7;" + c.second + ";galleys;undo;galleys"));
    std::vector<quarntest::ToolBatchRun> runs = batch(commands);
    ASSERT_EQ(runs.size(), cases.size());
    // "galley 2 <l> <b> <r> <t> lines=… chars=…": the box and the characters.
    auto boxAndChars = [](const std::string& line) {
        std::vector<std::string> f = splitText(line, ' ');
        return f.size() < 8 ? line : f[2] + " " + f[3] + " " + f[4] + " " + f[5] + " " + f[7];
    };
    for (size_t i = 0; i < cases.size(); i++) {
        std::vector<std::string> listed = linesStarting(runs[i].out, "galley 2 ");
        ASSERT_EQ(listed.size(), 3u) << cases[i].first << ":\n" << runs[i].out;
        EXPECT_EQ(boxAndChars(listed[2]), boxAndChars(listed[0])) << cases[i].first << ":\n" << runs[i].out;
    }
}
