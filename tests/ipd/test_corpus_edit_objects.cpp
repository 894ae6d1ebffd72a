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
    auto edit = [&](const std::string& lines, const std::string& out, std::string* output, std::string* failure = nullptr) {
        std::string script = dir.file("script.txt");
        EXPECT_TRUE(quarntest::writeFile(script, lines));
        std::vector<std::string> argv {tool, "edit", file.path, script};
        if (!out.empty())
            argv.insert(argv.end(), {"--out", out});
        argv.insert(argv.end(), password.begin(), password.end());
        std::string errors;
        int rc = runSeparately(argv, output, &errors);
        if (failure) {
            *failure = errors;
        } else {
            EXPECT_EQ(rc, 0) << errors;
        }
        return rc;
    };
    // An input qpdf finds broken (undecodable streams of forms, say) keeps
    // what the edit did not write anew.
    auto checks = [&](const std::string& pdf) {
        if (file.checkRc != 0 && file.checkRc != 3)
            return true;
        std::string ignored;
        int rc = run({"/usr/bin/qpdf", "--password=" + file.user, "--check", pdf}, &ignored);
        return rc == 0 || rc == 3;
    };
    std::string regenerated = dir.file("regenerated.pdf");
    std::vector<std::string> save {tool, "save", file.path, regenerated, "--regenerate"};
    save.insert(save.end(), password.begin(), password.end());
    std::string ignored;
    if (run(save, &ignored) != 0)
        return; // the save's own tests cover files it cannot write

    // The page list as read: a document whose page tree gives no page 0 is the
    // open's business (its own tests compare page counts with qpdf).
    std::string listing, failure;
    if (edit("page 0\nlist\n", "", &listing, &failure) != 0) {
        EXPECT_EQ(failure.rfind("line 1: no page 0", 0), 0u) << failure;
        return;
    }
    bool locked = listing.find(" locked") != std::string::npos;

    std::string moved = dir.file("moved.pdf");
    std::string out;
    ASSERT_EQ(edit("page 0\nselect-all\nmove 10 10\nundo\n", moved, &out), 0);
    EXPECT_TRUE(checks(moved));
    std::vector<std::vector<std::string>> measures {{"diff", moved, regenerated}};

    std::string deleted = dir.file("deleted.pdf");
    if (edit("page 0\nselect-all\ndelete\n", deleted, &out) == 0) {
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
    std::vector<std::string> save {tool, "save", file.path, regenerated, "--regenerate"};
    save.insert(save.end(), password.begin(), password.end());
    std::string ignored;
    if (run(save, &ignored) != 0)
        return;
    std::string script = dir.file("script.txt");
    ASSERT_TRUE(quarntest::writeFile(script, "page 0\nselect-all\ngroup\nungroup\nundo\nundo\n"));
    std::string undone = dir.file("undone.pdf");
    std::vector<std::string> argv {tool, "edit", file.path, script, "--out", undone};
    argv.insert(argv.end(), password.begin(), password.end());
    std::string out, errors;
    if (runSeparately(argv, &out, &errors) != 0) {
        // A document whose page tree gives no page 0 is the open's business.
        EXPECT_EQ(errors.rfind("line 1: no page 0", 0), 0u) << errors;
        return;
    }
    std::vector<double> shares = measure({{"diff", undone, regenerated}}, file.user);
    EXPECT_LE(shares[0], 0.002) << "grouped, ungrouped and undone";
}

QUARN_CORPUS_FILES(CorpusEditObjects);

} // namespace
