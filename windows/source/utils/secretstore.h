// Where the program keeps a password that must never reach a settings file:
// the desktop's Secret Service (the user's keyring, through libsecret), or a
// store in memory that lasts only while the program runs. Passwords are kept
// per user name under the application "quarn".
#pragma once
#include <memory>
#include <string>

class SecretStore
{
public:
    enum class Status {
        Ok,
        NotFound, // lookup: nothing stored for that user name
        Unavailable, // the store did not answer (no keyring, no session bus, refused or too slow)
    };
    virtual ~SecretStore() = default;
    // Keeps the password for the user name, replacing one kept before.
    virtual Status store(const std::string& userName, const std::string& password) = 0;
    // The password kept for the user name; password is left alone unless Ok.
    virtual Status lookup(const std::string& userName, std::string& password) = 0;
    // Forgets the user name's password; Ok also when none was kept.
    virtual Status clear(const std::string& userName) = 0;
    // Whether what is kept outlives the program.
    virtual bool persistent() const = 0;
};

// The Secret Service of the session bus. Every call gives up after timeoutMs
// (the keyring may ask the user to unlock it), and at once when no session
// bus answers or no Secret Service is running or can be started. Once it has
// not answered it reports Unavailable for the rest of its life, so that a
// missing keyring costs the time-out at most once.
std::unique_ptr<SecretStore> secretStoreMakeService(int timeoutMs = 30000);
// Passwords in this process's memory, wiped when cleared or replaced.
std::unique_ptr<SecretStore> secretStoreMakeMemory();

// The store the program uses: the Secret Service unless another was
// installed.
SecretStore& secretStoreActive();
// The process's memory store, where a password goes when the active store is
// unavailable.
SecretStore& secretStoreForRun();
// Installs the store the program uses (tests install a fake); null goes back
// to the Secret Service.
void secretStoreInstall(std::unique_ptr<SecretStore> store);
// Back to a fresh Secret Service store and an empty memory store, as at the
// start of a run.
void secretStoreReset();
