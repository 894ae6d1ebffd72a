// The partner editions' support plugin. A partner edition is this program
// under another product name; it may bring a shared library of its own,
// <program folder>/../lib/quarn/<product>Sup.so, that adds menu items with
// tool-bar images, handles their commands and names the company whose
// settings key the edition uses. This edition looks for none.
//
// The plugin exports C functions (each optional; a missing one is a missing
// feature and its call gives 0):
//   int OEMCompanyName(char16_t* buffer, int size)       2 when it wrote a name
//   int OEMInsertMenu(QMenu* menu, int firstId)
//   int OEMProcessMenuItem(QWidget* mainWindow, int id, int firstId)
//   int OEMGetMenuImages(int* count, QImage** images, int** ids, int firstId)
//                                                        2 when it gave images
//   int OEMFreeMenuImages(int count, QImage* images, int* ids)
// Its command ids start at kOEMFirstCommandId.
#pragma once
#include <string>

class QImage;
class QMenu;
class QToolBar;
class QWidget;

// The first of the plugin's command ids; the main frame sends the ids up to
// kOEMLastCommandId to ProcessMenuItem.
constexpr int kOEMFirstCommandId = 30000;
constexpr int kOEMLastCommandId = 30200;
// The size of GetCompanyName's buffer in UTF-16 units, the terminating 0
// included.
constexpr int kOEMCompanyNameSize = 64;

extern "C" {
typedef int (*OEMCompanyNameFn)(char16_t* buffer, int size);
typedef int (*OEMInsertMenuFn)(QMenu* menu, int firstId);
typedef int (*OEMProcessMenuItemFn)(QWidget* mainWindow, int id, int firstId);
typedef int (*OEMGetMenuImagesFn)(int* count, QImage** images, int** ids, int firstId);
typedef int (*OEMFreeMenuImagesFn)(int count, QImage* images, int* ids);
}

// The names of partner editions the build knows (empty: none). An edition
// whose product name contains noLibraryEdition needs no plugin;
// companyEdition is a partner's product name spelled with a blank, which is
// also the company name its settings live under.
struct OEMEditionNames
{
    std::string noLibraryEdition;
    std::string companyEdition;
};
// The names this build was configured with.
OEMEditionNames oemBuildEditionNames();

class OEMDLL
{
public:
    // Loads the plugin of the product from beside the program's folder (an
    // absolute path) when the edition has one. A product name containing
    // "Quarn" (this edition) or the build's no-library edition looks for
    // nothing; an empty one, or one holding '/' or "..", is refused.
    OEMDLL(const std::string& programFolder, const std::string& productName);
    // The same with the partner names given (tests).
    OEMDLL(const std::string& programFolder, const std::string& productName, const OEMEditionNames& names);
    virtual ~OEMDLL();
    OEMDLL(const OEMDLL&) = delete;
    OEMDLL& operator=(const OEMDLL&) = delete;

    bool IsLoaded() const { return m_loaded; }

    // The company name into a buffer of kOEMCompanyNameSize units; 2 when
    // one was written (always terminated), else 0. The build's company
    // edition answers with its own name before anything else.
    int GetCompanyName(char16_t* buffer);
    // The plugin's items into the menu; its result, or 0.
    int InsertMenu(QMenu* menu);
    // One of the plugin's commands for the main window; its result, or 0.
    int ProcessMenuItem(QWidget* mainWindow, int commandId);
    // One action per image the plugin gives, added at the end of the tool
    // bar, with the image as icon and the command id as the action's data.
    // 0 without a plugin, tool bar or images entry point; 1 when the plugin
    // gave no images (nothing is freed then); else the free call's result
    // (0 when the plugin exports no free function).
    int AddMenuImages(QToolBar* toolBar);

private:
    void load(const std::string& programFolder);

    void* m_module = nullptr;
    bool m_loaded = false;
    std::string m_productName;
    OEMEditionNames m_names;
    OEMCompanyNameFn m_companyName = nullptr;
    OEMInsertMenuFn m_insertMenu = nullptr;
    OEMProcessMenuItemFn m_processMenuItem = nullptr;
    OEMGetMenuImagesFn m_getMenuImages = nullptr;
    OEMFreeMenuImagesFn m_freeMenuImages = nullptr;
};
