/*
 * Fetches a web address into a file through a receiver that the web session calls back: head
 * checks the answer and opens a temporary file, body appends each block and reports progress, and
 * keepGoing polls for a cancel. After the fetch, commit checks the byte count and puts the file in
 * place; other outcomes go to discard. An error the receiver recorded itself goes before the
 * session's result, because it names the real cause.
 */
#include "windows/source/utils/download.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"
#include "global/files/file.h"
#include "global/files/olkprogress.h"
#include "global/text/istr.h"
#include "windows/source/cwebaccess/cwebaccess.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const char* const kDownloadAgent = "Orlec Technology";

namespace {

// Nothing arriving for this long ends a download; a total limit would cut
// off a large file on a slow line.
constexpr long kStallSeconds = 120;

// Writes the reply into the safe-replacement file and reports progress.
class FileReceiver : public WebReceiver
{
public:
    FileReceiver(const char* path, OLKProgress* progress, const std::string& message)
        : path_(path)
        , progress_(progress)
        , message_(message)
    { }
    // Covers a receiver that goes away with its file still open. After commit or discard file_ is
    // null and this does nothing.
    ~FileReceiver() override { discard(); }

    bool head(const WebRequest& request) override
    {
        // Set before the checks, so that a later failure is reported as a broken transfer and not
        // as a failed connection.
        headSeen = true;
        long status = request.status();
        // Only 2xx passes, so the text of a 404 page is never written. The temporary file is not
        // open yet.
        if (status < 200 || status > 299) {
            error = OLK_SET_ERROR(
                OLK_E_OPEN_FAILED, "Unable to connect to the URL specified: the server answered %ld", status);
            return false;
        }
        expected_ = request.contentLength();
        // A percentage needs the size.
        if (progress_ && getUrlContentLength(request) < 0) {
            // getUrlContentLength has already recorded the message; only the code is taken over
            // here.
            error = OLK_E_READ_FAILED;
            return false;
        }
        file_ = olkFopenReplace(path_, tempPath_, sizeof tempPath_);
        if (!file_) {
            error = olkErrorOr(OLK_E_CREATE_FAILED);
            return false;
        }
        return true;
    }

    bool body(const char* data, size_t size) override
    {
        if (std::fwrite(data, 1, size, file_) != size) {
            error = OLK_SET_ERROR(
                OLK_E_WRITE_FAILED, "Cannot write file '%s': %s", path_, std::strerror(errno));
            return false;
        }
        // Counted before the early return below, because commit compares the total even when no
        // progress is shown.
        received += size;
        if (!progress_ || expected_ <= 0)
            return true;
        if (olkProgressCheckCancel(progress_))
            return cancelled();
        // This block's share of the whole in percent: 50000 bytes of 200000 give 25.
        float step = 100.0f * static_cast<float>(size) / static_cast<float>(expected_);
        // Integer division holds the message back until a full percent is there: of 200000 bytes,
        // 1999 give 0 and 2000 give 1.
        if (received * 100 / static_cast<uint64_t>(expected_) > 0
            && olkProgressMessagePercent(
                progress_, 0, message_.c_str(), static_cast<uint64_t>(expected_), received))
            return cancelled();
        if (olkProgressStep(progress_, step))
            return cancelled();
        return true;
    }

    // Also while nothing arrives, so that a cancel does not wait for the server.
    bool keepGoing() override { return !olkProgressCheckCancel(progress_) || cancelled(); }

    // Renames the complete file over the target; the error code.
    int commit()
    {
        // With no announced length expected_ is -1 and any count is accepted. The file stays open
        // on a mismatch, so discard can still remove it.
        if (expected_ >= 0 && received != static_cast<uint64_t>(expected_))
            return OLK_SET_ERROR(OLK_E_READ_FAILED, "Read failed: %llu of %lld bytes arrived",
                static_cast<unsigned long long>(received), static_cast<long long>(expected_));
        if (!file_)
            return OLK_SET_ERROR(OLK_E_READ_FAILED, "Read failed: no reply arrived");
        FILE* file = file_;
        // Cleared before the close, so that a later discard or the destructor cannot close the
        // same file again, even when the close fails.
        file_ = nullptr;
        return olkFcloseReplace(file, tempPath_, 1);
    }

    // Removes the part file, keeping the thread's error as it is.
    void discard()
    {
        if (!file_)
            return;
        OLKErrorState kept;
        olkErrorSave(&kept);
        olkFcloseReplace(file_, tempPath_, 0);
        file_ = nullptr;
        olkErrorRestore(&kept);
    }

    int error = 0;
    bool headSeen = false;
    uint64_t received = 0;

private:
    // Returns false so that a callback can record the cancel and stop the transfer in one
    // statement.
    bool cancelled()
    {
        error = OLK_E_CANCEL;
        return false;
    }

    // Borrowed, not copied: the caller's string must outlive the receiver.
    const char* path_;
    OLKProgress* progress_;
    std::string message_;
    int64_t expected_ = -1;
    FILE* file_ = nullptr;
    char tempPath_[4096] = {};
};

} // namespace

int64_t getUrlContentLength(const WebRequest& request)
{
    int64_t length = request.contentLength();
    if (length < 0) {
        OLK_SET_ERROR(OLK_E_READ_FAILED, "Unable to get size of file to download");
        return -1;
    }
    return length;
}

int downloadUrlToFile(const IChar* url, const char* path, OLKProgress* progress)
{
    return downloadUrlToFile(url, path, progress, WebAccessOptions {});
}

int downloadUrlToFile(
    const IChar* url, const char* path, OLKProgress* progress, const WebAccessOptions& options)
{
    // An error left by an earlier call on this thread must not be taken for one of this download.
    olkClearError();
    if (!path || !*path)
        return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot create file '': no file name given");
    // The message shows the last part only: "/tmp/a.zip" gives "a.zip", and a path without a slash
    // is shown whole.
    const char* slash = std::strrchr(path, '/');
    const char* fileName = slash ? slash + 1 : path;
    char message[600];
    std::snprintf(message, sizeof message, ipGStr("Downloading file %s..."), fileName);
    if (progress)
        olkProgressMessagePercent(progress, 0, message, 100, 0);

    std::string address;
    if (url) {
        char* utf8 = istrtoUTF8Alloc(url);
        if (!utf8)
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Download address");
        address = utf8;
        std::free(utf8);
    }
    if (!webUrlAllowed(address))
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED,
            "Unable to connect to the URL specified: only http and https addresses are downloaded");

    // A copy, so the caller's options stay unchanged. The agent and both time limits are overruled
    // here whatever the options say; the other settings pass through.
    WebAccessOptions settings = options;
    settings.agent = kDownloadAgent;
    settings.totalTimeoutSeconds = 0;
    settings.stallTimeoutSeconds = kStallSeconds;
    CWebAccess session(settings);
    FileReceiver receiver(path, progress, message);
    WebFetchResult result = session.Fetch(address, receiver);

    // The session's result counts only when the receiver found no fault; otherwise a cancel would
    // be reported as a failed read.
    int rc = receiver.error;
    if (rc == 0 && result.result < 0) {
        // Before an answer came the address could not be reached; after it
        // the transfer broke.
        if (!receiver.headSeen)
            rc = OLK_SET_ERROR(
                OLK_E_OPEN_FAILED, "Unable to connect to the URL specified: %s", result.message.c_str());
        else
            rc = OLK_SET_ERROR(OLK_E_READ_FAILED, "Read failed: %s", result.message.c_str());
    }
    if (rc == 0)
        rc = receiver.commit();
    if (rc != 0) {
        receiver.discard();
        return rc;
    }
    if (progress) {
        // Said in full: the percentage reports leave out a step of less than
        // six points, which would swallow the closing 100%.
        olkProgressMessage(progress, 0, "%s100%%", message);
        olkProgressStep(progress, 100);
    }
    return 0;
}
