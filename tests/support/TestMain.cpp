#include <gtest/gtest.h>

#ifdef TAVLO_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char **argv)
{
    // Headless unless a test run asks for a real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The desktop's shared files (the recently used list, the recovery folder of a Studio
    // made without a path) are the person's own: a test run writes only into a folder of
    // its own.
    QTemporaryDir dataHome;
    if (dataHome.isValid())
        setenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit().constData(), 1);
    testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
