// The one place that opens a link outside the program: http, https and mailto
// URLs go to the desktop's handler; anything else is refused with a message.
#pragma once
#include <functional>
#include <string>

class QWidget;

// true when the link was handed on; otherwise *message (when given) says why.
bool openLink(const std::string& url, std::string* message = nullptr);
// Whether a link would be opened: scheme http or https with a host, or mailto
// with an address; well formed, without spaces or control characters, at most
// 32 KiB (blanks around it are ignored).
bool linkIsOpenable(const std::string& url);
// Opens a local file (as a file URL) only when its real path, links
// resolved, lies inside the real path of folder; false otherwise or when the
// desktop (or the test handler, given the file URL) does not open it.
bool openFileInside(const std::string& path, const std::string& folder);
// openLink, and a warning box (through msgBoxShow, so a test presenter sees
// it) with the reason when the link is not opened.
bool openLinkOrWarn(QWidget* parent, const std::string& url, const std::string& caption);
// Tests see the links opened instead of the desktop; null restores it. The
// handler is given the link in its encoded form, and answers whether it was
// opened.
using LinkOpener = std::function<bool(const std::string& url)>;
void openerSetHandler(LinkOpener handler);
