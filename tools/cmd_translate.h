// quarntool translate: the words of its command line, shared by its modes.
#pragma once

#include <string>

struct OLKProgress;

struct TranslateArgs {
    const char* input = nullptr;
    const char* password = nullptr;
    const char* out = nullptr; // --out
    // --export
    const char* exportFile = nullptr;
    const char* config = nullptr;
    bool markedOnly = false;
    bool noHeader = false;
    // --pages a-b (1-based, inclusive); 0 when not given
    int firstPage = 0;
    int lastPage = 0;
    // --count
    bool count = false;
    bool textPlusOnly = false;
    // --import
    const char* importFile = nullptr;
    const char* textConfig = nullptr;
    int targetId = -1;
    bool resetSpacing = false;
    const char* fallbackFont = nullptr;
    bool bullets = false; // --bullets: list levels of LI elements are applied
    // --cancel-after N: the progress reporter answers its (N+1)th cancel
    // check with a cancel (-1: no reporter)
    int cancelAfter = -1;
};

// The progress reporter of --cancel-after, installed while the document is
// edited (its loading and saving are not counted).
class TranslateCancelReporter
{
public:
    explicit TranslateCancelReporter(int cancelAfter);
    ~TranslateCancelReporter();
    TranslateCancelReporter(const TranslateCancelReporter&) = delete;
    TranslateCancelReporter& operator=(const TranslateCancelReporter&) = delete;

private:
    OLKProgress* progress_ = nullptr;
    int checksLeft_ = 0;
};

// A configuration named without a slash is one of the program data's.
std::string translateConfigPath(const char* name, const char* fallback);

// The page callback of both modes: loads the page (its use is kept until
// the document is freed) and makes its text editable. 0 or the error.
int translateMakeEditable(void* userData, int pageIndex);

// The --import mode: exit code (0, 1 with the error printed, 2 for usage).
int translateImportMode(const TranslateArgs& args);
