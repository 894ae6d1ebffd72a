// Small web requests of the GUI: an XML answer of a web service, and whether
// a page answers at all. Both go through CWebAccess, so https addresses are
// verified and only http and https are requested.
#pragma once
#include <string>

struct WebAccessOptions;

// GETs url and reads the reply as XML. A document whose root element is
// "ResponseKey": when that element holds plain text (no child elements) the
// text becomes the output and the result is 1; when it holds an
// "ErrorMessage" element the output is the whole text of "ResponseKey" and
// the result 0; otherwise the result is 0 and the output stays as it was. A
// request that fails or a reply that does not parse empties the output and
// gives 0.
int xmlHttpGet(const std::string& url, std::string& text);
int xmlHttpGet(const std::string& url, std::string& text, const WebAccessOptions& options);

// Whether a POST without a body to url is answered with status 200; the
// reply text is returned.
bool urlRespondsOk(const std::string& url, std::string& reply);
bool urlRespondsOk(const std::string& url, std::string& reply, const WebAccessOptions& options);
