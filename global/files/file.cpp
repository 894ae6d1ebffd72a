// File access by UTF-8 path. Linux takes UTF-8 paths as they are, so there is
// no wide-path conversion and no 8-bit fallback.
#include "global/files/file.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/findindir.h"
#include "global/files/olkbuffer.h"
#include "global/files/olkprogress.h"
#include "global/text/utils.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Wraps the system's file calls for UTF-8 paths, recording a message through OLK_SET_ERROR for
// many of the failures. Copying to a path runs olkFopenReplace, olkCopyFileToStream and
// olkFcloseReplace in that order, so the target changes only at the final rename. Listing and
// deleting both gather a folder's entries with listFolder first and act on them afterwards.
// Temporary names come from one private folder per process, whose path and owner are kept in
// file-level variables and which an exit handler tidies up.
const size_t kCopyBlock = 1 << 20;

bool isSeparator(char c)
{
    // Both separators count here, so olkPathJoin takes a name starting with a backslash as
    // absolute too.
    return c == '/' || c == '\\';
}

// Entries of a folder as (name, is a folder), symbolic links counted as files.
bool listFolder(
    const std::string& folder, const char* pattern, std::vector<std::pair<std::string, bool>>& out)
{
    char name[1024];
    int isFolder = 0;
    // findInDirFirst splits this at its last '/', so the pattern itself must not contain one;
    // otherwise part of it would be taken as folder.
    std::string search = folder + "/" + pattern;
    // A null result counts as an empty folder, because it is also what comes back when nothing
    // matches. On success name already holds the first entry, hence the do loop below.
    FindInDir* f = findInDirFirst(search.c_str(), name, sizeof name, 1, &isFolder);
    if (!f)
        return true;
    try {
        do {
            out.emplace_back(name, isFolder != 0);
        } while (findInDirNext(f, name, sizeof name, &isFolder));
    } catch (const std::bad_alloc&) {
        // The listing is released here as well, since the exception skips the normal close after
        // the loop.
        findInDirClose(f);
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No Memory for Find in Dir structure.");
        return false;
    }
    findInDirClose(f);
    return true;
}

// Works depth first: the recursive call empties a subfolder before olkRmdir, which fails on a
// folder that still has entries. Links arrive as files, so olkUnlink removes the link and leaves
// what it points at. The first failure stops the work, and what was deleted by then stays deleted.
int removeContents(const std::string& folder)
{
    std::vector<std::pair<std::string, bool>> entries;
    if (!listFolder(folder, "*", entries))
        return OLK_E_SYSTEM;
    for (const auto& [name, isFolder] : entries) {
        std::string path = folder + "/" + name;
        if (isFolder) {
            if (int rc = removeContents(path))
                return rc;
            if (olkRmdir(path.c_str()) != 0) {
                OLK_SET_ERROR(OLK_E_SYSTEM, "Cannot delete '%s': %s", path.c_str(), std::strerror(errno));
                return OLK_E_SYSTEM;
            }
        } else if (olkUnlink(path.c_str()) != 0) {
            OLK_SET_ERROR(OLK_E_SYSTEM, "Cannot delete '%s': %s", path.c_str(), std::strerror(errno));
            return OLK_E_SYSTEM;
        }
    }
    return 0;
}

// Returns how many paths were appended, subfolders included. With the pattern "*.pdf" and
// recursive set, a subfolder "old.pdf" is entered but "old" is not, because the same pattern is
// applied to folder names.
int listFiles(OLKBuffer* buffer, const std::string& folder, const char* pattern, int recursive)
{
    std::vector<std::pair<std::string, bool>> entries;
    if (!listFolder(folder, pattern, entries))
        return 0;
    int count = 0;
    for (const auto& [name, isFolder] : entries) {
        if (name.empty() || name[0] == '.')
            continue;
        std::string path = folder + "/" + name;
        if (isFolder) {
            // The listing hands out every folder; only matching ones are entered.
            if (recursive && findInDirNameMatches(name.c_str(), pattern))
                count += listFiles(buffer, path, pattern, recursive);
            continue;
        }
        // The extra byte is the terminating zero, which separates one path from the next in the
        // buffer. A failed append ends this folder's loop, and the count so far is still returned.
        if (olkBufferAppend(buffer, path.c_str(), path.size() + 1) != 0)
            break;
        ++count;
    }
    return count;
}

// The private temporary folder of this process, made on first use.
std::mutex g_tempMutex;
// Empty until tempFolder has made the folder; tempFolder reads and changes it under g_tempMutex.
char g_tempFolder[PATH_MAX];
// The process that made g_tempFolder, 0 before the first use. A forked child inherits the value,
// and the difference from its own getpid() tells it that the folder belongs to its parent.
pid_t g_tempOwner = 0;

// At a normal exit: files left empty in the private folder go, and the folder
// itself when nothing else is left in it.
void removeTempFolder()
{
    // A forked child inherits the exit handler too. Without this test a child that never made a
    // folder of its own would clear its parent's.
    if (g_tempOwner != getpid() || !g_tempFolder[0])
        return;
    if (DIR* dir = opendir(g_tempFolder)) {
        while (struct dirent* e = readdir(dir)) {
            std::string path = std::string(g_tempFolder) + "/" + e->d_name;
            struct stat st;
            // lstat looks at the entry itself, so a symbolic link is not a regular file here and
            // stays. Files with content stay as well.
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
                unlink(path.c_str());
        }
        closedir(dir);
    }
    // rmdir fails on a folder that still holds something, which is how files with content keep
    // their folder; the result is ignored on purpose.
    rmdir(g_tempFolder);
}

// Makes (once per process, and again in a forked child) the private folder.
bool tempFolder(std::string& folder)
{
    std::lock_guard<std::mutex> guard(g_tempMutex);
    if (g_tempOwner != getpid() || !g_tempFolder[0]) {
        // TMPDIR is used only when it is an absolute path; a relative one would change its meaning
        // with the working directory.
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/quarn-XXXXXX";
        if (pattern.size() >= sizeof g_tempFolder) {
            // Set by hand because olkTempFileName builds its message from errno when this function
            // returns false.
            errno = ENAMETOOLONG;
            return false;
        }
        // mkdtemp overwrites the XXXXXX in place, so it needs a writable, zero-terminated copy.
        std::vector<char> text(pattern.begin(), pattern.end());
        text.push_back(0);
        if (!mkdtemp(text.data()))
            return false;
        // Exit handlers survive a fork, so a child that makes its own folder must not register a
        // second one. The owner is 0 only before the first folder in this line of processes, and
        // it has to be read before it is overwritten below.
        bool first = g_tempOwner == 0;
        std::memcpy(g_tempFolder, text.data(), text.size());
        g_tempOwner = getpid();
        if (first)
            std::atexit(removeTempFolder);
    }
    folder = g_tempFolder;
    return true;
}

} // namespace

FILE* olkFopen(const char* path, const char* mode)
{
    if (!path || !mode) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Cannot translate utf8 to wide in fopen");
        return nullptr;
    }
    FILE* f = std::fopen(path, mode);
    if (!f)
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "%s: %s", std::strerror(errno), path);
    return f;
}

int olkOpen(const char* path)
{
    if (!path) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Cannot translate utf8 to wide in open");
        return -1;
    }
    // When open itself fails no message is recorded; errno is left for the caller, as olkFileSize
    // and olkCopyFile use it. O_CLOEXEC keeps the descriptor out of programs started with exec.
    return open(path, O_RDONLY | O_CLOEXEC);
}

int olkFclose(FILE* file)
{
    return file ? std::fclose(file) : 0;
}

int olkUnlink(const char* path)
{
    return path ? unlink(path) : -1;
}

int olkRmdir(const char* path)
{
    return path ? rmdir(path) : -1;
}

int olkRename(const char* newPath, const char* oldPath)
{
    if (!newPath || !oldPath)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Cannot translate utf8 to wide in rename");
    // The parameters come new name first, the reverse of std::rename, so they are swapped here.
    int rc = std::rename(oldPath, newPath);
    if (rc != 0)
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Unable to rename file, %s", std::strerror(errno));
    return rc;
}

int olkStat(const char* path, struct stat* status)
{
    if (!path || !status)
        return -1;
    return stat(path, status);
}

int olkFileExists(const char* path)
{
    struct stat st;
    return olkStat(path, &st) == 0 ? 1 : 0;
}

int olkIsDirectory(const char* path)
{
    struct stat st;
    // stat follows links, so a link to a folder is a directory here, although folder listings
    // report it as a file.
    return olkStat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int64_t olkFileSize(const char* path)
{
    int fd = olkOpen(path);
    if (fd < 0) {
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Open failed on '%s'; reason '%s'", path ? path : "", std::strerror(errno));
        return 0;
    }
    off_t size = lseek(fd, 0, SEEK_END);
    close(fd);
    // lseek gives -1 for something without a position, such as a pipe, and that is reported as
    // size 0.
    return size < 0 ? 0 : static_cast<int64_t>(size);
}

int olkFileModTime(const char* path, int64_t* time)
{
    struct stat st;
    if (olkStat(path, &st) != 0)
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Cannot examine '%s': %s", path ? path : "", std::strerror(errno));
    // A null time is allowed and turns the call into a mere check that the path can be examined.
    if (time)
        *time = static_cast<int64_t>(st.st_mtime);
    return 0;
}

int olkMkdir(const char* path)
{
    // Makes one level only, so the parent must exist. The umask reduces the 0777.
    return path ? mkdir(path, 0777) : -1;
}

int olkMakeDirs(const char* path)
{
    if (!path || !*path)
        return 0;
    std::string text(path);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    // A path that ends with a separator is finished at its last separator.
    size_t end = text.size();
    // Trailing separators are dropped so that the last component is handled once: "a/b/" gives end
    // 3.
    while (end > 0 && text[end - 1] == '/')
        --end;
    // Stops at each '/' and at the end, making the prefix before it. For "a/b" with end 3, i = 1
    // gives "a" and i = 3 gives "a/b", so parents come before children.
    for (size_t i = 1; i <= end; ++i) {
        if (i < end && text[i] != '/')
            continue;
        std::string partial = text.substr(0, i);
        // A prefix ending in '/' comes from a doubled separator: "//a" gives "/" at i = 1, which
        // needs no folder made.
        if (partial.empty() || partial.back() == '/')
            continue;
        struct stat st;
        if (stat(partial.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "'%s' already exists", partial.c_str());
            continue;
        }
        if (mkdir(partial.c_str(), 0777) != 0) {
            // The stat call in the next test may change errno, so the reason mkdir failed is kept
            // for the message.
            int err = errno;
            // Another process may have made it meanwhile.
            if (err == EEXIST && stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "directory '%s' - %s", partial.c_str(), std::strerror(err));
        }
    }
    return 0;
}

char* olkPathJoin(char* destination, size_t size, const char* folder, const char* name)
{
    if (!destination || !name)
        return nullptr;
    // The result is built apart from destination, so destination may be the same buffer as folder
    // or name.
    std::string result;
    if (isSeparator(name[0]) || !folder || !*folder)
        result = name;
    else if (isSeparator(folder[std::strlen(folder) - 1]))
        result = std::string(folder) + name;
    else
        result = std::string(folder) + "/" + name;
    if (result.size() >= size) {
        OLK_SET_ERROR(OLK_E_NAME_TOO_LONG, "Path too long: '%s'", result.c_str());
        return nullptr;
    }
    std::memcpy(destination, result.c_str(), result.size() + 1);
    return destination;
}

int olkRemoveDirContents(const char* folder)
{
    if (!folder || !*folder)
        return 0;
    return removeContents(folder);
}

int olkListFiles(OLKBuffer* buffer, const char* folder, const char* pattern, int recursive)
{
    if (!buffer || !folder || !pattern)
        return 0;
    return listFiles(buffer, folder, pattern, recursive);
}

int olkCopyFile(const char* source, const char* destination, OLKProgress* progress)
{
    // Opened only to prove that the source is readable before a temporary file is created beside
    // the destination.
    int fd = olkOpen(source);
    if (fd < 0)
        return OLK_SET_ERROR(
            OLK_E_OPEN_FAILED, "Open failed on '%s'; reason '%s'", source ? source : "", std::strerror(errno));
    close(fd);
    char tempPath[PATH_MAX + 16];
    FILE* out = olkFopenReplace(destination, tempPath, sizeof tempPath);
    if (!out)
        return OLK_E_CREATE_FAILED;
    int rc = olkCopyFileToStream(out, source, progress);
    // Runs after a failed copy too, with commit 0, which closes and deletes the temporary file.
    // The copy's own error then takes precedence over the one from closing.
    int closeRc = olkFcloseReplace(out, tempPath, rc == 0);
    return rc ? rc : closeRc;
}

int olkCopyFileToStream(FILE* destination, const char* source, OLKProgress* progress)
{
    int fd = olkOpen(source);
    if (fd < 0)
        return OLK_SET_ERROR(
            OLK_E_OPEN_FAILED, "Open failed on '%s'; reason '%s'", source ? source : "", std::strerror(errno));
    struct stat st;
    // The size serves only as the total for the progress display. The loop runs until read returns
    // 0, so a file that grows meanwhile, or one of unknown size (0 here), is still copied to its
    // end.
    uint64_t size = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    auto* block = static_cast<char*>(olkmalloc(kCopyBlock, "CopyFile"));
    if (!block) {
        close(fd);
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "File copy");
    }
    int rc = 0;
    uint64_t copied = 0;
    for (;;) {
        ssize_t n = read(fd, block, kCopyBlock);
        // A signal interrupted the read before it delivered anything, so it is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            rc = OLK_SET_ERROR(OLK_E_READ_FAILED, "Cannot read '%s': %s", source, std::strerror(errno));
            break;
        }
        if (n == 0)
            break;
        if (std::fwrite(block, 1, static_cast<size_t>(n), destination) != static_cast<size_t>(n)) {
            rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write the copy of '%s': %s", source, std::strerror(errno));
            break;
        }
        copied += static_cast<uint64_t>(n);
        olkProgressMessagePercent(progress, 0, ipGStr("Copying file..."), size, copied);
    }
    // fwrite may have left data in the stream's buffer, so a full disk can show up only at this
    // flush. The stream stays open for the caller.
    if (rc == 0 && std::fflush(destination) != 0)
        rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write the copy of '%s': %s", source, std::strerror(errno));
    close(fd);
    std::free(block);
    return rc;
}

int olkTempFileName(char* buffer, size_t size)
{
    std::string folder;
    if (!tempFolder(folder))
        return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Temporary file %s\n", std::strerror(errno));
    std::string pattern = folder + "/orlec" + std::to_string(getpid()) + "XXXXXX";
    if (!buffer || pattern.size() >= size)
        return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Temporary file %s\n", std::strerror(ENAMETOOLONG));
    std::memcpy(buffer, pattern.c_str(), pattern.size() + 1);
    // mkostemp replaces the XXXXXX in the buffer and creates the file in one step, so two callers
    // cannot get the same name. Only the name is handed out; the descriptor is closed below.
    int fd = mkostemp(buffer, O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        buffer[0] = 0;
        return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Temporary file %s\n", std::strerror(err));
    }
    close(fd);
    return 0;
}

char* olkNextNumberedPdfName(char* destination, size_t size, const char* path)
{
    if (!destination || !path)
        return nullptr;
    // Scratch space for the split, as long as the whole path plus its zero. The resize calls below
    // cut each string at the zero that ends its text.
    std::string folder(std::strlen(path) + 1, '\0');
    std::string name(std::strlen(path) + 1, '\0');
    olkPathSplit(&folder[0], &name[0], path);
    folder.resize(std::strlen(folder.c_str()));
    name.resize(std::strlen(name.c_str()));
    std::string stem(name.size() + 1, '\0');
    std::string extension(name.size() + 1, '\0');
    olkSplitExtension(&stem[0], &extension[0], name.c_str());
    stem.resize(std::strlen(stem.c_str()));

    // A stem ending in '-' and digits (the '-' not its first character) is
    // already numbered: count on from that number.
    unsigned long number = 0;
    size_t i = stem.size();
    while (i > 1 && stem[i - 1] >= '0' && stem[i - 1] <= '9')
        --i;
    // For "report-07", i stops at 7, the number becomes 7 and the stem "report". For "-07" the
    // scan stops at i = 1, so the stem is kept whole and "-07-01.pdf" results.
    if (i > 1 && stem[i - 1] == '-') {
        // The limit stops reading after nine significant digits, which keeps the number from
        // overflowing; further digits are ignored.
        for (size_t k = i; k < stem.size() && number < 100000000; ++k)
            number = number * 10 + static_cast<unsigned long>(stem[k] - '0');
        stem.resize(i - 1);
    }
    std::string result = folder.empty() ? std::string() : folder + "/";
    char numberText[32];
    // At least two digits are written: 7 gives "-08.pdf" and 99 gives "-100.pdf". The ending is
    // ".pdf" whatever the path's extension was, and whether the file exists is not checked.
    std::snprintf(numberText, sizeof numberText, "-%02lu.pdf", number + 1);
    result += stem + numberText;
    if (result.size() >= size) {
        OLK_SET_ERROR(OLK_E_NAME_TOO_LONG, "Path too long: '%s'", result.c_str());
        return nullptr;
    }
    std::memcpy(destination, result.c_str(), result.size() + 1);
    return destination;
}

FILE* olkFopenReplace(const char* path, char* tempPath, size_t tempSize)
{
    if (!path || !*path || !tempPath) {
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot create file '%s': %s", path ? path : "", std::strerror(EINVAL));
        return nullptr;
    }
    // Replace what a symbolic link points at, not the link.
    std::string target = path;
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        // If the link cannot be resolved, for instance because its target is gone, target stays
        // the given path and the later rename replaces the link.
        if (char* real = realpath(path, nullptr)) {
            target = real;
            std::free(real);
        }
    }
    bool exists = stat(target.c_str(), &st) == 0;
    // Refuse what writing the file in place would refuse: a folder, or a file
    // this process may not write.
    if (exists && S_ISDIR(st.st_mode)) {
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot create file '%s': the target is a folder", path);
        errno = EISDIR;
        return nullptr;
    }
    // A rename needs write permission on the folder, not on the file, so a read-only target would
    // be replaced without this test.
    if (exists && access(target.c_str(), W_OK) != 0) {
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot create file '%s': %s", path, std::strerror(EACCES));
        errno = EACCES;
        return nullptr;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        char letters[9];
        olkRandomLetters(letters, sizeof letters);
        std::string temp = target + ".~" + letters;
        if (temp.size() >= tempSize) {
            OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot create file '%s': %s", path, std::strerror(ENAMETOOLONG));
            return nullptr;
        }
        // O_EXCL makes open fail when the name is taken, so an existing file is never overwritten;
        // only then are new letters drawn, up to 100 times.
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot create file '%s': %s", path, std::strerror(errno));
            return nullptr;
        }
        // The new file starts with 0666 less the umask. An existing target with mode 0600 would
        // otherwise come out as 0644 under a umask of 022.
        if (exists && S_ISREG(st.st_mode))
            fchmod(fd, st.st_mode & 0777);
        FILE* f = fdopen(fd, "wb");
        if (!f) {
            int err = errno;
            // fdopen takes over the descriptor only on success, so here it must be closed
            // separately and the new file deleted.
            close(fd);
            unlink(temp.c_str());
            OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot create file '%s': %s", path, std::strerror(err));
            return nullptr;
        }
        std::memcpy(tempPath, temp.c_str(), temp.size() + 1);
        return f;
    }
    OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot create file '%s': %s", path, std::strerror(EEXIST));
    return nullptr;
}

int olkFcloseReplace(FILE* file, const char* tempPath, int commit)
{
    if (!file || !tempPath)
        return 0;
    int rc = 0;
    int err = 0;
    // The data is synced to disk before the rename, so that the target's name does not come to
    // stand for contents not yet written.
    if (std::fflush(file) != 0 || std::ferror(file) || fsync(fileno(file)) != 0) {
        err = errno ? errno : EIO;
        rc = OLK_E_WRITE_FAILED;
    }
    // fclose is called first in the condition, so the stream is released even after an earlier
    // error, and that earlier error is the one kept.
    if (std::fclose(file) != 0 && rc == 0) {
        err = errno;
        rc = OLK_E_WRITE_FAILED;
    }
    // The temporary name is the target's followed by ".~" and 8 letters.
    std::string temp = tempPath;
    // Cuts off the 10 characters that olkFopenReplace added: "out.pdf.~abcdefgh" has 17, which
    // leaves "out.pdf".
    std::string target = temp.size() > 10 ? temp.substr(0, temp.size() - 10) : std::string();
    if (rc != 0 && commit)
        OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Cannot write file '%s': %s", target.c_str(), std::strerror(err));
    if (rc == 0 && commit && !target.empty()) {
        // Both names lie in the same folder, so the rename replaces the target in one step: others
        // see either the old file or the complete new one.
        if (std::rename(temp.c_str(), target.c_str()) == 0)
            return 0;
        rc = OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Unable to rename file, %s", std::strerror(errno));
    }
    // Reached when commit is not set, after a write error and after a failed rename; the target
    // has not been touched.
    unlink(temp.c_str());
    return rc;
}
