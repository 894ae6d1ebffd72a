#include "windows/source/utils/servicelogin.h"

#include "global/text/istr.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/utils/secretstore.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kLoginSection = "GeneralInfo";
constexpr const char* kLoginUserKey = "QuarnUserName";
// Where older profiles kept the password, merely scrambled.
constexpr const char* kLoginOldPasswordKey = "QuarnUserName2";
constexpr const char* kLoginThirdKey = "QuarnUserName3";

constexpr const char* kNotSavedCaption = "Quarn";
constexpr const char* kNotSavedText
    = "Your password could not be saved: no keyring (Secret Service) is available.\n"
      "Quarn keeps it only until the program closes and will ask for it again next time.";

void wipeLoginText(std::string& text)
{
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
}

std::string loginUtf8(const IChar* text)
{
    if (!text || !*text)
        return {};
    // A UTF-16 unit never takes more than three bytes of UTF-8.
    std::vector<char> buffer(istrlen(text) * 3 + 1);
    istrtoUTF8(buffer.data(), buffer.size(), text);
    std::string result(buffer.data());
    explicit_bzero(buffer.data(), buffer.size());
    return result;
}

void copyLoginValue(IChar* buffer, size_t capacity, const std::string& value)
{
    if (buffer && capacity > 0)
        utf8toistr(buffer, capacity, value.c_str());
}

bool profileHasKey(const char* section, const char* key)
{
    // No text is both defaults at once, so a key that gives both is missing.
    return profileGetString(section, key, "0") != "0" || profileGetString(section, key, "1") != "1";
}

// A scrambled password is a password in the clear: it is never read, and the
// file is rewritten only when it holds one.
void dropProfilePassword()
{
    if (profileHasKey(kLoginSection, kLoginOldPasswordKey))
        profileDeleteKey(kLoginSection, kLoginOldPasswordKey);
}

void forgetPassword(const std::string& userName)
{
    secretStoreActive().clear(userName);
    secretStoreForRun().clear(userName);
}

} // namespace

void getServiceLogin(IChar* userName, size_t userNameCapacity, IChar* password, size_t passwordCapacity,
    IChar* third, size_t thirdCapacity)
{
    dropProfilePassword();
    std::string user = profileGetString(kLoginSection, kLoginUserKey, "");
    copyLoginValue(userName, userNameCapacity, user);
    copyLoginValue(third, thirdCapacity, profileGetString(kLoginSection, kLoginThirdKey, ""));
    if (!password || passwordCapacity == 0)
        return;
    std::string secret;
    // A password kept for this run only stands in while the keyring has none.
    if (secretStoreActive().lookup(user, secret) != SecretStore::Status::Ok)
        secretStoreForRun().lookup(user, secret);
    copyLoginValue(password, passwordCapacity, secret);
    wipeLoginText(secret);
}

void setServiceLogin(const IChar* userName, const IChar* password, const IChar* third)
{
    std::string user = loginUtf8(userName);
    std::string previousUser = profileGetString(kLoginSection, kLoginUserKey, "");
    profileWriteString(kLoginSection, kLoginUserKey, user.c_str());
    profileWriteString(kLoginSection, kLoginThirdKey, loginUtf8(third).c_str());
    dropProfilePassword();
    if (previousUser != user)
        forgetPassword(previousUser);

    std::string secret = loginUtf8(password);
    if (secret.empty()) {
        forgetPassword(user);
        return;
    }
    if (secretStoreActive().store(user, secret) == SecretStore::Status::Ok) {
        secretStoreForRun().clear(user);
    } else {
        secretStoreForRun().store(user, secret);
        msgBoxShow(getMainWindowHandle(), kNotSavedText, kNotSavedCaption, MB_OK | MB_ICONWARNING);
    }
    wipeLoginText(secret);
}
