/*
 * Keeps passwords by user name in one of two stores with the same interface: the desktop's Secret
 * Service, reached through libsecret, or a map in memory. Each service operation runs under a
 * SecretDeadline, goes through reachable first and ends in finish, which turns errors and
 * time-outs into Unavailable. Once the service has been given up, that store object answers
 * Unavailable without calling it again. The two shared stores are made on first use and handed out
 * by reference, so such a reference must not be used after its store has been replaced or reset.
 */
#include "windows/source/utils/secretstore.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

// GLib's D-Bus headers name struct members "signals"; Qt may have made that a
// macro in a source compiled together with this one.
#pragma push_macro("signals")
#pragma push_macro("slots")
#undef signals
#undef slots
#include <libsecret/secret.h>
#pragma pop_macro("slots")
#pragma pop_macro("signals")

namespace {

// Stored with each login as an attribute and searched for again: with another value, logins stored
// earlier would no longer be found.
constexpr const char* kSecretApplication = "quarn";
constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
// The name and attribute checks of the bus itself are quick or not at all.
constexpr int kBusQueryMs = 2000;

// Overwrites the characters first, because clear only sets the length to zero. explicit_bzero is
// used since a compiler may drop a plain memset whose result is never read.
void wipeSecret(std::string& text)
{
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
}

// Cancels its GCancellable when the time is up, unless it has been destroyed
// first. libsecret's blocking calls run their own main loop, so the time-out
// has to come from another thread.
class SecretDeadline
{
public:
    explicit SecretDeadline(int timeoutMs)
        : cancellable_(g_cancellable_new())
    {
        // Started in the body, when the lock, the condition and done_ already exist, because the
        // thread uses them at once.
        watcher_ = std::thread([this, timeoutMs] {
            std::unique_lock<std::mutex> hold(lock_);
            // The result is false only when the time ran out with done_ still unset. A spurious
            // wake-up goes on waiting, and a done_ set before the wait began ends it at once.
            if (!wake_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return done_; }))
                g_cancellable_cancel(cancellable_);
        });
    }
    ~SecretDeadline()
    {
        {
            // Set under the lock, so that the watcher cannot miss it between testing done_ and
            // going to sleep.
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        wake_.notify_one();
        // The join comes before the unref, because the watcher may be cancelling at this moment.
        // The wake-up keeps it from waiting out the rest of the time.
        watcher_.join();
        g_object_unref(cancellable_);
    }
    SecretDeadline(const SecretDeadline&) = delete;
    SecretDeadline& operator=(const SecretDeadline&) = delete;
    GCancellable* cancellable() const { return cancellable_; }
    bool expired() const { return g_cancellable_is_cancelled(cancellable_); }

private:
    GCancellable* cancellable_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watcher_;
};

// One call to the bus daemon itself; null on any failure.
GVariant* callBusDaemon(GDBusConnection* bus, const char* method, GVariant* parameters,
    const GVariantType* replyType, GCancellable* cancellable, int timeoutMs)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE, timeoutMs, cancellable,
        &error);
    // The reason is dropped and callers see only null. A reply that is not null belongs to the
    // caller, who must unref it.
    g_clear_error(&error);
    return reply;
}

// Whether a session bus answers and a Secret Service runs on it or can be
// started by it. Asking first spares libsecret's own attempt, which would wait
// for an activation that can never happen.
bool secretServiceReachable(GCancellable* cancellable, int timeoutMs)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // A session bus that goes away must not end the program.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    bool found = false;
    // A running service is enough. When none runs, or this question fails, the list of startable
    // names decides.
    if (GVariant* reply = callBusDaemon(bus, "NameHasOwner", g_variant_new("(s)", kSecretServiceName),
            G_VARIANT_TYPE("(b)"), cancellable, timeoutMs)) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        found = owned;
        g_variant_unref(reply);
    }
    if (!found) {
        if (GVariant* reply = callBusDaemon(
                bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), cancellable, timeoutMs)) {
            GVariantIter* names = nullptr;
            g_variant_get(reply, "(as)", &names);
            const char* name = nullptr;
            // "&s" lends a pointer into the reply's data instead of a copy: name needs no free,
            // but the reply must live until the loop is over.
            while (!found && g_variant_iter_next(names, "&s", &name))
                found = std::strcmp(name, kSecretServiceName) == 0;
            g_variant_iter_free(names);
            g_variant_unref(reply);
        }
    }
    g_object_unref(bus);
    return found;
}

const SecretSchema* loginSchema()
{
    static const SecretSchema schema = [] {
        // Zeroed throughout, so that the entry after the two attributes has a null name, which
        // ends the list for libsecret.
        SecretSchema s {};
        s.name = "org.quarn.ServiceLogin";
        // Without flags libsecret matches the schema name as well, so a renamed schema would not
        // find logins stored under the old name.
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

class ServiceSecretStore : public SecretStore
{
public:
    explicit ServiceSecretStore(int timeoutMs)
        : timeoutMs_(timeoutMs > 0 ? timeoutMs : 1)
    {
    }

    Status store(const std::string& userName, const std::string& password) override
    {
        // One limit covers the reachability check and the store call together: of 5000 ms, a check
        // that takes 1500 leaves 3500.
        SecretDeadline deadline(timeoutMs_);
        if (!reachable(deadline))
            return Status::Unavailable;
        GError* error = nullptr;
        // The attributes are name and value pairs ended by nullptr. They identify the login, so
        // storing again for the same user replaces the password.
        gboolean stored = secret_password_store_sync(loginSchema(), SECRET_COLLECTION_DEFAULT,
            "Quarn translation service login", password.c_str(), deadline.cancellable(), &error, "application",
            kSecretApplication, "user", userName.c_str(), nullptr);
        return finish(deadline, error, stored ? Status::Ok : Status::Unavailable);
    }

    Status lookup(const std::string& userName, std::string& password) override
    {
        SecretDeadline deadline(timeoutMs_);
        if (!reachable(deadline))
            return Status::Unavailable;
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(loginSchema(), deadline.cancellable(), &error, "application",
            kSecretApplication, "user", userName.c_str(), nullptr);
        if (found) {
            // The caller gets a copy of its own to wipe. secret_password_free also clears
            // libsecret's copy before releasing it.
            password = found;
            secret_password_free(found);
            return finish(deadline, error, Status::Ok);
        }
        // Null without an error means that no such login exists; password is then left as it was.
        return finish(deadline, error, Status::NotFound);
    }

    Status clear(const std::string& userName) override
    {
        SecretDeadline deadline(timeoutMs_);
        if (!reachable(deadline))
            return Status::Unavailable;
        GError* error = nullptr;
        // FALSE without an error: there was nothing to remove.
        secret_password_clear_sync(loginSchema(), deadline.cancellable(), &error, "application",
            kSecretApplication, "user", userName.c_str(), nullptr);
        return finish(deadline, error, Status::Ok);
    }

    bool persistent() const override { return true; }

private:
    bool reachable(const SecretDeadline& deadline)
    {
        if (given_up_)
            return false;
        // Asked once per store object, and the answer is kept: a service that appears later is not
        // noticed by this store.
        if (!checked_) {
            checked_ = true;
            // The smaller limit wins: with 5000 ms each bus query may take 2000, with 500 ms it
            // may take 500.
            given_up_ = !secretServiceReachable(
                deadline.cancellable(), timeoutMs_ < kBusQueryMs ? timeoutMs_ : kBusQueryMs);
        }
        return !given_up_;
    }

    // An error is Unavailable; a call that ran out of time also ends the use
    // of the service for this store's life.
    Status finish(const SecretDeadline& deadline, GError* error, Status status)
    {
        // This holds even when the call succeeded just as the time ran out: the result is then
        // Unavailable too.
        if (deadline.expired())
            given_up_ = true;
        if (error) {
            // finish takes over the error and frees it, so callers must not touch it afterwards.
            g_error_free(error);
            return Status::Unavailable;
        }
        return given_up_ ? Status::Unavailable : status;
    }

    int timeoutMs_;
    bool checked_ = false;
    bool given_up_ = false;
};

class MemorySecretStore : public SecretStore
{
public:
    ~MemorySecretStore() override
    {
        // Needed because a string releases its memory without overwriting it.
        for (auto& entry : passwords_)
            wipeSecret(entry.second);
    }

    Status store(const std::string& userName, const std::string& password) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A new user gets an empty entry here, on which the wipe does nothing. An old password is
        // wiped before the assignment, which could otherwise leave its end behind a shorter one or
        // release its buffer unwiped.
        std::string& kept = passwords_[userName];
        wipeSecret(kept);
        kept = password;
        return Status::Ok;
    }

    Status lookup(const std::string& userName, std::string& password) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = passwords_.find(userName);
        if (it == passwords_.end())
            return Status::NotFound;
        password = it->second;
        return Status::Ok;
    }

    Status clear(const std::string& userName) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = passwords_.find(userName);
        if (it != passwords_.end()) {
            // Wiped before the erase, which frees the string's memory as it is.
            wipeSecret(it->second);
            passwords_.erase(it);
        }
        return Status::Ok;
    }

    bool persistent() const override { return false; }

private:
    std::mutex lock_;
    std::map<std::string, std::string> passwords_;
};

// Guards the two pointers below, not the use of the stores they point to.
std::mutex storesLock;
std::unique_ptr<SecretStore> activeStore;
std::unique_ptr<SecretStore> runStore;

} // namespace

std::unique_ptr<SecretStore> secretStoreMakeService(int timeoutMs)
{
    return std::make_unique<ServiceSecretStore>(timeoutMs);
}

std::unique_ptr<SecretStore> secretStoreMakeMemory() { return std::make_unique<MemorySecretStore>(); }

SecretStore& secretStoreActive()
{
    // Held while the store is made, so that two threads cannot each make one. Making it does not
    // contact the bus; the first operation does.
    std::lock_guard<std::mutex> hold(storesLock);
    if (!activeStore)
        activeStore = secretStoreMakeService();
    return *activeStore;
}

SecretStore& secretStoreForRun()
{
    std::lock_guard<std::mutex> hold(storesLock);
    if (!runStore)
        runStore = secretStoreMakeMemory();
    return *runStore;
}

void secretStoreInstall(std::unique_ptr<SecretStore> store)
{
    std::lock_guard<std::mutex> hold(storesLock);
    // Destroys the store installed before. A null store makes the next secretStoreActive create a
    // service store again.
    activeStore = std::move(store);
}

void secretStoreReset()
{
    std::lock_guard<std::mutex> hold(storesLock);
    activeStore.reset();
    // Destroying the memory store wipes its passwords; the next secretStoreForRun starts with an
    // empty one.
    runStore.reset();
}
