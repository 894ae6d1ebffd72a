/*
 * Exercises file handling on real files in temporary folders: sizes and times, making and emptying
 * folders, path building, directory search, copying, temporary files and replacement on commit.
 * Results are checked through the return value and often also through the error code and message
 * left behind, so those are read before another call can change them. listBuffer and namesIn put
 * results that arrive in directory order into sorted containers, so they can be compared with
 * literals. Two tests need fewer rights or a lower file-size limit and run their body in a child
 * process, which hands its verdict back to the parent.
 */
#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/files/findindir.h"
#include "global/files/olkbuffer.h"
#include "global/files/olkprogress.h"
#include "global/text/utils.h"
#include "test_support.h"
#include "tests/common/process.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Splits the list held in the buffer into strings and sorts them, because the order in which a
// directory yields its entries is not fixed. The strings are copied before the array is freed; the
// buffer stays with the caller.
std::vector<std::string> listBuffer(OLKBuffer* b)
{
    std::vector<std::string> out;
    int count = 0;
    char** array = makeStringArray(static_cast<char*>(olkBufferGetData(b)), olkBufferGetLength(b), &count);
    for (int i = 0; i < count; ++i)
        out.push_back(array[i]);
    free(array);
    std::sort(out.begin(), out.end());
    return out;
}

// Collects files and folders alike, since the fourth argument asks for folders too. A null search
// means nothing was found and gives an empty set.
std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    char name[256];
    int isFolder = 0;
    FindInDir* f = findInDirFirst((folder + "/*").c_str(), name, sizeof name, 1, &isFolder);
    if (f) {
        // The first call has already delivered a name, so the loop stores before it advances; a
        // plain while loop would lose the first entry.
        do
            names.insert(name);
        while (findInDirNext(f, name, sizeof name, &isFolder));
        findInDirClose(f);
    }
    return names;
}

} // namespace

class Files : public GlobalTest {};

TEST_F(Files, SizeOfEmptyAndMissingFiles)
{
    TempDir dir;
    std::string empty = dir.write("empty", "");
    // A size of 0 is returned for an empty file and for a missing one. Only the error code tells
    // them apart (0 against 5), so an older error must be cleared first.
    olkClearError();
    EXPECT_EQ(olkFileSize(empty.c_str()), 0);
    EXPECT_EQ(olkGetError(), 0);
    EXPECT_EQ(olkFileSize(dir.file("nothing").c_str()), 0);
    EXPECT_EQ(olkGetError(), 5);
    EXPECT_EQ(olkFileSize(dir.write("five", "12345").c_str()), 5);
}

TEST_F(Files, ModificationTimeIsSixtyFourBits)
{
    TempDir dir;
    std::string path = dir.write("late", "x");
    // UTIME_OMIT leaves the access time alone. The modification time 4102444800 is above
    // 2147483647, the largest signed 32-bit value, so a narrower time anywhere on the way would
    // change it.
    struct timespec times[2] = {{0, UTIME_OMIT}, {4102444800LL, 0}}; // 2100-01-01
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    int64_t when = 0;
    EXPECT_EQ(olkFileModTime(path.c_str(), &when), 0);
    EXPECT_EQ(when, 4102444800LL);
    EXPECT_EQ(olkFileModTime(dir.file("none").c_str(), &when), 5);
}

TEST_F(Files, MakeDirsCreatesEveryMissingFolder)
{
    TempDir dir;
    EXPECT_EQ(olkMakeDirs((dir.path() + "/a/b/").c_str()), 0);
    EXPECT_TRUE(olkIsDirectory(dir.file("a/b").c_str()));
    // Without a trailing separator the last component is a folder too; '\\' separates.
    EXPECT_EQ(olkMakeDirs((dir.path() + "\\c\\d").c_str()), 0);
    EXPECT_TRUE(olkIsDirectory(dir.file("c/d").c_str()));
    EXPECT_EQ(olkMakeDirs((dir.path() + "/a/b").c_str()), 0);
    // An empty or null path asks for nothing and counts as success.
    EXPECT_EQ(olkMakeDirs(""), 0);
    EXPECT_EQ(olkMakeDirs(nullptr), 0);

    dir.write("file", "x");
    // A plain file stands where a folder is needed. The message names that component, dir/file,
    // and not the whole path that was asked for.
    EXPECT_EQ(olkMakeDirs((dir.path() + "/file/b/").c_str()), 16);
    EXPECT_EQ(std::string(olkGetErrorMessage()).rfind("'" + dir.file("file") + "' already exists", 0), 0u);
}

TEST_F(Files, PathJoin)
{
    // One separator is put between the parts unless the folder already ends in '/' or '\\'. A name
    // that starts with '/' replaces the folder, and an empty folder adds nothing.
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    } cases[] = {
        {"/x", "y", "/x/y"},
        {"/x/", "y", "/x/y"},
        {"/x", "/z", "/z"},
        {"", "y", "y"},
        {"x\\", "y", "x\\y"},
    };
    for (const Case& c : cases) {
        char out[64];
        ASSERT_NE(olkPathJoin(out, sizeof out, c.folder, c.name), nullptr) << c.joined;
        EXPECT_STREQ(out, c.joined);
    }
    // "/x/y" takes 4 characters and a terminator, 5 bytes in all, so a buffer of 4 must be refused
    // rather than given a cut path.
    char small[4];
    EXPECT_EQ(olkPathJoin(small, sizeof small, "/x", "y"), nullptr);
    EXPECT_EQ(olkGetError(), 13);
}

TEST_F(Files, NextNumberedPdfName)
{
    // Digits after the last hyphen are counted up and padded to two places: 07 gives 08, 9 gives
    // 10 and 99 grows to 100. Without digits there "-01" is appended, so "a-b" becomes "a-b-01". A
    // hyphen that begins the name does not introduce a number: "-5" becomes "-5-01". The separator
    // before the name comes out as '/', even where it was a backslash.
    struct Case {
        const char* path;
        const char* next;
    } cases[] = {
        {"/d/report.pdf", "/d/report-01.pdf"},
        {"/d/report-07.pdf", "/d/report-08.pdf"},
        {"/d/report-9.pdf", "/d/report-10.pdf"},
        {"/d/report-.pdf", "/d/report-01.pdf"},
        {"/d/a-b.pdf", "/d/a-b-01.pdf"},
        {"/d/-5.pdf", "/d/-5-01.pdf"},
        {"report.pdf", "report-01.pdf"},
        {"C:\\x\\scan-99.pdf", "C:\\x/scan-100.pdf"},
    };
    for (const Case& c : cases) {
        char out[128];
        ASSERT_NE(olkNextNumberedPdfName(out, sizeof out, c.path), nullptr) << c.path;
        EXPECT_STREQ(out, c.next) << c.path;
    }
}

TEST_F(Files, ListFilesMatchesIgnoringCaseAndRecursesOnRequest)
{
    TempDir dir;
    dir.write("a.ttf", "");
    dir.write("B.TTF", "");
    dir.write("c.otf", "");
    dir.write(".hidden.ttf", "");
    ASSERT_EQ(mkdir(dir.file("sub.ttf").c_str(), 0700), 0);
    dir.write("sub.ttf/d.ttf", "");
    ASSERT_EQ(mkdir(dir.file("plain").c_str(), 0700), 0);
    dir.write("plain/e.ttf", "");

    OLKBuffer* b = olkBufferCreate();
    // Without recursion a.ttf and B.TTF count. The dot file is left out, and so is sub.ttf, which
    // matches the pattern but is a folder.
    EXPECT_EQ(olkListFiles(b, dir.path().c_str(), "*.ttf", 0), 2);
    // The sort goes by byte value, so 'B' (0x42) comes before 'a' (0x61).
    EXPECT_EQ(listBuffer(b), (std::vector<std::string> {dir.file("B.TTF"), dir.file("a.ttf")}));

    // Only folders that match the pattern are entered.
    olkBufferReset(b);
    EXPECT_EQ(olkListFiles(b, dir.path().c_str(), "*.ttf", 1), 3);
    EXPECT_EQ(listBuffer(b).back(), dir.file("sub.ttf/d.ttf"));

    olkBufferReset(b);
    // With "*" both folders match and are entered: a.ttf, B.TTF, c.otf, sub.ttf/d.ttf and
    // plain/e.ttf make 5. The folders themselves are not counted.
    EXPECT_EQ(olkListFiles(b, dir.path().c_str(), "*", 1), 5);
    olkBufferFree(b);
}

TEST_F(Files, FindInDirReturnsFoldersOnlyWhenAsked)
{
    TempDir dir;
    dir.write("one.txt", "");
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    char name[256];
    // Starting at -1 shows that the search really writes the flag, as a 0 found later cannot be
    // left over.
    int isFolder = -1;
    FindInDir* f = findInDirFirst((dir.path() + "/*").c_str(), name, sizeof name, 0, &isFolder);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(name, "one.txt");
    EXPECT_EQ(isFolder, 0);
    EXPECT_EQ(findInDirNext(f, name, sizeof name, &isFolder), 0);
    findInDirClose(f);

    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string> {"folder", "one.txt"}));
    // Asked for, every folder comes whatever the pattern: the caller walks into it.
    f = findInDirFirst((dir.path() + "/*.pdf").c_str(), name, sizeof name, 1, &isFolder);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(name, "folder");
    EXPECT_EQ(isFolder, 1);
    EXPECT_EQ(findInDirNext(f, name, sizeof name, &isFolder), 0);
    findInDirClose(f);
    // A folder that does not exist gives null, just as a search without a match does.
    EXPECT_EQ(findInDirFirst(dir.file("missing/*").c_str(), name, sizeof name, 1, &isFolder), nullptr);
}

TEST_F(Files, FindInDirMatchesIgnoringCaseAndKeepsTheNamesCase)
{
    TempDir dir;
    dir.write("Report.pdf", "");
    dir.write("notes.txt", "");
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    // Files are filtered by the pattern without regard to case, while folders depend on
    // wantFolders alone: "*.doc" finds no file but still yields "sub/" when folders are wanted.
    struct Case {
        const char* pattern;
        int wantFolders;
        std::set<std::string> found; // folders end in '/'
    } cases[] = {
        {"*.PDF", 0, {"Report.pdf"}},
        {"report.*", 0, {"Report.pdf"}},
        {"*.pdf", 1, {"Report.pdf", "sub/"}},
        {"*.doc", 1, {"sub/"}},
        {"*.doc", 0, {}},
    };
    for (const Case& c : cases) {
        std::set<std::string> found;
        char name[256];
        int isFolder = -1;
        // dir.file puts the pattern behind the folder's path, so it forms the last component of
        // the search path.
        FindInDir* f = findInDirFirst(dir.file(c.pattern).c_str(), name, sizeof name, c.wantFolders, &isFolder);
        if (f) {
            do
                found.insert(std::string(name) + (isFolder ? "/" : ""));
            while (findInDirNext(f, name, sizeof name, &isFolder));
            findInDirClose(f);
        }
        EXPECT_EQ(found, c.found) << c.pattern << " folders " << c.wantFolders;
    }
}

TEST_F(Files, FindInDirCutsLongNamesAndNeedsASearchPath)
{
    TempDir dir;
    dir.write("Report.pdf", "");
    char name[8];
    // Filling the buffer with 'x' makes sure that the terminator seen below was written by the
    // search.
    std::memset(name, 'x', sizeof name);
    int isFolder = -1;
    FindInDir* f = findInDirFirst(dir.file("*").c_str(), name, sizeof name, 0, &isFolder);
    ASSERT_NE(f, nullptr);
    // Of the 10 characters of "Report.pdf" 7 fit beside the terminator in 8 bytes. The name is cut
    // and the search still succeeds.
    EXPECT_STREQ(name, "Report.");
    findInDirClose(f);

    olkClearError();
    EXPECT_EQ(findInDirFirst(nullptr, name, sizeof name, 1, &isFolder), nullptr);
    EXPECT_EQ(olkGetError(), 10);
    EXPECT_STREQ(olkGetErrorMessage(), "File spec. not given in Find in Dir.");
}

TEST_F(Files, RemoveDirContentsEmptiesTheFolderWithoutFollowingLinks)
{
    TempDir dir;
    // The link's target lies in a folder of its own, so a removal that followed the link would
    // delete "precious" and be noticed.
    TempDir outside;
    std::string precious = outside.write("precious", "keep me");
    ASSERT_EQ(olkMakeDirs(dir.file("tree/a/b").c_str()), 0);
    dir.write("tree/top", "1");
    dir.write("tree/a/b/deep", "2");
    dir.write("tree/.dot", "3");
    ASSERT_EQ(symlink(outside.path().c_str(), dir.file("tree/link").c_str()), 0);

    EXPECT_EQ(olkRemoveDirContents(dir.file("tree").c_str()), 0);
    // Only the contents go; the folder that was passed in remains.
    EXPECT_TRUE(olkIsDirectory(dir.file("tree").c_str()));
    EXPECT_TRUE(namesIn(dir.file("tree")).empty());
    EXPECT_EQ(readFile(precious), "keep me");
}

// Root deletes anything: the body runs in a child that gives up root's rights.
TEST_F(Files, RemoveDirContentsReportsWhatItCannotDelete)
{
    TempDir dir;
    if (geteuid() == 0) {
        // Root hands the temporary folder to uid 65534, because the child must still be able to
        // create the tree in it once its rights are gone.
        ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
    }
    std::string locked = dir.file("tree/locked");
    std::string message;
    int rc = quarntest::runWithoutRights(
        [&](std::string& report) {
            // Deleting an entry needs write permission on the folder that holds it. Mode 0500
            // takes that away from "locked", so its file cannot be removed although the file
            // itself is ordinary.
            if (olkMakeDirs(locked.c_str()) != 0 || !writeFile(locked + "/file", "x")
                || chmod(locked.c_str(), 0500) != 0) {
                report = "could not make the tree";
                // 100 differs from the expected 32, so a failed setup is not mistaken for the
                // result under test.
                return 100;
            }
            int code = olkRemoveDirContents(dir.file("tree").c_str());
            // The error state belongs to the child process, so the text has to travel back through
            // report. It is fetched before any further call.
            report = olkGetErrorMessage() ? olkGetErrorMessage() : "";
            // Write permission is given back, or the temporary folder could not be cleaned up
            // afterwards.
            chmod(locked.c_str(), 0700);
            return code;
        },
        &message);
    ASSERT_NE(rc, quarntest::kCouldNotDropRights) << "could not give up root's rights";
    EXPECT_EQ(rc, 32) << message;
    EXPECT_NE(message.find("Cannot delete '" + locked + "/file'"), std::string::npos) << message;
}

TEST_F(Files, RenameAndItsFailure)
{
    TempDir dir;
    std::string from = dir.write("from", "data");
    // The new name comes first and the existing file second.
    EXPECT_EQ(olkRename(dir.file("to").c_str(), from.c_str()), 0);
    EXPECT_EQ(readFile(dir.file("to")), "data");
    // The first rename has used up "from", so the same call now fails for want of a source.
    EXPECT_NE(olkRename(dir.file("to").c_str(), from.c_str()), 0);
    EXPECT_EQ(olkGetError(), 5);
    EXPECT_EQ(std::string(olkGetErrorMessage()).rfind("Unable to rename file, ", 0), 0u);
}

namespace {
// Receives the progress texts through the user pointer given to olkProgressSetCallbacks, so it has
// to outlive the copy.
struct CopyProgress {
    std::vector<std::string> messages;
};
// The text is copied into a string, so the list does not depend on the caller's buffer.
void onMessage(void* user, int, const char* text)
{
    static_cast<CopyProgress*>(user)->messages.push_back(text);
}
} // namespace

TEST_F(Files, CopyFileCopiesAndReportsProgress)
{
    TempDir dir;
    // The 17 extra bytes make the size no multiple of 1 MiB, so a short last block is copied as
    // well. After three whole blocks 3145728 of 3145745 bytes are done, which is 99% when rounded
    // down.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 1000);
    std::string source = dir.write("source.bin", content);
    std::string target = dir.write("target.bin", "old");
    // The existing target gets a mode of its own, which the copy has to keep while it replaces the
    // content.
    chmod(target.c_str(), 0640);

    CopyProgress seen;
    OLKProgress* progress = olkProgressCreate(100);
    olkProgressSetCallbacks(progress, onMessage, nullptr, nullptr, nullptr, &seen);
    resetLastProgressPercent();
    EXPECT_EQ(olkCopyFile(source.c_str(), target.c_str(), progress), 0);
    olkProgressFree(progress);
    EXPECT_EQ(readFile(target), content);
    EXPECT_EQ(readFile(source), content);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // One report a block (1 MiB of 3 MiB); the last step of under 6% is not worth one.
    EXPECT_EQ(seen.messages,
        (std::vector<std::string> {"Copying file...33%", "Copying file...66%", "Copying file...99%"}));
    // No helper file may stay behind next to the target after a successful copy.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string> {"source.bin", "target.bin"}));

    // A null progress is accepted. A missing source gives 5, a target that cannot be created gives
    // 16.
    EXPECT_EQ(olkCopyFile(dir.file("missing").c_str(), target.c_str(), nullptr), 5);
    EXPECT_EQ(olkCopyFile(source.c_str(), dir.file("no/such/folder").c_str(), nullptr), 16);
    EXPECT_EQ(
        std::string(olkGetErrorMessage()).rfind("Cannot create file '" + dir.file("no/such/folder") + "'", 0),
        0u);
}

TEST_F(Files, CopyToAFullDeviceFailsWithCode22)
{
    TempDir dir;
    std::string source = dir.write("source", std::string(100000, 'x'));
    // Writes to /dev/full fail with "no space left". Since stdio buffers output, the failure may
    // appear only at a flush, and the copy must notice it before it returns, ahead of the fclose
    // here.
    FILE* full = fopen("/dev/full", "wb");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(olkCopyFileToStream(full, source.c_str(), nullptr), 22);
    EXPECT_EQ(olkGetError(), 22);
    fclose(full);
}

TEST_F(Files, CopyThatRunsOutOfRoomLeavesTheTargetAsItWas)
{
    TempDir dir;
    std::string source = dir.write("source", std::string(300000, 'x'));
    std::string target = dir.write("target", "old");
    // The file-size limit stands in for a full disk, in a child so that it
    // cannot touch the test's own files.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills a process that writes beyond its file-size limit. Ignored, it
        // lets the write fail with an error that olkCopyFile can report.
        signal(SIGXFSZ, SIG_IGN);
        // The source has 300000 bytes, so the copy breaks off after a part of it could be written.
        struct rlimit limit = {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        int rc = olkCopyFile(source.c_str(), target.c_str(), nullptr);
        // _exit ends the child without running destructors or exit handlers; otherwise its copy of
        // TempDir could remove the folder the parent still needs. Test failures in the child would
        // not reach the parent either, so the exit status carries the verdict.
        _exit(rc == 22 && olkGetError() == 22 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(target), "old");
    // The partly written copy must be gone too, not just the old target intact.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string> {"source", "target"}));
}

TEST_F(Files, TempFilesAreCreatedInAPrivateFolder)
{
    char first[512];
    char second[512];
    ASSERT_EQ(olkTempFileName(first, sizeof first), 0);
    ASSERT_EQ(olkTempFileName(second, sizeof second), 0);
    // The first file is still there when the second name is made, so the names have to differ.
    EXPECT_STRNE(first, second);
    struct stat st;
    // lstat does not follow links, so a symbolic link in place of the file would fail the check
    // for a regular file.
    ASSERT_EQ(lstat(first, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_uid, geteuid());

    char folder[512];
    char name[512];
    olkPathSplit(folder, name, first);
    ASSERT_EQ(lstat(folder, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Mode 0700 shuts other users out of the folder, whatever the modes of the files in it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string prefix = "orlec" + std::to_string(getpid());
    EXPECT_EQ(std::string(name).rfind(prefix, 0), 0u);
    // olkTempFileName creates the files as well as naming them, so the caller has to delete them.
    unlink(first);
    unlink(second);

    // "orlec" and one digit of the process id already take 6 characters; with a folder in front
    // the path cannot fit in 8 bytes.
    char tiny[8];
    EXPECT_EQ(olkTempFileName(tiny, sizeof tiny), 16);
}

TEST_F(Files, ReplacingAFileKeepsTheOldOneUntilTheCommit)
{
    TempDir dir;
    std::string target = dir.write("t.cfg", "old");
    char temp[4200];
    // The stream writes to a separate file, whose path is stored in temp. olkFcloseReplace needs
    // that path, and its last argument decides: 0 discards the new content, 1 puts it in the
    // target's place.
    FILE* f = olkFopenReplace(target.c_str(), temp, sizeof temp);
    ASSERT_NE(f, nullptr);
    fputs("abandoned", f);
    EXPECT_EQ(olkFcloseReplace(f, temp, 0), 0);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_FALSE(olkFileExists(temp));

    // Through a symbolic link the file it points at is replaced.
    ASSERT_EQ(symlink(target.c_str(), dir.file("link").c_str()), 0);
    f = olkFopenReplace(dir.file("link").c_str(), temp, sizeof temp);
    ASSERT_NE(f, nullptr);
    fputs("new", f);
    EXPECT_EQ(olkFcloseReplace(f, temp, 1), 0);
    EXPECT_EQ(readFile(target), "new");
    struct stat st;
    // stat would follow the link and describe the target; lstat shows that the link itself
    // survived the commit.
    ASSERT_EQ(lstat(dir.file("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A folder is never replaced by a file, and the message says it is one.
    EXPECT_EQ(olkFopenReplace(dir.path().c_str(), temp, sizeof temp), nullptr);
    EXPECT_EQ(olkGetError(), 16);
    std::string message = olkGetErrorMessage();
    EXPECT_EQ(message.rfind("Cannot create file '" + dir.path() + "': the target is a folder", 0), 0u) << message;
}
