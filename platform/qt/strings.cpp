// Stub: replaced by the work that builds it.
#include "platform/qt/strings.h"
