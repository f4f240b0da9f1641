#include "interface/Gui.h"

#include <QApplication>
#include <QMainWindow>

namespace tavlo {

int runGui(int &argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("tavlo-mark"));
    window.resize(1280, 840);
    window.setMinimumSize(1000, 660);
    window.show();
    return app.exec();
}

} // namespace tavlo
