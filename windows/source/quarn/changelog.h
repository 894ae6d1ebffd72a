// The change log dialog: who changed the document, when, and which pages,
// from the change records this program keeps in the document, and the
// program that last saved it (the "OLKApp..." Info entries).
#pragma once
#include <QDialog>
#include <QString>

struct IPDoc;
class QLabel;
class QPushButton;
class QTreeWidget;

// Cuts a text to at most max characters, never inside a character (a
// surrogate pair stays whole or goes).
QString cutAtCharacters(const QString& text, int max);

class CChangeLog : public QDialog
{
    Q_OBJECT

public:
    enum { IDD = 4051, IDC_LIST = 1207, IDC_LASTMODIFIED_LABEL = 1520, IDC_LASTMODIFIED = 1635, IDHELP = 3153 };
    // Texts of the log are cut to the length the records' buffers hold.
    static constexpr int kTextChars = 99;

    CChangeLog(IPDoc* document, QWidget* parent = nullptr);

    QTreeWidget* list() const { return m_list; }
    QLabel* lastModifiedLabel() const { return m_label1520; }
    QLabel* lastModified() const { return m_label1635; }

signals:
    // The Help button: the topic to show ("ChangeLog").
    void helpRequested(const QString& topic);

private:
    void OnInitDialog();
    void OnHelp();

    IPDoc* m_pdf;
    QTreeWidget* m_list = nullptr;
    QLabel* m_label1520 = nullptr;
    QLabel* m_label1635 = nullptr;
    QPushButton* m_help = nullptr;
};
