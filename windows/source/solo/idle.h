// The application's idle work: whenever nothing else is waiting (a 100 ms
// timer of the application), in one fixed order, the page view blinks its
// caret and shows the hover tip under the mouse, the document runs its
// auto-save check, a pending update is announced, images edited in an
// outside program are offered for reloading, and a pending text-overflow
// warning becomes one queued command 40142. Nothing of this runs while a
// load, save or close is under way: their progress dialogs pump events, and
// an auto-save inside a save would use the document twice.
#pragma once
#include <functional>
#include <string>
#include <vector>

class CTembraSoloApp;
class CTembraSoloDoc;
class CTembraSoloView;
class TestDriver;

// The queued warning's command.
constexpr int kCmdOversetWarning = 40142;

// What the idle pass reaches in other modules; a member left null is a duty
// with nothing to do.
struct IdleHooks {
    // The view's caret blink and hover tip.
    std::function<void(CTembraSoloView*)> blinkCaret;
    std::function<void(CTembraSoloView*)> showHoverTip;
    // The view's check of images edited outside (asks string 682 and
    // reloads each changed one).
    std::function<void(CTembraSoloView*)> reloadEditedImages;
    // The document's auto-save step.
    std::function<void(CTembraSoloDoc*)> autoSave;
    // Whether a load, save or close runs now.
    std::function<bool()> busy;
};
void setIdleHooks(const IdleHooks& hooks);
const IdleHooks& idleHooks();

// One idle pass. false when it did nothing because a load, save or close
// was running.
bool OnIdle(CTembraSoloApp* app);
// The update announcement: the prompt (601 opens the update dialog, 603
// stores the reply as ignored), the reply cleared whatever the answer. A
// reply stored as ignored before is dropped silently.
void showUpdateNotice(CTembraSoloApp* app);
// The last reply that was announced (or dropped).
const std::string& lastUpdateReply();
// The active view's check for images edited outside.
void checkExternalImageEdits();

// The application's idle timer (100 ms). Under the test driver no timer
// runs: its scripts make each pass with the "idle" verb.
void startIdleTimer(CTembraSoloApp* app);
void stopIdleTimer();

// The test driver's verb "idle": one pass, answered "idle done" or "idle
// busy". true with the answer line for that verb.
bool idleDriverVerbs(TestDriver* driver, CTembraSoloApp* app, const std::vector<std::string>& words,
    std::string* line);
