#include "windows/source/solo/updatecheck.h"

uint16_t langIdForLocale(const QLocale&) { return 0; }
std::string percentEncode(const std::string& text) { return text; }
std::string updateCheckBody(const UpdateFacts&) { return {}; }
std::string installedReportUrl(const std::string& address, const UpdateFacts&) { return address; }
std::string getInstallId() { return {}; }
UpdateFacts gatherUpdateFacts() { return {}; }
void UpdateReply::set(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
}
std::string UpdateReply::get() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}
bool UpdateReply::empty() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.empty();
}
int TCheckForUpdate(std::shared_ptr<UpdateWork>) { return 0; }
int sendInstalledReport(std::shared_ptr<UpdateWork>) { return 0; }
UpdateWorkers::UpdateWorkers() : reply_(std::make_shared<UpdateReply>()) { }
UpdateWorkers::~UpdateWorkers() { finish(2000); }
bool UpdateWorkers::startCheck(OLKGlobal*, const std::string&) { return false; }
bool UpdateWorkers::startReport(OLKGlobal*, const std::string&) { return false; }
bool UpdateWorkers::finish(int) { return true; }
