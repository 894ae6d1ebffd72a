// The interpreter loop: stack limits, the operators each parse kind may run,
// the work budget, keep-going, procedures, file-object syntax, and the matrix
// operands of cm.
#include "ipd_support.h"
#include "ipmatrix.h"
#include "ipmemfeed.h"
#include "ipoperators.h"
#include "ipscan.h"

#include <cfloat>
#include <climits>

namespace {

class InterpTest : public IpdTest
{
protected:
    void TearDown() override
    {
        for (IPFeed* f : feeds)
            ipFeedClose(f);
        IpdTest::TearDown();
    }

    // Interprets the text with the document's context in the given kind.
    int run(const std::string& text, int kind, int keepGoing = 0)
    {
        IPFeed* feed = ipMemFeedCreateBytes(text.data(), text.size());
        feeds.push_back(feed);
        IPStream* stream = ipStreamCreate(doc, doc->arena);
        ipStreamSetFeed(stream, feed);
        int old = ipParseContextSetKind(ctx, kind);
        int rc = ipParseStream(ctx, stream, keepGoing);
        ipParseContextSetKind(ctx, old);
        return rc;
    }

    // The operand stack, bottom first, in the diagnostic form.
    std::string stack()
    {
        std::string out;
        for (int i = 0; i <= ctx->operandTop; i++) {
            char buffer[300];
            if (!out.empty())
                out += ' ';
            out += ipObjToStr(&ctx->operands[i], buffer, sizeof buffer);
        }
        return out;
    }

    std::vector<IPFeed*> feeds;
};

TEST_F(InterpTest, OperandStackGrowsToItsLimit)
{
    IPObj one = intObj(1);
    for (int i = 0; i < IP_OPSTACK_INITIAL; i++)
        ASSERT_EQ(ipParseContextPush(ctx, &one), 0);
    EXPECT_EQ(ctx->operandCapacity, IP_OPSTACK_INITIAL);
    ASSERT_EQ(ipParseContextPush(ctx, &one), 0); // the 1025th doubles the stack
    EXPECT_EQ(ctx->operandCapacity, 2 * IP_OPSTACK_INITIAL);
    while (ipParseContextCount(ctx) < IP_OPSTACK_MAX_TOP + 1)
        ASSERT_EQ(ipParseContextPush(ctx, &one), 0);
    EXPECT_EQ(ipParseContextPush(ctx, &one), 20);
    EXPECT_STREQ(olkGetErrorMessage(), "Operand Stack");
    EXPECT_EQ(ipParseContextCount(ctx), 131072);

    ipParseContextClearOperands(ctx);
    olkClearError();
    EXPECT_EQ(ipParseContextPeek(ctx, 0), nullptr);
    EXPECT_EQ(olkGetError(), 0);
    EXPECT_EQ(ipParseContextPop(ctx), nullptr);
    EXPECT_EQ(olkGetError(), 21);
}

TEST_F(InterpTest, ExecutionAndDictionaryStacksHaveFixedSizes)
{
    IPObj one = intObj(1);
    for (int i = 0; i < IP_EXECSTACK_SIZE; i++)
        ASSERT_EQ(ipParseContextExecPush(ctx, &one), 0);
    EXPECT_EQ(ipParseContextExecPush(ctx, &one), 20);
    EXPECT_STREQ(olkGetErrorMessage(), "Exec Stack");
    ipParseContextResetStacks(ctx);
    EXPECT_EQ(ipParseContextExecPop(ctx), nullptr);
    EXPECT_EQ(olkGetError(), 21);

    IPDict* d = ipDictCreate(doc);
    for (int i = 0; i < IP_DICTSTACK_SIZE; i++)
        ASSERT_EQ(ipParseContextDictPush(ctx, d), 0);
    EXPECT_EQ(ipParseContextDictPush(ctx, d), 20);
    ipParseContextReset(ctx);
    EXPECT_EQ(ipParseContextDictTop(ctx), nullptr);
    EXPECT_EQ(olkGetError(), 19);
}

TEST_F(InterpTest, EachKindRunsOnlyItsOwnOperators)
{
    // A file object cannot build or run procedures: { } and for are ignored.
    EXPECT_EQ(run("0 1 0 { 5 } for", IP_PARSE_OBJECTS), 0);
    EXPECT_EQ(stack(), "0 1 0 5");
    ipParseContextResetStacks(ctx);
    // A font program builds the procedure and runs for: once, with the control value 0.
    EXPECT_EQ(run("0 1 0 { 5 } for", IP_PARSE_FONT), 0);
    EXPECT_EQ(stack(), "0 5");

    // Content cannot define names; a font program can run def.
    ipParseContextResetStacks(ctx);
    EXPECT_EQ(run("/x 5 def", IP_PARSE_CONTENT, 1), 0);
    EXPECT_EQ(stack(), "/x 5");
    ipParseContextResetStacks(ctx);
    ASSERT_EQ(ipParseContextDictPush(ctx, ipDictCreate(doc)), 0); // def stores into the top dictionary
    EXPECT_EQ(run("/x 5 def", IP_PARSE_FONT), 0);
    EXPECT_EQ(stack(), "");

    // Content operators mean nothing in a file object, object syntax nothing in content.
    ipParseContextResetStacks(ctx);
    EXPECT_EQ(run("1 2 3 4 re", IP_PARSE_OBJECTS), 0);
    EXPECT_EQ(stack(), "1 2 3 4");
    ipParseContextResetStacks(ctx);
    EXPECT_EQ(run("1 2 3 4 re 7 0 R", IP_PARSE_CONTENT, 1), 0);
    EXPECT_EQ(stack(), "7 0");

    // Calculator functions run arithmetic and stack operators, not dictionaries.
    ipParseContextResetStacks(ctx);
    EXPECT_EQ(run("{ 1 2 add } /k 3 def", IP_PARSE_FUNCTION), 0);
    EXPECT_EQ(stack(), "array exec [3] /k 3");
}

// Integers at and beyond the 32-bit limits read alike in every kind: the
// nearest 32-bit integer, never a wrapped one.
TEST_F(InterpTest, IntegersBeyond32BitsSaturate)
{
    for (int kind : {IP_PARSE_OBJECTS, IP_PARSE_CONTENT, IP_PARSE_FONT}) {
        SCOPED_TRACE(kind);
        ipParseContextResetStacks(ctx);
        EXPECT_EQ(run("2147483647 2147483648 9999999999 -2147483648 -2147483649 -9999999999", kind, 1), 0);
        EXPECT_EQ(stack(), "2147483647 2147483647 2147483647 -2147483648 -2147483648 -2147483648");
    }
}

TEST_F(InterpTest, OnlyPostScriptKindsLookUpTheDictionaryStack)
{
    // A procedure that a font program defined stays out of reach of objects and content.
    IPDict* user = ipDictCreate(doc);
    IPArray* body = ipArrayCreateInArena(doc, 0, doc->arena);
    IPObj t;
    ipObjSetOperator(ipOpTrue, &t);
    ipArrayAppend(body, &t);
    IPObj proc = arrayObj(body);
    proc.type = IPOBJ_PROC;
    put(user, "hook", proc);
    ASSERT_EQ(ipParseContextDictPush(ctx, user), 0);

    EXPECT_EQ(run("hook", IP_PARSE_OBJECTS), 0);
    EXPECT_EQ(stack(), "");
    EXPECT_EQ(run("hook", IP_PARSE_CONTENT, 1), 0);
    EXPECT_EQ(stack(), "");
    EXPECT_EQ(run("hook", IP_PARSE_FONT), 0);
    EXPECT_EQ(stack(), "true");
}

// An operator that queues its own procedure again: a loop that never ends.
IPArray* g_loop = nullptr;
int loopForever(IPParseContext* ctx)
{
    // The finished pass leaves the execution stack first, as a loop operator's would.
    if (ctx->execTop >= 0 && ctx->execStack[ctx->execTop].type == IPOBJ_PROC)
        ctx->execTop--;
    IPObj again;
    ipObjSetArray(g_loop, &again);
    again.type = IPOBJ_PROC;
    g_loop->runIndex = 0;
    return ipParseContextExecPush(ctx, &again);
}

TEST_F(InterpTest, EndlessLoopsEndWithLimitCheck)
{
    g_loop = ipArrayCreateInArena(doc, 0, doc->arena);
    IPObj op;
    ipObjSetOperator(loopForever, &op);
    ipArrayAppend(g_loop, &op);
    ipParseContextSetBudget(ctx, 10000, 0);
    for (int keepGoing : {0, 1}) {
        ipParseContextResetStacks(ctx);
        IPObj start;
        ipObjSetArray(g_loop, &start);
        start.type = IPOBJ_PROC;
        g_loop->runIndex = 0;
        ASSERT_EQ(ipParseContextExecPush(ctx, &start), 0);
        EXPECT_EQ(ipInterpret(ctx, keepGoing), 28);
        EXPECT_EQ(olkGetError(), 28);
        EXPECT_NE(std::string(olkGetErrorMessage()).find("Limit check"), std::string::npos);
        EXPECT_LE(ctx->work, 10001);
    }
    // The next run starts with a fresh budget.
    ipParseContextResetStacks(ctx);
    EXPECT_EQ(run("1 2 3", IP_PARSE_OBJECTS), 0);
    EXPECT_EQ(stack(), "1 2 3");

    // A long stream of operators is bounded the same way.
    ipParseContextResetStacks(ctx);
    std::string many;
    for (int i = 0; i < 20000; i++)
        many += "true ";
    ipParseContextSetBudget(ctx, 5000, 0);
    EXPECT_EQ(run(many, IP_PARSE_CONTENT, 1), 28);
    EXPECT_EQ(ipParseContextCount(ctx), 5000);
}

TEST_F(InterpTest, ProcedureNestingIsBounded)
{
    ipParseContextSetBudget(ctx, 0, 10);
    EXPECT_EQ(run(std::string(10, '{') + std::string(10, '}'), IP_PARSE_FONT), 0);
    ipParseContextResetStacks(ctx);
    EXPECT_EQ(run(std::string(12, '{') + std::string(12, '}'), IP_PARSE_FONT), 28);
}

TEST_F(InterpTest, PageContentReadsOnAfterAFailingOperator)
{
    // re with two operands fails (and empties the stack); reading goes on.
    EXPECT_EQ(run("1 2 re 5 6 m 7", IP_PARSE_CONTENT, 1), 0);
    EXPECT_EQ(stack(), "7");
    // Without keep-going the first error ends the run.
    ipParseContextResetStacks(ctx);
    EXPECT_EQ(run("1 R 7", IP_PARSE_OBJECTS), 21);
    EXPECT_EQ(stack(), "");
}

TEST_F(InterpTest, UnknownWordsAndStops)
{
    // A word found nowhere is ignored where it is met.
    EXPECT_EQ(run("<< /A 1 >> bogus 5", IP_PARSE_OBJECTS), 0);
    EXPECT_EQ(ipParseContextCount(ctx), 2);
    // Stored in a procedure and run later it ends the run with 3.
    ipParseContextResetStacks(ctx);
    EXPECT_EQ(run("{ bogus } exec 9", IP_PARSE_FONT), 3);
    EXPECT_STREQ(olkGetErrorMessage(), "proc 'exec', token 'bogus'");
    // stop ends the reading of an object; the rest stays unread.
    ipParseContextResetStacks(ctx);
    EXPECT_EQ(run("1 stop 2", IP_PARSE_OBJECTS), 0);
    EXPECT_EQ(stack(), "1");
}

TEST_F(InterpTest, FileObjectsAreStored)
{
    EXPECT_EQ(run("1 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Ok true /No null >> endobj",
                  IP_PARSE_OBJECTS),
        0);
    EXPECT_EQ(ctx->lastStored, ipRefMake(1, 0));
    int index = ipObjArrayFind(doc, 1, 0, 0);
    ASSERT_GE(index, 0);
    IPObj* stored = ipObjArrayEntry(doc->objects, index)->object;
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->type, IPOBJ_DICT);
    IPDict* pages = stored->v.dict;
    EXPECT_EQ(ipDictGetCount(pages), 5);
    EXPECT_EQ(ipObjGetInt(ipDictGet(pages, "Count", IPOBJ_INT)), 2);
    EXPECT_EQ(ipObjGetBool(ipDictGet(pages, "Ok", IPOBJ_BOOL)), 1);
    IPObj* kids = ipDictGet(pages, "Kids", IPOBJ_ARRAY);
    ASSERT_NE(kids, nullptr);
    EXPECT_EQ(ipArrayGetCount(kids->v.array), 2);
    EXPECT_EQ(text(kids->v.array->items[1]), "4 0 R");
    EXPECT_EQ(ipParseContextCount(ctx), 0);
    // A header after a value without endobj ends that object.
    EXPECT_EQ(run("2 0 obj 42 3 0 obj 43 endobj", IP_PARSE_OBJECTS), 0);
    index = ipObjArrayFind(doc, 2, 0, 0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(text(*ipObjArrayEntry(doc->objects, index)->object), "42");
}

TEST_F(InterpTest, InlineImageDataIsPassedOver)
{
    EXPECT_EQ(run("BI /W 2 /H 1 /BPC 8 ID (\x01<\xff EI Q 7 8 m 9", IP_PARSE_CONTENT, 1), 0);
    EXPECT_EQ(stack(), "9");
}

TEST_F(InterpTest, NumberConversions)
{
    float f = 0;
    EXPECT_EQ(ipObjToReal(&f, nullptr), 3);
    IPObj n = nameObj("x");
    EXPECT_EQ(ipObjToReal(&f, &n), 35);
    IPObj r = realObj(-2.7f);
    EXPECT_EQ(ipNumberToInt(&r), -2);
    r = realObj(FLT_MAX);
    EXPECT_EQ(ipNumberToInt(&r), INT_MAX);
    r = realObj(-FLT_MAX);
    EXPECT_EQ(ipNumberToInt(&r), INT_MIN);
    EXPECT_EQ(ipNumberToInt(&n), 0);
    IPObj i = intObj(7);
    EXPECT_FLOAT_EQ(ipNumberToReal(&i), 7.0f);

    // ipPopReals: the top operand lands in the last place.
    for (int v : {1, 2, 3})
        ipParseContextPush(ctx, &(i = intObj(v)));
    float out[3];
    ASSERT_EQ(ipPopReals(ctx, out, 3, 3), 0);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[2], 3.0f);
}

TEST_F(InterpTest, MatricesFromArraysAndOperands)
{
    IPMatrix m {};
    ASSERT_EQ(ipMatrixFromArray(&m, ints({1, 2, 3, 4, 5, 6, 7})), 0);
    EXPECT_EQ(m.a, 1.0f);
    EXPECT_EQ(m.f, 6.0f);
    EXPECT_EQ(ipMatrixFromArray(&m, ints({1, 2, 3, 4, 5})), 35);
    IPArray* mixed = ints({1, 0, 0, 1, 0});
    IPObj ref = refObj(5);
    ipArrayAppend(mixed, &ref);
    m = IPMatrix {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(ipMatrixFromArray(&m, mixed), 35); // a reference is not resolved
    EXPECT_EQ(m.a, 9.0f);

    // The operands keep their written order.
    EXPECT_EQ(run("2 0 0 3 10 20", IP_PARSE_CONTENT, 1), 0);
    ASSERT_EQ(ipParseContextPopMatrix(ctx, &m), 0);
    EXPECT_EQ(m.a, 2.0f);
    EXPECT_EQ(m.d, 3.0f);
    EXPECT_EQ(m.f, 20.0f);

    // cm consumes six numbers; with five it fails with 21 after popping them.
    ipParseContextResetStacks(ctx);
    EXPECT_EQ(run("2 0 0 3 0 0 cm", IP_PARSE_CONTENT, 1), 0);
    EXPECT_EQ(ipParseContextCount(ctx), 0);
    for (int v : {1, 0, 0, 1, 0}) {
        IPObj o = intObj(v);
        ipParseContextPush(ctx, &o);
    }
    EXPECT_EQ(ipOpConcat(ctx), 21);
    EXPECT_EQ(ipParseContextCount(ctx), 0);
    IPObj name = nameObj("x");
    ipParseContextPush(ctx, &name);
    EXPECT_EQ(ipOpConcat(ctx), 35);
}

} // namespace
