// The program's HTTP client: one libcurl easy handle per request, http and
// https only, TLS peers and host names always verified, redirects followed
// only to https. A session is made with its settings and used for one
// request, or a few.
//
// Results of the requests: 1 for status 200 (the reply text is returned),
// the status number for any other status, -20 when no connection or request
// could be made (a refused address among them), -21 when the request failed
// on the way (a certificate that does not verify, a broken transfer, a
// time-out after connecting).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kWebNoConnection = -20;
constexpr int kWebRequestFailed = -21;

struct WebAccessOptions {
    // A PEM file of certificates trusted in place of the system's (tests
    // only; the program never sets it).
    std::string caFile;
    // Give up when no connection is made within this time.
    long connectTimeoutSeconds = 30;
    // Give up when the whole request takes longer (0: no limit).
    long totalTimeoutSeconds = 120;
    // Give up when nothing arrives for this long (0: no limit); for long
    // transfers, which a total limit would cut off.
    long stallTimeoutSeconds = 0;
    // Sent as User-Agent when not empty.
    std::string agent;
};

// True for an address this client may request: http:// or https:// (any case).
bool webUrlAllowed(const std::string& url);

// An open GET request as its receiver sees it, once the final response's
// head has arrived.
class WebRequest
{
public:
    explicit WebRequest(void* handle)
        : handle_(handle)
    { }
    long status() const;
    // The Content-Length of the reply; -1 when the reply has none.
    int64_t contentLength() const;

private:
    void* handle_;
};

// Takes a streamed reply piece by piece.
class WebReceiver
{
public:
    virtual ~WebReceiver() = default;
    // The final response's head (before its first piece, or at the end for an
    // empty body); false ends the request.
    virtual bool head(const WebRequest& request) = 0;
    // A piece of the body; false ends the request.
    virtual bool body(const char* data, size_t size) = 0;
    // Called now and then while the request waits or runs; false ends it.
    virtual bool keepGoing() { return true; }
};

// How a streamed request ended.
struct WebFetchResult {
    // As the requests' results above; 0 when the receiver ended the request.
    int result = 0;
    bool connected = false; // a connection to the server was made
    std::string message; // what went wrong, for the error slot
};

class CWebAccess
{
public:
    CWebAccess();
    explicit CWebAccess(const WebAccessOptions& options);
    CWebAccess(const CWebAccess&) = delete;
    CWebAccess& operator=(const CWebAccess&) = delete;

    // POST without a body.
    int Post(const std::string& url, std::string& reply);
    // POST of a UTF-8 form body ("Content-Type: application/x-www-form-urlencoded").
    // The secure flag follows the address's scheme, and certificates are
    // always verified: both arguments are accepted and ignored.
    int PostForm(const std::string& url, const std::string& body, std::string& reply, bool secure = false,
        int strictness = 1);
    // GET, with the reply text whatever the status.
    int Get(const std::string& url, std::string& reply);
    // GET with the reply handed to a receiver as it arrives.
    WebFetchResult Fetch(const std::string& url, WebReceiver& receiver);

    // Why the last request failed (empty after a success).
    const std::string& lastError() const { return lastError_; }

private:
    int request(
        const std::string& url, const std::string* postBody, const char* contentType, std::string& reply);

    WebAccessOptions options_;
    std::string lastError_;
};
