#include "platform/qt/profile.h"

#include "platform/folders.h"

#include <QDir>
#include <QSettings>
#include <QString>
#include <memory>
#include <mutex>

namespace {

std::mutex profileLock;
std::string currentName = "Quarn";
std::unique_ptr<QSettings> settings;

// QSettings reads '/' and '\' in a name as group separators, so a section or
// key holding one would land under other names than the caller's; such names
// are refused rather than stored somewhere else.
bool usableName(const char* name)
{
    if (!name || !*name)
        return false;
    for (const char* p = name; *p; ++p) {
        if (*p == '/' || *p == '\\')
            return false;
    }
    return true;
}

std::string pathFor(const std::string& name) { return platformConfigFolder() + "/" + name + ".ini"; }

// The open file, opened on first use. Called with profileLock held.
QSettings& file()
{
    if (!settings)
        settings = std::make_unique<QSettings>(QString::fromStdString(pathFor(currentName)), QSettings::IniFormat);
    return *settings;
}

QString settingsKey(const char* section, const char* key)
{
    return QString::fromUtf8(section) + QLatin1Char('/') + QString::fromUtf8(key);
}

// Writes the change at once; false when the file could not be written.
bool flush(QSettings& s)
{
    QDir().mkpath(QString::fromStdString(platformConfigFolder()));
    s.sync();
    return s.status() == QSettings::NoError;
}

} // namespace

void profileSetName(const std::string& name)
{
    std::lock_guard<std::mutex> hold(profileLock);
    if (name.empty() || name == currentName)
        return;
    currentName = name;
    settings.reset();
}

std::string profileName()
{
    std::lock_guard<std::mutex> hold(profileLock);
    return currentName;
}

std::string profilePath()
{
    std::lock_guard<std::mutex> hold(profileLock);
    return pathFor(currentName);
}

int profileGetInt(const char* section, const char* key, int defaultValue)
{
    if (!usableName(section) || !usableName(key))
        return defaultValue;
    std::lock_guard<std::mutex> hold(profileLock);
    QVariant value = file().value(settingsKey(section, key));
    if (!value.isValid())
        return defaultValue;
    // A value that is not a whole number (edited by hand, or text stored
    // under the key) reads as absent.
    bool ok = false;
    int number = value.toString().trimmed().toInt(&ok);
    return ok ? number : defaultValue;
}

std::string profileGetString(const char* section, const char* key, const char* defaultValue)
{
    std::string fallback = defaultValue ? defaultValue : "";
    if (!usableName(section) || !usableName(key))
        return fallback;
    std::lock_guard<std::mutex> hold(profileLock);
    QVariant value = file().value(settingsKey(section, key));
    if (!value.isValid())
        return fallback;
    // A line QSettings reads as a list ("a, b" written by hand) comes back as
    // the text it was.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1String(", ")).toStdString();
    return value.toString().toStdString();
}

bool profileWriteInt(const char* section, const char* key, int value)
{
    if (!usableName(section) || !usableName(key))
        return false;
    std::lock_guard<std::mutex> hold(profileLock);
    QSettings& s = file();
    s.setValue(settingsKey(section, key), value);
    return flush(s);
}

bool profileWriteString(const char* section, const char* key, const char* value)
{
    if (!usableName(section) || !usableName(key))
        return false;
    std::lock_guard<std::mutex> hold(profileLock);
    QSettings& s = file();
    s.setValue(settingsKey(section, key), QString::fromUtf8(value ? value : ""));
    return flush(s);
}

bool profileDeleteKey(const char* section, const char* key)
{
    if (!usableName(section) || !usableName(key))
        return false;
    std::lock_guard<std::mutex> hold(profileLock);
    QSettings& s = file();
    s.remove(settingsKey(section, key));
    return flush(s);
}

void profileReset()
{
    std::lock_guard<std::mutex> hold(profileLock);
    settings.reset();
}
