// The application object as the program's entry drives it: start-up, the
// run of the event loop and shut-down. The program's application implements
// it; runApplicationGuarded (crashreport.h) calls it inside the crash guard.
#pragma once

class ApplicationInterface
{
public:
    virtual ~ApplicationInterface() = default;
    // Work done once per process before the first window; false ends the
    // program with -1.
    virtual bool InitApplication() = 0;
    // Builds the main window and everything it needs; false leads to
    // DestroyMainWindow and ExitInstance.
    virtual bool InitInstance() = 0;
    // The event loop; its result is the program's exit status.
    virtual int Run() = 0;
    // Shut-down after a failed InitInstance; its result is the exit status.
    virtual int ExitInstance() = 0;
    // Destroys the main window when there is one.
    virtual void DestroyMainWindow() = 0;
};
