// The cm operator on a page's graphics state.
#include "ipmatrix.h"
#include "ipoperators.h"
#include "ipparsecontext.h"
#include "test_vis_support.h"

// Calls ipOpConcat directly, with the operands pushed by hand onto a parse context, and then
// checks the page's line width and CTM. SetUp builds the context on the page's own arena, so
// TearDown has to free it before PageTest takes the page down.
class ConcatTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        ctx = ipParseContextCreate(doc, page, page->arena);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override
    {
        ipParseContextFree(ctx);
        PageTest::TearDown();
    }
    void push(std::initializer_list<float> values)
    {
        for (float v : values) {
            // Whole values go in as integers and the rest as reals, so {1, 0, 0, 1, 5, 0.5} mixes
            // both number types.
            IPObj o;
            if (v == static_cast<int>(v))
                ipObjSetInt(static_cast<int>(v), &o);
            else
                ipObjSetReal(v, &o);
            ASSERT_EQ(ipParseContextPush(ctx, &o), 0);
        }
    }
    IPParseContext* ctx = nullptr;
};

TEST_F(ConcatTest, ScalesTheLineWidthAndAppliesTheMatrixFirst)
{
    page->gstate.lineWidth = 1;
    page->gstate.ctm = IPMatrix{1, 0, 0, 1, 10, 20};
    push({2, 0, 0, 3, 0, 0});
    ASSERT_EQ(ipOpConcat(ctx), 0);
    EXPECT_FLOAT_EQ(page->gstate.lineWidth, 2);
    IPMatrix expected{2, 0, 0, 3, 10, 20};
    EXPECT_EQ(std::memcmp(&page->gstate.ctm, &expected, sizeof expected), 0);
    push({1, 0, 0, 1, 5, 0.5f});
    ASSERT_EQ(ipOpConcat(ctx), 0);
    EXPECT_FLOAT_EQ(page->gstate.ctm.e, 20); // 5 scaled by the earlier 2, plus 10
    // 0.5 scaled by the earlier 3 is 1.5, plus 20.
    EXPECT_FLOAT_EQ(page->gstate.ctm.f, 21.5f);
}

TEST_F(ConcatTest, MissingOrWrongOperandsChangeNothing)
{
    page->gstate.lineWidth = 1;
    // Five operands, one short of a matrix.
    push({2, 0, 0, 3, 0});
    EXPECT_EQ(ipOpConcat(ctx), 21);
    EXPECT_EQ(ipParseContextCount(ctx), 0) << "the operands are popped";
    EXPECT_FLOAT_EQ(page->gstate.lineWidth, 1);
    IPObj name;
    ipObjSetInt(1, &name);
    // The count is now six but the last is no number, which gives 35 instead of 21.
    name.type = IPOBJ_NULL;
    push({2, 0, 0, 3, 0});
    ASSERT_EQ(ipParseContextPush(ctx, &name), 0);
    EXPECT_EQ(ipOpConcat(ctx), 35);
    EXPECT_TRUE(ipMatrixIsIdentity(&page->gstate.ctm));
}
