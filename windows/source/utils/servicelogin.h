// The translation service's login: the user name and a third login value are
// kept in the profile ("GeneralInfo": "QuarnUserName", "QuarnUserName3"); the
// password never is. It goes to the user's keyring (secretstore.h) under the
// user name, and when no keyring answers it is kept only while the program
// runs and the user is told so. A password an older profile holds under
// "QuarnUserName2" is removed from the file unread.
#pragma once
#include "global/core/olktypes.h"

#include <cstddef>

// Each buffer of capacity units (terminator included) receives its value, cut
// to fit; a missing value gives an empty string. A null buffer is left out.
void getServiceLogin(IChar* userName, size_t userNameCapacity, IChar* password, size_t passwordCapacity,
    IChar* third, size_t thirdCapacity);
// Stores the login; a null value counts as empty. An empty password forgets
// the one kept, and a new user name forgets the previous user's.
void setServiceLogin(const IChar* userName, const IChar* password, const IChar* third);
