// The sanitizer pass over the corpus: quarntool sweep of the sanitizer tree,
// one case per corpus file, whose parts (read: reading and listing; draw:
// every page drawn at low resolution; write: saving, editing and reading
// back) run in one process: a sanitizer program's start and exit cost more
// than a small file's drawing. Each part runs every step to the end (exit 0,
// "steps done") with no AddressSanitizer or UndefinedBehaviorSanitizer
// report. Files of 1.7 MB or more, whose parts each take tens of seconds,
// have a case per part, so that no case runs for minutes and the parts of
// one file run in parallel. What the steps print is the corpus comparisons'
// business (the release tree's corpus tests run the same commands against
// other programs); a step's own exit code is not judged here. Files with a
// user password are opened with it, else with the owner password; AES-256
// files, which the program refuses, are swept too. Text outlines are left
// out of files of 1.7 MB or more, as their corpus test leaves them out, for
// time, and so are the table steps of every page. The read part converts
// each file with the text and the HTML test styles (tests/runway2/styles),
// and analyses each page as one table, writes its gridded text and its page
// table (with the HTML style).
#include "tests/common/corpus.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A style file of the layout layer's tests.
std::string testStyle(const char* name)
{
    std::string common = QUARN_TESTS_COMMON;
    return common.substr(0, common.rfind('/')) + "/runway2/styles/" + name;
}

// Files at least this large are swept a part at a time.
const long kLargeFileBytes = 1700000;

bool largeFile(const quarntest::CorpusFile& file)
{
    return file.bytes >= kLargeFileBytes;
}

// Sweeps `file` (every part when `part` is null) in one quarntool process.
void sweepFile(const quarntest::CorpusFile& file, const char* part)
{
    QUARN_NEED_CORPUS_FILE(file);
    std::string tool = quarntest::buildTool("quarntool");
    QUARN_NEED_PROGRAM(tool);
    std::vector<std::string> argv {tool, "sweep", file.path};
    if (part)
        argv.insert(argv.end(), {"--part", part});
    if (quarntest::pathExists(kFont))
        argv.insert(argv.end(), {"--font", kFont});
    for (const char* style : {"text.cfg", "html.cfg"})
        argv.insert(argv.end(), {"--style", testStyle(style)});
    if (file.hasUser || file.hasOwner)
        argv.insert(argv.end(), {"--password", file.hasUser ? file.user : file.owner});
    if (largeFile(file)) {
        // Each page's table steps open the file again: on the 358 pages of
        // the largest they take two and a half minutes under the sanitizers.
        // The release corpus case runs page-table on every page of them.
        for (const char* command : {"text-outlines", "tables", "grid", "page-table"})
            argv.insert(argv.end(), {"--skip", command});
    }
    std::string steps, errors;
    int rc = quarntest::runSeparately(argv, &steps, &errors);
    std::string what
        = file.name + (part ? std::string(" (") + part + ")" : std::string(" (read, draw, write)"));
    bool reported
        = errors.find("Sanitizer") != std::string::npos || errors.find("runtime error") != std::string::npos;
    EXPECT_FALSE(reported) << what << ": " << errors.substr(0, 8000);
    EXPECT_EQ(rc, 0) << what << ": the sweep stopped after\n" << steps << errors.substr(0, 2000);
    EXPECT_NE(steps.find("steps done"), std::string::npos) << what << ":\n" << steps;
}

class CorpusSweep : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusSweep, ReadsDrawsWritesAndReadsBackCleanly)
{
    sweepFile(GetParam(), nullptr);
}

QUARN_CORPUS_FILES(CorpusSweep, [](const quarntest::CorpusFile& file) { return !largeFile(file); });

class CorpusSweepByPart : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusSweepByPart, ReadsCleanly)
{
    sweepFile(GetParam(), "read");
}

TEST_P(CorpusSweepByPart, DrawsCleanly)
{
    sweepFile(GetParam(), "draw");
}

TEST_P(CorpusSweepByPart, WritesAndReadsBackCleanly)
{
    sweepFile(GetParam(), "write");
}

QUARN_CORPUS_FILES(CorpusSweepByPart, largeFile);

} // namespace
