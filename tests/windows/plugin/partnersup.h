// What the test plugin records of its calls, and how a test changes its
// answers: read through partnerSupState() of the loaded plugin.
#pragma once

class QWidget;

struct PartnerSupState
{
    // What OEMGetMenuImages returns (2 gives the images).
    int imagesResult = 2;
    // Calls of OEMFreeMenuImages, and the count it was last given.
    int freeCalls = 0;
    int freedCount = 0;
    // The last OEMProcessMenuItem call's window and command id.
    QWidget* lastWindow = nullptr;
    int lastCommand = 0;
};

extern "C" PartnerSupState* partnerSupState();

// The plugin's company name, menu item text and images: three entries, the
// middle one a null image.
#define PARTNER_SUP_COMPANY u"Partner Software Ltd"
#define PARTNER_SUP_MENU_TEXT "Partner Tools"
constexpr int kPartnerSupImageCount = 3;
