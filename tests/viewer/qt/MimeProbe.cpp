// olven_mime_probe FILE...: the MIME type Qt's database gives each file, one
// line each, as file managers built on Qt see it. The install checks run it
// with the data folders they set up.
#include <QCoreApplication>
#include <QMimeDatabase>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication Application(argc, argv);
    const QMimeDatabase Database;
    for (int I = 1; I < argc; ++I)
        std::printf("%s\n", qPrintable(Database.mimeTypeForFile(QString::fromLocal8Bit(argv[I])).name()));
    return std::fflush(stdout) == 0 ? 0 : 1;
}
