// Libraries loaded on first use (dlopen) instead of with the program, so that
// a start pays only for what it uses. Each user keeps a table of the functions
// it calls; a function the library lacks, or a library that cannot be loaded,
// leaves a stand-in that returns zero (NULL, 0, nothing).
#pragma once
#include <string>
#include <type_traits>

// A stand-in for a function of the table's type: it returns the zero value.
template <typename F> struct OLKDynStub;
template <typename R, typename... A> struct OLKDynStub<R (*)(A...)> {
    static R call(A...) { return R(); }
};
template <typename R, typename... A> struct OLKDynStub<R (*)(A..., ...)> {
    static R call(A..., ...) { return R(); }
};

// Opens the first of the names that loads (dlopen); NULL with the loader's
// last message in *why when none does.
void* olkDynOpen(const char* const* names, int count, std::string* why);
// The address of a symbol of a library opened with olkDynOpen, or NULL.
void* olkDynSymbol(void* library, const char* name);
