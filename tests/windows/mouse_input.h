// Mouse input as the window system delivers it.
#pragma once
#include <QTest>
#include <QWidget>

namespace quarntest {

// A double-click's second half: the double-click event (Qt's second press)
// and the release that ends it. QTest's double-click alone leaves the button
// recorded as held, so every later case of the process would see it held
// (QApplication::mouseButtons()) and a hover would be taken for a drag.
inline void doubleClick(QWidget* widget, Qt::MouseButton button, QPoint pos = QPoint())
{
    QTest::mouseDClick(widget, button, Qt::NoModifier, pos);
    QTest::mouseRelease(widget, button, Qt::NoModifier, pos);
}

} // namespace quarntest
