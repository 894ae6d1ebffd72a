// A created main frame around a test's own view and document, with the GUI's
// shell hooks answering for that document. The frame starts from empty
// settings and commands; the view goes back to its owner before the frame
// goes, and the settings and commands are emptied again.
#pragma once
#include "platform/qt/commands.h"
#include "platform/qt/profile.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/tembrasoloview.h"

#include <memory>

struct FrameAround {
    FrameAround(CTembraSoloView* view, CTembraSoloDoc* document)
    {
        profileReset();
        commandsReset();
        frame = std::make_unique<CMainFrame>();
        frame->OnCreate();
        frame->attach(view, document);
        GuiShellHooks hooks;
        hooks.activeDocument = [document] { return document; };
        hooks.documentView = [](CTembraSoloDoc* d) { return d->GetSoloView(); };
        hooks.documentPdf = [](CTembraSoloDoc* d) { return d->GetPdDoc(); };
        setGuiShellHooks(hooks);
    }
    ~FrameAround()
    {
        setGuiShellHooks({});
        frame->takeCentralWidget();
        frame.reset();
        commandsReset();
        profileReset();
    }
    FrameAround(const FrameAround&) = delete;
    FrameAround& operator=(const FrameAround&) = delete;
    std::unique_ptr<CMainFrame> frame;
};
