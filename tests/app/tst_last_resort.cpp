// An exception that escapes a slot must not end the program: the application logs it and hands
// it to whoever shows it, and the event loop goes on.
#include "app/ui/shell/application.h"
#include "host/error.h"

#include <QTest>
#include <QTimer>

using namespace kovira;

class TestLastResort : public QObject
{
    Q_OBJECT

private slots:
    void escapedExceptionIsShownAndTheLoopGoesOn()
    {
        QStringList shown;
        Application::setUnexpectedFailureHandler([&](const QString& m) { shown << m; });
        QTimer::singleShot(0, this, [] { throw Error(QStringLiteral("disk I/O error")); });
        bool after = false;
        QTimer::singleShot(10, this, [&] { after = true; });
        QTRY_VERIFY(after);
        QCOMPARE(shown, QStringList{QStringLiteral("Something went wrong: disk I/O error")});
        Application::setUnexpectedFailureHandler({});
    }
};

int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestLastResort test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_last_resort.moc"
