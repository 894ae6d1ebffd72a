// A partner edition's support plugin that exports none of the entry points.
extern "C" __attribute__((visibility("default"))) int bareSupVersion()
{
    return 1;
}
