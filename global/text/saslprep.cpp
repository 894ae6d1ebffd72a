// SASLprep through ICU's stringprep profile.
#include "global/text/saslprep.h"

#include "global/core/diag.h"
#include "global/text/olkicuapi.h"

#include <cstdint>
#include <string>

// Converts the UTF-8 input to UTF-16, runs ICU's SASLprep profile over it and writes the result
// back as UTF-8 into the caller's buffer. One ICU status runs through all the steps, so a failed
// conversion skips the preparation and is reported by the check after it. An empty input succeeds
// with an empty result before ICU is touched.
int olkSaslPrep(const char* utf8, int length, char* out, int capacity, int* written)
{
    if (written)
        *written = 0;
    if (!out || capacity < 1 || length < 0 || (!utf8 && length > 0))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkSaslPrep");
    out[0] = 0;
    if (length == 0)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    UStringPrepProfile* profile = usprep_openByType(USPREP_RFC4013_SASLPREP, &status);
    if (!profile || U_FAILURE(status)) {
        if (profile)
            usprep_close(profile);
        return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "The string preparation profile cannot be had");
    }
    // UTF-16 in and out: a code unit for each byte in is room enough, and the
    // profile's mappings and normalisation may grow the text a few times.
    std::u16string wide(static_cast<size_t>(length) + 1, u'\0');
    int32_t units = 0;
    u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &units, utf8, length, &status);
    std::u16string prepared;
    int32_t preparedUnits = 0;
    if (U_SUCCESS(status)) {
        prepared.assign(static_cast<size_t>(units) * 4 + 16, u'\0');
        UParseError where;
        preparedUnits = usprep_prepare(profile, wide.data(), units, prepared.data(),
            static_cast<int32_t>(prepared.size()), USPREP_ALLOW_UNASSIGNED, &where, &status);
    }
    // Closed before the status is looked at, so the failing and the succeeding path both release
    // the profile.
    usprep_close(profile);
    if (U_FAILURE(status))
        return OLK_SET_ERROR(OLK_E_INVALID_DATA, "The text cannot be prepared (ICU_ERRCODE %d)",
            static_cast<int>(status));
    int32_t bytes = 0;
    u_strToUTF8(out, capacity, &bytes, prepared.data(), preparedUnits, &status);
    // ICU reports a result that fills the buffer without room for a terminator as a mere warning,
    // so bytes == capacity has to be refused here too.
    if (U_FAILURE(status) || bytes >= capacity) {
        out[0] = 0;
        return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "Buffer too small");
    }
    out[bytes] = 0;
    if (written)
        *written = bytes;
    return 0;
}
