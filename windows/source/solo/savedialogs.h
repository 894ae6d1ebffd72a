// The dialogs a save may ask before it writes: the author name when the
// profile has none, the document's security settings and the collection's
// unsaved members. Least forms: a name field, and an OK/Cancel confirmation
// each for the other two.
#pragma once
#include <QDialog>

#include <string>

class CTembraSoloDoc;
class QLineEdit;

class CUserNameDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CUserNameDlg(QWidget* parent = nullptr);
    std::string name() const;
    void setName(const std::string& name);

private:
    QLineEdit* m_name;
};

// true with a name that is not empty; false when cancelled.
bool askUserNameWithDialog(std::string* name, QWidget* parent);
// true when the user confirmed (OK).
bool runSecurityDialog(CTembraSoloDoc* doc, QWidget* parent);
bool runCollectionDialog(CTembraSoloDoc* doc, QWidget* parent);
