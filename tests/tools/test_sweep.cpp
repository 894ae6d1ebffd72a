// The sanitizer pass over the corpus: quarntool sweep of the sanitizer tree,
// one case per corpus file and part (read: reading and listing; draw: every
// page drawn at low resolution; write: saving, editing and reading back), runs every step to the end (exit
// 0, "steps done") with no AddressSanitizer or UndefinedBehaviorSanitizer
// report. What the steps print is the corpus comparisons' business (the
// release tree's corpus tests run the same commands against other programs);
// a step's own exit code is not judged here. Files with a user password are
// opened with it, else with the owner password; AES-256 files, which the
// program refuses, are swept too. Text outlines are left out of files of
// 1.7 MB or more, as their corpus test leaves them out, for time.
#include "tests/common/corpus.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class CorpusSweep : public ::testing::TestWithParam<quarntest::CorpusParam>
{
protected:
    void sweep(const char* part)
    {
        const quarntest::CorpusFile& file = GetParam();
        QUARN_NEED_CORPUS_FILE(file);
        std::string tool = quarntest::buildTool("quarntool");
        QUARN_NEED_PROGRAM(tool);
        std::vector<std::string> argv {tool, "sweep", file.path, "--part", part};
        if (quarntest::pathExists(kFont))
            argv.insert(argv.end(), {"--font", kFont});
        if (file.hasUser || file.hasOwner)
            argv.insert(argv.end(), {"--password", file.hasUser ? file.user : file.owner});
        if (file.bytes >= 1700000)
            argv.insert(argv.end(), {"--skip", "text-outlines"});
        std::string steps, errors;
        int rc = quarntest::runSeparately(argv, &steps, &errors);
        bool reported = errors.find("Sanitizer") != std::string::npos || errors.find("runtime error") != std::string::npos;
        EXPECT_FALSE(reported) << file.name << ": " << errors.substr(0, 8000);
        EXPECT_EQ(rc, 0) << file.name << ": the sweep stopped after\n" << steps << errors.substr(0, 2000);
        EXPECT_NE(steps.find("steps done"), std::string::npos) << file.name << ":\n" << steps;
    }
};

TEST_P(CorpusSweep, ReadsCleanly)
{
    sweep("read");
}

TEST_P(CorpusSweep, DrawsCleanly)
{
    sweep("draw");
}

TEST_P(CorpusSweep, WritesAndReadsBackCleanly)
{
    sweep("write");
}

QUARN_CORPUS_FILES(CorpusSweep);

} // namespace
