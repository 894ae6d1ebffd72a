// The OCR progress dialog, in its least form: the progress window's
// percentage, redraw and cancelled flag, which the page view's progress
// reporter drives. The OCR dialogs give it its own face.
#pragma once
#include "windows/source/quarn/progressdialog.h"

class COCRProgDialog : public CProgressDialog
{
public:
    using CProgressDialog::CProgressDialog;
};
