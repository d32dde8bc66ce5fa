#include "YestercopyApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    YestercopyApp::prepare();
    // A widgets application: the open panel chooses files and folders alike, which only the
    // widgets file dialog can.
    QApplication application(argc, argv);
    // The application object has taken its own options out of argv.
    return YestercopyApp::exec(argc, argv);
}
