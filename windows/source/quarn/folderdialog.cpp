/*
 * Lets the user pick an existing folder, through a Qt file dialog embedded above a history combo
 * or through a replacement chooser set by the program. Two strings carry the choice: selection_ is
 * the folder highlighted in the view, while selected_ is the current candidate and, after OK, the
 * result. A highlighted folder outranks the combo's text, so typing or moving to another folder
 * must clear selection_. DoModal() prepares the controls, runs the dialog and reads back the view
 * mode, which the destructor then stores if asked to.
 */
#include "quarn/folderdialog.h"

#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "quarn/historycombo.h"
#include "solo/guiutils.h"
#include "utils/strres.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <sys/stat.h>

namespace {

constexpr const char* kHistorySection = "FolderHistory";
constexpr const char* kHistoryPrefix = "Folder";
constexpr int kHistoryMax = 50;
constexpr int kHistoryVisible = 20;
constexpr const char* kViewSection = "XFolderDialog";
constexpr const char* kViewKey = "ViewMode";
// The details command of the older shell, still found in old profiles.
constexpr int kOldDetailsCommand = 28716;
constexpr int kLabelStringId = 360;
constexpr int kOkStringId = 361;

// Follows symbolic links, so a link to a folder counts as one. An empty path does not.
bool isFolder(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The standard dialog's own rows that the history combo and our buttons
// replace.
constexpr const char* kHiddenParts[]
    = {"fileNameLabel", "fileNameEdit", "fileTypeLabel", "fileTypeCombo", "buttonBox"};

} // namespace

CXFolderDialog::CXFolderDialog(const std::string& initialFolder, QWidget* parent)
    : QDialog(parent)
    , initialFolder_(initialFolder)
{
    files_ = new QFileDialog(this);
    // As a plain widget the file dialog sits inside this one instead of opening its own window.
    // Qt's own version is needed too: a native dialog could not be embedded and has no child
    // widgets to hide.
    files_->setWindowFlags(Qt::Widget);
    files_->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
    files_->setFileMode(QFileDialog::Directory);
    files_->setSizeGripEnabled(false);
    for (const char* name : kHiddenParts)
        if (QWidget* part = files_->findChild<QWidget*>(QLatin1String(name)))
            part->hide();

    label_ = new QLabel(this);
    combo_ = new CHistoryCombo(this);
    combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label_->setBuddy(combo_);
    ok_ = new QPushButton(this);
    ok_->setDefault(true);
    cancel_ = new QPushButton(tr("Cancel"), this);

    auto* row = new QHBoxLayout;
    row->addWidget(label_);
    row->addWidget(combo_, 1);
    row->addWidget(ok_);
    row->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(files_, 1);
    layout->addLayout(row);

    connect(ok_, &QPushButton::clicked, this, &CXFolderDialog::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Enter or a double click in the view would end the embedded dialog: it
    // stays shown and the choice goes through OK's checks.
    connect(files_, &QFileDialog::accepted, this, [this] {
        files_->show();
        OnOK();
    });
    connect(files_, &QFileDialog::rejected, this, [this] {
        files_->show();
        reject();
    });
    // An empty path means nothing is highlighted any more: selection_ is cleared, but selected_
    // and the combo keep the last folder.
    connect(files_, &QFileDialog::currentChanged, this, [this](const QString& path) {
        selection_ = path.toStdString();
        if (!selection_.empty()) {
            selected_ = selection_;
            showInCombo(selected_);
        }
    });
    connect(files_, &QFileDialog::directoryEntered, this, [this](const QString& dir) {
        // The highlight belonged to the folder just left. With it cleared, OK takes the combo's
        // text, which is now the folder entered.
        selection_.clear();
        selected_ = dir.toStdString();
        showInCombo(selected_);
    });
    connect(combo_, qOverload<int>(&QComboBox::activated), this, &CXFolderDialog::OnHistorySelEndOk);
    // What the user types replaces a folder picked in the view.
    connect(combo_->lineEdit(), &QLineEdit::textEdited, this, [this] { selection_.clear(); });
    // Either the combo or its edit field can hold the focus, so both are watched.
    combo_->installEventFilter(this);
    combo_->lineEdit()->installEventFilter(this);
    resize(640, 420);
}

CXFolderDialog::~CXFolderDialog()
{
    if (rememberViewMode_)
        profileWriteInt(kViewSection, kViewKey, viewMode_);
}

void CXFolderDialog::OnInitDialog()
{
    combo_->SetMaxHistoryItems(kHistoryMax);
    combo_->SetDropSize(kHistoryVisible);
    combo_->SetCheckAccess(true);
    combo_->LoadHistory(kHistorySection, kHistoryPrefix, true);
    if (combo_->count() > 0)
        combo_->setEditText(combo_->itemText(0));

    setWindowTitle(QString::fromStdString(title_.empty() ? std::string("Select Folder") : title_));
    label_->setText(
        QString::fromStdString(labelText_.empty() ? loadStringResource(kLabelStringId) : labelText_));
    ok_->setText(QString::fromStdString(okText_.empty() ? loadStringResource(kOkStringId) : okText_));

    // A mode of 0 counts as not chosen, so a mode set beforehand wins over the stored one.
    if (rememberViewMode_ && viewMode_ == 0)
        viewMode_ = profileGetInt(kViewSection, kViewKey, 0);
    applyViewMode();

    // A missing or empty initial folder is not an error: the dialog starts wherever the file
    // dialog already stands.
    if (!navigateTo(initialFolder_)) {
        selected_ = files_->directory().absolutePath().toStdString();
        showInCombo(selected_);
    }
    combo_->setFocus(Qt::OtherFocusReason);
}

int CXFolderDialog::DoModal()
{
    OnInitDialog();
    const int result = exec();
    // Read after Cancel as well, so a changed view is remembered even when no folder was picked.
    viewMode_ = currentViewMode();
    return result == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Shows the folder in the view and makes it the candidate. If it is not a folder, nothing changes
// and the result is false. The path is read back from the file dialog, so selected_ becomes
// absolute even when a relative path was given.
bool CXFolderDialog::navigateTo(const std::string& folder)
{
    if (!isFolder(folder))
        return false;
    files_->setDirectory(QString::fromStdString(folder));
    selection_.clear();
    selected_ = files_->directory().absolutePath().toStdString();
    showInCombo(selected_);
    return true;
}

void CXFolderDialog::showInCombo(const std::string& path)
{
    // Setting the text from code does not emit textEdited, so a highlighted folder stays in
    // selection_.
    combo_->setEditText(QString::fromStdString(path));
}

void CXFolderDialog::OnHistorySelEndOk(int index)
{
    if (index >= 0)
        navigateTo(combo_->itemText(index).toStdString());
}

void CXFolderDialog::OnHistoryKillFocus()
{
    // The result is ignored on purpose: a wrong path stays in the combo without a message until
    // OnOK() checks it.
    navigateTo(combo_->currentText().trimmed().toStdString());
}

bool CXFolderDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        // Opening the combo's own list is not leaving it, nor is the focus
        // moving between the combo and its edit field.
        const auto* focus = static_cast<QFocusEvent*>(event);
        QWidget* now = QApplication::focusWidget();
        const bool inside = now == combo_ || now == combo_->lineEdit();
        if (focus->reason() != Qt::PopupFocusReason && !inside)
            OnHistoryKillFocus();
    }
    // The focus event is only observed and still reaches the combo, which needs it for its own
    // handling.
    return QDialog::eventFilter(watched, event);
}

void CXFolderDialog::OnOK()
{
    // With /a open and /a/b highlighted, OK returns /a/b. Only without a highlight does the typed
    // text count, trimmed of outer spaces.
    if (!selection_.empty()) {
        selected_ = selection_;
        showInCombo(selected_);
    } else
        selected_ = combo_->currentText().trimmed().toStdString();

    if (selected_.empty()) {
        msgBoxShow(this, "Please select a folder.", getProductName(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The history is saved only for a folder that exists. On the failing paths the dialog stays
    // open so the user can correct the choice.
    if (isFolder(selected_)) {
        combo_->SaveHistory();
        accept();
        return;
    }
    msgBoxShow(this, "The folder '" + selected_ + "' isn't accessible.", getProductName(),
        MB_OK | MB_ICONEXCLAMATION);
}

void CXFolderDialog::applyViewMode()
{
    // Both codes for details are accepted; other values, including 0, give the list.
    const bool details = viewMode_ == kFolderViewDetails || viewMode_ == kOldDetailsCommand;
    files_->setViewMode(details ? QFileDialog::Detail : QFileDialog::List);
}

int CXFolderDialog::currentViewMode() const
{
    // Returns only the current codes, so an old details command read from the profile is replaced
    // by the current one when the mode is stored.
    return files_->viewMode() == QFileDialog::Detail ? kFolderViewDetails : kFolderViewList;
}

namespace {

FolderChooser& folderChooserSlot()
{
    // Created on first use, so a chooser can be set even during static initialisation.
    static FolderChooser chooser;
    return chooser;
}

} // namespace

void setFolderChooser(FolderChooser chooser)
{
    // Setting an empty chooser brings the built-in dialog back.
    folderChooserSlot() = std::move(chooser);
}

// The caller's result is written only on OK and keeps its value on Cancel. A chooser's folder is
// passed on without a check here, whereas the built-in dialog checks it in OnOK().
bool browseForFolder(QWidget* owner, int titleStringId, std::string& result, const std::string& initialFolder)
{
    if (folderChooserSlot()) {
        FolderChooserRequest request;
        request.owner = owner;
        request.title = loadStringResource(titleStringId);
        if (request.title.empty())
            request.title = "Select Folder";
        request.initialFolder = initialFolder;
        // A copy: a runner that replaces itself is not destroyed mid-call.
        FolderChooser chooser = folderChooserSlot();
        std::string folder;
        if (chooser(request, &folder) != IDOK)
            return false;
        result = folder;
        return true;
    }
    CXFolderDialog dialog(initialFolder, owner);
    dialog.SetTitle(loadStringResource(titleStringId));
    dialog.SetLabelText(loadStringResource(kLabelStringId));
    dialog.SetOkText(loadStringResource(kOkStringId));
    // The stored mode is written when the dialog goes out of scope at the end of this function.
    dialog.EnableViewModeMemory();
    if (dialog.DoModal() != IDOK)
        return false;
    result = dialog.GetPath();
    return true;
}
