// Linked into every test executable: out-of-memory paths are tested by asking
// for absurd sizes, which the sanitizer allocator must answer with NULL.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
