/*
 * Checks links and local files before handing them out of the program. A link is trimmed, screened
 * byte by byte and parsed into a QUrl, and linkIsOpenable and openLink share that one check, so
 * their answers agree. Files skip the scheme rules and are judged by their resolved location
 * instead. Both routes end at the handler set through openerSetHandler or, when that is empty, at
 * QDesktopServices.
 */
#include "platform/qt/opener.h"

#include "platform/qt/msgbox.h"

#include <QDesktopServices>
#include <QUrl>
#include <cstdlib>
#include <utility>

namespace {

LinkOpener handler;

constexpr size_t kMaxLinkBytes = 32 * 1024;

// A link that may be opened as a QUrl; an invalid QUrl otherwise. The rules
// are an allow-list: a link from a document or a prompt reaches the desktop's
// handler only as a web page or a mail address, never as a file, a script or
// a program.
QUrl checkedUrl(const std::string& link)
{
    // Just blanks and tabs are trimmed; a line break at either end stays and is refused by the
    // scan below.
    size_t begin = 0, end = link.size();
    while (begin < end && (link[begin] == ' ' || link[begin] == '\t'))
        ++begin;
    while (end > begin && (link[end - 1] == ' ' || link[end - 1] == '\t'))
        --end;
    if (begin == end || end - begin > kMaxLinkBytes)
        return QUrl();
    for (size_t i = begin; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(link[i]);
        if (c < 0x20 || c == 0x7F || c == ' ')
            return QUrl();
    }
    QUrl url(QString::fromUtf8(link.data() + begin, static_cast<qsizetype>(end - begin)), QUrl::StrictMode);
    if (!url.isValid())
        return QUrl();
    QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // "http:page" parses with a path but no host, so it is refused here.
        if (url.host().isEmpty())
            return QUrl();
    } else if (scheme == QLatin1String("mailto")) {
        if (!url.host().isEmpty() || url.path().isEmpty())
            return QUrl();
    } else {
        return QUrl();
    }
    return url;
}

std::string shortened(const std::string& link)
{
    constexpr size_t kShown = 200;
    return link.size() <= kShown ? link : link.substr(0, kShown) + "...";
}

} // namespace

bool linkIsOpenable(const std::string& url) { return checkedUrl(url).isValid(); }

bool openLink(const std::string& link, std::string* message)
{
    QUrl url = checkedUrl(link);
    if (!url.isValid()) {
        if (message)
            *message = "This link was not opened: only web pages (http, https) and e-mail addresses (mailto) "
                       "are opened from here.\n"
                + shortened(link);
        return false;
    }
    bool opened;
    if (handler) {
        // Runs a copy, so a handler that calls openerSetHandler does not destroy the function
        // being executed.
        LinkOpener open = handler;
        opened = open(url.toString(QUrl::FullyEncoded).toStdString());
    } else {
        opened = QDesktopServices::openUrl(url);
    }
    if (!opened && message)
        *message = "The desktop could not open this link:\n" + shortened(link);
    return opened;
}

bool openFileInside(const std::string& path, const std::string& folder)
{
    // realpath returns null for a path that does not exist; otherwise the caller must free the
    // result.
    char* real = realpath(path.c_str(), nullptr);
    char* base = realpath(folder.c_str(), nullptr);
    std::string file = real ? real : "";
    // The closing slash makes the prefix test stop at a folder boundary: "/a/doc/" does not match
    // "/a/doc2/x". An unresolved folder leaves this empty, which would be a prefix of any path,
    // hence the size test below.
    std::string inside = base ? std::string(base) + "/" : std::string();
    free(real);
    free(base);
    if (file.empty() || inside.size() < 2 || file.compare(0, inside.size(), inside) != 0)
        return false;
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
    if (handler) {
        LinkOpener open = handler;
        return open(url.toString(QUrl::FullyEncoded).toStdString());
    }
    return QDesktopServices::openUrl(url);
}

bool openLinkOrWarn(QWidget* parent, const std::string& url, const std::string& caption)
{
    std::string message;
    if (openLink(url, &message))
        return true;
    msgBoxShow(parent, message, caption, MB_OK | MB_ICONWARNING);
    return false;
}

void openerSetHandler(LinkOpener h) { handler = std::move(h); }
