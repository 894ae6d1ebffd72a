// The application's commands that write the document somewhere else: Save
// As Template, Save As Final and Attach to Email; and Preferences.
#pragma once
#include <functional>
#include <string>

class CTembraSoloDoc;

// What the commands need of the document's saving (installed by the
// shell; a member left null makes its command do nothing).
struct SaveCommandHooks {
    // Writes the document into output as a save would (0 or the library's
    // error).
    std::function<int(const std::string& output, CTembraSoloDoc* doc, bool templateFlag)> serialise;
    // The document's User Restrictions dialog.
    std::function<void()> userRestrictions;
};
void setSaveCommandHooks(const SaveCommandHooks& hooks);

// The document's save through its save service: Save (replace, the
// document's own path when path is empty) or Save As (an empty path asks for
// one). false without a document or service, or when not saved.
bool saveDocument(CTembraSoloDoc* document, const std::string& path, bool replace);

// The text added to a suggested template name (a product setting; the
// products so far set none).
std::string templateSuffix();
// The suggested template name: the title ("Untitled" when empty) cut at its
// last full stop unless that is its first character, then the suffix.
std::string templateSuggestedName(const std::string& title, const std::string& suffix);

// The file name an attachment is written under: the title's last path
// element ("Untitled.pdf" for an empty title, or one that is "." or "..").
std::string attachmentFileName(const std::string& title);

void OnSaveAsTemplate();
void OnSaveAsFinal();
// Writes the document into a private folder (mode 0700, removed at exit)
// and runs "xdg-email --attach <file>". Messages: 565 when the write fails,
// 562 when xdg-email cannot be run, 564 when it exits with an error.
void OnAttachToEmail();
void OnPreferences();
// The private folders made for attachments so far (removed at exit).
void removeAttachmentFolders();
