// Stub: replaced by the work that builds it.
#include "windows/source/solo/guiutils.h"
