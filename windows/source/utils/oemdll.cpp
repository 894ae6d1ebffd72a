// The partner editions' support plugin, loaded with dlopen from the program's
// own library folder.
#include "windows/source/utils/oemdll.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QToolBar>

#include <algorithm>
#include <dlfcn.h>

// The partner editions' names are configuration of the build; this build
// knows none unless it was configured with them.
#ifndef QUARN_OEM_NO_LIBRARY_EDITION
#define QUARN_OEM_NO_LIBRARY_EDITION ""
#endif
#ifndef QUARN_OEM_COMPANY_EDITION
#define QUARN_OEM_COMPANY_EDITION ""
#endif

namespace {

// This edition's own product names contain this word.
const char* const kOEMOwnEdition = "Quarn";

// A product name becomes part of a file path: one that could name a file
// outside the plugin folder, or none at all, is not used.
bool oemProductNameUsable(const std::string& product)
{
    return !product.empty() && product.find('/') == std::string::npos
        && product.find("..") == std::string::npos && product.find('\0') == std::string::npos;
}

template <typename F> F bindEntry(void* module, const char* name)
{
    return reinterpret_cast<F>(dlsym(module, name));
}

} // namespace

OEMEditionNames oemBuildEditionNames()
{
    return {QUARN_OEM_NO_LIBRARY_EDITION, QUARN_OEM_COMPANY_EDITION};
}

OEMDLL::OEMDLL(const std::string& programFolder, const std::string& productName)
    : OEMDLL(programFolder, productName, oemBuildEditionNames())
{
}

OEMDLL::OEMDLL(const std::string& programFolder, const std::string& productName, const OEMEditionNames& names)
    : m_productName(productName), m_names(names)
{
    if (m_productName.find(kOEMOwnEdition) != std::string::npos)
        return;
    // An empty name would be contained in every product name.
    if (!m_names.noLibraryEdition.empty() && m_productName.find(m_names.noLibraryEdition) != std::string::npos)
        return;
    load(programFolder);
}

void OEMDLL::load(const std::string& programFolder)
{
    // Only an absolute path: a relative one would be taken from the current
    // folder, wherever that is.
    if (programFolder.empty() || programFolder[0] != '/' || !oemProductNameUsable(m_productName))
        return;
    std::string path = programFolder + "/../lib/quarn/" + m_productName + "Sup.so";
    // Local binding: the plugin's symbols stay out of the program's scope.
    m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    m_loaded = m_module != nullptr;
    if (!m_loaded)
        return;
    m_companyName = bindEntry<OEMCompanyNameFn>(m_module, "OEMCompanyName");
    m_insertMenu = bindEntry<OEMInsertMenuFn>(m_module, "OEMInsertMenu");
    m_processMenuItem = bindEntry<OEMProcessMenuItemFn>(m_module, "OEMProcessMenuItem");
    m_getMenuImages = bindEntry<OEMGetMenuImagesFn>(m_module, "OEMGetMenuImages");
    m_freeMenuImages = bindEntry<OEMFreeMenuImagesFn>(m_module, "OEMFreeMenuImages");
}

OEMDLL::~OEMDLL()
{
    if (m_module)
        dlclose(m_module);
}

int OEMDLL::GetCompanyName(char16_t* buffer)
{
    if (!buffer)
        return 0;
    if (!m_names.companyEdition.empty() && m_productName == m_names.companyEdition) {
        std::u16string name = QString::fromUtf8(m_names.companyEdition).toStdU16String();
        size_t length = std::min(name.size(), size_t(kOEMCompanyNameSize - 1));
        // Never keep half of a surrogate pair.
        if (length > 0 && length < name.size() && name[length - 1] >= 0xD800 && name[length - 1] <= 0xDBFF)
            --length;
        name.copy(buffer, length);
        buffer[length] = 0;
        return 2;
    }
    if (!m_loaded || !m_companyName)
        return 0;
    int result = m_companyName(buffer, kOEMCompanyNameSize);
    // A plugin that filled the whole buffer still leaves a terminated name.
    buffer[kOEMCompanyNameSize - 1] = 0;
    return result;
}

int OEMDLL::InsertMenu(QMenu* menu)
{
    if (!m_loaded || !m_insertMenu)
        return 0;
    return m_insertMenu(menu, kOEMFirstCommandId);
}

int OEMDLL::ProcessMenuItem(QWidget* mainWindow, int commandId)
{
    if (!m_loaded || !m_processMenuItem)
        return 0;
    return m_processMenuItem(mainWindow, commandId, kOEMFirstCommandId);
}

int OEMDLL::AddMenuImages(QToolBar* toolBar)
{
    if (!m_loaded || !m_getMenuImages || !toolBar)
        return 0;
    int count = 0;
    QImage* images = nullptr;
    int* ids = nullptr;
    if (m_getMenuImages(&count, &images, &ids, kOEMFirstCommandId) != 2)
        return 1;
    if (images && ids) {
        for (int i = 0; i < count; ++i) {
            if (images[i].isNull())
                continue;
            QPixmap pixmap = QPixmap::fromImage(images[i]);
            if (pixmap.isNull())
                continue;
            QAction* action = toolBar->addAction(QIcon(pixmap), QString());
            action->setData(ids[i]);
        }
    }
    if (!m_freeMenuImages)
        return 0;
    return m_freeMenuImages(count, images, ids);
}
