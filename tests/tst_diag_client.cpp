// What the diagnosis reports of the client library: every file tried with the
// loader's reason when none loads, then the loaded file, its version and its
// bitness; and the bitness of a file read from its header.
#include "support/CoreTestSupport.h"

#include "core/diag/ClientFacts.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// The first bytes of an ELF file of the given class (1: 32-bit, 2: 64-bit)
// for x86: enough for the loader to look at it and refuse it.
QByteArray elfHeader(char elfClass)
{
    QByteArray h(64, '\0');
    h.replace(0, 4, "\x7f" "ELF");
    h[4] = elfClass;
    h[5] = 1; // little-endian
    h[6] = 1; // version
    h[16] = 3; // ET_DYN
    h[18] = elfClass == 1 ? 3 : 62; // EM_386, EM_X86_64
    h[20] = 1;
    return h;
}

// An MZ stub whose e_lfanew leads to "PE\0\0", a file header naming the
// machine, and the optional header's magic.
QByteArray peImage(quint16 machine, quint16 optionalMagic)
{
    QByteArray image(0x80 + 26, '\0');
    image.replace(0, 2, "MZ");
    qToLittleEndian<quint32>(0x80, image.data() + 0x3c);
    image.replace(0x80, 4, QByteArray("PE\0\0", 4));
    qToLittleEndian<quint16>(machine, image.data() + 0x84);
    qToLittleEndian<quint16>(optionalMagic, image.data() + 0x80 + 24);
    return image;
}

} // namespace

class TestDiagClient : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        testing::WriteBytes(path, bytes);
        return path;
    }

private slots:
    // Runs first, before anything in this process has loaded the client.
    void nothingLoads()
    {
        QVERIFY(dir.isValid());
        QVERIFY(!db::clientLoaded());
        const QString absent = QStringLiteral("libfbclient-absent.so.9");
        const QString text = write(QStringLiteral("libtext.so"), QByteArray("not a library\n").repeated(20));
        const QString wrongClass = write(QStringLiteral("libelf32.so"), elfHeader(1));
        const diag::ClientLibraryFacts facts = diag::readClientLibraryFacts({absent, text, wrongClass});
        QVERIFY(!facts.loaded);
        QVERIFY(facts.file.isEmpty());
        QCOMPARE(facts.tried.size(), 3);
        // Each file with the system loader's own reason.
        const QStringList reasons = {QStringLiteral("No such file or directory"),
                                     QStringLiteral("invalid ELF header"), QStringLiteral("wrong ELF class")};
        const QStringList files = {absent, text, wrongClass};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(facts.tried[i].file, files[i]);
            QVERIFY2(facts.tried[i].reason.contains(reasons[i]), qPrintable(facts.tried[i].reason));
            QVERIFY2(facts.loadError.contains(files[i]), qPrintable(facts.loadError));
        }
    }

    void theLoadedClient()
    {
        const diag::ClientLibraryFacts facts = diag::readClientLibraryFacts({QStringLiteral("libfbclient.so.2")});
        QVERIFY(facts.loaded);
        QVERIFY(facts.tried.isEmpty());
        QVERIFY(db::clientLoadFailures().isEmpty());
        // The loader's own path for the name asked, and the file behind it,
        // which is the one mapped into this process.
        QVERIFY2(QFileInfo(facts.file).isAbsolute() && QFileInfo::exists(facts.file), qPrintable(facts.file));
        QCOMPARE(QFileInfo(facts.file).fileName(), QStringLiteral("libfbclient.so.2"));
        QVERIFY(!QFileInfo(facts.realFile).isSymLink());
        QCOMPARE(facts.realFile, QFileInfo(facts.file).canonicalFilePath());
        const QByteArray maps = testing::FileBytes(QStringLiteral("/proc/self/maps"));
        QVERIFY2(maps.contains(QFile::encodeName(facts.realFile)), qPrintable(facts.realFile));
        // The version text and the version numbers come from different calls
        // of the client and must agree.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^[A-Z]{2}-V(\\d+)\\.(\\d+)\\.\\d+\\.\\d+ ")).match(facts.version);
        QVERIFY2(m.hasMatch(), qPrintable(facts.version));
        QCOMPARE(m.captured(1).toInt(), facts.majorVersion);
        QCOMPARE(m.captured(2).toInt(), facts.minorVersion);
        QCOMPARE(facts.bits, QT_POINTER_SIZE * 8);
    }

    void binaryBits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("bits");
        QTest::newRow("ELF 32-bit") << elfHeader(1) << 32;
        QTest::newRow("ELF 64-bit") << elfHeader(2) << 64;
        QTest::newRow("ELF of no class") << elfHeader(0) << 0;
        QTest::newRow("PE32 (i386)") << peImage(0x14c, 0x10b) << 32;
        QTest::newRow("PE32+ (x64)") << peImage(0x8664, 0x20b) << 64;
        QTest::newRow("PE32+ (ARM64)") << peImage(0xaa64, 0x20b) << 64;
        QTest::newRow("MZ whose header points past the end")
            << QByteArray("MZ").append(QByteArray(0x3a, '\0')).append("\xff\xff\x00\x00", 4) << 0;
        QTest::newRow("Mach-O 64-bit") << QByteArray("\xcf\xfa\xed\xfe\x07\x00\x00\x01", 8) << 64;
        QTest::newRow("Mach-O 32-bit") << QByteArray("\xce\xfa\xed\xfe\x07\x00\x00\x00", 8) << 32;
        QTest::newRow("universal Mach-O") << QByteArray("\xca\xfe\xba\xbe\x00\x00\x00\x02", 8) << 0;
        QTest::newRow("text") << QByteArray("#!/bin/sh\necho\n") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
    }

    void binaryBits()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(dir.isValid());
        QTEST(diag::binaryBits(write(QStringLiteral("binary"), bytes)), "bits");
    }

    void binaryBitsOfNoFile() { QCOMPARE(diag::binaryBits(dir.filePath(QStringLiteral("none"))), 0); }
};

LACZIB_TEST_MAIN(TestDiagClient)
#include "tst_diag_client.moc"
