// File access by UTF-8 path: opening, names and folders, copies, temporary
// files, and safe replacement of a file.
//
// Linux takes UTF-8 paths as they are, so there is no wide-path conversion and
// no 8-bit fallback. Paths are joined with '/'; where a path is split, '\\' is
// accepted as a separator too.
#pragma once
#include "global/core/olktypes.h"

#include <cstdio>
#include <sys/stat.h>

struct OLKBuffer;
struct OLKProgress;

// Opens with the mode ("rb", "wb", "w" ...); error 5 "<system text>: <path>" on failure.
FILE* olkFopen(const char* path, const char* mode);
// Opens read-only; -1 on failure.
int olkOpen(const char* path);
// Closes a file from olkFopen; 0, or EOF when buffered data could not be written.
int olkFclose(FILE* file);

// Names and directories. olkUnlink, olkRmdir, olkMkdir: 0 or -1 (errno set).
int olkUnlink(const char* path);
int olkRmdir(const char* path);
// Renames oldPath to newPath; error 5 "Unable to rename file, %s" on failure.
int olkRename(const char* newPath, const char* oldPath);
// The file status (symbolic links followed); 0 or -1.
int olkStat(const char* path, struct stat* status);
int olkFileExists(const char* path);
int olkIsDirectory(const char* path);
// The size in bytes; 0 for an empty file and for one that cannot be opened (error 5).
int64_t olkFileSize(const char* path);
// The modification time in seconds since 1970; 0, or 5 when the path cannot be examined.
int olkFileModTime(const char* path, int64_t* time);
int olkMkdir(const char* path);
// Creates every missing folder of the path; 0 or 16. A path ending with a
// separator names a folder; otherwise its last component is created as well.
int olkMakeDirs(const char* path);
// destination = name when the name is absolute, else folder '/' name (no
// doubled separator). NULL and error 13 when the result needs more than size bytes.
char* olkPathJoin(char* destination, size_t size, const char* folder, const char* name);
// Deletes everything inside a folder, keeping the folder; 0 or 32. Symbolic
// links are deleted, never followed.
int olkRemoveDirContents(const char* folder);
// Appends "<folder>/<name>" and a zero byte to the buffer for each file of the
// folder whose name matches the pattern (ignoring case; names starting with '.'
// skipped), entering matching subfolders when recursive. Returns the count.
int olkListFiles(OLKBuffer* buffer, const char* folder, const char* pattern, int recursive);

// Copies and names.
// Copies a file; the destination is replaced only when the whole copy was
// written (else it is left as it was). 0, 4, 5, 11, 16 or 22.
int olkCopyFile(const char* source, const char* destination, OLKProgress* progress);
// Copies a file's contents into an open file and flushes it; 0, 4, 5, 11 or 22.
int olkCopyFileToStream(FILE* destination, const char* source, OLKProgress* progress);
// A new, empty temporary file "orlec<pid>XXXXXX" created exclusively in a
// folder private to this process (mode 0700, under $TMPDIR or /tmp); its path
// goes into the buffer. 0, or 16 "Temporary file %s\n". Callers own the file;
// names derived from it (an extension appended) lie in the same private folder.
// At a normal exit, files left empty in the folder and the folder itself (when
// then empty) are removed.
int olkTempFileName(char* buffer, size_t size);
// The next numbered PDF name beside a path: report.pdf gives report-01.pdf,
// report-07.pdf gives report-08.pdf. NULL and error 13 when it does not fit.
char* olkNextNumberedPdfName(char* destination, size_t size, const char* path);

// Safe replacement: write a new file beside the target, then rename it over the
// target only when everything was written. olkFopenReplace creates the new file
// (named after the target, with the target's permissions when it exists) and
// writes its path into tempPath; NULL and error 16 on failure.
FILE* olkFopenReplace(const char* path, char* tempPath, size_t tempSize);
// Flushes, syncs and closes the file; with commit set and no error, renames it
// over the target, otherwise deletes it. 0, 5 (rename) or 22 (write or close).
int olkFcloseReplace(FILE* file, const char* tempPath, int commit);
