// The object table: objects read once on first use, free numbers, objects of
// object streams, references to an object that is still being read, objects
// whose endobj is missing, and the parse context left as it was by every load.
#include "test_open_support.h"

#include "global/core/olkmalloc.h"
#include "global/core/olkthreads.h"
#include "ipobjarray.h"
#include "ipoperators.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

using namespace opentest;

namespace {

class ObjTableTest : public OpenTest
{
};

TEST_F(ObjTableTest, AnObjectIsReadOnceAndKeptInTheDocument)
{
    IPDoc* d = open(basicPdf(3).build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    IPObj* first = resolve(d, 10);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(resolve(d, 10), first);
    ASSERT_EQ(first->type, IPOBJ_DICT);
    EXPECT_EQ(first->v.dict->ownRef, ipRefMake(10, 0));
    EXPECT_TRUE(olkChainContains(d->arena, first->v.dict));
    // The document's parse context is left as it was.
    IPParseContext* ctx = d->parseContext;
    EXPECT_EQ(ctx->openObject, 0);
    EXPECT_EQ(ipParseContextCount(ctx), 0);
    EXPECT_EQ(ctx->currentArena, d->arena);
}

TEST_F(ObjTableTest, FreeAndUnknownNumbersGiveNullWithoutARebuild)
{
    PdfFile pdf = basicPdf(1);
    pdf.object(9, "(nine)"); // objects 7 and 8 are free
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(resolve(d, 7), nullptr);
    EXPECT_EQ(resolve(d, 500), nullptr);
    EXPECT_EQ(resolve(d, 0), nullptr);
    EXPECT_EQ(d->repaired, 0);
    EXPECT_NE(resolve(d, 9), nullptr);
}

TEST_F(ObjTableTest, AWrongHeaderAtTheOffsetIsRepaired)
{
    // The table sends object 4 to the header of object 6.
    PdfFile pdf = basicPdf(3);
    std::string file = pdf.build();
    file = replaceFirst(file, num10(pdf.offsets[4]) + " 00000 n", num10(pdf.offsets[6]) + " 00000 n");
    IPDoc* d = open(file);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->repaired, 1);
    EXPECT_EQ(unresolved(d), 0);
    IPObj* page = resolve(d, 4);
    ASSERT_NE(page, nullptr);
    IPObj* contents = ipDictGet(page->v.dict, "Contents", IPOBJ_REF);
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->v.ref, ipRefMake(5, 0));
}

TEST_F(ObjTableTest, ObjectsOfObjectStreamsTakeTheEntrysNumber)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string path = qpdf(write(basicPdf(3).build(), "base.pdf"), {"--object-streams=generate"}, "objstm.pdf");
    ASSERT_FALSE(path.empty()) << "qpdf failed";
    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    int inStreams = 0;
    for (int i = 1; i < ipXRefGetCount(d); i++) {
        uint32_t ref = ipXRefGetRef(d, i);
        if (!ref || !ipXRefInObjStream(d, ref))
            continue;
        inStreams++;
        IPObj* o = ipDocResolveRef(d, ref);
        ASSERT_NE(o, nullptr) << ipRefNumber(ref);
        EXPECT_EQ(ipRefGeneration(ref), 0);
        if (o->type == IPOBJ_DICT) {
            EXPECT_EQ(o->v.dict->ownRef, ref);
        }
    }
    EXPECT_GE(inStreams, 3);
    EXPECT_EQ(title(d), "Quarn test");
}

TEST_F(ObjTableTest, LengthsThatReferToObjectsBeingReadAreFoundByEndstream)
{
    PdfFile pdf = basicPdf(2);
    // Page 1's content gives its own number as Length; page 2's names a stream
    // whose Length names page 2's content again.
    pdf.objects[5] = "<< /Length 5 0 R >>\nstream\nfirst content\nendstream";
    pdf.objects[7] = "<< /Length 9 0 R >>\nstream\nsecond content\nendstream";
    pdf.objects[9] = "<< /Length 7 0 R >>\nstream\nthird\nendstream";
    // A Length defined later in the file is read.
    pdf.objects[10] = "<< /Length 11 0 R >>\nstream\n0123456789\nendstream";
    pdf.object(11, "10");
    pdf.objects[8] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(streamData(d, 5), "first content");
    EXPECT_EQ(streamData(d, 7), "second content");
    EXPECT_EQ(streamData(d, 9), "third");
    EXPECT_EQ(streamData(d, 10), "0123456789");
    EXPECT_EQ(d->repaired, 0);
}

TEST_F(ObjTableTest, ObjectsWithoutAValueAreNull)
{
    PdfFile pdf = basicPdf(1);
    pdf.object(7, "");
    pdf.object(8, "   ");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    for (int n : {7, 8}) {
        IPObj* o = resolve(d, n);
        ASSERT_NE(o, nullptr) << n;
        EXPECT_EQ(o->type, IPOBJ_NULL);
    }
    EXPECT_EQ(d->repaired, 0);
}

// An object whose endobj is missing (cut off, or commented out) ends where the
// reading meets the next object's header, a cross-reference keyword or the end
// of the file, as the repairing readers take it; a value left unfinished there
// is never stored under a number.
TEST_F(ObjTableTest, AnObjectWithoutEndobjEndsAtWhatFollowsIt)
{
    auto damage = [](PdfFile& pdf, int n) {
        std::string file = pdf.build();
        size_t at = file.find("\nendobj", static_cast<size_t>(pdf.offsets[n]));
        return file.replace(at, 7, "\n%endobj");
    };
    auto withoutTable = [](PdfFile& pdf, int n, const std::string& tail) {
        std::string file = pdf.body();
        size_t at = file.find("\nendobj", static_cast<size_t>(pdf.offsets[n]));
        return file.replace(at, 7, "\n%endobj") + tail;
    };
    PdfFile pdf = basicPdf(2); // objects 1 to 8
    pdf.object(9, "(last)");
    struct Case {
        const char* name;
        std::string file;
        int number;
        const char* value; // the string object 9 holds, or "" for the page
        bool repaired;
    } cases[] = {
        {"last object, before the table", damage(pdf, 9), 9, "last", false},
        {"page before the next header", damage(pdf, 4), 4, "", false},
        {"last object before the trailer (no table)", withoutTable(pdf, 9, pdf.trailer() + "%%EOF\n"), 9, "last", true},
        {"last object before startxref (no table, no trailer)", withoutTable(pdf, 9, "startxref\n0\n%%EOF\n"), 9,
            "last", true},
        {"file cut after the value", withoutTable(pdf, 9, ""), 9, "last", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPDoc* d = open(c.file);
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(d->repaired, c.repaired ? 1 : 0);
        IPObj* o = resolve(d, c.number);
        ASSERT_NE(o, nullptr) << olkGetErrorMessage();
        if (*c.value) {
            ASSERT_EQ(o->type, IPOBJ_STRING);
            EXPECT_EQ(std::string(o->v.string->data(), static_cast<size_t>(o->v.string->length)), c.value);
        } else {
            ASSERT_EQ(o->type, IPOBJ_DICT);
            EXPECT_NE(ipDictGet(o->v.dict, "Contents", IPOBJ_REF), nullptr);
        }
        // Its neighbours and the pages are read as before.
        EXPECT_EQ(stringOf(d, 2, "Title"), "Quarn test");
        EXPECT_EQ(streamData(d, 7), "BT /F1 24 Tf 72 700 Td (Page 2) Tj ET");
        EXPECT_EQ(ipDocGetPageCount(d), 2);
        IPParseContext* ctx = d->parseContext;
        EXPECT_EQ(ctx->openObject, 0);
        EXPECT_EQ(ipParseContextCount(ctx), 0);
    }

    // Unfinished values at the end of a cut file: nothing is stored, nothing
    // is left on the stacks, and the rest of the document reads.
    for (const char* unfinished : {"[1 2 3", "<< /Type /Font /Size 12", "[(a) (b)"}) {
        SCOPED_TRACE(unfinished);
        PdfFile cut = basicPdf(2);
        cut.object(9, unfinished);
        IPDoc* d = open(withoutTable(cut, 9, ""));
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(resolve(d, 9), nullptr);
        EXPECT_EQ(stringOf(d, 2, "Title"), "Quarn test");
        EXPECT_EQ(ipParseContextCount(d->parseContext), 0);
    }
}

// In an encrypted file the strings of an object that ends without endobj are
// decrypted with its own number, as those of any other object.
TEST_F(ObjTableTest, AnEncryptedObjectWithoutEndobjIsDecrypted)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string path = qpdf(write(basicPdf(1).build(), "base.pdf"),
        {"--object-streams=disable", "--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=n", "--"},
        "encrypted.pdf");
    ASSERT_FALSE(path.empty()) << "qpdf failed";
    // The Info dictionary moves to the end, before the table, without its
    // endobj (the table is stale then: the file is repaired).
    std::string file = readFile(path);
    size_t info = file.find("/Info ");
    ASSERT_NE(info, std::string::npos);
    std::string number = file.substr(info + 6, file.find(' ', info + 6) - info - 6);
    size_t header = file.find("\n" + number + " 0 obj");
    ASSERT_NE(header, std::string::npos);
    header++;
    size_t end = file.find("endobj", header);
    ASSERT_NE(end, std::string::npos);
    std::string object = file.substr(header, end - header);
    file.erase(header, end + 6 - header);
    file.insert(file.find("\nxref") + 1, object + "%endobj\n");
    IPDoc* d = open(file, "user");
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(title(d), "Quarn test");
}

TEST_F(ObjTableTest, ReferenceOperatorChecksItsOperands)
{
    IPDoc* d = ipDocCreateEmpty();
    ASSERT_NE(d, nullptr);
    IPParseContext* ctx = d->parseContext;
    IPObj v;
    ipParseContextPush(ctx, ipObjSetInt(5, &v));
    EXPECT_EQ(ipOpR(ctx), 21);
    EXPECT_STREQ(olkGetErrorMessage(), "'R' keyword");
    ipParseContextPush(ctx, ipObjSetInt(5, &v));
    ipParseContextPush(ctx, ipObjSetName("Name", &v));
    EXPECT_EQ(ipOpR(ctx), 12);
    EXPECT_EQ(ipParseContextCount(ctx), 0);
    ipParseContextPush(ctx, ipObjSetInt(5, &v));
    ipParseContextPush(ctx, ipObjSetInt(2, &v));
    EXPECT_EQ(ipOpR(ctx), 0);
    EXPECT_EQ(ipParseContextPeek(ctx, 0)->v.ref, ipRefMake(5, 2));
    // Unencrypted, obj leaves number and generation for endobj.
    ipParseContextClearOperands(ctx);
    ipParseContextPush(ctx, ipObjSetInt(7, &v));
    ipParseContextPush(ctx, ipObjSetInt(0, &v));
    EXPECT_EQ(ipOpObj(ctx), 0);
    EXPECT_EQ(ipParseContextCount(ctx), 2);
    ipParseContextPush(ctx, ipObjSetInt(42, &v));
    EXPECT_EQ(ipOpEndObj(ctx), 0);
    int i = ipObjArrayIndexOf(d, ipRefMake(7, 0));
    ASSERT_GE(i, 0);
    EXPECT_EQ(d->objects->entries[i].object->v.i, 42);
    ipDocFree(d);
}

// Descriptors open in this process.
int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        n++;
    return n;
}

// Every stream of a document is read through the document's one open file:
// loading 10,000 streams and reading (twice) the start of each, leaving them
// all part-read, opens nothing more, and freeing the document closes it.
TEST_F(ObjTableTest, TenThousandStreamsAreReadThroughOneDescriptor)
{
    const int kStreams = 10000;
    PdfFile pdf = basicPdf(1);
    for (int i = 0; i < kStreams; i++)
        pdf.stream(100 + i, i % 2 ? "/Filter /ASCIIHexDecode " : "", i % 2 ? "737472" + std::to_string(i) + ">"
                                                                              : "str" + std::to_string(i));
    std::string path = write(pdf.build());
    int before = openDescriptors();
    IPDoc* d = ipDocCreate(path.c_str());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(openDescriptors(), before + 1);
    for (int i = 0; i < kStreams; i++) {
        IPObj* o = ipDocResolveRef(d, ipRefMake(100 + i, 0));
        ASSERT_NE(o, nullptr) << i;
        ASSERT_EQ(o->type, IPOBJ_STREAM);
        for (int pass = 0; pass < 2; pass++) {
            ASSERT_EQ(ipStreamRewind(o->v.stream), 0) << i;
            // Odd streams hold hex digits of "str" and the number.
            char data[3] = {};
            ASSERT_EQ(ipStreamRead(o->v.stream, data, 3), 3) << i;
            EXPECT_EQ(std::string(data, 3), "str") << i;
        }
        if (i % 1000 == 999) {
            ASSERT_EQ(openDescriptors(), before + 1) << "after " << i + 1 << " streams";
        }
    }
    ipDocFree(d);
    EXPECT_EQ(openDescriptors(), before);
}

// The table against a plain map of (reference -> value): stores in ascending,
// descending and shuffled number order, many generations of one number,
// numbers at chunk edges and the largest number, overwrites and forgotten
// objects. Afterwards every reference finds its value, references never stored
// are not found, and the walk lists the stored references in order.
TEST_F(ObjTableTest, StoresInAnyOrderFindWhatAMapFinds)
{
    struct Op {
        char what; // 's' store, 'f' forget
        int number;
        int generation;
        int value;
    };
    auto numbers = [](int first, int last, int step) {
        std::vector<Op> ops;
        for (int n = first; step > 0 ? n <= last : n >= last; n += step)
            ops.push_back({'s', n, 0, n * 3});
        return ops;
    };
    std::vector<Op> shuffled;
    std::mt19937 random(18);
    for (int n = 1; n <= 20000; n++)
        shuffled.push_back({'s', n, n % 7 == 0 ? n % 1024 : 0, n});
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    struct Case {
        const char* name;
        std::vector<Op> ops;
    };
    const Case cases[] = {
        {"ascending", numbers(1, 5000, 1)},
        {"descending", numbers(20000, 1, -1)},
        {"shuffled, some generations above 0", shuffled},
        {"generations of one number", {{'s', 7, 5, 1}, {'s', 7, 0, 2}, {'s', 7, 1023, 3}, {'s', 7, 2, 4},
                                           {'s', 7, 2, 5}, {'f', 7, 0, 0}, {'s', 6, 9, 6}, {'s', 8, 0, 7}}},
        {"chunk edges and the largest number",
            {{'s', IP_REF_MAX_NUMBER, 1023, 1}, {'s', 1024, 0, 2}, {'s', 1023, 0, 3}, {'s', 0, 0, 4},
                {'s', 1025, 3, 5}, {'s', 2048, 0, 6}, {'s', 1 << 21, 0, 7}, {'f', 1024, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPDoc* d = ipDocCreateEmpty();
        ASSERT_NE(d, nullptr);
        // A new document already holds its catalogue, page tree and Info:
        // they join the model as values the cases did not set.
        const int kOwn = -2;
        std::map<uint32_t, int> model; // a forgotten object: -1
        for (int i = 0; i < d->objects->count; i++)
            model[d->objects->entries[i].ref] = d->objects->entries[i].object ? kOwn : -1;
        for (const Op& op : c.ops) {
            uint32_t ref = ipRefMake(op.number, op.generation);
            if (op.what == 's') {
                IPObj v;
                ASSERT_EQ(ipObjArrayStore(d, op.number, op.generation, ipObjSetInt(op.value, &v)), 0);
                model[ref] = op.value;
            } else {
                ipObjArrayForget(d, ref);
                model[ref] = -1;
            }
        }
        for (const auto& [ref, value] : model) {
            int found = ipObjArrayFind(d, ipRefNumber(ref), ipRefGeneration(ref), 0);
            ASSERT_GE(found, 0) << ipRefNumber(ref) << " " << ipRefGeneration(ref);
            EXPECT_EQ(ipObjArrayEntry(d->objects, found)->ref, ref);
            int loaded = ipObjArrayIndexOf(d, ref);
            if (value == kOwn) {
                EXPECT_EQ(loaded, found);
            } else if (value < 0) {
                EXPECT_EQ(loaded, -1);
                EXPECT_EQ(ipObjArrayEntry(d->objects, found)->object, nullptr);
            } else {
                ASSERT_EQ(loaded, found);
                EXPECT_EQ(d->objects->entries[loaded].object->v.i, value);
            }
            // A neighbouring generation or number that was never stored is not found.
            if (!model.count(ref + 1) && ipRefGeneration(ref) < 1023) {
                EXPECT_EQ(ipObjArrayFind(d, ipRefNumber(ref), ipRefGeneration(ref) + 1, 0), -1);
            }
            if (ipRefNumber(ref) < IP_REF_MAX_NUMBER && !model.count(ipRefMake(ipRefNumber(ref) + 1, 0))) {
                EXPECT_EQ(ipObjArrayIndexOf(d, ipRefMake(ipRefNumber(ref) + 1, 0)), -1);
            }
        }
        std::vector<uint32_t> walked;
        for (int i = ipObjArrayNextIndex(d->objects, -1); i >= 0; i = ipObjArrayNextIndex(d->objects, i))
            walked.push_back(ipObjArrayEntry(d->objects, i)->ref);
        std::vector<uint32_t> expected;
        for (const auto& entry : model)
            expected.push_back(entry.first);
        EXPECT_EQ(walked, expected);
        EXPECT_EQ(d->objects->count, static_cast<int>(model.size()));
        ipDocFree(d);
    }
}

} // namespace

namespace {

// Locks handed to a document live as long as it and go with it (a leak would
// fail this test under the sanitizer's leak check); a list freed on its own
// frees every node's lock.
TEST_F(ObjTableTest, TheDocumentsLocksAreFreedWithIt)
{
    IPDoc* d = open(basicPdf(1).build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    for (const char* name : {"first", "second", "third"}) {
        OLKLock* lock = olkLockCreate(name);
        ASSERT_NE(lock, nullptr);
        ASSERT_EQ(ipDocAddLock(d, lock), 0);
    }
    ASSERT_NE(d->objects->locks, nullptr);
    EXPECT_STREQ(d->objects->locks->lock->name, "third");
    ASSERT_NE(d->objects->locks->next->next, nullptr);
    EXPECT_EQ(d->objects->locks->next->next->next, nullptr);
    EXPECT_EQ(OLK_LOCK_WAIT(d->objects->locks->lock), 0);
    olkLockRelease(d->objects->locks->lock);

    IPLockNode* list = nullptr;
    for (const char* name : {"a", "b"}) {
        auto* node = static_cast<IPLockNode*>(olkcalloc(sizeof(IPLockNode), "test lock node"));
        ASSERT_NE(node, nullptr);
        node->lock = olkLockCreate(name);
        node->next = list;
        list = node;
    }
    ipDocFreeLockList(list);
    ipDocFreeLockList(nullptr);
}

} // namespace
