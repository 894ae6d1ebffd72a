// quarntool edit deleting what a clip holds: the clipping path, the object it
// clips, or both, each undone. The deletion leaves the page listed as it
// should and undo gives back the page's content as written before the edit.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;

// Each file's page 1 content, parsed and written back by pikepdf, one line a file.
const char* kDumpContent = "import pikepdf, sys\n"
                           "for path in sys.argv[1:]:\n"
                           "    with pikepdf.open(path) as pdf:\n"
                           "        ops = pikepdf.parse_content_stream(pdf.pages[0])\n"
                           "        print(pikepdf.unparse_content_stream(ops).hex())\n";

TEST(ClipDeleteToolTest, DeletingFromAClipUndoesToTheInputContent)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_PROGRAM("qpdf");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    quarntest::TempDir dir;
    std::string input = dir.file("clip.pdf");
    // A red square drawn through a clip, and a blue one outside it.
    ASSERT_EQ(quarntest::python("import pikepdf, sys\n"
                                "pdf = pikepdf.new()\n"
                                "pdf.add_blank_page(page_size=(300, 300))\n"
                                "pdf.pages[0].Contents = pdf.make_stream(b'q 0 0 100 100 re W n 1 0 0 rg "
                                "20 20 150 150 re f Q 0 0 1 rg 200 200 50 50 re f')\n"
                                "pdf.save(sys.argv[1])\n",
                  {input}),
        0);
    auto edit = [&](const std::string& script, const std::string& out, std::string* output) {
        std::string errors;
        int rc = filtertest::runEditScript(dir, filtertest::scriptLines(script), input, output, &errors, {"--out", out});
        EXPECT_TRUE(errors.empty()) << errors;
        return rc;
    };
    std::string output;
    ASSERT_EQ(edit("page 0;list", dir.file("listed.pdf"), &output), 0);
    ASSERT_EQ(output,
        "0 0 group/clip 0 0 100 100\n1 1 path/18 0 0 100 100\n2 1 path/10 0 0 0 0\n3 1 path/5 20 20 170 170\n"
        "4 0 path/5 200 200 250 250\n");
    // The page regenerated with nothing changed: an undone hide of the blue square.
    std::string reference = dir.file("reference.pdf");
    ASSERT_EQ(edit("page 0;select 4;hide;undo", reference, &output), 0);

    const std::string unclipped = "0 0 path/10 0 0 0 0\n";
    struct Case {
        const char* name;
        const char* selection;
        std::string afterDelete;
    } cases[] = {
        {"clip path", "1", unclipped + "1 0 path/5 20 20 170 170\n2 0 path/5 200 200 250 250\n"},
        {"clipped object", "3",
            "0 0 group/clip 0 0 100 100\n1 1 path/18 0 0 100 100\n2 1 path/10 0 0 0 0\n3 0 path/5 200 200 250 250\n"},
        {"clip path, then the object", "1 3", unclipped + "1 0 path/5 200 200 250 250\n"},
        {"object, then the clip path", "3 1", unclipped + "1 0 path/5 200 200 250 250\n"},
    };
    std::vector<std::string> files {reference};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string undone = dir.file("undone-" + std::to_string(files.size()) + ".pdf");
        ASSERT_EQ(edit("page 0;select " + std::string(c.selection) + ";delete;list;undo;selection", undone, &output), 0);
        size_t undo = output.find("undo page=0 ");
        ASSERT_NE(undo, std::string::npos) << output;
        EXPECT_EQ(output.substr(0, undo), c.afterDelete);
        // Undo selects again what the deletion took.
        std::string selected = output.substr(output.find('\n', undo) + 1);
        EXPECT_EQ(selected.substr(0, selected.find('\n')),
            "selection " + std::to_string(1 + std::count(c.selection, c.selection + std::strlen(c.selection), ' ')));
        EXPECT_EQ(run({"qpdf", "--check", undone}), 0);
        files.push_back(undone);
    }
    std::vector<std::string> args {"-c", kDumpContent};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.begin(), "/usr/bin/python3");
    std::string dumped;
    ASSERT_EQ(run(args, &dumped), 0);
    std::vector<std::string> contents;
    std::istringstream lines(dumped);
    for (std::string line; std::getline(lines, line);)
        contents.push_back(line);
    ASSERT_EQ(contents.size(), files.size());
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(contents[i + 1], contents[0]) << cases[i].name << ": undone content differs from the input's";
}

} // namespace
