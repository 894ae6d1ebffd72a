// Saving the open document without losing anything: Save and Save As with a
// backup copy, a fallback copy of the current file, an output written beside
// the target and checked by reopening before it replaces the target by a
// rename, the reload and the view put back; and the idle-time auto-save.
// Whatever happens during a save (a full disk, a crash), the target is at
// every moment the complete old file or the complete new one.
//
// The rules are plain functions with an injectable clock and a fault seam, so
// tests drive them without a window.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CTembraSoloDoc;
class CTembraSoloApp;
class TestDriver;

// ---------------------------------------------------------------------------
// Save As checks and the save.

// Save (replace true, the document's own path when path is empty) or Save As
// to path. The checks before the save (author name, short 128-bit password,
// collection members, the pre-save check), then the save. true when saved.
bool DoSave(CTembraSoloDoc* doc, const std::string& path, bool replace);
// The save proper to target path: backup, fallback copy, output, replacement,
// reload and view. true when saved; on failure a message was shown, the
// document stays open with its changes and the target is as it was (or, when
// only the replacement failed, the document is open from the output).
bool OnSaveDocument(CTembraSoloDoc* doc, const std::string& path);

// The error code and box text of the last save that failed (31 "Cancel" when
// it was cancelled, before or during the write; 0 after a successful save).
int lastSaveError();
const std::string& lastSaveMessage();

// The idle-time auto-save of the document (the idle handler calls it).
void AutoSave(CTembraSoloDoc* doc);
// The auto-save clock restarts now (long operations call it so that they do
// not count as idle time).
void ResetAutoSaveClock(CTembraSoloDoc* doc);

// true while a load, a save or a close of the document runs: idle duties and
// auto-save then do nothing (progress dialogs pump events).
bool documentBusy();
// Marks a load, save or close for its lifetime (nests).
class DocumentBusyScope
{
public:
    DocumentBusyScope();
    ~DocumentBusyScope();
    DocumentBusyScope(const DocumentBusyScope&) = delete;
    DocumentBusyScope& operator=(const DocumentBusyScope&) = delete;
};

// ---------------------------------------------------------------------------
// Rules as plain functions.

// The backup name of path: "<folder>/<name> backup.<ext>" (a name without
// extension gets no dot). With create set, a candidate that exists and cannot
// be replaced (a folder, no permission to write it or its folder) moves on to
// "<name> backup01.<ext>" ... "backup10"; past 10 the error 22. 0 or the error.
int makeBackupName(std::string* result, const std::string& path, bool create);
// Copies path to its backup name, replacing an existing backup only with a
// complete copy. 0 when backups are off or in batch mode; 6 without a path;
// else 0 or 22 "Cannot write backup file '%s'" with the system's errno in
// *systemError.
int makeBackupCopy(const std::string& path, int* systemError);

// The editing-information level a save writes: the preference level, except
// that level 1 becomes 0 when the growth estimate 30 x (galley ids gained
// since the document was opened), as an unsigned number, is above 204800 and
// above 0.3 of the file's size.
int editingLevelForSave(int preferenceLevel, int maxGidLoaded, int maxGidNow, uint64_t fileSize);
// Serialises the document into output at the level above (the thread's level
// restored afterwards). 0 or the library's error.
int serialiseForSave(const std::string& output, CTembraSoloDoc* doc, bool templateFlag);

// Puts the view and panes back after a successful reload.
void restoreViewAfterSave(CTembraSoloDoc* doc, int zoomMode, int page, double zoomFactor, double scrollX,
    double scrollY, int mouseMode);

// The auto-save clock rule: given the state and now (seconds), whether an
// auto-save is due; the clock is updated as the rule says.
struct AutoSaveClockState {
    int64_t clock = 0; // when the clock last restarted
    int savedChangeCount = 0; // change count of the last auto-save
    bool firstCheckDone = false; // the first check after start restarts the clock
};
bool autoSaveDue(AutoSaveClockState* state, bool modified, int changeCount, int intervalMinutes, int64_t now);

// ---------------------------------------------------------------------------
// The clock (seconds) and the fault seam.

// Seconds now: steady time plus the offset the tests add; a hook replaces it.
int64_t saveClockNow();
void setSaveClock(std::function<int64_t()> clock);
void advanceSaveClock(int64_t seconds);

// The named steps of a save where a fault can be made: "backup", "fallback",
// "output-written", "output-verified", "handle-freed", "replaced",
// "reloaded", "autosave-written".
enum class SaveFault { None, Fail, Kill };
const std::vector<std::string>& saveFaultSteps();
// The hook asked at each step (tests); null: the faults set by setSaveFault.
void setSaveFaultHook(std::function<SaveFault(const std::string& step)> hook);
// One fault at a step (the driver's fault verb); false for an unknown step.
bool setSaveFault(const std::string& step, SaveFault fault);
// Before a step's work: 0, or (Fail) error 22 "test fault at <step>" set and
// returned in place of the work.
int saveFaultFail(const char* step);
// After a step's work: the process ends with SIGKILL there (Kill).
void saveFaultKill(const char* step);

// The save's progress dialog presses its own Cancel at the call-th test for
// a cancel of the next save (1 the first; 0 never): how tests and the test
// driver press it at a chosen moment of the write.
void setSaveCancelAt(int call);
// The cancel tests the last save made while a cancel could still stop it.
int saveCancelTestsMade();

// The author-name question when the profile has no user name: true with the
// name, false when cancelled. Null: the dialog CUserNameDlg.
using UserNamePrompt = std::function<bool(std::string* name)>;
void setUserNamePrompt(UserNamePrompt prompt);
// The check before saving, given its title; null: it passes.
void setSaveFlightCheck(std::function<bool(const char* title)> check);

// The document's change count (raised by every change since it was opened).
int documentChangeCount(CTembraSoloDoc* doc);

// ---------------------------------------------------------------------------
// The test driver's verbs of saving: save, save-as <pdf>, modify <title>,
// clock +<seconds>, fault <step> <fail|kill|none>, cancel-at <n>. true with the answer line
// for a verb of these.
bool saveDriverVerbs(
    TestDriver* driver, CTembraSoloApp* app, const std::vector<std::string>& words, std::string* line);
