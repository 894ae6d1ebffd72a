// The main frame's services: the status line, the security pane, the key
// map in use, tools by mouse mode, the document's restriction keys, the
// drawing state, the hyphenation patterns and the refresh hooks.
#include "quarn/docmanager.h"
#include "solo/frameservices.h"

#include <QApplication>
#include <QWidget>

CMainFrame* getMainFrame()
{
    if (!qApp)
        return nullptr;
    if (auto* frame = qobject_cast<CMainFrame*>(QApplication::activeWindow()))
        return frame;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* frame = qobject_cast<CMainFrame*>(widget))
            return frame;
    return nullptr;
}

bool setStatusText(const char*)
{
    return false;
}

bool setStatusTextResource(int)
{
    return false;
}

const char* getLastStatusText()
{
    return nullptr;
}

std::string statusPaneText(int)
{
    return std::string();
}

int setAcceleratorTable(int)
{
    return 0;
}

void selectToolForMode(int) { }

void selectInitialTool(int preference)
{
    selectToolForMode(initialToolMode(preference));
}

int getFrameMouseMode()
{
    return -1;
}

CTembraSoloView* getActiveView()
{
    return nullptr;
}

void clearFindResults() { }

void showLanguageDialog(CMainFrame*, TembraPreferences*) { }

void setStoredServiceUrl(const std::string&) { }

void refreshTransformDialog() { }

void refreshTextSpacingDialog(CTembraSoloView*) { }
