// quarntool flight-check on each corpus file qpdf opens (with the manifest's
// user password): the check of every page ends within two minutes without a
// crash, exits 0 or 1 with a coded error, and its counts line agrees with
// the items it printed.
#include "test_filter_support.h"

using namespace filtertest;

namespace {

class CorpusFlightCheck : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusFlightCheck, EndsCleanlyWithItsCounts)
{
    const CorpusFile& file = GetParam().get();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM(quarntoolPath());
    if (qpdfPageCount(file.path, file.user) < 0)
        GTEST_SKIP() << "qpdf does not open the file";
    std::vector<std::string> args {"/usr/bin/timeout", "-s", "KILL", "120", quarntoolPath(), "flight-check", file.path};
    if (!file.user.empty()) {
        args.push_back("--password");
        args.push_back(file.user);
    }
    std::string out, errors;
    int rc = quarntest::runSeparately(args, &out, &errors);
    ASSERT_NE(rc, 137) << "the check did not end within two minutes";
    ASSERT_TRUE(rc == 0 || rc == 1) << "exit " << rc << ": " << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error:"), std::string::npos) << errors;
    if (rc == 1) {
        EXPECT_EQ(errors.rfind("quarntool: error ", 0), 0u) << errors;
    }
    int items[4] = {0, 0, 0, 0}, counts[4] = {-1, -1, -1, -1};
    bool counted = false;
    for (const std::string& line : splitText(out, '\n')) {
        int page = 0, category = 0;
        if (std::sscanf(line.c_str(), "item %d %d", &page, &category) == 2 && category >= 0 && category < 4)
            items[category]++;
        counted |= std::sscanf(line.c_str(), "counts %d %d %d %d", &counts[0], &counts[1], &counts[2], &counts[3]) == 4;
    }
    if (rc == 1 && !counted)
        return; // the file failed before the check began
    ASSERT_TRUE(counted) << out;
    for (int c = 0; c < 4; c++)
        EXPECT_EQ(counts[c], items[c]) << "category " << c;
}

QUARN_CORPUS_FILES(CorpusFlightCheck, [](const CorpusFile& f) { return !f.unsupported(); });

} // namespace
