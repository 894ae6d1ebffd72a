// The GUI test program starts with a QApplication.
#include <QApplication>
#include <gtest/gtest.h>

TEST(GuiProgram, HasAnApplication)
{
    EXPECT_NE(QApplication::instance(), nullptr);
}
