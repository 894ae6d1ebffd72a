// Shared helpers of the utility-library tests.
#pragma once
#include "global/core/global.h"
#include "global/files/olkprogress.h"
#include "tests/common/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Gives each test a fresh global record on its thread.
class GlobalTest : public ::testing::Test {
protected:
    void SetUp() override { global = olkGlobalInit(); ASSERT_NE(global, nullptr); }
    void TearDown() override { olkGlobalTerm(); }
    OLKGlobal* global = nullptr;
};

// A 16-bit string's text, "<NULL>" for none.
inline std::u16string istrText(const IChar* s)
{
    return s ? std::u16string(s) : std::u16string(u"<NULL>");
}

// Takes ownership of an olkmalloc'ed string and returns its text.
inline std::u16string takeIstr(IChar* s)
{
    std::u16string out = istrText(s);
    free(s);
    return out;
}

using quarntest::readFile;
using quarntest::TempDir;
using quarntest::writeFile;

// Brings the calling thread's last reported progress percentage back to 0, as
// a thread starts (a report of 0% always passes).
inline void resetLastProgressPercent()
{
    OLKProgress* quiet = olkProgressCreate(1);
    olkProgressMessagePercent(quiet, 0, "", 1, 0);
    olkProgressFree(quiet);
}
