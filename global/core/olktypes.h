// Basic types shared by every library.
#pragma once
#include <cstddef>
#include <cstdint>

// One 16-bit code unit of an istr. Text crosses the libraries as UTF-16 code
// units; surrogates are never paired, each unit stands for itself.
typedef char16_t IChar;
// A zero-terminated string of IChar.
typedef IChar* istr;

#if defined(__GNUC__)
#define OLK_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#define OLK_FORMAT_ARG(n) __attribute__((format_arg(n)))
#else
#define OLK_PRINTF(fmt, args)
#define OLK_FORMAT_ARG(n)
#endif
