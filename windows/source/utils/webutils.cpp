/*
 * Sends small web requests through CWebAccess and boils each answer down to a result and a string.
 * For a GET, readReply walks the XML once and notes only what the decision needs, then xmlHttpGet
 * picks the outcome from those notes. The parse result is tested first, because notes taken before
 * an error would describe half a document. The POST check ignores the content and goes by the
 * session's result alone.
 */
#include "windows/source/utils/webutils.h"

#include "windows/source/cwebaccess/cwebaccess.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

namespace {

// What a reply of the service holds.
struct ServiceReply {
    bool parsed = false;
    bool rootIsKey = false; // the document element is "ResponseKey"
    bool hasChildElements = false; // of "ResponseKey"
    bool hasErrorMessage = false; // an "ErrorMessage" element directly inside it
    QString keyText; // every piece of text inside "ResponseKey"
};

ServiceReply readReply(const std::string& reply)
{
    ServiceReply r;
    QXmlStreamReader xml(QByteArray::fromStdString(reply));
    int depth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            depth++;
            if (depth == 1)
                r.rootIsKey = xml.name() == QLatin1String("ResponseKey");
            else if (r.rootIsKey) {
                r.hasChildElements = true;
                if (depth == 2 && xml.name() == QLatin1String("ErrorMessage"))
                    r.hasErrorMessage = true;
            }
            break;
        case QXmlStreamReader::EndElement: depth--; break;
        case QXmlStreamReader::Characters:
            // Text counts at every depth inside the root, so an ErrorMessage child holding "No"
            // makes keyText "No" as well.
            if (r.rootIsKey && depth >= 1)
                r.keyText += xml.text();
            break;
        default: break;
        }
    }
    // atEnd() is also true after an error, so the loop stops on damaged XML too and only this test
    // tells the two apart.
    r.parsed = !xml.hasError();
    return r;
}

} // namespace

int xmlHttpGet(const std::string& url, std::string& text)
{
    return xmlHttpGet(url, text, WebAccessOptions {});
}

int xmlHttpGet(const std::string& url, std::string& text, const WebAccessOptions& options)
{
    CWebAccess session(options);
    std::string reply;
    // The reply is read whatever its status, as a service may explain a
    // refusal in it.
    if (session.Get(url, reply) < 0) {
        text.clear();
        return 0;
    }
    ServiceReply r = readReply(reply);
    if (!r.parsed) {
        text.clear();
        return 0;
    }
    if (!r.rootIsKey)
        return 0;
    // An empty ResponseKey fails this test and the next, giving 0 with text unchanged.
    if (!r.hasChildElements && !r.keyText.isEmpty()) {
        text = r.keyText.toStdString();
        return 1;
    }
    if (r.hasErrorMessage)
        text = r.keyText.toStdString();
    return 0;
}

bool urlRespondsOk(const std::string& url, std::string& reply)
{
    return urlRespondsOk(url, reply, WebAccessOptions {});
}

bool urlRespondsOk(const std::string& url, std::string& reply, const WebAccessOptions& options)
{
    CWebAccess session(options);
    return session.Post(url, reply) == 1;
}
