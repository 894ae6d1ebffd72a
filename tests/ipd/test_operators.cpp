// Operator handlers of dictionaries, arrays and strings, run on a parse context
// the way the interpreter runs them, and the parse context's stacks.
#include "ipd_support.h"

#include <vector>

namespace {

// Handlers take their operands from the operand stack of ctx and leave results there, so a test
// pushes operands in the order they would stand in the text, calls the handler and pops what it
// left.
class OperatorTest : public IpdTest
{
protected:
    // A failed ASSERT_EQ returns from this helper only. The test that called it goes on, with one
    // operand fewer than it expects.
    void push(const IPObj& v) { ASSERT_EQ(ipParseContextPush(ctx, &v), 0); }
    void pushName(const char* t) { push(nameObj(t)); }
    void pushInt(int v) { push(intObj(v)); }
    // Returns a copy of the popped object. An empty stack is reported as a failure but yields the
    // null object, so a caller can still read a type from the result.
    IPObj pop()
    {
        IPObj* v = ipParseContextPop(ctx);
        EXPECT_NE(v, nullptr);
        return v ? *v : *ipObjGetNull();
    }
    // Runs a stream over text as the innermost stream being scanned.
    void scanning(MemFeed& feed)
    {
        // The stream reads through the caller's feed, and tests ask feed.rest() how far it got.
        // The feed must therefore outlive every handler call that may scan from this stream.
        IPStream* s = ipStreamCreate(doc, doc->arena);
        ipStreamSetFeed(s, &feed.head);
        IPObj v;
        ipObjSetStream(s, &v);
        ASSERT_EQ(ipParseContextExecPush(ctx, &v), 0);
    }
};

} // namespace

TEST_F(OperatorTest, DictionaryOperatorsBuildNestedDictionaries)
{
    // << /A 1 /A 2 /Sub << /X /Y >> >>
    ASSERT_EQ(ipOpBeginDict(ctx), 0);
    pushName("A");
    pushInt(1);
    // The key A comes twice on purpose: the later pair wins, so the lookup below finds 2 and not
    // 1.
    pushName("A");
    pushInt(2);
    pushName("Sub");
    ASSERT_EQ(ipOpBeginDict(ctx), 0);
    // The level counts the dictionaries still open, here the outer one and the value of Sub.
    EXPECT_EQ(ctx->dictLevel, 2);
    pushName("X");
    pushName("Y");
    ASSERT_EQ(ipOpEndDict(ctx), 0);
    ASSERT_EQ(ipOpEndDict(ctx), 0);
    // The inner >> left its dictionary as an ordinary operand, which the outer >> then took as the
    // value of Sub. One object remains.
    EXPECT_EQ(ipParseContextCount(ctx), 1);
    EXPECT_EQ(ctx->dictLevel, 0);
    // -1 is the top index of an empty dictionary stack, so both begin operators have been undone.
    EXPECT_EQ(ctx->dictTop, -1);
    IPObj d = pop();
    ASSERT_EQ(d.type, IPOBJ_DICT);
    EXPECT_EQ(ipDictGet(d.v.dict, "A", IPOBJ_INT)->v.i, 2);
    IPDict* sub = ipDictGet(d.v.dict, "Sub", IPOBJ_DICT)->v.dict;
    EXPECT_EQ(ipDictGet(sub, "X", IPOBJ_NAME)->v.name, ipNameIntern("Y"));
    EXPECT_EQ(d.v.dict->arena, ctx->currentArena);
}

TEST_F(OperatorTest, DictionaryOperatorErrors)
{
    // With no dictionary open the result is 12; a mark that is there but belongs to another level
    // gives 33 further down.
    EXPECT_EQ(ipOpEndDict(ctx), 12);
    EXPECT_STREQ(olkGetErrorMessage(), "No corresponding '<<' for '>>'");

    // << /A >> leaves no dictionary.
    ASSERT_EQ(ipOpBeginDict(ctx), 0);
    pushName("A");
    EXPECT_EQ(ipOpEndDict(ctx), 12);
    EXPECT_STREQ(olkGetErrorMessage(), "Missing value from dictionary");
    // The failed >> has still removed the key, the mark and the dictionary stack entry, so the
    // next case can begin without a reset.
    EXPECT_EQ(ipParseContextCount(ctx), 0);
    EXPECT_EQ(ctx->dictTop, -1);

    // << 1 2 >>
    ASSERT_EQ(ipOpBeginDict(ctx), 0);
    // Two operands make a complete pair, so this gets past the missing value error and fails on
    // the type of the key instead.
    pushInt(1);
    pushInt(2);
    EXPECT_EQ(ipOpEndDict(ctx), 12);
    EXPECT_STREQ(olkGetErrorMessage(), "Dictionary key not a name");

    // A mark of another level.
    ipParseContextReset(ctx);
    ASSERT_EQ(ipOpBeginDict(ctx), 0);
    // The mark was pushed at level 1. Changing the counter by hand makes them disagree, and the
    // message gives the mark's level first: 1 != 5.
    ctx->dictLevel = 5;
    EXPECT_EQ(ipOpEndDict(ctx), 33);
    EXPECT_STREQ(olkGetErrorMessage(), "Expected dictionary mark not on stack (1 != 5)");

    // The dictionary stack holds 512 entries.
    ipParseContextReset(ctx);
    for (int i = 0; i < IP_DICTSTACK_SIZE; i++)
        ASSERT_EQ(ipOpBeginDict(ctx), 0);
    // The message counts the refused dictionary as well: 512 open ones plus this one make 513.
    EXPECT_EQ(ipOpBeginDict(ctx), 20);
    EXPECT_STREQ(olkGetErrorMessage(), "Dictionary stack: 513 nested dictionaries");
}

TEST_F(OperatorTest, CurrentDictUserDictAndKnown)
{
    // On an empty dictionary stack the two operators differ: currentdict fails with 21, while
    // userdict succeeds and pushes a null object.
    EXPECT_EQ(ipOpCurrentDict(ctx), 21);
    EXPECT_EQ(ipOpUserDict(ctx), 0);
    EXPECT_EQ(pop().type, IPOBJ_NULL);

    IPDict* bottom = ipDictCreate(doc);
    IPDict* top = ipDictCreate(doc);
    put(top, "K", intObj(1));
    // The order of these pushes matters: userdict gives the entry pushed first and currentdict the
    // one pushed last.
    ipParseContextDictPush(ctx, bottom);
    ipParseContextDictPush(ctx, top);
    ASSERT_EQ(ipOpCurrentDict(ctx), 0);
    IPObj cur = pop();
    EXPECT_EQ(cur.v.dict, top);
    ASSERT_EQ(ipOpUserDict(ctx), 0);
    EXPECT_EQ(pop().v.dict, bottom);

    // The operator takes the dictionary first and the key above it, and answers with 1 or 0 in the
    // integer field.
    push(cur);
    pushName("K");
    ASSERT_EQ(ipOpKnown(ctx), 0);
    EXPECT_EQ(pop().v.i, 1);
    push(cur);
    pushName("Z");
    ASSERT_EQ(ipOpKnown(ctx), 0);
    EXPECT_EQ(pop().v.i, 0);
    pushInt(3);
    pushName("K");
    ASSERT_EQ(ipOpKnown(ctx), 0); // not a dictionary: false
    EXPECT_EQ(pop().v.i, 0);
    // A key that is not a name is an error when the dictionary is real, unlike the wrong
    // dictionary operand above, which merely gives 0.
    push(cur);
    pushInt(3);
    EXPECT_EQ(ipOpKnown(ctx), 35);
    EXPECT_STREQ(olkGetErrorMessage(), "Key must be a name");
    // Removes whatever the failed call left behind, so that the next call meets an empty stack and
    // reports 21.
    ipParseContextClearOperands(ctx);
    EXPECT_EQ(ipOpKnown(ctx), 21);
}

TEST_F(OperatorTest, ArraysAndProceduresFromMarks)
{
    // [1 [2] {3}]
    ASSERT_EQ(ipOpBeginArray(ctx), 0);
    pushInt(1);
    ASSERT_EQ(ipOpBeginArray(ctx), 0);
    pushInt(2);
    ASSERT_EQ(ipOpEndArray(ctx), 0);
    ASSERT_EQ(ipOpBeginProc(ctx), 0);
    EXPECT_EQ(ctx->procDepth, 1);
    pushInt(3);
    ASSERT_EQ(ipOpEndProc(ctx), 0);
    ctx->procDepth = 0; // the scanner lowers it at }
    ASSERT_EQ(ipOpEndArray(ctx), 0);
    EXPECT_EQ(ctx->arrayLevel, 0);
    IPObj a = pop();
    ASSERT_EQ(a.type, IPOBJ_ARRAY);
    // Each inner ] or } folds everything above its own mark into one object. When the outer ]
    // runs, only three operands lie above its mark: 1, the array and the procedure.
    ASSERT_EQ(a.v.array->count, 3);
    EXPECT_EQ(a.v.array->items[0].v.i, 1);
    EXPECT_EQ(a.v.array->items[1].type, IPOBJ_ARRAY);
    EXPECT_EQ(a.v.array->items[1].v.array->items[0].v.i, 2);
    EXPECT_EQ(a.v.array->items[2].type, IPOBJ_PROC);
    EXPECT_EQ(a.v.array->items[2].v.array->runIndex, 0);
    EXPECT_EQ(ipParseContextCount(ctx), 0);

    // {} is an empty procedure.
    ASSERT_EQ(ipOpBeginProc(ctx), 0);
    ASSERT_EQ(ipOpEndProc(ctx), 0);
    IPObj p = pop();
    EXPECT_EQ(p.type, IPOBJ_PROC);
    EXPECT_EQ(p.v.array->count, 0);

    // ] without [, and a mark of another level.
    EXPECT_EQ(ipOpEndArray(ctx), 33);
    ASSERT_EQ(ipOpBeginArray(ctx), 0);
    // The mark just pushed does not belong to level 3, so ] fails with the same 33 as when there
    // is no mark at all.
    ctx->arrayLevel = 3;
    EXPECT_EQ(ipOpEndArray(ctx), 33);
    EXPECT_STREQ(olkGetErrorMessage(), "Expected array mark not on stack");
}

TEST_F(OperatorTest, OtherSubrsArrayTextIsSkipped)
{
    // The skipping has to balance brackets: [1 2] and [ ] inside the braces close themselves, and
    // only the last ] ends the array. Stopping at the first ] would leave most of the text to be
    // scanned.
    MemFeed feed("{ dup [1 2] } { [ ] } ] /Next 5");
    scanning(feed);
    pushName("OtherSubrs");
    // This single call reads the text up to the matching ] and also finishes the array, so no end
    // handler is called here.
    ASSERT_EQ(ipOpBeginArray(ctx), 0);
    EXPECT_EQ(feed.rest(), " /Next 5");
    IPObj a = pop();
    ASSERT_EQ(a.type, IPOBJ_ARRAY);
    // The skipped contents are replaced by a single null item, and the name pushed before the
    // array stays below it.
    ASSERT_EQ(a.v.array->count, 1);
    EXPECT_EQ(a.v.array->items[0].type, IPOBJ_NULL);
    EXPECT_EQ(pop().v.name, ipNameIntern("OtherSubrs"));
    // No mark stays open after the skip; a level left at 1 would make the context wait for a ]
    // that has already been read.
    EXPECT_EQ(ctx->arrayLevel, 0);

    // Inside a procedure the rule does not apply.
    MemFeed again("1 ]");
    scanning(again);
    pushName("OtherSubrs");
    // A depth above 0 is all that marks the context as inside a procedure. The handler then reads
    // nothing from the feed and pushes a plain array mark.
    ctx->procDepth = 1;
    ASSERT_EQ(ipOpBeginArray(ctx), 0);
    EXPECT_EQ(again.rest(), "1 ]");
    EXPECT_EQ(ipParseContextPeek(ctx, 0)->type, IPOBJ_ARRAYMARK);
}

TEST_F(OperatorTest, ArrayOperatorMakesNullItems)
{
    pushInt(3);
    ASSERT_EQ(ipOpArray(ctx), 0);
    IPObj a = pop();
    ASSERT_EQ(a.v.array->count, 3);
    EXPECT_EQ(a.v.array->items[2].type, IPOBJ_NULL);
    pushName("x");
    EXPECT_EQ(ipOpArray(ctx), 35);
    EXPECT_STREQ(olkGetErrorMessage(), "Integer required for 'array'");
    // Only failure is required for a negative count; the code is left open, unlike the cases
    // around it.
    pushInt(-1);
    EXPECT_NE(ipOpArray(ctx), 0);
    // A count can be positive and still be refused: two thousand million items give 28.
    pushInt(2000000000);
    EXPECT_EQ(ipOpArray(ctx), 28);
}

TEST_F(OperatorTest, GetAndPutOnArraysAndDictionaries)
{
    // Object 7 exists, so the reference could be resolved. Getting a reference back below is thus
    // a decision of the operator and not a failed lookup.
    store(7, intObj(77));
    IPArray* arr = ints({10, 20});
    IPObj r = refObj(7);
    ipArrayAppend(arr, &r);
    IPObj av = arrayObj(arr);
    IPDict* d = ipDictCreate(doc);
    put(d, "K", intObj(5));
    IPObj dv = dictObj(d);

    push(av);
    pushInt(2);
    ASSERT_EQ(ipOpGet(ctx), 0);
    EXPECT_EQ(pop().type, IPOBJ_REF); // get does not resolve
    push(dv);
    pushName("K");
    ASSERT_EQ(ipOpGet(ctx), 0);
    EXPECT_EQ(pop().v.i, 5);

    push(av);
    pushInt(0);
    pushInt(99);
    // The array is changed in place: the operand and arr share the same items, so arr shows the
    // 99. The handler also takes all three operands and pushes nothing.
    ASSERT_EQ(ipOpPut(ctx), 0);
    EXPECT_EQ(arr->items[0].v.i, 99);
    push(dv);
    pushName("New");
    pushInt(6);
    ASSERT_EQ(ipOpPut(ctx), 0);
    EXPECT_EQ(ipDictGet(d, "New", IPOBJ_INT)->v.i, 6);
    EXPECT_EQ(ipParseContextCount(ctx), 0);

    // Operands are listed bottom first, in push order. A null message means that only the code is
    // checked. The array has three items, so index 3 is the first one past its end.
    struct Case {
        std::vector<IPObj> operands;
        int (*op)(IPParseContext*);
        int code;
        const char* message;
    } cases[] = {
        {{av, intObj(3)}, ipOpGet, 19, "Invalid index"},
        {{av, nameObj("K")}, ipOpGet, 35, nullptr},
        {{dv, nameObj("Nope")}, ipOpGet, 3, "/Nope undefined"},
        {{dv, intObj(1)}, ipOpGet, 35, nullptr},
        {{intObj(1), intObj(1)}, ipOpGet, 35, nullptr},
        {{av, intObj(-1), intObj(0)}, ipOpPut, 19, "Invalid index"},
        {{av, nameObj("x"), intObj(0)}, ipOpPut, 35, "Integer required for 'put'"},
        {{dv, intObj(1), intObj(0)}, ipOpPut, 35, "Name required for dict 'put'"},
        {{stringObj("s"), intObj(0), intObj(0)}, ipOpPut, 35, "string 'put' not implemented"},
        {{av}, ipOpGet, 21, nullptr},
    };
    for (const Case& c : cases) {
        // Each case must start from an empty stack, or operands left by an earlier failure could
        // hide the underflow that the last case expects.
        ipParseContextClearOperands(ctx);
        for (const IPObj& o : c.operands)
            push(o);
        EXPECT_EQ(c.op(ctx), c.code);
        if (c.message) {
            EXPECT_STREQ(olkGetErrorMessage(), c.message);
        }
    }
}

TEST_F(OperatorTest, StringAndReadString)
{
    pushInt(4);
    ASSERT_EQ(ipOpString(ctx), 0);
    IPObj s = pop();
    ASSERT_EQ(s.type, IPOBJ_STRING);
    // The length is given explicitly because the contents are zero bytes; building the string from
    // the pointer alone would stop at the first one and compare nothing.
    EXPECT_EQ(std::string(s.v.string->data(), 4), std::string(4, '\0'));
    pushName("n");
    EXPECT_EQ(ipOpString(ctx), 35);
    EXPECT_STREQ(olkGetErrorMessage(), "Integer required for 'string'");

    // /x 4 RD abcdXYZ: the blank after the operator is dropped.
    MemFeed full(" abcdXYZ");
    IPStream* stream = ipStreamCreate(doc, doc->arena);
    ipStreamSetFeed(stream, &full.head);
    IPObj file;
    ipObjSetStream(stream, &file);
    push(file);
    push(s);
    ASSERT_EQ(ipOpReadString(ctx), 0);
    // The flag lies above the string, so it is popped first: 1 when the string was filled, 0 when
    // the data ran out.
    EXPECT_EQ(pop().v.i, 1);
    IPObj read = pop();
    EXPECT_EQ(std::string(read.v.string->data(), static_cast<size_t>(read.v.string->length)), "abcd");
    EXPECT_EQ(full.rest(), "XYZ");

    // Fewer bytes left than the string holds: the shortened string and false.
    pushInt(10);
    ASSERT_EQ(ipOpString(ctx), 0);
    IPObj big = pop();
    push(file);
    push(big);
    // One byte is dropped on this call too, and here it is the X. Of the three bytes left, YZ
    // remain for a string of ten, so its length is cut to 2.
    ASSERT_EQ(ipOpReadString(ctx), 0);
    EXPECT_EQ(pop().v.i, 0);
    IPObj shortened = pop();
    EXPECT_EQ(shortened.v.string->length, 2);
    EXPECT_EQ(std::string(shortened.v.string->data(), 2), "YZ");

    push(file);
    pushInt(1);
    EXPECT_EQ(ipOpReadString(ctx), 35);
    EXPECT_STREQ(olkGetErrorMessage(), "String required for readstring");
    // The string is valid this time and the operand below it is wrong, so the message names the
    // file.
    pushInt(1);
    push(s);
    EXPECT_EQ(ipOpReadString(ctx), 35);
    EXPECT_STREQ(olkGetErrorMessage(), "File required for readstring");
}

TEST_F(OperatorTest, OperandStackGrowsByDoublingUpToItsLimit)
{
    IPObj one = intObj(1);
    for (int i = 0; i < 1025; i++)
        ASSERT_EQ(ipParseContextPush(ctx, &one), 0);
    // 1025 values are one more than 1024, so the capacity has to stand at the next doubling, 2048.
    EXPECT_EQ(ctx->operandCapacity, 2048);
    // The limit names the highest index and not a count, so a full stack holds one value more than
    // that number.
    while (ipParseContextCount(ctx) < IP_OPSTACK_MAX_TOP + 1)
        ASSERT_EQ(ipParseContextPush(ctx, &one), 0);
    EXPECT_EQ(ipParseContextPush(ctx, &one), 20);
    EXPECT_STREQ(olkGetErrorMessage(), "Operand Stack");
    ipParseContextClearOperands(ctx);
    // The error of the refused push has to go first, or the check for 0 after the peek would see
    // it.
    olkClearError();
    // Peek and pop both return null on an empty stack, but only pop records an error, 21.
    EXPECT_EQ(ipParseContextPeek(ctx, 0), nullptr);
    EXPECT_EQ(olkGetError(), 0);
    EXPECT_EQ(ipParseContextPop(ctx), nullptr);
    EXPECT_EQ(olkGetError(), 21);

    // Exactly this many pushes succeed, so the execution stack must be empty at this point and
    // does not grow like the operand stack.
    for (int i = 0; i < IP_EXECSTACK_SIZE; i++)
        ASSERT_EQ(ipParseContextExecPush(ctx, &one), 0);
    EXPECT_EQ(ipParseContextExecPush(ctx, &one), 20);
    EXPECT_STREQ(olkGetErrorMessage(), "Exec Stack");
}
