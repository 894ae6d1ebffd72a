// Stub: replaced by the work that builds it.
#include "windows/source/utils/strres.h"
