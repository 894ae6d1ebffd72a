// The folder chooser: the toolkit's own (non-native) file dialog showing
// folders only, with a combo of the last 50 folders chosen in place of the
// file-name row. Typing an existing folder into the combo and leaving it goes
// there; OK checks the choice and keeps the dialog open for an empty or
// missing folder. The view (details or list) can be remembered between uses.
//
// browseForFolder is one of the GUI's utility functions; it lives here with
// the dialog it runs.
#pragma once
#include <QDialog>

#include <functional>
#include <string>

class CHistoryCombo;
class QFileDialog;
class QLabel;
class QPushButton;

// The view commands remembered under "XFolderDialog"/"ViewMode".
enum : int {
    kFolderViewDetails = 28747,
    kFolderViewList = 28753,
};

class CXFolderDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CXFolderDialog(const std::string& initialFolder, QWidget* parent = nullptr);
    ~CXFolderDialog() override;

    void SetTitle(const std::string& title) { title_ = title; }
    void SetLabelText(const std::string& text) { labelText_ = text; }
    void SetOkText(const std::string& text) { okText_ = text; }
    // Reads the view from the profile on opening and writes it on closing.
    void EnableViewModeMemory(bool on = true) { rememberViewMode_ = on; }
    void SetViewMode(int command) { viewMode_ = command; }
    int GetViewMode() const { return viewMode_; }

    // IDOK with the chosen folder in GetPath, or IDCANCEL.
    int DoModal();
    const std::string& GetPath() const { return selected_; }

    // The parts a test drives.
    CHistoryCombo* historyCombo() const { return combo_; }
    QFileDialog* folderView() const { return files_; }
    QPushButton* okButton() const { return ok_; }

    // Takes the chosen entry (or the typed text) to the folder it names.
    void OnHistorySelEndOk(int index);
    void OnHistoryKillFocus();
    void OnOK();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    bool navigateTo(const std::string& folder);
    void showInCombo(const std::string& path);
    void applyViewMode();
    int currentViewMode() const;

    QFileDialog* files_ = nullptr;
    CHistoryCombo* combo_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::string labelText_;
    std::string okText_;
    std::string title_;
    std::string initialFolder_;
    std::string selected_;
    // The item picked in the folder view; cleared when the user types.
    std::string selection_;
    int viewMode_ = 0;
    bool rememberViewMode_ = false;
};

// Lets the user choose a folder, starting in initialFolder, with the title
// from the string table; true with the folder in result when one was chosen.
bool browseForFolder(
    QWidget* owner, int titleStringId, std::string& result, const std::string& initialFolder);

// What browseForFolder asks, and a runner that answers in place of the
// dialog (the test driver's): IDOK with the folder, or IDCANCEL. Null
// restores the dialog.
struct FolderChooserRequest {
    QWidget* owner = nullptr;
    std::string title;
    std::string initialFolder;
};
using FolderChooser = std::function<int(const FolderChooserRequest& request, std::string* folder)>;
void setFolderChooser(FolderChooser chooser);
