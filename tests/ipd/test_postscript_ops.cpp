// Stack and control operators of PostScript programs: copy, index,
// comparisons, if and ifelse, for, cvx, findfont; as a font program runs them.
#include "ipd_support.h"
#include "ipmemfeed.h"
#include "ipoperators.h"

namespace {

// Feeds short PostScript programs through the parser as font programs and compares the returned
// status and the operands left behind with expected values. A test calls run(), which puts the
// program into a memory feed and parses it on ctx, then stack(), which turns the operands into
// text. Both work on the doc and ctx of the base fixture, and run() empties the stacks at its
// start, so operands can be read until the next run. Whatever else a test sets on ctx, such as the
// work budget, carries over from one run to the next.
class PostScriptTest : public IpdTest
{
protected:
    void TearDown() override
    {
        // The feeds are closed before the base teardown runs, while doc and ctx, on which their
        // streams were made, have not yet been through it.
        for (IPFeed* f : feeds)
            ipFeedClose(f);
        IpdTest::TearDown();
    }

    // Runs the text as a font program on an empty stack; the status.
    int run(const std::string& text)
    {
        // A failed program may leave operands, as "1 2 5 index" leaves 1 and 2; without the reset
        // they would show up in the next result.
        ipParseContextResetStacks(ctx);
        IPFeed* feed = ipMemFeedCreateBytes(text.data(), text.size());
        feeds.push_back(feed);
        IPStream* stream = ipStreamCreate(doc, doc->arena);
        ipStreamSetFeed(stream, feed);
        int old = ipParseContextSetKind(ctx, IP_PARSE_FONT);
        // Clears the error of an earlier program, so that a message printed after this run belongs
        // to it.
        olkClearError();
        int rc = ipParseStream(ctx, stream, 0);
        ipParseContextSetKind(ctx, old);
        return rc;
    }

    std::string stack()
    {
        // operandTop is the index of the top operand, not a count, hence the <=. Operands are
        // listed from bottom to top with one blank between them, so "1 2 exch" reads "2 1", and an
        // empty stack gives "".
        std::string out;
        for (int i = 0; i <= ctx->operandTop; i++) {
            if (!out.empty())
                out += ' ';
            out += text(ctx->operands[i]);
        }
        return out;
    }

    std::vector<IPFeed*> feeds;
};

TEST_F(PostScriptTest, OperatorsLeaveTheExpectedStack)
{
    // A for loop pushes its control value before the procedure runs, so an empty procedure leaves
    // the values themselves. In "0 1 4 { 2 mod 0 eq { 9 } if } for" the values 0, 2 and 4 pass the
    // test and give three nines.
    struct Case {
        const char* program;
        const char* stack;
    } cases[] = {
        {"1 2 3 2 copy", "1 2 3 2 3"},
        {"1 2 0 copy", "1 2"},
        {"count", "0"},
        {"5 6 7 count", "5 6 7 3"},
        {"5 6 7 2 index", "5 6 7 5"},
        {"(abc) (abc) eq", "true"},
        {"(abc) (abd) eq", "false"},
        {"(ab) (abc) eq", "false"},
        {"/abc (abc) eq", "true"},
        {"(abc) /abc ne", "false"},
        {"2.7 2 eq", "false"},
        {"2 2.0 eq", "true"},
        {"null null eq", "true"},
        {"(b) (a) gt", "true"},
        {"(ba) (ab) gt", "false"},
        {"(ab) (ba) gt", "false"},
        {"() (a) lt", "true"},
        {"(a) () ge", "true"},
        {"1 2.5 le", "true"},
        {"true not", "false"},
        {"1 { 5 } if", ""},
        {"true { 5 } if false { 6 } if", "5"},
        {"false { 5 } { 6 } ifelse", "6"},
        {"1 1 3 { } for", "1 2 3"},
        {"3 -1 1 { } for", "3 2 1"},
        {"1 0.5 2 { } for", "1.000000 1.500000 2.000000"},
        {"5 1 1 { } for", ""},
        {"0 1 4 { 2 mod 0 eq { 9 } if } for", "9 9 9"},
        {"1 0 5 { } for", ""},
        {"/add cvx", "--add--"},
        {"/nokeyword cvx", "/nokeyword"},
        {"[1 2] cvx", "[ 1 2]"},
        {"mark 1 2 cleartomark 3", "3"},
        {"1 2 exch", "2 1"},
    };
    for (const Case& c : cases) {
        int rc = run(c.program);
        // "1 { 5 } if" fails its type check: the test is on the stack only.
        if (std::string(c.program) != "1 { 5 } if") {
            EXPECT_EQ(rc, 0) << c.program << ": " << olkGetErrorMessage();
        }
        std::string got = stack();
        // An operator object is checked by its type and function instead of by its text; "--add--"
        // in the table is just the marker for this.
        if (std::string(c.stack) == "--add--") {
            ASSERT_EQ(ctx->operandTop, 0) << c.program;
            EXPECT_EQ(ctx->operands[0].type, IPOBJ_OPERATOR);
            EXPECT_EQ(ctx->operands[0].v.op, ipOpAdd);
            continue;
        }
        EXPECT_EQ(got, c.stack) << c.program;
    }
}

TEST_F(PostScriptTest, ErrorsOfTheOperators)
{
    // The third column pins what a failing operator has already taken off: "1 2 3 copy" ends with
    // nothing, "1 2 5 index" keeps 1 2. "5 not" is the row that succeeds, since not on an integer
    // flips its bits: 5 becomes -6.
    struct Case {
        const char* program;
        int error;
        const char* stackAfter;
    } cases[] = {
        {"1 2 3 copy", 21, ""},
        {"1 -1 copy", 4, "1"},
        {"1 2 5 index", 21, "1 2"},
        {"1 2 1.0 index", 35, "1 2"},
        {"1 (a) gt", 35, ""},
        {"/a /b ge", 35, ""},
        {"5 not", 0, "-6"},
        {"(x) not", 35, "x"},
        {"1 2 { } if", 35, "1"},
        {"true 2 if", 35, ""},
        {"true { } 3 ifelse", 35, ""},
        {"1 2 { } for", 21, "1 2 []"},
        {"1 1 (x) { } for", 12, ""},
        {"1 1 3 5 for", 35, ""},
        // An increment of 0 that would never reach the limit.
        {"5 0 1 { } for", 19, ""},
        {"5.0 0 1 { } for", 19, ""},
        {"/Helvetica findfont", 3, ""},
        {"5 findfont", 35, ""},
        {"1 2 cleartomark", 21, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.program), c.error) << c.program << ": " << olkGetErrorMessage();
        EXPECT_EQ(stack(), c.stackAfter) << c.program;
    }
    // Run once more, because after the loop the message belongs to the last program of the table.
    EXPECT_EQ(run("/Helvetica findfont"), 3);
    EXPECT_STREQ(olkGetErrorMessage(), "Font /Helvetica not found (findfont)");
}

TEST_F(PostScriptTest, ForRunsUnderTheWorkBudget)
{
    // A loop that would run long spends the run's budget and ends with 28.
    ipParseContextSetBudget(ctx, 10000, 0);
    EXPECT_EQ(run("0 1 1000000 { pop } for"), 28);
    // run() does not touch the budget, so it is changed here; the next program has to end with its
    // own type error, 35, and not with 28.
    ipParseContextSetBudget(ctx, 0, 0);
    // A loop runs the procedure its own way, whatever the outer run does with errors.
    EXPECT_EQ(run("1 1 2 { (x) add } for"), 35);
}

TEST_F(PostScriptTest, FindfontFindsFontDictionariesOnTheDictionaryStack)
{
    IPDict* fonts = ipDictCreate(doc);
    IPDict* font = ipDictCreate(doc);
    put(fonts, "Helvetica", dictObj(font));
    // Pushed before run(), whose stack reset must leave this dictionary in reach. Without it the
    // same program ends with error 3, as in the error table.
    ASSERT_EQ(ipParseContextDictPush(ctx, fonts), 0);
    EXPECT_EQ(run("/Helvetica findfont"), 0);
    ASSERT_EQ(ctx->operandTop, 0);
    // Compares pointers: findfont must push the very dictionary stored under the name, not a copy.
    EXPECT_EQ(ctx->operands[0].v.dict, font);
}

} // namespace
