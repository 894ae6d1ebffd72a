// The page record and its services now live in ippage.h; this name stays for
// the modules that include it.
#pragma once
#include "ippage.h"
