/*
 * Runs each HTTP request on a fresh libcurl handle and boils its outcome down to one number. Text
 * requests wrap the caller's string in a TextReceiver, while Fetch uses the caller's own receiver;
 * both check the address first and end in fetchOnHandle, which frees the handle. During the
 * transfer libcurl calls back with a Transfer that lives on that function's stack, and through it
 * the receiver sees the head, the pieces and the keep-going question. Its stopped flag separates a
 * receiver's refusal from a real failure.
 */
#include "windows/source/cwebaccess/cwebaccess.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

namespace {

// A reply kept as text is a page of a web service, never a file: one that
// grows past this is not what was asked for.
constexpr size_t kMaxReplyBytes = 16u << 20;

void initialiseOnce()
{
    // Sessions may be made on several threads at once: call_once lets one thread initialise
    // libcurl while the others wait until it is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    size_t i = 0;
    for (; prefix[i]; i++) {
        if (i >= text.size()
            || std::tolower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

struct Transfer {
    CURL* curl = nullptr;
    WebReceiver* receiver = nullptr;
    bool headGiven = false;
    bool stopped = false;
};

bool giveHead(Transfer& t)
{
    if (t.headGiven)
        return true;
    // Set before the receiver is asked, so the head is offered once even when it is refused. The
    // first body piece is early enough to ask, because libcurl does not pass on the bodies of
    // redirects it follows.
    t.headGiven = true;
    if (!t.receiver->head(WebRequest(t.curl)))
        t.stopped = true;
    return !t.stopped;
}

// libcurl ends the transfer when the returned count differs from the bytes it offered. A refusal
// therefore returns 0, except for an empty piece, where 0 would mean success and 1 is returned
// instead.
size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (!giveHead(t))
        return bytes ? 0 : 1;
    if (!t.receiver->body(data, bytes)) {
        t.stopped = true;
        return bytes ? 0 : 1;
    }
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& t = *static_cast<Transfer*>(user);
    // Once stopped is set the receiver is not asked again, and the non-zero answer makes libcurl
    // abort.
    if (!t.stopped && !t.receiver->keepGoing())
        t.stopped = true;
    return t.stopped ? 1 : 0;
}

// Failures before anything reached a server are "no connection".
bool isNoConnection(CURLcode rc, CURL* curl)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT:
    case CURLE_FAILED_INIT: return true;
    // A time-out falls on either side: with no connection made it counts as -20, but a server that
    // accepted the connection and then went silent leaves a count of 1 and gives -21.
    case CURLE_OPERATION_TIMEDOUT: {
        long connects = 0;
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
        return connects == 0;
    }
    default: return false;
    }
}

// Collects a reply as text.
class TextReceiver : public WebReceiver
{
public:
    explicit TextReceiver(std::string& text)
        : text_(text)
    { }
    bool head(const WebRequest&) override { return true; }
    bool body(const char* data, size_t size) override
    {
        // Tested before appending, so the text never passes the limit of 16777216 bytes, though it
        // may reach it exactly. The flag is needed because the fetch itself would report only a
        // stop by the receiver.
        if (text_.size() + size > kMaxReplyBytes) {
            tooLarge = true;
            return false;
        }
        text_.append(data, size);
        return true;
    }
    bool tooLarge = false;

private:
    std::string& text_;
};

WebFetchResult fetchOnHandle(
    CURL* curl, const std::string& url, const WebAccessOptions& options, WebReceiver& receiver);

} // namespace

bool webUrlAllowed(const std::string& url)
{
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

long WebRequest::status() const
{
    long code = 0;
    curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_RESPONSE_CODE, &code);
    return code;
}

int64_t WebRequest::contentLength() const
{
    curl_off_t length = -1;
    if (curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length)
        != CURLE_OK)
        return -1;
    return length < 0 ? -1 : static_cast<int64_t>(length);
}

CWebAccess::CWebAccess()
    : CWebAccess(WebAccessOptions {})
{ }

CWebAccess::CWebAccess(const WebAccessOptions& options)
    : options_(options)
{
    initialiseOnce();
}

int CWebAccess::Post(const std::string& url, std::string& reply)
{
    // A pointer to an empty string, not null, is what makes this a POST of length 0; null would
    // turn it into a GET.
    static const std::string none;
    return request(url, &none, nullptr, reply);
}

int CWebAccess::PostForm(const std::string& url, const std::string& body, std::string& reply, bool, int)
{
    return request(url, &body, "Content-Type: application/x-www-form-urlencoded", reply);
}

int CWebAccess::Get(const std::string& url, std::string& reply)
{
    return request(url, nullptr, nullptr, reply);
}

int CWebAccess::request(
    const std::string& url, const std::string* postBody, const char* contentType, std::string& reply)
{
    reply.clear();
    if (!webUrlAllowed(url)) {
        lastError_ = "Only http and https addresses are requested";
        return kWebNoConnection;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        lastError_ = "Cannot start a web request";
        return kWebNoConnection;
    }
    struct curl_slist* headers = nullptr;
    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
        // libcurl keeps this pointer without copying the body, so the string must live until the
        // transfer ends. The size set above it lets the body hold zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->c_str());
    }
    if (contentType) {
        headers = curl_slist_append(headers, contentType);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    TextReceiver receiver(reply);
    WebFetchResult r = fetchOnHandle(curl, url, options_, receiver);
    // The list is also used by pointer, so it can go only now that the handle has been run and
    // freed.
    curl_slist_free_all(headers);
    // Must come before the result is looked at: the receiver's stop gives result 0 and no message,
    // which would hide the reason.
    if (receiver.tooLarge) {
        reply.clear();
        lastError_ = "The reply is too large";
        return kWebRequestFailed;
    }
    lastError_ = r.message;
    // Only the negative results drop the text. A 404 returns 404 and keeps the page the server
    // sent with it.
    if (r.result < 0)
        reply.clear();
    return r.result;
}

WebFetchResult CWebAccess::Fetch(const std::string& url, WebReceiver& receiver)
{
    WebFetchResult r;
    if (!webUrlAllowed(url)) {
        r.result = kWebNoConnection;
        r.message = "Only http and https addresses are requested";
    } else if (CURL* curl = curl_easy_init()) {
        // The handle passes to fetchOnHandle here, so nothing is left to free on this path.
        r = fetchOnHandle(curl, url, options_, receiver);
    } else {
        r.result = kWebNoConnection;
        r.message = "Cannot start a web request";
    }
    lastError_ = r.message;
    return r;
}

namespace {

// Sets the session's rules on the handle, runs the request and frees the
// handle.
WebFetchResult fetchOnHandle(
    CURL* curl, const std::string& url, const WebAccessOptions& options, WebReceiver& receiver)
{
    // Zeroed so that an empty first character later shows that libcurl wrote no detail, and its
    // general text for the code is used instead.
    char errorText[CURL_ERROR_SIZE] = {};
    Transfer t;
    t.curl = curl;
    t.receiver = &receiver;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect may lead only to an encrypted address.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.totalTimeoutSeconds);
    // A stall means less than 1 byte a second over the whole period, which libcurl reports as a
    // time-out.
    if (options.stallTimeoutSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds);
    }
    if (!options.agent.empty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, options.agent.c_str());
    // No signals: requests run on worker threads too.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    // Progress calls are off by default; without this keepGoing would never be asked.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    CURLcode rc = curl_easy_perform(curl);
    WebFetchResult r;
    long connects = 0;
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
    r.connected = connects > 0;
    // An empty body still has a head to look at.
    if (rc == CURLE_OK)
        giveHead(t);
    // Looked at before rc, since a stop by the receiver also makes libcurl return an error code.
    if (t.stopped) {
        r.result = 0;
    } else if (rc != CURLE_OK) {
        r.result = isNoConnection(rc, curl) ? kWebNoConnection : kWebRequestFailed;
        r.message = errorText[0] ? errorText : curl_easy_strerror(rc);
    } else {
        long status = WebRequest(curl).status();
        r.result = status == 200 ? 1 : static_cast<int>(status);
    }
    curl_easy_cleanup(curl);
    return r;
}

} // namespace
