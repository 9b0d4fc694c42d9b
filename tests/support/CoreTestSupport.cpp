#include "support/CoreTestSupport.h"

#include "core/common/CoreStartup.h"

#include <QTemporaryDir>
#include <QTest>

namespace testing {

int runCoreTests(QObject& test, int argc, char** argv)
{
    // No test reads or writes the real per-user folder.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    Bibl::CoreStartup startup(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

} // namespace testing
