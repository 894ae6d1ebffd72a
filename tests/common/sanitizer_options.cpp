// Linked into every test program: out-of-memory paths are tested by asking for
// absurd sizes, which the sanitizer allocators must answer with NULL.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}

// Blocks the system's libraries keep for the life of the process, not ours to
// report: fontconfig 2.14 loses one while it parses its configuration files,
// and the D-Bus library keeps one once the X11 platform shows a window (GUI
// tests under xvfb-run).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
