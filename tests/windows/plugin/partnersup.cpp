// A partner edition's support plugin for the tests: a company name, one menu
// item, its command, and three tool-bar images of which one is null.
#include "partnersup.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QWidget>

#include <cstring>

#define PARTNER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
PartnerSupState state;
}

// Gives the test the plugin's own record by pointer, so it can read the calls and set imagesResult
// before the next OEMGetMenuImages.
PARTNER_EXPORT PartnerSupState* partnerSupState()
{
    return &state;
}

PARTNER_EXPORT int OEMCompanyName(char16_t* buffer, int size)
{
    const char16_t name[] = PARTNER_SUP_COMPANY;
    // The size is in char16_t units and must cover the terminator: the name has 20 characters, so
    // 21 fits, while 20 returns 0 and leaves the buffer untouched.
    if (size < int(sizeof name / sizeof name[0]))
        return 0;
    std::memcpy(buffer, name, sizeof name);
    return 2;
}

PARTNER_EXPORT int OEMInsertMenu(QMenu* menu, int firstId)
{
    QAction* action = menu->addAction(QString::fromUtf8(PARTNER_SUP_MENU_TEXT));
    action->setData(firstId);
    return 1;
}

PARTNER_EXPORT int OEMProcessMenuItem(QWidget* mainWindow, int id, int firstId)
{
    state.lastWindow = mainWindow;
    state.lastCommand = id;
    // Recorded above even when the id belongs to another item and the answer is 0.
    return id == firstId ? 1 : 0;
}

PARTNER_EXPORT int OEMGetMenuImages(int* count, QImage** images, int** ids, int firstId)
{
    // Leaves before the three outputs are written, so there is nothing to free on this path.
    if (state.imagesResult != 2)
        return state.imagesResult;
    *count = kPartnerSupImageCount;
    *images = new QImage[kPartnerSupImageCount];
    *ids = new int[kPartnerSupImageCount];
    // The null middle image still gets an id: firstId 100 gives 101, 102 and 103.
    for (int i = 0; i < kPartnerSupImageCount; ++i) {
        (*ids)[i] = firstId + 1 + i;
        if (i == 1)
            continue;
        (*images)[i] = QImage(16, 16, QImage::Format_ARGB32);
        (*images)[i].fill(i == 0 ? Qt::red : Qt::blue);
    }
    return 2;
}

// Releases what OEMGetMenuImages made with new[], so both pointers must be the ones it handed out.
PARTNER_EXPORT int OEMFreeMenuImages(int count, QImage* images, int* ids)
{
    ++state.freeCalls;
    state.freedCount = count;
    delete[] images;
    delete[] ids;
    return count;
}
