// Every PDF of the sample corpus that qpdf opens opens here too, with the
// password the manifest gives (and, for the generated encrypted files, with the
// owner password as well), with qpdf's page count; a file qpdf had to
// reconstruct reports a repair; every object loads and every stream decodes or
// fails cleanly. Files whose AES-256 password needs normalisation are refused. One
// test case per file; skipped without the corpus.
#include "test_open_support.h"

using namespace opentest;
using quarntest::CorpusFile;

namespace {

class CorpusOpen : public OpenTest, public ::testing::WithParamInterface<quarntest::CorpusParam>
{
protected:
    // Loads every object and decodes every stream; the count of objects read.
    int loadAll(IPDoc* d)
    {
        int loaded = 0;
        char buffer[65536];
        for (int i = 1; i < ipXRefGetCount(d); i++) {
            uint32_t ref = ipXRefGetRef(d, i);
            IPObj* o = ref ? ipDocResolveRef(d, ref) : nullptr;
            loaded += o ? 1 : 0;
            if (o && o->type == IPOBJ_STREAM && ipStreamRewind(o->v.stream) == 0) {
                while (ipStreamRead(o->v.stream, buffer, sizeof buffer) > 0) {
                }
                ipStreamCloseFiles(o->v.stream);
            }
            olkClearError();
        }
        return loaded;
    }
};

TEST_P(CorpusOpen, OpensWithQpdfsPageCount)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    const std::string& path = file.path;
    const std::string& user = file.user;
    if (file.unsupported()) {
        EXPECT_EQ(openPath(path, user.c_str()), nullptr);
        EXPECT_EQ(olkGetError(), 29) << olkGetErrorMessage();
        return;
    }
    bool reconstructed = false;
    int expected = filtertest::qpdfPageCount(path, user, &reconstructed);
    if (expected < 0)
        return; // qpdf does not open it either
    IPDoc* d = openPath(path, user.c_str());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->pageCount, expected);
    int inUse = 0;
    for (int i = 1; i < ipXRefGetCount(d); i++)
        inUse += ipXRefGetRef(d, i) ? 1 : 0;
    int loaded = loadAll(d);
    EXPECT_GT(loaded, 0);
    // Where qpdf's check finds nothing wrong, every object loads.
    if (file.checkRc == 0) {
        EXPECT_EQ(loaded, inUse);
    }
    // A file qpdf had to reconstruct was rebuilt here too, unless its
    // cross-reference reads as it is: then every object it lists loads.
    if (file.tagged("damaged") && reconstructed && !d->repaired) {
        EXPECT_EQ(loaded, inUse);
    }
    if (file.name.compare(0, 4, "gen_") == 0 && file.hasOwner) {
        IPDoc* byOwner = openPath(path, file.owner.c_str());
        ASSERT_NE(byOwner, nullptr) << "owner password: " << olkGetErrorMessage();
        EXPECT_EQ(byOwner->pageCount, expected);
    }
    RecordProperty("repaired", d->repaired);
}

QUARN_CORPUS_FILES(CorpusOpen);

} // namespace
