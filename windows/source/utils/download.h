// Downloading an address into a file, with progress. The body is written
// beside the target and renamed over it only once the whole of it has
// arrived: a failure or a cancel leaves an existing target as it was and no
// part file behind.
#pragma once
#include "global/core/olktypes.h"

#include <cstdint>

struct OLKProgress;
struct WebAccessOptions;
class WebRequest;

// The agent name the downloads send.
extern const char* const kDownloadAgent;

// Downloads url (http or https) into the UTF-8 path; 0 on success, else the
// error recorded in the thread's slot: 5 no connection, refused address or an
// answer other than success; 11 the size is unknown while a reporter shows
// progress, or the transfer broke or came short of its announced length; 31
// cancelled; the file errors of the safe replacement (16, 22, 5). Without a
// reporter the size is not needed.
int downloadUrlToFile(const IChar* url, const char* path, OLKProgress* progress);
// The same through a session with other settings (tests: their own CA file).
int downloadUrlToFile(
    const IChar* url, const char* path, OLKProgress* progress, const WebAccessOptions& options);

// The announced length of an open request's reply; -1 and error 11 when the
// reply announces none.
int64_t getUrlContentLength(const WebRequest& request);
