// quarntool edit on page 1 of every corpus file pdftoppm draws (manifest
// passwords; AES-256 files left out): `select-all`, `move 10 10`, `undo`
// saved draws like `save --regenerate` of the file (at most 0.2% of pixels
// off by more than 10% at 50 dpi); `select-all`, `delete` saved draws white
// with annotations hidden (at most 0.1% of pixels off white) unless the page
// holds locked objects; both outputs pass qpdf --check when the input does.
// A page read only up to an error is edited as read. These comparisons run
// in the optimised tree; so does grouping everything, ungrouping and undoing
// both, against the same regenerated file; `quarntool sweep` runs the same edits on every file
// under the sanitizers (tests/tools/test_sweep.cpp).
#include "test_filter_support.h"

#include <array>
#include <cstdlib>
#include <sstream>

namespace {

using namespace filtertest;
using quarntest::CorpusFile;
using quarntest::TempDir;
using quarntest::run;
using quarntest::runSeparately;

// The shares of pixels the fixtures' rule counts for a run of measures
// ("diff a b", "white a --hide-annotations", ...), each drawn at 50 dpi with
// the password, in one run of the script; 1 for each it cannot tell.
std::vector<double> measure(
    const std::vector<std::vector<std::string>>& measures, const std::string& password)
{
    std::vector<std::string> args;
    for (const auto& m : measures) {
        args.insert(args.end(), m.begin(), m.end());
        args.insert(args.end(), {"--dpi", "50"});
        if (!password.empty())
            args.insert(args.end(), {"--password", password});
    }
    return filtertest::editFixtureShares(args, measures.size());
}

bool drawable(const std::string& pdf, const std::string& password, const TempDir& dir)
{
    std::string ignored;
    return run({"/usr/bin/pdftoppm", "-upw", password, "-r", "10", "-f", "1", "-l", "1", "-singlefile", pdf,
                   dir.file("probe")},
               &ignored)
        == 0;
}

class CorpusEditObjects : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusEditObjects, MovedAndUndoneOrDeletedPagesDrawAsExpected)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    std::string tool = quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    if (file.unsupported())
        return;
    TempDir dir;
    if (!drawable(file.path, file.user, dir))
        return; // poppler does not draw it: nothing to compare with
    std::vector<std::string> password;
    if (file.hasUser)
        password = {"--password", file.user};
    // The save and the three edits in one process of the tool.
    std::string regenerated = dir.file("regenerated.pdf");
    std::string moved = dir.file("moved.pdf");
    std::string deleted = dir.file("deleted.pdf");
    std::vector<std::vector<std::string>> commands {{"save", file.path, regenerated, "--regenerate"}};
    for (const auto& [name, lines, out] : std::vector<std::array<std::string, 3>> {
             {"list.txt", "page 0\nlist\n", ""},
             {"move.txt", "page 0\nselect-all\nmove 10 10\nundo\n", moved},
             {"delete.txt", "page 0\nselect-all\ndelete\n", deleted}}) {
        EXPECT_TRUE(quarntest::writeFile(dir.file(name), lines));
        commands.push_back({"edit", file.path, dir.file(name)});
        if (!out.empty())
            commands.back().insert(commands.back().end(), {"--out", out});
    }
    std::vector<quarntest::ToolBatchRun> runs = quarntest::toolBatchEach(tool, commands, password);
    // An input qpdf finds broken (undecodable streams of forms, say) keeps
    // what the edit did not write anew.
    auto checks = [&](const std::string& pdf) {
        if (file.checkRc != 0 && file.checkRc != 3)
            return true;
        std::string ignored;
        int rc = run({"/usr/bin/qpdf", "--password=" + file.user, "--check", pdf}, &ignored);
        return rc == 0 || rc == 3;
    };
    if (runs[0].rc != 0)
        return; // the save's own tests cover files it cannot write
    // The page list as read: a document whose page tree gives no page 0 is the
    // open's business (its own tests compare page counts with qpdf).
    if (runs[1].rc != 0) {
        EXPECT_EQ(runs[1].errors.rfind("line 1: no page 0", 0), 0u) << runs[1].errors;
        return;
    }
    bool locked = runs[1].out.find(" locked") != std::string::npos;
    ASSERT_EQ(runs[2].rc, 0) << runs[2].errors;
    EXPECT_TRUE(checks(moved));
    std::vector<std::vector<std::string>> measures {{"diff", moved, regenerated}};
    EXPECT_EQ(runs[3].rc, 0) << runs[3].errors;
    if (runs[3].rc == 0) {
        EXPECT_TRUE(checks(deleted));
        if (!locked)
            measures.push_back({"white", deleted, "--hide-annotations"});
    }
    // One run of the script draws and measures both.
    std::vector<double> shares = measure(measures, file.user);
    EXPECT_LE(shares[0], 0.002) << "moved and undone";
    if (shares.size() > 1) {
        EXPECT_LE(shares[1], 0.001) << "deleted";
    }
}

// Grouping everything and taking it apart again, both undone, leaves page 1
// drawing like the file saved with its content written anew.
TEST_P(CorpusEditObjects, GroupedUngroupedAndUndoneDrawsAsRegenerated)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    std::string tool = quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    if (file.unsupported())
        return;
    TempDir dir;
    if (!drawable(file.path, file.user, dir))
        return;
    std::vector<std::string> password;
    if (file.hasUser)
        password = {"--password", file.user};
    std::string regenerated = dir.file("regenerated.pdf");
    std::string script = dir.file("script.txt");
    ASSERT_TRUE(quarntest::writeFile(script, "page 0\nselect-all\ngroup\nungroup\nundo\nundo\n"));
    std::string undone = dir.file("undone.pdf");
    // The save and the edit in one process of the tool.
    std::vector<quarntest::ToolBatchRun> runs = quarntest::toolBatchEach(
        tool, {{"save", file.path, regenerated, "--regenerate"}, {"edit", file.path, script, "--out", undone}}, password);
    if (runs[0].rc != 0)
        return;
    if (runs[1].rc != 0) {
        // A document whose page tree gives no page 0 is the open's business.
        EXPECT_EQ(runs[1].errors.rfind("line 1: no page 0", 0), 0u) << runs[1].errors;
        return;
    }
    std::vector<double> shares = measure({{"diff", undone, regenerated}}, file.user);
    EXPECT_LE(shares[0], 0.002) << "grouped, ungrouped and undone";
}

QUARN_CORPUS_FILES(CorpusEditObjects);

} // namespace
