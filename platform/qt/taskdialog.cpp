// The task dialog: one QDialog built from the config, laid out as
//   [icon] main instruction / content / details / radio buttons / command links
//   [expando]                                 [custom push buttons][common buttons]
//   [verification check box]
//   ---- footer icon + footer text / details (with TDF_EXPAND_FOOTER_AREA)
// What the user does is reported through the config's callback; the outcome
// lives in a record on taskDialogIndirect's stack, so it survives even when
// the dialog goes away with its parent while it runs.
#include "platform/qt/taskdialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

namespace {

// These ids reach callers through *button and the callback, so changing one changes what callers
// must compare with.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdRetry = 4;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
constexpr int kIdClose = 8;
// As 32-bit ints both failure codes are negative, while a dialog that ran returns 0.
constexpr int kInvalidArgument = int(0x80070057u);
constexpr int kFailure = int(0x80004005u);
// In milliseconds, as QTimer::start takes it.
constexpr int kTimerInterval = 200;

// Ties one bit of TaskDialogConfig::commonButtons to the id it reports and the label it shows.
struct CommonButton {
    unsigned flag;
    int id;
    const char* text; // Qt's own wording, so its translations apply
};
// In the order the buttons stand in the row.
const CommonButton kCommonButtons[] = {
    { TDCBF_OK_BUTTON, kIdOk, QT_TRANSLATE_NOOP("QPlatformTheme", "OK") },
    { TDCBF_YES_BUTTON, kIdYes, QT_TRANSLATE_NOOP("QPlatformTheme", "&Yes") },
    { TDCBF_NO_BUTTON, kIdNo, QT_TRANSLATE_NOOP("QPlatformTheme", "&No") },
    { TDCBF_RETRY_BUTTON, kIdRetry, QT_TRANSLATE_NOOP("QPlatformTheme", "Retry") },
    { TDCBF_CANCEL_BUTTON, kIdCancel, QT_TRANSLATE_NOOP("QPlatformTheme", "Cancel") },
    { TDCBF_CLOSE_BUTTON, kIdClose, QT_TRANSLATE_NOOP("QPlatformTheme", "Close") },
};
// Bits outside this mask make taskDialogIndirect refuse the config. A button added to
// kCommonButtons must be added here too, or its flag is rejected.
constexpr unsigned kAllCommonButtons = TDCBF_OK_BUTTON | TDCBF_YES_BUTTON | TDCBF_NO_BUTTON
    | TDCBF_CANCEL_BUTTON | TDCBF_RETRY_BUTTON | TDCBF_CLOSE_BUTTON;

// The dialogs being shown, innermost last.
std::vector<QPointer<QWidget>>& activeDialogs()
{
    // taskDialogIndirect pushes on entry and pops on the way out, so nested dialogs unwind in
    // order. The entries are QPointers because a dialog can be deleted with its parent while its
    // run is still on the stack; its entry then reads as null.
    static std::vector<QPointer<QWidget>> dialogs;
    return dialogs;
}

QString fromUtf8(const std::string& text)
{
    // Passing the size keeps a zero byte inside the text from ending it early.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool isAttributeNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_';
}

// Reads the attributes of an "<a" tag from `pos` (just after "<a") to its
// ">": true with the href value and the position after ">" when the tag is
// well formed and has an href.
bool parseAnchorTag(const QString& text, qsizetype pos, QString* href, qsizetype* end)
{
    const qsizetype n = text.size();
    bool haveHref = false;
    // Each turn skips blanks, then either ends at ">" or consumes one attribute. A character that
    // fits neither returns false, so the loop cannot stall.
    for (;;) {
        while (pos < n && text[pos].isSpace())
            ++pos;
        if (pos >= n)
            return false;
        if (text[pos] == u'>') {
            *end = pos + 1;
            // A tag without href, such as <a name="x">, is reported as no link, and the caller
            // then shows it as plain text.
            return haveHref;
        }
        const qsizetype nameStart = pos;
        while (pos < n && isAttributeNameChar(text[pos]))
            ++pos;
        // No name starts here, as at the "/" of <a href="x"/>, so the tag counts as malformed.
        if (pos == nameStart)
            return false;
        const QString name = text.mid(nameStart, pos - nameStart);
        while (pos < n && text[pos].isSpace())
            ++pos;
        // Stays empty for an attribute without "=", so <a href> is accepted as a link with an
        // empty address.
        QString value;
        if (pos < n && text[pos] == u'=') {
            ++pos;
            while (pos < n && text[pos].isSpace())
                ++pos;
            if (pos >= n)
                return false;
            if (text[pos] == u'"' || text[pos] == u'\'') {
                const QChar quote = text[pos];
                // Looks for the matching quote alone, so a ">" or the other kind of quote inside
                // the value belongs to the value.
                const qsizetype close = text.indexOf(quote, pos + 1);
                if (close < 0)
                    return false;
                value = text.mid(pos + 1, close - pos - 1);
                pos = close + 1;
            } else {
                // An unquoted value runs to the next blank or ">": <a href=x/> gives "x/".
                const qsizetype valueStart = pos;
                while (pos < n && !text[pos].isSpace() && text[pos] != u'>')
                    ++pos;
                value = text.mid(valueStart, pos - valueStart);
            }
        }
        // With two href attributes the later one wins.
        if (name.compare(QLatin1String("href"), Qt::CaseInsensitive) == 0) {
            *href = value;
            haveHref = true;
        }
    }
}

// The dialog's texts with links: everything is shown as written except
// <a href="...">...</a>, which becomes a link; "\n" breaks the line.
QString linkedTextToRichText(const QString& text)
{
    // pre-wrap keeps runs of blanks, which rich text would otherwise collapse into one.
    QString out = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    bool inLink = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        if (c == u'<') {
            // The blank after the "a" is required, so "<abbr>" and a bare "<a>" remain visible
            // text.
            if (i + 2 < n && (text[i + 1] == u'a' || text[i + 1] == u'A') && text[i + 2].isSpace()) {
                QString href;
                qsizetype end = 0;
                if (parseAnchorTag(text, i + 2, &href, &end)) {
                    // Links cannot nest, so a second opening tag ends the first link.
                    if (inLink)
                        out += QLatin1String("</a>");
                    // Escaping keeps a quote in the address from ending the attribute: a?x=1&y=2
                    // is written as a?x=1&amp;y=2, and the label decodes it again before reporting
                    // the link. Entities in the caller's own text are not decoded, so the callback
                    // sees the address as the caller wrote it.
                    out += QLatin1String("<a href=\"") + href.toHtmlEscaped() + QLatin1String("\">");
                    inLink = true;
                    i = end;
                    continue;
                }
            } else if (inLink && text.mid(i, 4).compare(QLatin1String("</a>"), Qt::CaseInsensitive) == 0) {
                out += QLatin1String("</a>");
                inLink = false;
                i += 4;
                continue;
            }
        }
        // Carriage returns are dropped, so "\r\n" gives one break. Everything else is escaped,
        // which is why other markup in the text appears literally. A "</a>" outside a link ends up
        // here as well.
        if (c == u'\n')
            out += QLatin1String("<br>");
        else if (c != u'\r')
            out += QString(c).toHtmlEscaped();
        ++i;
    }
    // Closes a link whose "</a>" is missing, so that the span ends in well-formed markup.
    if (inLink)
        out += QLatin1String("</a>");
    out += QLatin1String("</span>");
    return out;
}

QIcon standardIcon(int icon)
{
    QStyle* style = QApplication::style();
    switch (icon) {
    case TD_NO_ICON:
        return {};
    case TD_WARNING_ICON:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case TD_ERROR_ICON:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case TD_INFORMATION_ICON:
        return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case TD_SHIELD_ICON: {
        // A style may have no shield picture; the warning icon then takes its place.
        QIcon shield = style->standardIcon(QStyle::SP_VistaShield);
        return shield.isNull() ? style->standardIcon(QStyle::SP_MessageBoxWarning) : shield;
    }
    default:
        break;
    }
    // Icon resources of the program: 1 is the program's own icon; the GUI's
    // other pictures are not shipped yet, and the themed information icon
    // stands in for them.
    const QIcon program = QApplication::windowIcon();
    if (icon == 1 && !program.isNull())
        return program;
    return style->standardIcon(QStyle::SP_MessageBoxInformation);
}

QLabel* iconLabel(int icon, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(standardIcon(icon).pixmap(size, size));
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    return label;
}

// A text of the dialog: links only with TDF_ENABLE_HYPERLINKS.
QLabel* textLabel(const std::string& text, bool links, const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The object name lets code outside the dialog find the label with findChild.
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (links) {
        label->setTextFormat(Qt::RichText);
        label->setText(linkedTextToRichText(fromUtf8(text)));
        // The dialog reports links; it never opens one itself.
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    } else {
        // Set explicitly because QLabel by default guesses the format, and a text that looks like
        // markup would be rendered instead of shown as written.
        label->setTextFormat(Qt::PlainText);
        label->setText(fromUtf8(text));
    }
    return label;
}

// The outcome of one run, kept outside the dialog.
struct TaskDialogRun {
    // Held by reference: the caller's config must stay alive and unchanged until
    // taskDialogIndirect returns.
    const TaskDialogConfig& config;
    int button = 0;
    int radio = 0;
    bool verification = false;
    // Set by buttonClicked alone. Still false after the run, it means the dialog ended without an
    // accepted button.
    bool finished = false;
};

// The window of one run. The constructor builds the widgets from the config and sends no
// notification; taskDialogIndirect sends the first one once the object is complete. Choices are
// written to the run record as they change, so nothing has to be read back from widgets that may
// be gone by then.
class TaskDialogWindow : public QDialog {
public:
    TaskDialogWindow(TaskDialogRun& run, QWidget* parent);

    // Returns the callback's answer, whose meaning depends on the notification: nonzero keeps the
    // dialog open after a button click, or restarts the clock after a timer tick. Without a
    // callback the 0 lets buttons close the dialog.
    long notify(int notification, long number, const char* text = nullptr)
    {
        if (!m_run.config.callback)
            return 0;
        return m_run.config.callback(this, notification, number, text, m_run.config.callbackData);
    }
    // Called from the event loop that exec starts. The timer is started after TDN_CREATED has been
    // delivered, so no tick can come before it.
    void created()
    {
        notify(TDN_CREATED, 0);
        if (m_timer) {
            m_elapsed.start();
            m_timer->start(kTimerInterval);
        }
    }
    void reject() override
    {
        // Escape, the window's close button and Alt+F4 end the dialog only
        // where it can be cancelled, and then as a click on Cancel.
        if (m_cancellable)
            buttonClicked(kIdCancel);
    }

private:
    void buttonClicked(int id)
    {
        // The callback may destroy the dialog, and m_run is a member of it. self must therefore be
        // tested first, before any member is touched.
        QPointer<TaskDialogWindow> self(this);
        const long keepOpen = notify(TDN_BUTTON_CLICKED, id);
        // The finished test covers a callback that clicks another button while handling this one:
        // the inner click completes first, and its id stands when the outer call resumes.
        if (!self || keepOpen != 0 || m_run.finished)
            return;
        m_run.button = id;
        m_run.finished = true;
        // The dialog's result code is not read by taskDialogIndirect; the chosen button is already
        // in the run record.
        done(QDialog::Accepted);
    }
    void addCommandLinks(QVBoxLayout* column, bool arrows);
    void addButtonRow(QVBoxLayout* layout, bool commandLinks);
    void addDetails(QVBoxLayout* layout, bool links);
    // Registers a button of either kind: the object name serves taskDialogButton, and the two
    // lists serve the search for the default button.
    QAbstractButton* connectButton(QAbstractButton* button, int id)
    {
        button->setObjectName(QStringLiteral("taskDialogButton%1").arg(id));
        connect(button, &QAbstractButton::clicked, this, [this, id] { buttonClicked(id); });
        m_buttons.push_back(button);
        m_buttonIds.push_back(id);
        return button;
    }

    TaskDialogRun& m_run;
    bool m_cancellable = false;
    // Parallel to m_buttonIds: entry i of one belongs to entry i of the other, so both must grow
    // together.
    std::vector<QAbstractButton*> m_buttons;
    std::vector<int> m_buttonIds;
    // Null unless TDF_CALLBACK_TIMER is set; created() relies on that.
    QTimer* m_timer = nullptr;
    QElapsedTimer m_elapsed;
    // Null, like m_expando, when the config has no expanded information.
    QWidget* m_details = nullptr;
    QToolButton* m_expando = nullptr;
};

TaskDialogWindow::TaskDialogWindow(TaskDialogRun& run, QWidget* parent)
    : QDialog(parent)
    , m_run(run)
{
    const TaskDialogConfig& config = run.config;
    const bool links = (config.flags & TDF_ENABLE_HYPERLINKS) != 0;
    // TDF_USE_COMMAND_LINKS_NO_ICON is enough by itself to get command links; it does not need the
    // other flag beside it.
    const bool commandLinks = (config.flags & (TDF_USE_COMMAND_LINKS | TDF_USE_COMMAND_LINKS_NO_ICON)) != 0;
    setWindowTitle(fromUtf8(config.windowTitle));
    setMinimumWidth(420);
    if (config.flags & TDF_RTL_LAYOUT)
        setLayoutDirection(Qt::RightToLeft);

    // Three things make the dialog cancellable: the flag, the common Cancel button, or a custom
    // button that carries the Cancel id. reject() ignores Escape and closing when none of them
    // holds.
    m_cancellable = (config.flags & TDF_ALLOW_DIALOG_CANCELLATION) || (config.commonButtons & TDCBF_CANCEL_BUTTON);
    for (const TaskDialogButton& b : config.buttons)
        if (b.id == kIdCancel)
            m_cancellable = true;
    // CustomizeWindowHint lets the title bar's default hints be changed, so the close button can
    // be left out. Done before the window is shown, since setWindowFlags hides a visible one.
    if (!m_cancellable)
        setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowCloseButtonHint);

    // Created before any layout because addDetails sets its text and addButtonRow places it, and
    // which of the two runs first depends on TDF_EXPAND_FOOTER_AREA.
    if (!config.expandedInformation.empty()) {
        m_expando = new QToolButton(this);
        m_expando->setObjectName(QStringLiteral("taskDialogExpando"));
        m_expando->setAutoRaise(true);
        m_expando->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }

    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    layout->addLayout(head);
    if (config.mainIcon != TD_NO_ICON) {
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        head->addWidget(iconLabel(config.mainIcon, size, this), 0, Qt::AlignTop);
    }
    auto* column = new QVBoxLayout;
    head->addLayout(column, 1);
    if (!config.mainInstruction.empty()) {
        QLabel* instruction = textLabel(config.mainInstruction, false, "taskDialogInstruction", this);
        QFont font = instruction->font();
        font.setBold(true);
        // A font has its size in points or in pixels, and the unused one reads as -1. Both
        // branches enlarge by 1.3: 10 points become 13, and 15 pixels become 19 in whole numbers.
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * 1.3);
        else if (font.pixelSize() > 0)
            font.setPixelSize(font.pixelSize() * 13 / 10);
        instruction->setFont(font);
        column->addWidget(instruction);
    }
    if (!config.content.empty()) {
        QLabel* content = textLabel(config.content, links, "taskDialogContent", this);
        // The UTF-8 bytes belong to a temporary that ends with the call, so a callback that wants
        // to keep the address must copy it.
        connect(content, &QLabel::linkActivated, this, [this](const QString& href) {
            notify(TDN_HYPERLINK_CLICKED, 0, href.toUtf8().constData());
        });
        column->addWidget(content);
    }
    // The details go here or below the footer, depending on the flag; the opposite test further
    // down makes sure they are added once.
    if (!(config.flags & TDF_EXPAND_FOOTER_AREA))
        addDetails(column, links);

    if (!config.radioButtons.empty()) {
        const bool noDefault = (config.flags & TDF_NO_DEFAULT_RADIO_BUTTON) != 0;
        int checkedId = 0;
        if (!noDefault) {
            // The first button is the fallback when defaultRadioButton matches none: with ids 10,
            // 11 and 12, a default of 11 selects 11, and a default of 99 selects 10.
            checkedId = config.radioButtons.front().id;
            for (const TaskDialogButton& b : config.radioButtons)
                if (b.id == config.defaultRadioButton)
                    checkedId = b.id;
        }
        for (const TaskDialogButton& b : config.radioButtons) {
            auto* radio = new QRadioButton(fromUtf8(b.text), this);
            const int id = b.id;
            radio->setObjectName(QStringLiteral("taskDialogRadio%1").arg(id));
            // Once run.radio is set no other button is checked, so of two buttons sharing the
            // default id the first is chosen.
            if (id == checkedId && !run.radio) {
                radio->setChecked(true);
                // Stored directly, because setChecked ran before toggled was connected below.
                run.radio = id;
            }
            // toggled follows any change of state, including one made by code, while clicked
            // reports an activation. Qt emits toggled first, so run.radio is already up to date
            // when the callback hears of the click.
            connect(radio, &QAbstractButton::toggled, this, [this, id](bool on) {
                if (on)
                    m_run.radio = id;
            });
            connect(radio, &QAbstractButton::clicked, this, [this, id] { notify(TDN_RADIO_BUTTON_CLICKED, id); });
            column->addWidget(radio);
        }
    }
    if (commandLinks)
        addCommandLinks(column, (config.flags & TDF_USE_COMMAND_LINKS_NO_ICON) == 0);

    addButtonRow(layout, commandLinks);

    if (!config.verificationText.empty()) {
        auto* verification = new QCheckBox(fromUtf8(config.verificationText), this);
        verification->setObjectName(QStringLiteral("taskDialogVerification"));
        // Recorded and applied before the signals are connected, so the initial state causes no
        // notification.
        run.verification = (config.flags & TDF_VERIFICATION_FLAG_CHECKED) != 0;
        verification->setChecked(run.verification);
        connect(verification, &QAbstractButton::toggled, this, [this](bool on) { m_run.verification = on; });
        connect(verification, &QAbstractButton::clicked, this,
            [this](bool on) { notify(TDN_VERIFICATION_CLICKED, on ? 1 : 0); });
        layout->addWidget(verification);
    }

    // The separating line is drawn when something will stand below it: a footer text, or details
    // moved there by the flag.
    const bool detailsInFooter = (config.flags & TDF_EXPAND_FOOTER_AREA) && !config.expandedInformation.empty();
    if (!config.footer.empty() || detailsInFooter) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);
    }
    if (!config.footer.empty()) {
        auto* footerRow = new QHBoxLayout;
        if (config.footerIcon != TD_NO_ICON) {
            const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
            footerRow->addWidget(iconLabel(config.footerIcon, size, this), 0, Qt::AlignTop);
        }
        QLabel* footer = textLabel(config.footer, links, "taskDialogFooter", this);
        connect(footer, &QLabel::linkActivated, this,
            [this](const QString& href) { notify(TDN_HYPERLINK_CLICKED, 0, href.toUtf8().constData()); });
        footerRow->addWidget(footer, 1);
        layout->addLayout(footerRow);
    }
    if (config.flags & TDF_EXPAND_FOOTER_AREA)
        addDetails(layout, links);

    // The default button, and the keyboard focus on it, as the user expects
    // Return to choose it.
    QAbstractButton* defaultButton = nullptr;
    // The list holds the custom buttons first, then the common ones. The loop does not stop at a
    // match, so if an id occurs twice the later button becomes the default.
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttonIds[i] == config.defaultButton)
            defaultButton = m_buttons[i];
    // No button has the requested id, so the first one in creation order takes the role.
    if (!defaultButton && !m_buttons.empty())
        defaultButton = m_buttons.front();
    // Command links qualify too, since QCommandLinkButton derives from QPushButton. The cast gives
    // null for a null button.
    if (auto* push = qobject_cast<QPushButton*>(defaultButton)) {
        push->setDefault(true);
        push->setFocus();
    }

    if (config.flags & TDF_CALLBACK_TIMER) {
        // Created but not started here; created() starts it together with the clock.
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this] {
            // The callback gets the milliseconds since the clock last started, roughly 200, 400,
            // 600 and so on. A nonzero answer starts the count again, so the next tick reports
            // about 200.
            if (notify(TDN_TIMER, long(m_elapsed.elapsed())) != 0)
                m_elapsed.restart();
        });
    }
}

void TaskDialogWindow::addCommandLinks(QVBoxLayout* column, bool arrows)
{
    for (const TaskDialogButton& b : m_run.config.buttons) {
        const QString text = fromUtf8(b.text);
        // The first line becomes the button's text and the rest its note: "Save\nKeep a copy\nof
        // the file" shows "Save" above a note of two lines.
        const qsizetype lineBreak = text.indexOf(u'\n');
        auto* button = new QCommandLinkButton(this);
        if (lineBreak < 0) {
            button->setText(text);
        } else {
            button->setText(text.left(lineBreak));
            // Further line breaks of the note are kept as line breaks.
            QString note = text.mid(lineBreak + 1);
            note.replace(u'\n', QChar::LineSeparator);
            button->setDescription(note);
        }
        // QCommandLinkButton brings its own arrow, so leaving it out means setting an empty icon.
        if (!arrows)
            button->setIcon(QIcon());
        column->addWidget(connectButton(button, b.id));
    }
}

void TaskDialogWindow::addButtonRow(QVBoxLayout* layout, bool commandLinks)
{
    const TaskDialogConfig& config = m_run.config;
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    if (m_expando)
        row->addWidget(m_expando);
    // The stretch keeps the expando at the leading edge and pushes the buttons to the other end.
    row->addStretch(1);
    // As command links the custom buttons already stand in the column; adding them here as well
    // would register each id twice.
    if (!commandLinks)
        for (const TaskDialogButton& b : config.buttons)
            row->addWidget(connectButton(new QPushButton(fromUtf8(b.text), this), b.id));
    unsigned common = config.commonButtons;
    // Like the system's task dialogs: a dialog without any button gets OK.
    if (config.buttons.empty() && common == 0)
        common = TDCBF_OK_BUTTON;
    // The order comes from the table, not from the flag values, and all common buttons follow the
    // custom ones.
    for (const CommonButton& c : kCommonButtons)
        if (common & c.flag)
            row->addWidget(
                connectButton(new QPushButton(QCoreApplication::translate("QPlatformTheme", c.text), this), c.id));
}

// Needs m_expando to exist, which the constructor ensures whenever there is expanded information.
// Both returns early and does its work on the same condition, so the callers need not test it.
void TaskDialogWindow::addDetails(QVBoxLayout* layout, bool links)
{
    const TaskDialogConfig& config = m_run.config;
    if (config.expandedInformation.empty())
        return;
    QLabel* details = textLabel(config.expandedInformation, links, "taskDialogDetails", this);
    connect(details, &QLabel::linkActivated, this,
        [this](const QString& href) { notify(TDN_HYPERLINK_CLICKED, 0, href.toUtf8().constData()); });
    layout->addWidget(details);
    m_details = details;

    // Either control text stands for both when only one is given.
    QString collapsed = fromUtf8(config.collapsedControlText);
    QString expanded = fromUtf8(config.expandedControlText);
    if (collapsed.isEmpty())
        collapsed = expanded;
    if (expanded.isEmpty())
        expanded = collapsed;
    // Testing one text is enough: after the two substitutions above they are either both empty or
    // both set.
    if (collapsed.isEmpty()) {
        collapsed = QCoreApplication::translate("TaskDialog", "See details");
        expanded = QCoreApplication::translate("TaskDialog", "Hide details");
    }
    // The texts are captured by value because the connection below keeps this function long after
    // addDetails has returned.
    auto setExpanded = [this, collapsed, expanded](bool on) {
        m_details->setVisible(on);
        m_expando->setText(on ? expanded : collapsed);
        m_expando->setArrowType(on ? Qt::UpArrow : Qt::DownArrow);
    };
    // Sets the initial state directly, so the callback is not told of an expansion the user did
    // not make.
    setExpanded((config.flags & TDF_EXPANDED_BY_DEFAULT) != 0);
    connect(m_expando, &QToolButton::clicked, this, [this, setExpanded] {
        // isVisibleTo asks for the label's own state relative to the dialog; isVisible would also
        // be false while the dialog itself is hidden.
        const bool on = !m_details->isVisibleTo(this);
        setExpanded(on);
        // Fits the window to its contents again after the details appear or disappear.
        adjustSize();
        notify(TDN_EXPANDO_BUTTON_CLICKED, on ? 1 : 0);
    });
}

} // namespace

int taskDialogIndirect(const TaskDialogConfig& config, int* button, int* radioButton, bool* verificationChecked)
{
    // Cleared before any check, so a failure return leaves defined values in the results.
    if (button)
        *button = 0;
    if (radioButton)
        *radioButton = 0;
    if (verificationChecked)
        *verificationChecked = false;
    // Widgets need the application object, on its own thread.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return kFailure;
    // A title, footer, radio buttons or details alone do not count as something to show. A config
    // with just a content text passes and gets an OK button from addButtonRow.
    const bool nothingToShow = config.buttons.empty() && config.commonButtons == 0 && config.content.empty()
        && config.mainInstruction.empty();
    if (nothingToShow || (config.commonButtons & ~kAllCommonButtons) != 0)
        return kInvalidArgument;

    TaskDialogRun run{ config };
    // The pointer becomes null if the parent deletes the dialog, and the steps after each callback
    // or exec depend on that.
    QPointer<TaskDialogWindow> dialog = new TaskDialogWindow(run, config.parent);
    activeDialogs().emplace_back(dialog.data());
    dialog->notify(TDN_DIALOG_CONSTRUCTED, 0);
    // A callback may already have chosen a button (or the dialog may be gone
    // with its parent); then the dialog is never shown.
    if (dialog && !run.finished) {
        TaskDialogWindow* shown = dialog.data();
        // Queued now and run once exec processes events, so TDN_CREATED arrives while the dialog
        // is running. With the dialog as context object, the call is dropped if the dialog is
        // destroyed first.
        QTimer::singleShot(0, shown, [shown] { shown->created(); });
        shown->exec();
    }
    // Removes this run's own entry: a dialog started from a callback has already removed its own
    // by the time control is back here.
    activeDialogs().pop_back();
    // Does nothing when the parent has already deleted the dialog, because the pointer is null
    // then.
    delete dialog.data();
    if (!run.finished)
        run.button = kIdCancel; // gone with its parent: as if cancelled
    // Sent after the dialog is gone, hence the null window. It reads the caller's config rather
    // than the dialog, and it is sent even when the dialog was never shown.
    if (config.callback)
        config.callback(nullptr, TDN_DESTROYED, 0, nullptr, config.callbackData);

    // Filled in after the last notification, so a callback cannot yet see the final values through
    // these pointers.
    if (button)
        *button = run.button;
    if (radioButton)
        *radioButton = run.radio;
    if (verificationChecked)
        *verificationChecked = run.verification;
    return 0;
}

QWidget* taskDialogActive()
{
    const auto& dialogs = activeDialogs();
    // Null also when the innermost dialog was deleted with its parent and its run has not yet
    // unwound, even if outer dialogs are still open.
    return dialogs.empty() ? nullptr : dialogs.back().data();
}

QAbstractButton* taskDialogButton(QWidget* dialog, int id, bool radio)
{
    if (!dialog)
        return nullptr;
    // The names must match those set in connectButton and for the radio buttons. The two prefixes
    // keep a radio button and a push button with the same id apart.
    const QString name = radio ? QStringLiteral("taskDialogRadio%1").arg(id) : QStringLiteral("taskDialogButton%1").arg(id);
    return dialog->findChild<QAbstractButton*>(name);
}
