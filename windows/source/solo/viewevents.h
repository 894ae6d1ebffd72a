// What the page view does beside drawing: the keys that stop a page's
// drawing, and the hooks through which the on-page tools, the annotation
// manager and the link hit windows follow the pages entering and leaving the
// window. Until those subsystems exist the hooks do nothing.
#pragma once
#include <functional>
#include <vector>

struct IPPage;

// Whether a key pressed while a page draws stops it: Escape always; Left when
// the current page is not the first and Right when it is not the last (the key
// then turns the page), unless a tool takes the arrows (the text editor holds
// a box or the object tool a selection). Keys are Qt key codes.
bool renderKeyCancels(int key, int currentPage, int pageCount, bool toolTakesArrows);

// The pages in `now` and not in `before` (entered), and the reverse (left),
// each in the order of its list.
struct VisibleChange {
    std::vector<int> left;
    std::vector<int> entered;
    bool empty() const { return left.empty() && entered.empty(); }
};
VisibleChange compareVisiblePages(const std::vector<int>& before, const std::vector<int>& now);

// The page view's hooks; a hook left empty does nothing (or answers false).
struct ViewPageHooks {
    // The text editor holds a text box, or the object tool a selection.
    std::function<bool()> toolTakesArrows;
    // The object tool's selection or the text editor's box chain lies on the
    // page: its use reference is kept when it leaves the window.
    std::function<bool(int page)> toolUsesPage;
    // The annotation manager builds / drops its objects of a page.
    std::function<void(IPPage* page)> annotationsEnter;
    std::function<void(int page)> annotationsLeave;
    // The link hit windows of a page are built / destroyed; all are moved
    // to a new layout.
    std::function<void(IPPage* page)> hitWindowsEnter;
    std::function<void(int page)> hitWindowsLeave;
    std::function<void()> hitWindowsMove;
    // Makes a page editable when it comes into sight (true when it did: the
    // view draws it again).
    std::function<bool(IPPage* page)> makeEditableOnSight;
};
ViewPageHooks& viewPageHooks();
