/*
 * Builds the small modal dialogs that a save can put before the user. The name dialog hands back
 * trimmed text through askUserNameWithDialog, while the two confirmations share saveConfirm and
 * give back just the user's yes or no. Each call makes its own dialog and blocks until it is
 * closed.
 */
#include "windows/source/solo/savedialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// A question with OK and Cancel: true for OK.
bool saveConfirm(QWidget* parent, const char* objectName, const QString& title, const QString& text)
{
    // The dialog lives on the stack and owns the widgets created with new below, so they go with
    // it on return.
    QDialog dialog(parent);
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(text, &dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Escape and the window's close button reject the dialog too, so they count as Cancel.
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

CUserNameDlg::CUserNameDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("CUserNameDlg");
    setWindowTitle(tr("User Name"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Please enter your name (used as the author of saved documents):"), this));
    m_name = new QLineEdit(this);
    m_name->setObjectName("UserName");
    layout->addWidget(m_name);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::string CUserNameDlg::name() const
{
    // Trimmed, so a name of spaces alone reads as empty.
    return m_name->text().trimmed().toStdString();
}

void CUserNameDlg::setName(const std::string& name)
{
    m_name->setText(QString::fromStdString(name));
}

bool askUserNameWithDialog(std::string* name, QWidget* parent)
{
    CUserNameDlg dialog(parent);
    // OK with a blank name counts as a cancel, and *name is then left as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.name().empty())
        return false;
    *name = dialog.name();
    return true;
}

bool runSecurityDialog(CTembraSoloDoc*, QWidget* parent)
{
    return saveConfirm(parent, "SecurityDlg", QObject::tr("Security"),
        QObject::tr("Change the document's security settings, then press OK."));
}

bool runCollectionDialog(CTembraSoloDoc*, QWidget* parent)
{
    return saveConfirm(parent, "CollectionDlg", QObject::tr("Save Collection"),
        QObject::tr("Members of this collection have unsaved changes. They are saved with it."));
}
