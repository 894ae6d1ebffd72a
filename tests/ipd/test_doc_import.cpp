// Imports between documents: each object copied once per source, cycles
// resolved to the new numbers, shared unique ids, page dictionaries without
// Parent, B and Annots, pages a source does not list left out, private values
// left behind, and chains too long for recursion.
#include "ipmemfeed.h"
#include "test_docops_support.h"

#include <chrono>

namespace {

using namespace docops;

class ImportTest : public DocOpsTest
{
protected:
    void SetUp() override
    {
        DocOpsTest::SetUp();
        source = ipDocCreateEmpty();
        target = ipDocCreateEmpty();
        ASSERT_NE(source, nullptr);
        ASSERT_NE(target, nullptr);
        docs.push_back(source);
        docs.push_back(target);
    }
    // Parses PDF object text in the source and stores it as object n.
    IPObj store(int n, const std::string& body)
    {
        IPObj v = parse(body);
        EXPECT_EQ(ipObjArrayStore(source, n, 0, &v), 0);
        IPObj ref;
        ipObjSetRef(ipRefMake(n, 0), &ref);
        return ref;
    }
    IPObj parse(const std::string& body)
    {
        IPObj out;
        IPParseContext* ctx = ipDocGetParseContext(source);
        ipParseContextClearOperands(ctx);
        IPFeed* feed = ipMemFeedCreateBytes(body.data(), body.size());
        IPStream s {};
        s.owner = source;
        ipStreamSetFeed(&s, feed);
        ipFeedReset(feed);
        EXPECT_EQ(ipParseStream(ctx, &s, 0), 0) << olkGetErrorMessage();
        ipStreamCloseFeed(&s);
        IPObj* top = ipParseContextPop(ctx);
        return top ? *top : *ipObjSetNull(&out);
    }
    IPObj* targetObject(uint32_t ref) { return ipDocResolveRef(target, ref); }

    IPDoc* source = nullptr;
    IPDoc* target = nullptr;
};

TEST_F(ImportTest, ObjectsAreCopiedOncePerSource)
{
    // A dictionary that refers to itself ends, and refers to its own copy.
    IPObj self = store(10, "<< /Me 10 0 R /Font 11 0 R >>");
    store(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    IPObj list = store(12, "[11 0 R 11 0 R]");
    uint32_t copied = ipDocImportRef(target, source, self.v.ref);
    ASSERT_NE(copied, 0u);
    IPObj* me = targetObject(copied);
    ASSERT_NE(me, nullptr);
    ASSERT_EQ(me->type, IPOBJ_DICT);
    EXPECT_EQ(ipDictGetQuietStr(me->v.dict, "Me", IPOBJ_REF)->v.ref, copied);
    // Two values sharing the font: one copy of it.
    uint32_t font = ipDictGetQuietStr(me->v.dict, "Font", IPOBJ_REF)->v.ref;
    IPObj out;
    ipDocImportObj(target, source, &list, &out);
    ASSERT_EQ(out.type, IPOBJ_REF);
    IPObj* array = targetObject(out.v.ref);
    ASSERT_EQ(array->type, IPOBJ_ARRAY);
    EXPECT_EQ(array->v.array->items[0].v.ref, font);
    EXPECT_EQ(array->v.array->items[1].v.ref, font);
    // Into the document it comes from: references as they are.
    ipDocImportObj(source, source, &self, &out);
    EXPECT_EQ(out.type, IPOBJ_REF);
    EXPECT_EQ(out.v.ref, self.v.ref);
    // An object already held under the same unique id is shared.
    IPObj* sourceFont = ipDocResolveRef(source, ipRefMake(11, 0));
    char uid[32];
    ASSERT_TRUE(ipObjGetOLUID(uid, sourceFont));
    IPDoc* other = ipDocCreateEmpty();
    docs.push_back(other);
    EXPECT_EQ(ipDocImportRef(target, other, ipDocImportRef(other, source, ipRefMake(11, 0))), font);
}

TEST_F(ImportTest, ValuesAreCopiedByKind)
{
    // An executable array becomes a plain one; strings keep their bytes and
    // hex form; private values and unresolvable references stay behind.
    IPObj proc = parse("[1 2 /add]");
    proc.type = IPOBJ_PROC;
    IPObj out;
    ipDocImportObj(target, source, &proc, &out);
    EXPECT_EQ(out.type, IPOBJ_ARRAY);
    EXPECT_EQ(ipArrayGetCount(out.v.array), 3);
    IPObj dict = parse("<< /S <00ff> /Gone 99 0 R /N 1.5 >>");
    IPObj secret;
    secret.type = IPOBJ_OPERATOR;
    secret.v.ptr = &secret;
    ASSERT_EQ(ipDictPut(dict.v.dict, ipNameIntern("Visited"), &secret), 0);
    ipDocImportObj(target, source, &dict, &out);
    ASSERT_EQ(out.type, IPOBJ_DICT);
    EXPECT_EQ(text(out), "<</N 1.5/S <00ff>>>");
    // Within one document private values stay with the copy.
    ipDocImportObj(source, source, &dict, &out);
    EXPECT_NE(ipDictFindEntryStr(out.v.dict, "Visited"), nullptr);
}

TEST_F(ImportTest, PagesLoseParentBeadsAndAnnotsUnlessExtracted)
{
    store(20, "<< /Type /Pages /Kids [21 0 R 23 0 R] /Count 2 >>");
    IPObj page = store(21, "<< /Type /Page /Parent 20 0 R /B [22 0 R] /Annots [24 0 R] /Rotate 90 >>");
    store(22, "<< /T 1 >>");
    store(23, "<< /Type /Page /Parent 20 0 R >>");
    store(24, "<< /Type /Annot /Subtype /Link /Dest [23 0 R /Fit] >>");
    uint32_t copied = ipDocImportRef(target, source, page.v.ref);
    IPObj* copy = targetObject(copied);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(text(*copy), "<</Rotate 90/Type /Page>>");

    // While the source extracts page 21 only, the page keeps its Annots and
    // the link to page 23 leads nowhere.
    IPDoc* extract = ipDocCreateEmpty();
    docs.push_back(extract);
    uint32_t listed[1] = {page.v.ref};
    source->extractionList = listed;
    source->extractionCount = 1;
    source->extractionAnnots = 1;
    uint32_t kept = ipDocImportRef(extract, source, page.v.ref);
    source->extractionList = nullptr;
    source->extractionCount = 0;
    IPObj* withAnnots = ipDocResolveRef(extract, kept);
    ASSERT_NE(withAnnots, nullptr);
    IPArray* annots = ipDictGetQuietArray(withAnnots->v.dict, "Annots");
    ASSERT_NE(annots, nullptr);
    IPObj* link = ipDocResolveRef(extract, annots->items[0].v.ref);
    IPArray* dest = ipDictGetQuietArray(link->v.dict, "Dest");
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(dest->items[0].type, IPOBJ_NULL);
    EXPECT_EQ(ipDictFindEntryStr(withAnnots->v.dict, "Parent"), nullptr);
}

TEST_F(ImportTest, LongChainsAndCyclesNeedNoDeepStack)
{
    // 100,000 items linked by Next, the last back to the first: copied
    // without one level of recursion per item.
    const int count = 100000;
    for (int i = 0; i < count; i++) {
        int n = 100 + i;
        int next = i + 1 < count ? n + 1 : 100;
        IPDict* item = ipDictCreate(source);
        IPObj v;
        ipDictPut(item, ipNameIntern("Next"), ipObjSetRef(ipRefMake(next, 0), &v));
        ipDictPut(item, ipNameIntern("I"), ipObjSetInt(i, &v));
        ASSERT_EQ(ipObjArrayStore(source, n, 0, ipObjSetDict(item, &v)), 0);
    }
    auto start = std::chrono::steady_clock::now();
    uint32_t first = ipDocImportRef(target, source, ipRefMake(100, 0));
    ASSERT_NE(first, 0u);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 30.0); // linear: a map scanned per lookup would take far longer
    uint32_t at = first;
    for (int i = 0; i < count; i++) {
        IPObj* item = targetObject(at);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(ipDictGetQuietStr(item->v.dict, "I", IPOBJ_INT)->v.i, i);
        at = ipDictGetQuietStr(item->v.dict, "Next", IPOBJ_REF)->v.ref;
    }
    EXPECT_EQ(at, first);
    // A second import of the chain copies nothing again.
    int objects = ipXRefGetCount(target);
    EXPECT_EQ(ipDocImportRef(target, source, ipRefMake(100 + count / 2, 0)) != 0, true);
    EXPECT_EQ(ipXRefGetCount(target), objects);
}

TEST_F(ImportTest, FindDictByUID)
{
    EXPECT_EQ(ipDocFindDictByUID(target, ""), nullptr);
    EXPECT_EQ(ipDocFindDictByUID(target, "nosuchidnosuchidnos"), nullptr);
    EXPECT_EQ(olkGetError(), 0);
    IPObj value = parse("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    uint32_t ref = 0;
    IPObj* font = ipDocAddObj(source, &value, &ref);
    ASSERT_NE(font, nullptr);
    char uid[32];
    ASSERT_TRUE(ipObjGetOLUID(uid, font));
    EXPECT_EQ(ipDocFindDictByUID(source, uid), font->v.dict);
    // An id held by something else than a dictionary or stream.
    IPObj number = parse("7");
    IPObj* seven = ipDocAddObj(source, &number, &ref);
    ASSERT_NE(seven, nullptr);
    ASSERT_EQ(ipXRefSetOLUID(source, ref, "sevensevensevenseve"), 0);
    EXPECT_EQ(ipDocFindDictByUID(source, "sevensevensevenseve"), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_MISMATCH);
}

} // namespace
