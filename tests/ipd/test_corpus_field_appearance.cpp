// quarntool edit over the corpus files tagged acroform or widget that qpdf
// opens: the first text field set to a new value by field-text and saved
// passes qpdf's check and shows the value in pdftotext's text of its page
// (the field's appearance is rebuilt at save); the form's FDF imported back
// into the unchanged file changes nothing, and with that field's value
// changed it shows the new value. Skipped without the corpus.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/process.h"

#include <fstream>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;
using quarntest::splitText;

class CorpusFieldAppearance : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusFieldAppearance, FieldTextIsDrawnAndFormDataRoundTrips)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    quarntest::TempDir dir;
    std::string out;
    int qrc = run({"/usr/bin/qpdf", "--password=" + file.user, "--check", file.path}, &out, "/dev/null", true);
    if (qrc != 0 && qrc != 3)
        GTEST_SKIP() << "qpdf does not open " << file.name;
    std::vector<std::string> password;
    if (file.hasUser)
        password = {"--password", file.user};

    // The first editable text field: its page and its place in the page's list.
    std::vector<std::string> forms {"forms", file.path};
    forms.insert(forms.end(), password.begin(), password.end());
    std::vector<quarntest::ToolBatchRun> runs;
    std::string fdf = dir.file("data.fdf");
    std::vector<std::string> exportData = forms;
    exportData.insert(exportData.end(), {"--export", "fdf", fdf});
    quarntest::toolBatch({quarntoolPath()}, {forms, exportData}, &runs);
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
    int page = -1, index = -1, lastPage = -1, inPage = 0;
    std::string name;
    for (const std::string& line : splitText(runs[0].out, '\n')) {
        int p = -1, kind = 0, flags = 0;
        if (std::sscanf(line.c_str(), "{\"page\":%d,\"widget\":%*d,\"kind\":%d,\"flags\":%d", &p, &kind, &flags) != 3)
            continue;
        inPage = p == lastPage ? inPage + 1 : 0;
        lastPage = p;
        if (kind == 2 && !(flags & 1) && page < 0) {
            page = p;
            index = inPage;
            size_t at = line.find("\"name\":\"");
            size_t end = at == std::string::npos ? at : line.find('"', at + 8);
            if (end != std::string::npos)
                name = line.substr(at + 8, end - at - 8);
        }
    }
    if (page < 0)
        GTEST_SKIP() << "no editable text field in " << file.name;

    std::string script = dir.file("edit.txt"), saved = dir.file("saved.pdf"), imported = dir.file("imported.pdf");
    std::ofstream(script) << "page " << page << "\nfield " << index << "\nfield-text Qzx7\n";
    std::vector<std::string> edit {"edit", file.path, script, "--out", saved};
    edit.insert(edit.end(), password.begin(), password.end());
    std::vector<std::string> import = forms;
    import.insert(import.end(), {"--import", fdf, "--save", imported});
    // The same data with the field's value changed wherever it stands (a
    // plain name, as the export writes it: "/T(<name>)/V(...)").
    std::string data = quarntest::readFile(fdf), changedFdf = dir.file("changed.fdf");
    std::string changedPdf = dir.file("changed.pdf");
    const std::string key = "/T(" + name + ")/V(";
    bool changeable = !name.empty() && name.find_first_of(".\\()") == std::string::npos;
    std::string changedData;
    size_t from = 0, field = 0, hits = 0;
    while (changeable && (field = data.find(key, from)) != std::string::npos) {
        size_t valueEnd = data.find(')', field + key.size());
        if (valueEnd == std::string::npos || data.substr(field, valueEnd - field).find('\\') != std::string::npos) {
            changeable = false;
            break;
        }
        changedData += data.substr(from, field - from) + key + "Wq8y";
        from = valueEnd;
        hits++;
    }
    changeable = changeable && hits > 0;
    if (changeable)
        std::ofstream(changedFdf) << changedData << data.substr(from);
    std::vector<std::string> importChanged = forms;
    importChanged.insert(importChanged.end(), {"--import", changedFdf, "--save", changedPdf});
    std::vector<std::vector<std::string>> commands {edit, import};
    if (changeable)
        commands.push_back(importChanged);
    quarntest::toolBatch({quarntoolPath()}, commands, &runs);
    ASSERT_EQ(runs.size(), commands.size());
    ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
    int crc = run({"/usr/bin/qpdf", "--password=" + file.user, "--check", saved}, &out, "/dev/null", true);
    EXPECT_TRUE(crc == 0 || (crc == 3 && file.checkRc != 0)) << out;
    std::string p = std::to_string(page + 1);
    ASSERT_EQ(run({"/usr/bin/pdftotext", "-upw", file.user, "-f", p, "-l", p, saved, "-"}, &out), 0);
    EXPECT_NE(out.find("Qzx7"), std::string::npos) << out;

    // The form's own data changes nothing.
    ASSERT_EQ(runs[1].rc, 0) << runs[1].errors;
    EXPECT_EQ(runs[1].out, "changed=0\n");

    // Changed data is drawn.
    if (!changeable)
        return;
    ASSERT_EQ(runs[2].rc, 0) << runs[2].errors;
    EXPECT_EQ(runs[2].out, "changed=1\n");
    ASSERT_EQ(run({"/usr/bin/pdftotext", "-upw", file.user, "-f", p, "-l", p, changedPdf, "-"}, &out), 0);
    EXPECT_NE(out.find("Wq8y"), std::string::npos) << out;
}

QUARN_CORPUS_FILES(CorpusFieldAppearance, [](const quarntest::CorpusFile& f) {
    return (f.tagged("acroform") || f.tagged("widget")) && !f.unsupported();
});

} // namespace
