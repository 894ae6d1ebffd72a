// The page view's progress reporter: the callbacks of the view's OLKProgress
// (CTembraSoloView::GetProgress). Messages go to the status bar, percentages
// to the view's open progress windows, and a cancelled window or an Escape
// press stops the work (the reporter then fails it with "user cancelled").
#pragma once
#include <string>

// The message callback (view, prefix flag, UTF-8 text). The prefix flag asks
// for the status bar's current text up to a marker before the message; the
// marker is empty, so the message always stands alone.
void viewProgressMessage(void* view, int prefix, const char* text);
// Stores the percentage in each open progress window of the view and redraws it.
void viewProgressPercent(void* view, int percent);
// 1 to cancel: a cancelled progress window, or an Escape press waiting.
int viewProgressCancelTest(void* view);

// The status bar's text. Until the main frame has one, the text goes to the
// diagnostic log; tests and the frame install their own.
using ViewStatusTextFn = void (*)(const std::string& text);
void viewSetStatusTextHandler(ViewStatusTextFn handler);
void viewSetStatusText(const std::string& text);
