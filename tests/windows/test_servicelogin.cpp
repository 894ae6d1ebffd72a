// The translation service's login: user name and third value in the profile,
// the password in a secret store and never in the settings file, kept for the
// run only when no keyring answers.
#include "global/text/istr.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"
#include "windows/source/utils/secretstore.h"
#include "windows/source/utils/servicelogin.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using quarntest::TempDir;

namespace {

// A file that cannot be opened reads as an empty string, without an error.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The result is a copy, so it does not depend on the local buffer, which has room for 256 units
// including the terminator.
std::u16string u16(const char* utf8)
{
    IChar buffer[256];
    utf8toistr(buffer, 256, utf8);
    return std::u16string(buffer);
}

std::string utf8(const IChar* s)
{
    char buffer[1024];
    istrtoUTF8(buffer, sizeof buffer, s);
    return buffer;
}

struct Login {
    std::string user, password, third;
};

// Each capacity is given in IChar units, not bytes, and matches its array. The values come back as
// UTF-8, so tests can compare them with plain literals.
Login readLogin()
{
    IChar user[128], password[128], third[128];
    getServiceLogin(user, 128, password, 128, third, 128);
    return {utf8(user), utf8(password), utf8(third)};
}

// The temporary strings live until the end of the full expression, so the pointers stay valid
// throughout the call.
void writeLogin(const char* user, const char* password, const char* third)
{
    setServiceLogin(u16(user).c_str(), u16(password).c_str(), u16(third).c_str());
}

// A store in a map the test can look into; it may play an absent keyring.
class FakeStore : public SecretStore
{
public:
    // Only a reference is kept, so a test still sees the contents after handing the store itself
    // over to secretStoreInstall(). The map must outlive every call made on the store.
    explicit FakeStore(std::map<std::string, std::string>& kept)
        : kept_(kept)
    {
    }
    Status store(const std::string& user, const std::string& password) override
    {
        kept_[user] = password;
        return Status::Ok;
    }
    // An unknown user gives NotFound and leaves the caller's string as it was.
    Status lookup(const std::string& user, std::string& password) override
    {
        auto it = kept_.find(user);
        if (it == kept_.end())
            return Status::NotFound;
        password = it->second;
        return Status::Ok;
    }
    // Clearing a user who has no entry also succeeds.
    Status clear(const std::string& user) override
    {
        kept_.erase(user);
        return Status::Ok;
    }
    bool persistent() const override { return true; }

private:
    std::map<std::string, std::string>& kept_;
};

// Each test gets its own settings folder, a reset secret store and a recorder in place of real
// message boxes, so nothing carries over from one test to the next.
class ServiceLogin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable has to be set before the profile is reset, so that the next access finds
        // the temporary folder.
        env_.set("XDG_CONFIG_HOME", dir_.path());
        profileReset();
        secretStoreReset();
        msgBoxSetPresenter([this](const MsgBoxRecord& box) {
            boxes_.push_back(box);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The presenter captures this fixture and must go before it does.
        msgBoxSetPresenter(nullptr);
        secretStoreReset();
        profileReset();
    }
    // The settings file holds nothing of the password.
    void expectNoPasswordInProfile(const std::string& password)
    {
        // The check reads the file on disk, not the profile in memory. It looks for the old
        // entry's key as well as the password, so a scrambled copy under that key would be caught
        // too.
        std::string ini = readAll(profilePath());
        EXPECT_EQ(ini.find("QuarnUserName2"), std::string::npos) << ini;
        EXPECT_EQ(ini.find(password), std::string::npos) << ini;
    }

    // Members are destroyed in reverse order, so the folder outlasts the environment settings that
    // point to it.
    TempDir dir_;
    quarntest::ScopedEnv env_;
    std::vector<MsgBoxRecord> boxes_;
};

// One login is followed through its life: nothing stored, stored, replaced by another user,
// emptied, and read into a short buffer. After the changes the map is examined directly, so a
// wrong entry shows even if reading would hide it.
TEST_F(ServiceLogin, PasswordGoesToTheStoreAndNeverToTheProfile)
{
    std::map<std::string, std::string> kept;
    secretStoreInstall(std::make_unique<FakeStore>(kept));

    Login none = readLogin();
    EXPECT_EQ(none.user + none.password + none.third, "") << "nothing stored reads as empty";

    // The umlauts make the password pass through UTF-8 and UTF-16 in both directions, which plain
    // ASCII would not test.
    writeLogin("alice", "pässwörd-Zq9", "acct-3");
    Login read = readLogin();
    EXPECT_EQ(read.user, "alice");
    EXPECT_EQ(read.password, "pässwörd-Zq9");
    EXPECT_EQ(read.third, "acct-3");
    EXPECT_EQ(kept, (std::map<std::string, std::string> {{"alice", "pässwörd-Zq9"}}));
    EXPECT_EQ(profileGetString("GeneralInfo", "QuarnUserName", ""), "alice");
    EXPECT_EQ(profileGetString("GeneralInfo", "QuarnUserName3", ""), "acct-3");
    expectNoPasswordInProfile("Zq9"); // the part no escaping would change

    // Another user takes the place of the first, whose password is forgotten.
    writeLogin("bob", "hunter2", "");
    // Comparing the whole map proves two things at once: bob was added and alice is gone.
    EXPECT_EQ(kept, (std::map<std::string, std::string> {{"bob", "hunter2"}}));
    EXPECT_EQ(readLogin().password, "hunter2");

    // An empty password forgets the one kept.
    writeLogin("bob", "", "");
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(readLogin().password, "");

    // A buffer too small takes what fits, terminated.
    writeLogin("bob", "0123456789", "");
    // Five units hold four characters and the terminator, so "0123456789" is cut to "0123".
    IChar password[5];
    // A null buffer with capacity 0 skips a value the caller does not want.
    getServiceLogin(nullptr, 0, password, 5, nullptr, 0);
    EXPECT_EQ(utf8(password), "0123");
    // The text after << is evaluated only when the expectation fails, which is when there is a box
    // to index.
    EXPECT_TRUE(boxes_.empty()) << boxes_[0].text;
}

// The store is first tried directly, then through the login functions, which must fall back to
// memory and warn the user. No fake is installed, so the login code has to find out for itself
// that no keyring answers.
TEST_F(ServiceLogin, WithoutSecretServiceThePasswordLastsOnlyTheRun)
{
    using Clock = std::chrono::steady_clock;
    // No socket exists at this path, so connecting fails at once and there is no reply to wait
    // for.
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");

    // The keyring's store itself gives up at once, though its time-out is long.
    std::unique_ptr<SecretStore> service = secretStoreMakeService(60000);
    // The preset text shows that a failed lookup does not write to its output.
    std::string password = "untouched";
    Clock::time_point start = Clock::now();
    EXPECT_EQ(service->store("dave", "pw"), SecretStore::Status::Unavailable);
    EXPECT_EQ(service->lookup("dave", password), SecretStore::Status::Unavailable);
    EXPECT_EQ(service->clear("dave"), SecretStore::Status::Unavailable);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(password, "untouched");

    start = Clock::now();
    writeLogin("dave", "s3cret-run", "x");
    Login read = readLogin();
    // The limit covers a write and a read together, since neither may wait for a keyring that is
    // not there.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(read.user, "dave");
    EXPECT_EQ(read.password, "s3cret-run");
    // Exactly one box is expected for the write and the read that followed it.
    ASSERT_EQ(boxes_.size(), 1u) << "the user is told the password was not saved";
    EXPECT_EQ(boxes_[0].caption, "Quarn");
    EXPECT_NE(boxes_[0].text.find("not be saved"), std::string::npos) << boxes_[0].text;
    // The type also holds the button flags, so the icon bits are masked out before comparing.
    EXPECT_EQ(boxes_[0].type & MB_ICONMASK, MB_ICONWARNING);
    expectNoPasswordInProfile("s3cret-run");

    // The next run knows the user but not the password.
    secretStoreReset();
    profileReset();
    read = readLogin();
    EXPECT_EQ(read.user, "dave");
    EXPECT_EQ(read.password, "");
}

// This is the slow kind of failure: the connection succeeds but no reply follows, so only the
// time-out can end the call.
TEST_F(ServiceLogin, BusThatNeverAnswersCostsTheTimeOutOnce)
{
    using Clock = std::chrono::steady_clock;
    // A socket that takes connections and never says a word.
    std::string socketPath = dir_.path() + "/silent-bus";
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves room for a final zero. The copy below writes none, but the
    // address was zero-initialised.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes connections to a listening socket without accept(), so the client gets
    // through and then waits in vain.
    ASSERT_EQ(listen(listener, 4), 0);
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socketPath);

    std::unique_ptr<SecretStore> service = secretStoreMakeService(300);
    std::string password;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(service->store("erin", "pw"), SecretStore::Status::Unavailable);
    // The lower bound is 250 ms for a time-out of 300 ms, which leaves some slack for timer
    // precision.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250)) << "the time-out ended the wait";
    EXPECT_EQ(service->lookup("erin", password), SecretStore::Status::Unavailable);
    // The clock is not restarted, so this bound covers the store and the lookup together.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << "and only the first call waited";
    close(listener);
}

// The old entry must disappear whichever login function runs first, and the entries beside it must
// survive.
TEST_F(ServiceLogin, ScrambledPasswordInTheProfileIsRemovedUnread)
{
    std::map<std::string, std::string> kept;
    secretStoreInstall(std::make_unique<FakeStore>(kept));
    // The doubled backslashes put single ones into the file, so the old value appears there as
    // escape text.
    const std::string oldProfile = "[GeneralInfo]\n"
                                   "UserName=Carol Smith\n"
                                   "QuarnUserName=carol\n"
                                   "QuarnUserName2=\\x5f\\x43\\x51\n"
                                   "QuarnUserName3=acct\n";
    // Reading the login removes it, and so does writing it.
    for (bool byWriting : {false, true}) {
        SCOPED_TRACE(byWriting ? "setServiceLogin" : "getServiceLogin");
        // This makes the second pass read the file written below instead of what the first pass
        // left in memory.
        profileReset();
        std::filesystem::create_directories(dir_.path() + "/quarn");
        dir_.write("quarn/Quarn.ini", oldProfile);
        if (byWriting) {
            writeLogin("carol", "new one", "acct");
        } else {
            Login read = readLogin();
            EXPECT_EQ(read.user, "carol");
            EXPECT_EQ(read.password, "") << "the scrambled text is never taken for a password";
            EXPECT_EQ(read.third, "acct");
        }
        // Reading the file itself shows that the removal reached the disk and not only the profile
        // in memory.
        std::string ini = readAll(profilePath());
        EXPECT_EQ(ini.find("QuarnUserName2"), std::string::npos) << ini;
        EXPECT_NE(ini.find("UserName=Carol Smith"), std::string::npos) << ini;
        EXPECT_NE(ini.find("QuarnUserName3=acct"), std::string::npos) << ini;
    }
    // Only the second pass writes a login. If the entry were missing, the index operator would
    // create an empty one and the comparison would fail.
    EXPECT_EQ(kept["carol"], "new one");
}

} // namespace
