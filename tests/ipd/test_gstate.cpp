// The graphics-state stack, ExtGState snapshots, opacity and blend mode,
// rectangle and quad arrays, and the drawing defaults of the editing tools.
#include "test_vis_support.h"

namespace {

// Exercises the graphics state from its saved copies down to the opacity of single objects. A gs
// operator is imitated by pushExtGState; objects drawn afterwards take a snapshot of the
// dictionary stack, and opacity and blend mode are worked out from that snapshot. Some tests put a
// local array into an object instead, so that one stack can be tried without drawing. extGStateTop
// is an index, with -1 for an empty stack, whereas gstateDepth is a count of saved states. The
// last tests cover rectangle and quad arrays and the separate state of the editing tools.
class GStateTest : public PageTest
{
protected:
    // Builds one dictionary as a gs operator would find it; the entries may be reals, integers,
    // names or arrays.
    IPDict* extGState(std::initializer_list<std::pair<const char*, IPObj>> entries)
    {
        IPDict* d = ipDictCreate(doc);
        for (auto& e : entries)
            put(d, e.first, e.second);
        return d;
    }
    // What gs does to the stack: the dictionary becomes the newest entry.
    void pushExtGState(IPDict* d)
    {
        IPGState& s = page->gstate;
        // The index is raised before the write, so the first push, from -1, fills slot 0. The
        // caller keeps within IP_EXTGSTATE_MAX entries.
        s.extGStates[++s.extGStateTop] = d;
        s.lastExtGState = d;
    }
    IPArray* numbers(std::initializer_list<IPObj> items)
    {
        // The array is made in the document's arena, so the tests never free it.
        IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
        for (const IPObj& o : items)
            ipArrayAppend(a, &o);
        return a;
    }
};

TEST_F(GStateTest, InitialStateHasTheDefaults)
{
    // A reference, not a copy: these are the values a new page holds before any operator has run.
    const IPGState& s = page->gstate;
    EXPECT_TRUE(ipMatrixIsIdentity(&s.ctm));
    EXPECT_EQ(s.extGStateTop, -1);
    EXPECT_EQ(s.noWrapper, 1);
    EXPECT_EQ(s.fill.family, IP_COLOUR_DEVICE_GRAY);
    EXPECT_EQ(s.stroke.count, 1);
    EXPECT_FLOAT_EQ(s.lineWidth, 1.0f);
    EXPECT_FLOAT_EQ(s.miterLimit, 10.0f);
    EXPECT_FLOAT_EQ(s.horizontalScaling, 100.0f);
    IPGState other;
    // A matrix of zeros would map every point to the origin, so the initialiser puts the identity
    // in its place.
    IPMatrix zero {};
    ipGStateInit(&other, &zero); // an all-zero matrix is no matrix
    EXPECT_TRUE(ipMatrixIsIdentity(&other.ctm));
    IPMatrix m {2, 0, 0, 2, 5, 5};
    // A usable matrix is taken over as given: the scale of 2 arrives in the new state.
    ipGStateInit(&other, &m);
    EXPECT_FLOAT_EQ(other.ctm.a, 2);
}

TEST_F(GStateTest, SaveNestsTo256AndRestoreUnwinds)
{
    for (int i = 0; i < IP_GSTATE_STACK_MAX; i++) {
        // Each level gets its own line width before it is saved, so every later pop shows which
        // level came back.
        page->gstate.lineWidth = static_cast<float>(i);
        ASSERT_EQ(ipGStatePush(page), 0) << i;
    }
    page->gstate.lineWidth = 999;
    // A push onto a full stack returns an error code and must not touch the current state, hence
    // the width of 999 set just before.
    EXPECT_EQ(ipGStatePush(page), 20);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("GState stack"), std::string::npos);
    // The refused push is not counted, so the pops below still match the successful pushes.
    EXPECT_EQ(page->gstateDepth, IP_GSTATE_STACK_MAX);
    EXPECT_FLOAT_EQ(page->gstate.lineWidth, 999); // the state is unchanged
    // Runs downwards because the last state saved is the first restored: the first pop brings back
    // IP_GSTATE_STACK_MAX - 1, the last one 0.
    for (int i = IP_GSTATE_STACK_MAX - 1; i >= 0; i--) {
        ASSERT_EQ(ipGStatePop(page), 0);
        EXPECT_FLOAT_EQ(page->gstate.lineWidth, static_cast<float>(i));
    }
    // An unbalanced Q changes nothing.
    page->gstate.lineWidth = 7;
    // A pop with nothing saved reports success, so content with a stray Q can be read on.
    EXPECT_EQ(ipGStatePop(page), 0);
    EXPECT_EQ(page->gstateDepth, 0);
    EXPECT_FLOAT_EQ(page->gstate.lineWidth, 7);
}

TEST_F(GStateTest, SaveGivesTheInnerStateItsOwnMergedDictionary)
{
    pushExtGState(extGState({{"ca", realObj(0.5f)}}));
    // This entry repeats ca and adds CA, so the merge has one key to override and one to add.
    pushExtGState(extGState({{"CA", realObj(0.25f)}, {"ca", realObj(0.75f)}}));
    ASSERT_EQ(ipGStatePush(page), 0);
    // Read after the push, so this is the merged dictionary of the inner state.
    IPDict* merged = page->gstate.mergedExtGState;
    ASSERT_NE(merged, nullptr);
    // The saved outer state must keep a dictionary of its own, or a change made inside q and Q
    // would outlast the restore.
    EXPECT_NE(merged, page->gstateStack[0].mergedExtGState);
    EXPECT_FLOAT_EQ(ipDictGet(merged, "ca", IPOBJ_REAL)->v.r, 0.75f); // newest wins
    EXPECT_FLOAT_EQ(ipDictGet(merged, "CA", IPOBJ_REAL)->v.r, 0.25f);
}

TEST_F(GStateTest, ObjectsShareAnUnchangedExtGStateStack)
{
    IPDict* a = extGState({{"ca", realObj(0.5f)}});
    pushExtGState(a);
    IPVisPath* p1 = box(0, 0, 10, 10);
    IPVisPath* p2 = box(20, 0, 30, 10);
    ASSERT_TRUE(p1 && p2);
    // Pointers are compared, not contents: with no gs in between, the second object reuses the
    // first one's snapshot.
    EXPECT_EQ(p1->extGStates, p2->extGStates);
    EXPECT_EQ(p1->extGStateTop, 0);
    pushExtGState(extGState({{"ca", realObj(0.25f)}}));
    IPVisPath* p3 = box(40, 0, 50, 10);
    // The new entry needs a new array. Extending the shared one would change the objects already
    // drawn.
    EXPECT_NE(p3->extGStates, p2->extGStates);
    EXPECT_EQ(p3->extGStateTop, 1);
    EXPECT_EQ(p3->extGStates[0], a);
    // Back to the first stack after a q/Q: equal entries are shared again.
    page->gstate.extGStateTop = 0;
    // Only the index was set back, so slot 1 still holds the later dictionary; the snapshot must
    // stop at the index and carry just the first entry.
    IPVisPath* p4 = box(60, 0, 70, 10);
    EXPECT_EQ(p4->extGStateTop, 0);
    EXPECT_EQ(p4->extGStates[0], a);
    // No stack, no array.
    page->gstate.extGStateTop = -1;
    IPVisPath* p5 = box(80, 0, 90, 10);
    EXPECT_EQ(p5->extGStates, nullptr);
    // The pair of a null array and -1 stands for no dictionaries at all.
    EXPECT_EQ(p5->extGStateTop, -1);
}

TEST_F(GStateTest, AStackBeyondItsSlotsIsRefused)
{
    IPDict* d = extGState({{"ca", realObj(0.5f)}});
    // The same dictionary fills every slot, since the limit counts entries and not different
    // dictionaries.
    for (int i = 0; i < IP_EXTGSTATE_MAX; i++)
        pushExtGState(d);
    IPVisPath* full = box(0, 0, 10, 10);
    ASSERT_NE(full, nullptr);
    // A completely full stack is still accepted; its top is the last valid index.
    EXPECT_EQ(full->extGStateTop, IP_EXTGSTATE_MAX - 1);
    EXPECT_FLOAT_EQ(ipVisComputeOpacity(full), 0.5f);
    page->gstate.extGStateTop = IP_EXTGSTATE_MAX; // one more than the slots hold
    // The object is made without the page helper, so that the return code of the snapshot call can
    // be checked directly.
    IPVis* v = ipVisCreate(page->arena, IP_VIS_PATH, nullptr);
    EXPECT_EQ(ipVisSetExtGStates(page, v), 19);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("ExtGStack Overflow"), std::string::npos);
    // Brings the index back into range, so nothing after this reads beyond the slots.
    page->gstate.extGStateTop = -1;
}

TEST_F(GStateTest, OpacityByWhatTheObjectPaints)
{
    // The two values differ, so each result shows which key was used: 0.5 comes from ca, 0.8 from
    // CA.
    IPDict* both = extGState({{"ca", realObj(0.5f)}, {"CA", realObj(0.8f)}});
    IPDict* onlyStroke = extGState({{"CA", realObj(0.4f)}});
    // The opacity is an integer object here, as PDF allows wherever a number is expected.
    IPDict* onlyFill = extGState({{"ca", intObj(1)}});
    IPDict* fillHalf = extGState({{"ca", realObj(0.5f)}});
    // One object under one dictionary. Expected values show that an image follows ca and ignores
    // CA, that a path painted both ways gets the CA value 0.8, and that an unpainted path or a
    // clip group stays at 1.
    struct Case {
        const char* what;
        IPDict* dict;
        int kind; // 0 path, 1 image, 2 clip group
        int paint;
        float opacity;
    } cases[] = {
        {"fill and stroke", both, 0, IP_PAINT_FILL_STROKE, 0.8f},
        {"fill only", both, 0, IP_PAINT_FILL, 0.5f},
        {"stroke only", both, 0, IP_PAINT_STROKE, 0.8f},
        {"no paint", both, 0, IP_PAINT_NONE, 1.0f},
        {"image under CA", onlyStroke, 1, 0, 1.0f},
        {"image under ca", fillHalf, 1, 0, 0.5f},
        {"integer ca 1", onlyFill, 0, IP_PAINT_FILL, 1.0f},
        {"clip group", both, 2, 0, 1.0f},
    };
    for (const Case& k : cases) {
        IPVis* v = nullptr;
        if (k.kind == 0) {
            IPVisPath* p = box(0, 0, 10, 10, k.paint);
            v = p;
        } else if (k.kind == 1) {
            v = image(0, 0, 10, 10);
        } else {
            IPVisGroup* g = ipGroupCreate(page, IP_GROUP_CLIP, box(0, 0, 5, 5, IP_PAINT_FILL), nullptr);
            v = g;
        }
        // A local array stands in for the object's snapshot. It ends with this pass of the loop,
        // which is why the object's pointer is cleared below.
        IPDict* stack[1] = {k.dict};
        v->extGStates = stack;
        v->extGStateTop = 0;
        // The result is returned and also stored in the object; both are checked.
        EXPECT_FLOAT_EQ(ipVisComputeOpacity(v), k.opacity) << k.what;
        EXPECT_FLOAT_EQ(v->opacity, k.opacity) << k.what;
        v->extGStates = nullptr;
        v->extGStateTop = -1;
    }
}

TEST_F(GStateTest, InnermostDictionaryWithAnOpacityDecides)
{
    IPDict* outer = extGState({{"ca", realObj(0.3f)}, {"BM", nameObj("Screen")}});
    IPDict* inner = extGState({{"ca", realObj(0.6f)}, {"BM", nameObj("Multiply")}});
    IPDict* blendOnly = extGState({{"BM", nameObj("Difference")}});
    // An empty array is enough: the test concerns the type of the BM value, not its contents.
    IPDict* blendArray = extGState({{"BM", arrayObj(ipArrayCreateInArena(doc, 0, doc->arena))}});
    IPVisPath* p = box(0, 0, 10, 10);
    // Stacks are listed from the outermost to the innermost dictionary. Opacity and blend mode are
    // searched for separately, so the two can come from different entries; with neither present
    // the opacity is 1.
    struct Case {
        std::vector<IPDict*> stack;
        float opacity;
        int blend;
    } cases[] = {
        {{outer, inner}, 0.6f, IP_BLEND_MULTIPLY},
        {{outer, blendOnly}, 0.3f, IP_BLEND_DIFFERENCE}, // the innermost BM, the outer opacity
        {{outer, blendArray}, 0.3f, IP_BLEND_SCREEN}, // an array BM is not read
        {{blendOnly}, 1.0f, IP_BLEND_DIFFERENCE},
    };
    for (auto& k : cases) {
        p->extGStates = k.stack.data();
        // The top is an index, so two dictionaries give 1.
        p->extGStateTop = static_cast<int16_t>(k.stack.size() - 1);
        EXPECT_FLOAT_EQ(ipVisComputeOpacity(p), k.opacity);
        EXPECT_EQ(ipVisGetBlendMode(p), k.blend);
    }
}

// Every blend-mode name of PDF transparency has its code; Compatible and
// names of no mode (spelling counts) are Normal.
TEST_F(GStateTest, BlendModeNamesGiveTheirCodes)
{
    // The last two rows differ from real names only in spelling or case, and fall back to Normal.
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"Normal", IP_BLEND_NORMAL}, {"Compatible", IP_BLEND_NORMAL}, {"Multiply", IP_BLEND_MULTIPLY},
        {"Screen", IP_BLEND_SCREEN}, {"Overlay", IP_BLEND_OVERLAY}, {"Darken", IP_BLEND_DARKEN},
        {"Lighten", IP_BLEND_LIGHTEN}, {"ColorDodge", IP_BLEND_COLORDODGE}, {"ColorBurn", IP_BLEND_COLORBURN},
        {"HardLight", IP_BLEND_HARDLIGHT}, {"SoftLight", IP_BLEND_SOFTLIGHT}, {"Difference", IP_BLEND_DIFFERENCE},
        {"Exclusion", IP_BLEND_EXCLUSION}, {"Hue", IP_BLEND_HUE}, {"Saturation", IP_BLEND_SATURATION},
        {"Color", IP_BLEND_COLOR}, {"Luminosity", IP_BLEND_LUMINOSITY}, {"Colour", IP_BLEND_NORMAL},
        {"luminosity", IP_BLEND_NORMAL},
    };
    IPVisPath* p = box(0, 0, 10, 10);
    for (const auto& c : cases) {
        IPDict* stack[1] = {extGState({{"BM", nameObj(c.name)}})};
        p->extGStates = stack;
        p->extGStateTop = 0;
        // The returned opacity is not needed here; the call is made because the blend mode is read
        // after it, as in the test above.
        ipVisComputeOpacity(p);
        EXPECT_EQ(ipVisGetBlendMode(p), c.code) << c.name;
    }
    // The arrays lived only inside the loop, so the path must not keep a pointer to the last one.
    p->extGStates = nullptr;
    p->extGStateTop = -1;
}

TEST_F(GStateTest, ExplicitOpacitySurvivesRecomputing)
{
    IPDict* d = extGState({{"ca", realObj(0.5f)}});
    // In force for every object drawn below, so each has 0.5 to fall back on.
    pushExtGState(d);
    IPVisPath* a = box(0, 0, 10, 10);
    IPVisPath* b = box(20, 0, 30, 10);
    IPVisGroup* g = ipGroupCreate(page, IP_GROUP_SELECT, nullptr, nullptr);
    IPVisPath* inside = box(40, 0, 50, 10);
    // Taken off the page first, so that the path belongs to the group alone.
    ipPageRemoveVis(page, inside);
    inside->next = nullptr;
    ipGroupAppendChild(g, inside);
    ipPageAppendVisObj(page, g);
    // The walk starts at b and leaves a alone. The recomputation that follows must keep b at 0.2,
    // although its dictionary says 0.5.
    ipVisListSetOpacity(b, 0.2f, 1); // b and the group after it
    ipPageUpdateOpacity(page);
    EXPECT_FLOAT_EQ(a->opacity, 0.5f);
    EXPECT_FLOAT_EQ(b->opacity, 0.2f);
    EXPECT_FLOAT_EQ(inside->opacity, 0.5f); // groups are entered
}

TEST_F(GStateTest, DefaultExtGStateIsMadeOnceAndShared)
{
    // Asking does not create anything; until the default has been made, the answer is null.
    EXPECT_EQ(ipDocGetDefaultExtGState(doc), nullptr);
    IPVisPath* p = box(0, 0, 10, 10);
    // Setting the default on an object creates the document's dictionary when there is none yet.
    ASSERT_EQ(ipVisSetDefaultExtGState(doc, p), 0);
    IPDict* d = ipDocGetDefaultExtGState(doc);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(p->extGStateTop, 0);
    EXPECT_EQ(p->extGStates[0], d);
    EXPECT_EQ(ipDictGetCount(d), 10);
    EXPECT_STREQ(ipDictGet(d, "Type", IPOBJ_NAME)->v.name->text, "ExtGState");
    EXPECT_FLOAT_EQ(ipDictGet(d, "ca", IPOBJ_REAL)->v.r, 1.0f);
    // A boolean is held in the integer member of the value, so true reads as 1.
    EXPECT_EQ(ipDictGet(d, "SA", IPOBJ_BOOL)->v.i, 1);
    // A second request succeeds without building a new dictionary, so objects that already point
    // to the first one stay valid.
    ASSERT_EQ(ipDocCreateDefaultExtGState(doc), 0);
    EXPECT_EQ(ipDocGetDefaultExtGState(doc), d);
    // Another document has its own.
    IPDoc* other = ipDocCreateEmpty();
    ASSERT_EQ(ipDocCreateDefaultExtGState(other), 0);
    EXPECT_NE(ipDocGetDefaultExtGState(other), d);
    ipDocFree(other);
}

// Every document keeps its own default however many are open on the thread.
TEST_F(GStateTest, ManyDocumentsKeepTheirDefaultExtGState)
{
    std::vector<IPDoc*> docs;
    std::vector<IPDict*> made;
    // All the documents stay open together, and each dictionary is noted as it is made.
    for (int i = 0; i < 65; i++) {
        docs.push_back(ipDocCreateEmpty());
        ASSERT_NE(docs.back(), nullptr);
        ASSERT_EQ(ipDocCreateDefaultExtGState(docs.back()), 0);
        made.push_back(ipDocGetDefaultExtGState(docs.back()));
        ASSERT_NE(made.back(), nullptr);
    }
    // Asks again only once all 65 exist. A store that kept just the latest few would then return a
    // new or foreign dictionary for the early ones.
    for (int i = 0; i < 65; i++) {
        ASSERT_EQ(ipDocCreateDefaultExtGState(docs[i]), 0);
        EXPECT_EQ(ipDocGetDefaultExtGState(docs[i]), made[i]) << "document " << i;
    }
    for (IPDoc* d : docs)
        ipDocFree(d);
}

TEST_F(GStateTest, RectangleAndQuadArrays)
{
    // The arrays run left, bottom, right, top, but the rectangle's members start with top. So 10
    // 20 110 220 is expected as {220, 10, 20, 110}. In the failing rows, 12 answers a wrong number
    // of entries and 35 a wrong type.
    struct Case {
        std::vector<IPObj> items;
        int rc;
        OLKRect rect;
    } cases[] = {
        {{intObj(10), intObj(20), intObj(110), intObj(220)}, 0, {220, 10, 20, 110}},
        {{intObj(110), intObj(220), intObj(10), intObj(20)}, 0, {20, 110, 220, 10}}, // kept unordered
        {{realObj(0.5f), intObj(1), realObj(2.5f), intObj(3)}, 0, {3, 0.5f, 1, 2.5f}},
        {{intObj(1), intObj(2), intObj(3), intObj(4), intObj(5)}, 12, {}},
        {{intObj(1), intObj(2), intObj(3)}, 12, {}},
        {{intObj(1), nameObj("x"), intObj(3), intObj(4)}, 35, {}},
    };
    for (const auto& k : cases) {
        IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
        for (const IPObj& o : k.items)
            ipArrayAppend(a, &o);
        OLKRect r {};
        EXPECT_EQ(ipRectFromArray(&r, a), k.rc);
        // The rectangle is compared only after success; a failed call promises nothing about it
        // here.
        if (k.rc == 0) {
            EXPECT_FLOAT_EQ(r.left, k.rect.left);
            EXPECT_FLOAT_EQ(r.bottom, k.rect.bottom);
            EXPECT_FLOAT_EQ(r.right, k.rect.right);
            EXPECT_FLOAT_EQ(r.top, k.rect.top);
        }
    }
    OLKRect r {};
    IPObj notArray = intObj(4);
    // An object that is no array gets the same code as an entry of the wrong type.
    EXPECT_EQ(ipRectFromArrayObj(&r, &notArray), 35);
    IPArray* four = numbers({intObj(0), intObj(0), intObj(0), intObj(0)});
    // In member order this is top 40, left 10, bottom 20, right 30, so the array must read 10, 20,
    // 30, 40.
    OLKRect src {40, 10, 20, 30};
    ASSERT_EQ(ipRectToArray(&src, four), 0);
    // The integer zeros have become reals: writing replaces the type of an entry along with its
    // value.
    EXPECT_FLOAT_EQ(ipArrayGet(four, 0)->v.r, 10);
    EXPECT_FLOAT_EQ(ipArrayGet(four, 3)->v.r, 40);
    // Entries are overwritten and never added, so the target array must already have four.
    EXPECT_EQ(ipRectToArray(&src, numbers({intObj(1)})), 12);

    IPArray* eight
        = numbers({intObj(1), intObj(2), intObj(3), intObj(4), intObj(5), intObj(6), intObj(7), intObj(8)});
    OLKQuad q {};
    // The numbers 1 to 8 are read as pairs: (1, 2) upper left, (3, 4) lower left, (5, 6) upper
    // right and (7, 8) lower right.
    ASSERT_EQ(ipQuadFromArray(&q, eight), 0);
    EXPECT_FLOAT_EQ(q.ul.x, 1); // upper-left first, then lower-left, upper-right, lower-right
    EXPECT_FLOAT_EQ(q.ll.x, 3);
    EXPECT_FLOAT_EQ(q.ur.x, 5);
    EXPECT_FLOAT_EQ(q.lr.y, 8);
    IPArray* back
        = numbers({intObj(0), intObj(0), intObj(0), intObj(0), intObj(0), intObj(0), intObj(0), intObj(0)});
    ASSERT_EQ(ipQuadToArray(&q, back), 0);
    // Writing uses the same corner order as reading, so the round trip gives 1 to 8 back.
    for (int i = 0; i < 8; i++)
        EXPECT_FLOAT_EQ(ipArrayGet(back, i)->v.r, static_cast<float>(i + 1));
    EXPECT_EQ(ipQuadFromArray(&q, four), 12);
    EXPECT_EQ(ipQuadToArray(&q, four), 12);
}

TEST_F(GStateTest, DrawingDefaultsOfTheEditingTools)
{
    // This state stands apart from the page's own; the caller owns it and releases it with
    // std::free.
    IPGState* s = ipvGStateCreate();
    ASSERT_NE(s, nullptr);
    ipvGStateInit(s);
    // No stroke colour is set at first, which differs from the page state with its grey default.
    EXPECT_EQ(s->stroke.family, IP_COLOUR_NONE);
    IPColour red = rgb(1, 0, 0);
    ipvGStateSet(s, &red, 2.5f, nullptr);
    IPColour out;
    // The colour passed to the setter arrives as the fill; the stroke still has none.
    ipvGStateGetFillColour(s, &out);
    EXPECT_EQ(ipColourCompare(&out, &red), 0);
    EXPECT_FLOAT_EQ(ipvGStateGetLineWidth(s), 2.5f);
    // Supplies a colour only because none is set: grey with component 0, which is black.
    ipvGStateEnsureStrokeColour(s);
    ipvGStateGetStrokeColour(s, &out);
    EXPECT_EQ(out.family, IP_COLOUR_DEVICE_GRAY);
    EXPECT_EQ(out.components[0], 0);
    std::free(s);
    // A missing state is ignored everywhere.
    ipvGStateInit(nullptr);
    ipvGStateSetLineWidth(nullptr, 3);
    ipvGStateEnsureStrokeColour(nullptr);
    // Without a state the width reads as 0, so callers need no null check of their own.
    EXPECT_EQ(ipvGStateGetLineWidth(nullptr), 0);
}

} // namespace
