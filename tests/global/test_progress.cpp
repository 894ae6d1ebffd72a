/*
 * Drives a progress reporter of range 50 through its calls and checks what reaches the callbacks.
 * The fixture passes the address of its own record as the user pointer, so reports land there in
 * call order and tests can compare whole sequences. The same record supplies the answer to the
 * cancel question. Null reporters and settings held outside any one reporter are exercised too.
 */
#include "global/core/diag.h"
#include "global/files/olkprogress.h"
#include "global/text/istr.h"
#include "test_support.h"

#include <string>
#include <vector>

namespace {

struct Seen {
    std::vector<int> percents;
    std::vector<std::string> messages;
    std::vector<std::u16string> istrMessages;
    int cancelAnswer = 0;
    int cancelTests = 0;
    int closes = 0;
};

void onMessage(void* user, int level, const char* text)
{
    // The level goes in front as text, so level 1 with "Saving 10%" is stored as "1:Saving 10%"
    // and one comparison covers both.
    static_cast<Seen*>(user)->messages.push_back(std::to_string(level) + ":" + text);
}
void onPercent(void* user, int percent)
{
    static_cast<Seen*>(user)->percents.push_back(percent);
}
int onCancelTest(void* user)
{
    auto* seen = static_cast<Seen*>(user);
    seen->cancelTests++;
    return seen->cancelAnswer;
}
void onClose(void* user)
{
    static_cast<Seen*>(user)->closes++;
}
void onIstr(void* user, int, const IChar* text)
{
    static_cast<Seen*>(user)->istrMessages.push_back(text);
}

} // namespace

class Progress : public GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        progress = olkProgressCreate(50);
        ASSERT_NE(progress, nullptr);
        olkProgressSetCallbacks(progress, onMessage, onPercent, onCancelTest, onClose, &seen);
        // This call takes no reporter: the last percentage is shared between reporters, and a
        // value left by an earlier test could suppress the first report here.
        resetLastProgressPercent();
    }
    void TearDown() override
    {
        // Freeing calls onClose, which writes to seen, so it has to happen while the fixture is
        // still alive.
        olkProgressFree(progress);
        GlobalTest::TearDown();
    }
    OLKProgress* progress = nullptr;
    Seen seen;
};

TEST_F(Progress, StepsReportEachWholePositionUpToTheRange)
{
    // Eight half steps reach position 4. Only the whole positions 1, 2, 3 and 4 report, each worth
    // 2% of the range of 50.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(olkProgressStep(progress, 0.5f), 0);
    EXPECT_EQ(seen.percents, (std::vector<int> {2, 4, 6, 8}));
    EXPECT_FLOAT_EQ(olkProgressGetPosition(progress), 4.0f);

    olkProgressSetPosition(progress, 49.5f);
    // Emptied after the position is set, so that the list holds only what the two steps report.
    seen.percents.clear();
    olkProgressStep(progress, 0.5f);
    olkProgressStep(progress, 0.5f); // beyond the range: nothing changes
    EXPECT_EQ(seen.percents, (std::vector<int> {100}));
    EXPECT_FLOAT_EQ(olkProgressGetPosition(progress), 50.0f);

    // A step of 0 or less moves nothing but still asks about cancelling.
    int tests = seen.cancelTests;
    olkProgressSetPosition(progress, 10);
    olkProgressStep(progress, 0);
    olkProgressStep(progress, -1);
    EXPECT_FLOAT_EQ(olkProgressGetPosition(progress), 10.0f);
    EXPECT_EQ(seen.cancelTests, tests + 2);
}

TEST_F(Progress, CancelIsStickyUntilReset)
{
    // One answer of 1 is enough: the later answer of 0 changes nothing, and the check raises error
    // 31 again after it was cleared.
    seen.cancelAnswer = 1;
    olkClearError();
    EXPECT_EQ(olkProgressStep(progress, 1), 1);
    EXPECT_EQ(olkGetError(), 31);
    EXPECT_STREQ(olkGetErrorMessage(), "User cancelled operation");
    seen.cancelAnswer = 0;
    olkClearError();
    EXPECT_EQ(olkProgressCheckCancel(progress), 1);
    EXPECT_EQ(olkGetError(), 31);
    olkProgressReset(progress);
    EXPECT_EQ(olkProgressCheckCancel(progress), 0);
    // Cancels from the program's side; the callback still answers 0.
    olkProgressCancel(progress);
    EXPECT_EQ(olkProgressCheckCancel(progress), 1);
}

TEST_F(Progress, MessagePercentReportsOnlyWorthwhileMovements)
{
    olkProgressMessagePercent(progress, 1, "Saving ", 0, 5); // total 0: nothing at all
    EXPECT_TRUE(seen.messages.empty());
    EXPECT_EQ(seen.cancelTests, 0);

    // Movement is measured from the last reported value, not the last one given: 14 is 4 away from
    // 10 and is dropped, 16 is 6 away and is shown. Falling back to 0 counts as movement too.
    olkProgressMessagePercent(progress, 1, "Saving ", 100, 10);
    olkProgressMessagePercent(progress, 1, "Saving ", 100, 14);
    olkProgressMessagePercent(progress, 1, "Saving ", 100, 16);
    olkProgressMessagePercent(progress, 1, "Saving ", 100, 0);
    olkProgressMessagePercent(progress, 1, "Saving ", 100, 0); // same text: no second call
    EXPECT_EQ(seen.messages, (std::vector<std::string> {"1:Saving 10%", "1:Saving 16%", "1:Saving 0%"}));
    EXPECT_EQ(seen.percents, (std::vector<int> {10, 16, 0}));
    // 0% is now the last: 5% is too close to it, 6% is not.
    olkProgressMessagePercent(progress, 1, "Saving ", 100, 5);
    olkProgressMessagePercent(progress, 1, "Saving ", 100, 6);
    EXPECT_EQ(seen.percents, (std::vector<int> {10, 16, 0, 6}));

    // Byte counts beyond 32 bits.
    olkProgressMessagePercent(progress, 0, "Copying ", 10000000000ULL, 5000000000ULL);
    EXPECT_EQ(seen.messages.back(), "0:Copying 50%");
}

TEST_F(Progress, FormattedMessagesAreReportedOnceAndCut)
{
    EXPECT_EQ(olkProgressMessage(progress, 0, "Page %d of %d", 3, 9), 0);
    olkProgressMessage(progress, 0, "Page %d of %d", 3, 9);
    olkProgressMessage(progress, 1, "Page %d of %d", 4, 9);
    EXPECT_EQ(seen.messages, (std::vector<std::string> {"0:Page 3 of 9", "1:Page 4 of 9"}));

    // The text is held to 399 units of 16 bits, whole characters.
    std::string longText;
    // These 300 characters take 600 bytes but 300 units, which leaves room for 99 of the x's,
    // hence the 699 bytes expected below.
    for (int i = 0; i < 300; ++i)
        longText += "\xc3\xa9"; // e acute, one unit each
    longText += std::string(200, 'x');
    olkProgressMessage(progress, 0, "%s", longText.c_str());
    std::string shown = seen.messages.back().substr(2);
    EXPECT_EQ(shown, longText.substr(0, 600 + 99));
}

TEST_F(Progress, IstrMessagesNeedARegisteredHandler)
{
    EXPECT_EQ(olkProgressMessageIstr(progress, 0, u"ignored"), 0);
    olkProgressSetIstrHandler(onIstr);
    olkProgressUseIstrMessages(progress);
    olkProgressMessageIstr(progress, 0, u"Seite 1");
    // The handler is set for all reporters, so it is taken away before the test ends.
    olkProgressSetIstrHandler(nullptr);
    EXPECT_EQ(seen.istrMessages, (std::vector<std::u16string> {u"Seite 1"}));
}

TEST_F(Progress, SettersGettersAndFree)
{
    olkProgressSetRange(progress, 200);
    EXPECT_EQ(olkProgressGetRange(progress), 200);
    olkProgressSetTitle(progress, std::string(600, 't').c_str());
    EXPECT_EQ(std::string(olkProgressGetTitle(progress)), std::string(511, 't'));
    // 1 of 3 gives 33, 5 of 3 is held at 100, and a total of 0 adds no report.
    olkProgressSetPercent(progress, 1, 3);
    olkProgressSetPercent(progress, 5, 3);
    olkProgressSetPercent(progress, 5, 0);
    EXPECT_EQ(seen.percents, (std::vector<int> {33, 100}));
    EXPECT_EQ(olkProgressGetPercentCallback(progress), onPercent);

    OLKProgress* other = olkProgressCreate(1);
    olkProgressSetCallbacks(other, nullptr, nullptr, nullptr, onClose, &seen);
    olkProgressFree(other);
    // Counts only the second reporter, since the fixture's own is freed later, in TearDown.
    EXPECT_EQ(seen.closes, 1);
}

TEST_F(Progress, NullReporterDoesNothing)
{
    EXPECT_EQ(olkProgressStep(nullptr, 1), 0);
    EXPECT_EQ(olkProgressCheckCancel(nullptr), 0);
    // The range alone answers -1 for a null reporter; the other getters and calls give 0.
    EXPECT_EQ(olkProgressGetRange(nullptr), -1);
    EXPECT_EQ(olkProgressGetPosition(nullptr), 0.0f);
    EXPECT_EQ(olkProgressMessage(nullptr, 0, "x"), 0);
    EXPECT_EQ(olkProgressMessagePercent(nullptr, 0, "x", 10, 5), 0);
    olkProgressSetPercent(nullptr, 1, 2);
    olkProgressFree(nullptr);
}
