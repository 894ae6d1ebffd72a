// Escape polling for long work that runs while the GUI waits.
//
// On the GUI thread pollEscape pumps the window system's pending events for
// at most 5 ms through an application event filter. The filter notes an
// Escape press in an atomic flag and holds back every user input event (the
// Escape too) and every repaint, so nothing the user does acts on a half-done
// operation and no paint runs inside it. pollEscapeEnd, at the end of the busy
// operation, posts the held events again in their order: the key a cancel
// answered still reaches its widget, and a click made meanwhile arrives once.
// If the operation never says it has ended, the held events are posted again
// as soon as the event loop has run for a moment without a poll.
//
// From any other thread pollEscape only reads the flag (the GUI thread's
// event loop feeds the filter once pollEscapeArm has installed it there).
#pragma once

// true when an Escape press was seen since the last pollEscapeEnd or
// pollEscapeArm.
bool pollEscape();
// GUI thread: installs the filter for an operation run by a worker, and
// clears the flag.
void pollEscapeArm();
// GUI thread: posts the held events again, clears the flag and removes the
// filter.
void pollEscapeEnd();
