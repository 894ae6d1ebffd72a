/*
 * Carries the progress of a long job to the windows showing it, and turns user input back into a
 * stop request. The callbacks get the view as an untyped pointer and ask it for its dialogs on
 * each call, so a dialog may open or close between calls. The status text goes through one handler
 * shared by all views.
 */
#include "windows/source/common/viewprogress.h"

#include "global/core/diag.h"
#include "platform/qt/eventpoll.h"
#include "windows/source/quarn/ocrprogdialog.h"
#include "windows/source/quarn/progressdialog.h"
#include "windows/source/solo/tembrasoloview.h"
#include "windows/source/utils/strres.h"

namespace {

constexpr int kCancelledStringId = 2118; // "Operation cancelled"

ViewStatusTextFn statusHandler = nullptr;

} // namespace

void viewSetStatusTextHandler(ViewStatusTextFn handler)
{
    statusHandler = handler;
}

void viewSetStatusText(const std::string& text)
{
    if (statusHandler) {
        statusHandler(text);
        return;
    }
    if (!text.empty())
        OLK_LOG("Status: %s\n", text.c_str());
}

void viewProgressMessage(void*, int, const char* text)
{
    viewSetStatusText(text ? text : "");
}

void viewProgressPercent(void* view, int percent)
{
    auto* v = static_cast<CTembraSoloView*>(view);
    if (!v)
        return;
    if (CProgressDialog* dialog = v->GetProgressDialog())
        dialog->SetStatusText(percent);
    if (COCRProgDialog* dialog = v->GetOCRProgressDialog())
        dialog->SetStatusText(percent);
}

int viewProgressCancelTest(void* view)
{
    auto* v = static_cast<CTembraSoloView*>(view);
    if (v) {
        CProgressDialog* dialog = v->GetProgressDialog();
        COCRProgDialog* ocr = v->GetOCRProgressDialog();
        if ((dialog && dialog->IsCancelled()) || (ocr && ocr->IsCancelled()))
            return 1;
    }
    // Reached with a null view too, so Escape can still stop such a job. A cancelled dialog
    // returns earlier and leaves the status text as it was.
    if (pollEscape()) {
        olkLogText("User cancel - ESC\n");
        viewSetStatusText(loadStringResource(kCancelledStringId));
        return 1;
    }
    return 0;
}
