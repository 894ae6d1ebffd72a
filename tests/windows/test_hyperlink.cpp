// The hyperlink label: which targets open, the visited and hover colours,
// the underline modes and the parent's notification.
#include "windows/source/quarn/xhyperlink.h"

#include "platform/qt/opener.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives a link widget through direct calls, a mouse click and synthetic enter and leave events,
// then compares its state with expected values. SetUp installs a recording handler as the opener,
// so a target that gets opened lands in opened. The handler reports success each time, so a target
// missing from opened was turned down before reaching it. Links made by makeLink belong to the
// shared parent widget and are freed with it. The handler captures the fixture, so TearDown must
// remove it before the fixture goes away.
class HyperLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        openerSetHandler([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override { openerSetHandler(nullptr); }

    // A link in a dialog-like parent, attached with the given text and target.
    CXHyperLink* makeLink(const QString& text, const QString& target)
    {
        auto* link = new CXHyperLink(&parent);
        link->setText(text);
        link->SetTargetUrl(target);
        // The clicked signal carries this id as its argument, which is how the first test
        // recognises the sender.
        link->SetCtrlId(1207);
        // Attaching comes last, once text, target and id are in place.
        link->PreSubclassWindow();
        return link;
    }

    QWidget parent;
    std::vector<std::string> opened;
};

TEST_F(HyperLink, OnlyWebAndMailTargetsOpenAndTheParentHearsEveryClick)
{
    struct Case {
        const char* target;
        bool opens;
    };
    const Case cases[] = {
        {"http://127.0.0.1/", true},
        {"https://127.0.0.1/page?x=1", true},
        {"mailto:someone@example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/bin/sh -c true", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The fixture's list outlives each case, so it is emptied to make the count below belong
        // to this target alone.
        opened.clear();
        CXHyperLink* link = makeLink(QStringLiteral("link"), QString::fromUtf8(c.target));
        link->SetNotifyParent(true);
        QSignalSpy clicked(link, &CXHyperLink::hyperlinkClicked);
        link->OnClicked();
        // Visited follows a successful open: the mailto case ends visited with one recorded
        // target, the file case unvisited with none, yet both send the signal.
        EXPECT_EQ(link->GetVisited(), c.opens);
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
        // Fatal on failure, because the next line reads the first recorded signal and an empty spy
        // has none.
        ASSERT_EQ(clicked.count(), 1);
        EXPECT_EQ(clicked.at(0).at(0).toInt(), 1207);
    }
}

TEST_F(HyperLink, EmptyTextShowsTheTargetAndEmptyTargetOpensTheText)
{
    CXHyperLink* noText = makeLink(QString(), QStringLiteral("https://127.0.0.1/a"));
    EXPECT_EQ(noText->text(), QStringLiteral("https://127.0.0.1/a"));
    EXPECT_EQ(noText->toolTip(), QStringLiteral("https://127.0.0.1/a"));

    CXHyperLink* noTarget = makeLink(QStringLiteral("https://127.0.0.1/b"), QString());
    // Gives the link a known size so that the click at (5, 5) falls inside it.
    noTarget->resize(100, 20);
    QTest::mouseClick(noTarget, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://127.0.0.1/b");

    // Without notifying nothing is sent; without opening the click counts as done.
    CXHyperLink* quiet = makeLink(QStringLiteral("x"), QStringLiteral("file:///etc/passwd"));
    // The target is one the opener rules refuse, so ending up visited shows that the click skipped
    // the open step altogether.
    quiet->SetGoToTargetOnClick(false);
    QSignalSpy clicked(quiet, &CXHyperLink::hyperlinkClicked);
    quiet->OnClicked();
    EXPECT_TRUE(quiet->GetVisited());
    EXPECT_EQ(clicked.count(), 0);
    // Still the one entry from the noTarget click above, as opened is not cleared within this
    // test.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(HyperLink, ColoursFollowHoverAndVisitedState)
{
    CXHyperLink* link = makeLink(QStringLiteral("x"), QStringLiteral("https://127.0.0.1/"));
    EXPECT_EQ(link->GetTextColour(), xhlRgb(0, 0, 238));
    // Sets the link and hover colours; the visited colour is left at its default, as the next
    // check shows.
    link->SetLinkColours(xhlRgb(1, 2, 3), xhlRgb(4, 5, 6));
    EXPECT_EQ(link->GetVisitedColour(), xhlRgb(0, 0, 255));
    EXPECT_EQ(link->GetTextColour(), xhlRgb(1, 2, 3));
    link->SetVisited();
    EXPECT_EQ(link->GetTextColour(), xhlRgb(0, 0, 255));
    // A synthetic enter event puts the link in its hover state without moving the real pointer.
    QEnterEvent in(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(link, &in);
    // The link is already visited here, so this also shows that hover takes precedence over
    // visited.
    EXPECT_EQ(link->GetTextColour(), xhlRgb(4, 5, 6));

    // The highlight colour stands in for a missing hover colour.
    link->SetLinkColours(xhlRgb(1, 2, 3));
    // Read from the link's own palette, since the highlight colour depends on the platform style.
    const QColor highlight = link->palette().color(QPalette::Highlight);
    EXPECT_EQ(link->GetHoverColour(), xhlRgb(highlight.red(), highlight.green(), highlight.blue()));
}

TEST_F(HyperLink, UnderlineModes)
{
    struct Case {
        int mode;
        bool off, over;
    };
    // Mode 1 underlines in both states, 0 in neither, and -1 just while the pointer is over the
    // link.
    const Case cases[] = {{1, true, true}, {0, false, false}, {-1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CXHyperLink* link = makeLink(QStringLiteral("x"), QStringLiteral("https://127.0.0.1/"));
        link->SetUnderlineMode(c.mode);
        EXPECT_EQ(link->font().underline(), c.off);
        QEnterEvent in(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(link, &in);
        EXPECT_EQ(link->font().underline(), c.over);
        QEvent out(QEvent::Leave);
        QApplication::sendEvent(link, &out);
        EXPECT_FALSE(link->IsOverControl());
        // Leaving must restore the resting font: in mode -1 the underline goes from off to on and
        // back to off.
        EXPECT_EQ(link->font().underline(), c.off);
    }
}

TEST_F(HyperLink, SizeToTextKeepsTheAlignedEdge)
{
    CXHyperLink* left = makeLink(QStringLiteral("abc"), QStringLiteral("https://127.0.0.1/"));
    left->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    left->setGeometry(10, 20, 300, 40);
    left->SetSizeToText(true);
    EXPECT_EQ(left->geometry().left(), 10);
    EXPECT_EQ(left->geometry().top(), 20);
    EXPECT_LT(left->width(), 300);

    CXHyperLink* right = makeLink(QStringLiteral("abc"), QStringLiteral("https://127.0.0.1/"));
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->setGeometry(10, 20, 300, 40);
    right->SetSizeToText(true);
    // QRect::right() is left + width - 1, so the original edge is 10 + 300 - 1 = 309; the shrunk
    // label must still end there.
    EXPECT_EQ(right->geometry().right(), 309);
    // One pixel of slack covers integer rounding when the height shrinks around the old centre,
    // (20 + 59) / 2 = 39.
    EXPECT_NEAR(right->geometry().center().y(), QRect(10, 20, 300, 40).center().y(), 1);
}

} // namespace
