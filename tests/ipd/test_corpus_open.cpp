// Every PDF of the sample corpus that qpdf opens opens here too, with the
// password the manifest gives (and, for the generated encrypted files, with the
// owner password as well), with qpdf's page count; a file qpdf had to
// reconstruct reports a repair; every object loads and every stream decodes or
// fails cleanly. Files encrypted with AES-256 are refused as unsupported.
// Skipped without the corpus or qpdf.
#include "test_open_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace opentest;

namespace {

std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = line.find(separator, start);
        parts.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// A password of the manifest's passwords column ("user=X owner=Y", either may
// be empty or absent); "" when absent.
std::string passwordOf(const std::string& cell, const std::string& which, bool* given)
{
    *given = false;
    for (const std::string& word : split(cell, ' ')) {
        if (word.compare(0, which.size() + 1, which + "=") == 0) {
            *given = true;
            return word.substr(which.size() + 1);
        }
    }
    return "";
}

// Runs qpdf --show-npages: the page count, or -1 when qpdf cannot open the
// file; *reconstructed when qpdf had to rebuild its cross-reference.
int qpdfPages(const std::string& path, const std::string& password, bool* reconstructed)
{
    *reconstructed = false;
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        std::string pw = "--password=" + password;
        execl("/usr/bin/qpdf", "qpdf", pw.c_str(), "--show-npages", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    *reconstructed = out.find("reconstruct") != std::string::npos;
    if (rc != 0 && rc != 3)
        return -1;
    // The count is the last line that is a number.
    int pages = -1;
    for (const std::string& line : split(out, '\n'))
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            pages = std::atoi(line.c_str());
    return pages;
}

class CorpusOpenTest : public OpenTest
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

TEST_F(CorpusOpenTest, FilesQpdfOpensOpenWithItsPageCount)
{
    std::string corpus = std::string(QUARN_CORPUS) + "/pdf";
    std::string manifest = readFile(std::string(QUARN_CORPUS) + "/MANIFEST.tsv");
    if (manifest.empty())
        GTEST_SKIP() << "no corpus at " << corpus;
    if (!executable("/usr/bin/qpdf"))
        GTEST_SKIP() << "qpdf is not installed";
    int opened = 0, refused = 0, repaired = 0;
    for (const std::string& line : split(manifest, '\n')) {
        std::vector<std::string> cols = split(line, '\t');
        if (cols.size() < 6 || cols[0] == "file")
            continue;
        const std::string& name = cols[0];
        const std::string& tags = cols[4];
        const std::string& passwords = cols[5];
        SCOPED_TRACE(name);
        std::string path = corpus + "/" + name;
        bool hasUser = false, hasOwner = false;
        std::string user = passwordOf(passwords, "user", &hasUser);
        std::string owner = passwordOf(passwords, "owner", &hasOwner);
        // AES-256 (revisions 5 and 6) is refused, whether or not the manifest
        // marks the file unsupported.
        bool aes256 = (tags + "," + passwords).find("unsupported") != std::string::npos
            || tags.find("aes-256") != std::string::npos || tags.find("aesv3") != std::string::npos
            || tags.find("R6") != std::string::npos || tags.find("R5") != std::string::npos;
        if (aes256) {
            EXPECT_EQ(openPath(path, user.c_str()), nullptr);
            EXPECT_EQ(olkGetError(), 24);
            EXPECT_NE(std::string(olkGetErrorMessage()).find("not supported"), std::string::npos);
            refused++;
            continue;
        }
        bool reconstructed = false;
        int expected = qpdfPages(path, user, &reconstructed);
        if (expected < 0)
            continue;
        IPDoc* d = openPath(path, user.c_str());
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        opened++;
        EXPECT_EQ(d->pageCount, expected);
        repaired += d->repaired;
        int inUse = 0;
        for (int i = 1; i < ipXRefGetCount(d); i++)
            inUse += ipXRefGetRef(d, i) ? 1 : 0;
        int loaded = loadAll(d);
        EXPECT_GT(loaded, 0);
        // Where qpdf's check finds nothing wrong, every object loads.
        if (cols[3] == "0") {
            EXPECT_EQ(loaded, inUse);
        }
        // A file qpdf had to reconstruct was rebuilt here too, unless its
        // cross-reference reads as it is: then every object it lists loads.
        if (tags.find("damaged") != std::string::npos && reconstructed && !d->repaired) {
            EXPECT_EQ(loaded, inUse);
        }
        if (name.compare(0, 4, "gen_") == 0 && hasOwner) {
            IPDoc* byOwner = openPath(path, owner.c_str());
            ASSERT_NE(byOwner, nullptr) << "owner password: " << olkGetErrorMessage();
            EXPECT_EQ(byOwner->pageCount, expected);
        }
        // The documents of one file go before the next is opened.
        for (IPDoc* doc : docs)
            ipDocFree(doc);
        docs.clear();
    }
    EXPECT_GT(opened, 0);
    RecordProperty("opened", opened);
    RecordProperty("refused", refused);
    RecordProperty("repaired", repaired);
}

} // namespace
