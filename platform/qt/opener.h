// The one place that opens a link outside the program: http, https and mailto
// URLs go to the desktop's handler; anything else is refused with a message.
#pragma once
#include <functional>
#include <string>

// true when the link was handed on; otherwise *message (when given) says why.
bool openLink(const std::string& url, std::string* message = nullptr);
// Whether a link would be opened (scheme http, https or mailto, well formed).
bool linkIsOpenable(const std::string& url);
// Tests see the links opened instead of the desktop; null restores it.
using LinkOpener = std::function<bool(const std::string& url)>;
void openerSetHandler(LinkOpener handler);
