#include "windows/source/solo/guiutils.h"

#include "global/core/diag.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/strings.h"
#include "windows/source/common/statictables.h"
#include "windows/source/utils/strres.h"

#include <QPointer>
#include <QWidget>

namespace {

// Set once at start-up, before any thread that reads it runs.
std::string& productName()
{
    static std::string name = "Quarn";
    return name;
}

std::string& guiLanguage()
{
    static std::string tag = "en";
    return tag;
}

QPointer<QWidget>& mainWindow()
{
    static QPointer<QWidget> window;
    return window;
}

std::string orEmpty(const char* text)
{
    return text ? text : "";
}

bool positive(int answer)
{
    return answer == IDOK || answer == IDYES;
}

int showBox(const std::string& text, unsigned type)
{
    return msgBoxShow(getMainWindowHandle(), text, getProductName(), type);
}

} // namespace

const std::string& getProductName()
{
    return productName();
}

void ensureProductName()
{
    // The name is built in (or set by the edition at start-up): nothing to read.
}

void setProductName(const std::string& name)
{
    productName() = name;
}

const std::string& getPlatformName()
{
    static const std::string platform = "Win";
    return platform;
}

const std::string& getGuiLanguage()
{
    return guiLanguage();
}

bool setGuiLanguage(const std::string& tag)
{
    if (!stringsLoad(tag))
        return false;
    guiLanguage() = tag;
    rulerUnitsLoadAbbreviations();
    return true;
}

void setMainWindow(QWidget* window)
{
    mainWindow() = window;
}

QWidget* getMainWindowHandle()
{
    return mainWindow().data();
}

bool messageBoxWithError(const char* text, bool ask, bool withError)
{
    if (!withError)
        return positive(showBox(orEmpty(text), MB_ICONEXCLAMATION | (ask ? MB_YESNO : MB_OK)));
    std::string full = orEmpty(text) + "\n\n'" + orEmpty(olkErrorCodeText(olkGetError())) + "'\n"
                       + orEmpty(olkGetErrorMessage());
    return positive(showBox(full, MB_ICONSTOP | (ask ? MB_OKCANCEL : MB_OK)));
}

bool messageBoxFromResource(int stringId, bool ask, bool withError)
{
    std::string text = loadStringResource(stringId);
    if (text.empty())
        text = "There has been an error";
    unsigned buttons = ask ? MB_YESNO : MB_OK;
    if (!withError)
        return positive(showBox(text, MB_ICONEXCLAMATION | buttons));
    std::string full = text + "\n" + loadErrorMessageUTF8(olkGetError()) + ", " + orEmpty(olkGetErrorMessage());
    return positive(showBox(full, MB_ICONSTOP | buttons));
}
