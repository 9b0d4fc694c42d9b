// The page "Testuj": statements run through the window's own handlers on
// the throwaway server (TCP) and on the embedded engine (a local file).
#include "support/TestSupport.h"

#include "gui/window/laczib_u.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>

using testing::DialogScript;
using testing::TestServer;

namespace {

// Tables of this test, created on both targets.
const char* const kTables = R"SQL(
recreate table q_typy (
  id integer not null,
  n smallint, i integer, b bigint,
  nu numeric(9,3), de decimal(18,4), ns numeric(4,2),
  f float, d double precision,
  dt date, tm time, ts timestamp,
  c char(8), v varchar(20),
  bo boolean,
  tb blob sub_type text, bb blob sub_type binary,
  o char(4) character set octets, vo varchar(6) character set octets,
  u varchar(10) character set utf8
);
commit;
insert into q_typy values (1, -32768, 2147483647, -9223372036854775807, 0.125, -12345678901234.5678, -0.05,
  1.1, 0.1, '2024-03-05', '13:14:15.1234', '1999-12-31 23:59:58', 'Żółw', 'ąćęłńóśźż', true,
  'ĄĆĘŁŃÓŚŹŻ tekst', x'DEADBEEF00', x'00FF10AB', x'0102', 'Łódź');
insert into q_typy (id) values (2);
insert into q_typy values (3, 0, -1, 9223372036854775807, -0.005, 0, 99.99,
  -2.5e-10, 1e300, '0001-01-01', '00:00:00', '9999-12-31 00:00:00.5', '', '', false,
  '', x'', x'20202020', x'', '');
recreate table q_swieze (id integer);
recreate table q_zwrot (id integer not null primary key, opis varchar(20));
recreate table q_wiersze (id integer not null primary key, opis varchar(40));
commit;
set term ^;
execute block as declare k integer = 1; begin
  while (k <= 2500) do begin insert into q_wiersze values (:k, 'wiersz ' || :k); k = k + 1; end
end^
create or alter procedure q_proc returns (x integer, s varchar(10)) as begin x = 42; s = 'żółć'; end^
set term ;^
commit;
recreate table q_duze (id integer not null, tekst blob sub_type text, dane blob sub_type binary);
commit;
set term ^;
execute block as declare t blob sub_type text; declare i integer = 0; begin
  t = rpad('', 4000, 'Zażółć gęślą jaźń ');
  while (i < 6) do begin t = t || t; i = i + 1; end
  insert into q_duze values (1, :t, cast(:t as blob sub_type binary));
  insert into q_duze values (2, 'pierwsza linia' || ascii_char(13) || ascii_char(10) || 'druga linia',
    cast('ab' || ascii_char(10) || 'c' as blob sub_type binary));
  insert into q_duze values (3, 'krótki', x'00FF');
end^
set term ;^
commit;
)SQL";


// Another program's connection: attaches on its own, inserts one row into
// the table and commits.
void insertElsewhere(const QString& path, const QString& password, const QString& table)
{
    // Uses its own database object, apart from any window, so the row is committed by a second
    // attachment. A window sees that row only in a transaction started after this commit.
    db::TIBDatabase other;
    other.setParams({QStringLiteral("SYSDBA"), password, QStringLiteral("WIN1250"), 15,
                     Bibl::Places::ofThisProgram().clientLibraries});
    other.DatabaseName = path;
    other.Open();
    db::TIBTransaction transaction(&other);
    other.setDefaultTransaction(&transaction);
    transaction.startTransaction();
    const db::FbApi& fb = db::client();
    db::StmtHandle stmt;
    db::Status st;
    // Goes through the client's C API directly. Each call's status is checked before the next call
    // is made.
    fb.isc_dsql_allocate_statement(&st, other.handle(), &stmt);
    st.check();
    // The table name is plain ASCII, so Latin-1 bytes carry it unchanged.
    const QByteArray sql = QStringLiteral("insert into %1 values (1)").arg(table).toLatin1();
    // A length of 0 tells the C API the text ends at its terminating zero. The 3 is the SQL
    // dialect. No output descriptor is passed because the insert returns no columns.
    fb.isc_dsql_prepare(&st, transaction.handle(), &stmt, 0, sql.constData(), 3, nullptr);
    st.check();
    // Dialect 3 again. No input descriptor is passed because the statement has no parameters.
    fb.isc_dsql_execute(&st, transaction.handle(), &stmt, 3, nullptr);
    st.check();
    // The statement handle is released before its transaction commits and the attachment closes.
    stmt.reset();
    transaction.commit();
    other.Close();
}

// Records the text of every grid cell the style is asked to draw, with the
// width of its cell.
class CellTextRecorder : public QProxyStyle {
public:
    // One painted cell: the text handed to the style, and the cell rectangle's width in pixels.
    struct Drawn {
        QString text;
        int width;
    };
    // Mutable because drawControl is const. It only grows, so a test clears it before the repaint
    // it wants to inspect.
    mutable std::vector<Drawn> drawn;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        // Only item-view cells are recorded. Headers, frames and every other element go straight
        // through.
        if (element == CE_ItemViewItem)
            if (const auto* cell = qstyleoption_cast<const QStyleOptionViewItem*>(option))
                drawn.push_back({cell->text, cell->rect.width()});
        // Always forwards, so the grid paints as it would without the recorder.
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

// Each test builds its own window, so no connection or result carries over from one test to the
// next. Tests that change the shared settings file put it back with useSysdba.
class TestQuery : public QObject {
    Q_OBJECT

private:
    // initTestCase skips the whole case when this server is not reachable.
    TestServer server_ = TestServer::fromEnvironment();
    // Holds the connection settings file and the embedded database file for the run.
    QTemporaryDir dir_;
    // Those of this test program, with its own connection settings file.
    Bibl::Places places_ = Bibl::Places::ofThisProgram();
    // Path of the embedded database file, set in initTestCase.
    QString embedded_;

    // A kind ending so keeps every client call on the C API, as with a
    // client older than Firebird 3; the others fetch through the object
    // interface.
    static constexpr QLatin1StringView kCApi{" (C API)"};
    // For example "tcp (C API)" gives true, while "tcp" and "embedded" give false.
    static bool cApi(const QString& kind) { return kind.endsWith(kCApi); }

    // Works on a copy, so the fetch-path flag affects only the window built from it. The copy also
    // takes whatever settings file places_ names at call time, so a test must write its settings
    // before calling this.
    Bibl::Places placesFor(const QString& kind) const
    {
        Bibl::Places places = places_;
        places.clientObjectInterface = !cApi(kind);
        return places;
    }

    // Drops the " (C API)" ending, then picks the database. "tcp dialect 1 (C API)" becomes "tcp
    // dialect 1", which is the dialect-1 server database. "tcp" is the dialect-3 one, and any
    // other kind is the embedded file.
    QString target(QString kind) const
    {
        if (cApi(kind))
            kind.chop(kCApi.size());
        if (kind == QLatin1String("tcp dialect 1"))
            return server_.tcpPath(server_.dialect1());
        return kind == QLatin1String("tcp") ? server_.tcpPath(server_.dialect3()) : embedded_;
    }
    // Rewrites the settings file with SYSDBA and the server's password. Tests that wrote other
    // credentials call it right after connecting, before their first QVERIFY can return early.
    void useSysdba()
    {
        places_.connectionSettingsPath =
            testing::writeConnectionSettings(dir_.path(), QStringLiteral("SYSDBA"), server_.password);
    }

    // Gives four kinds: "tcp", "tcp (C API)", "embedded" and "embedded (C API)". The dialect-1
    // kinds are added only where a data function adds them.
    static QStringList kinds()
    {
        QStringList all;
        for (const QString& target : {QStringLiteral("tcp"), QStringLiteral("embedded")})
            all << target << target + kCApi;
        return all;
    }
    // One data row per kind, each named after its kind.
    static void addTargets()
    {
        QTest::addColumn<QString>("kind");
        for (const QString& kind : kinds())
            QTest::newRow(qPrintable(kind)) << kind;
    }

    // Connects as connectTo does, on the fetch path the kind names; false
    // when the connection took the other one.
    bool connectKind(TfrmLaczIb& w, const QString& kind) const
    {
        // A failed connect reports false before the path is looked at.
        if (!connectTo(w, target(kind)))
            return false;
        // A non-null object-interface attachment is what marks the object path.
        const bool objects = w.baza.attachment() != nullptr;
        // On a mismatch the warning names the path actually taken, and the function returns false.
        if (objects == cApi(kind))
            qWarning("connect %s: %s", qPrintable(kind), objects ? "object interface" : "C API");
        return objects != cApi(kind);
    }

    // Connects through the connect command; true when its notice came.
    static bool connectTo(TfrmLaczIb& w, const QString& path)
    {
        // The script exists before the click, so it sees the boxes the connect raises.
        DialogScript script;
        w.fned->setText(path);
        w.Button3->click();
        // A timeout only warns. The boxes seen so far still decide the result.
        if (!testing::waitForOutcome(w))
            qWarning("connect %s: no outcome within a minute", qPrintable(path));
        for (const auto& box : script.seen(QStringLiteral("ErrorReporter")))
            qWarning("connect %s: %s", qPrintable(path), qPrintable(box.text));
        // Success needs three things: no error box, at least one notice, and the last notice being
        // exactly the success text.
        return script.seen(QStringLiteral("ErrorReporter")).empty()
               && !script.seen(QStringLiteral("Notice")).empty()
               && script.seen(QStringLiteral("Notice")).back().text == QStringLiteral("OK. Łączenie się powiodło");
    }

    // Runs the statement through "Zapytaj"; returns the reported errors.
    static QStringList run(TfrmLaczIb& w, const QString& sql)
    {
        // Made before the click, so errors from this press are caught.
        DialogScript script;
        w.queryMem->setPlainText(sql);
        w.ZapytajBtn->click();
        if (!testing::waitForOutcome(w))
            qWarning("statement: no outcome within a minute");
        // An empty list means the statement succeeded. Callers compare against an empty
        // QStringList.
        QStringList errors;
        for (const auto& box : script.seen(QStringLiteral("ErrorReporter")))
            errors << box.text;
        return errors;
    }

    static QString cell(const TfrmLaczIb& w, int row, int column)
    {
        // The display text of a cell in the grid's model.
        return w.dsKarty.index(row, column).data().toString();
    }
    static QStringList titles(const TfrmLaczIb& w)
    {
        QStringList t;
        // Horizontal header texts, which are the column titles or aliases.
        for (int c = 0; c < w.dsKarty.columnCount(); ++c)
            t << w.dsKarty.headerData(c, Qt::Horizontal).toString();
        return t;
    }
    // Follows the default locale, which initTestCase sets to Polish. Expected numbers built with
    // it follow the same setting.
    static QString dp() { return QLocale().decimalPoint(); }

private slots:
    void initTestCase()
    {
        // Skips every test in the class, not just this one.
        if (!server_.available())
            QSKIP("No throwaway Firebird server (start it as test.sh does).");
        QVERIFY(dir_.isValid());
        // The regional settings of a Polish workstation, frozen as at start.
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        // Written before any window exists, since each window reads the settings file through
        // places_.
        useSysdba();
        // Creates the tables on the dialect-3 server database. isql keeps going after a failed
        // statement, so its output is searched for failures.
        QString out = server_.isql(server_.dialect3(), QString::fromUtf8(kTables));
        QVERIFY2(!out.contains(QLatin1String("Statement failed")), qPrintable(out));
        embedded_ = dir_.filePath(QStringLiteral("embedded.fb"));
        // Creates the local database file with the WIN1250 default character set. It then loads
        // the substancje fixture script, and after that the same tables the server got.
        out = testing::isql(QString(), QString(),
                            QStringLiteral("create database '%1' user 'SYSDBA' default character set WIN1250;\n%2\ncommit;\n%3")
                                .arg(embedded_,
                                     QString::fromUtf8(testing::FileBytes(qEnvironmentVariable("LACZIB_TEST_FIXTURES")
                                                                          + QStringLiteral("/../../scripts/substancje.sql"))),
                                     QString::fromUtf8(kTables)))
                  .output;
        // The file must also exist, because a failed create may leave no statement text to match.
        QVERIFY2(!out.contains(QLatin1String("Statement failed")) && QFile::exists(embedded_), qPrintable(out));
    }

    // The four usual kinds plus two dialect-1 kinds, which check how aliases behave in dialect 1.
    void defaultStatementFillsReplacesAndEmpties_data()
    {
        addTargets();
        QTest::newRow("tcp dialect 1") << QStringLiteral("tcp dialect 1");
        QTest::newRow("tcp dialect 1 (C API)") << QStringLiteral("tcp dialect 1 (C API)");
    }
    void defaultStatementFillsReplacesAndEmpties()
    {
        QFETCH(QString, kind);
        TfrmLaczIb w(placesFor(kind));
        {
            // Before any connect, a press raises exactly one notice and no other dialog.
            DialogScript script;
            w.ZapytajBtn->click();
            QCOMPARE(script.seen(QStringLiteral("Notice")).size(), size_t(1));
            QCOMPARE(script.seen(QStringLiteral("Notice")).front().text, QStringLiteral("Baza nie jest podłączna"));
            QCOMPARE(script.seen().size(), size_t(1));
        }
        // A successful connect leaves the default statement in the query box.
        QVERIFY(connectKind(w, kind));
        QCOMPARE(w.queryMem->toPlainText(), QStringLiteral("select * from substancje"));
        QCOMPARE(run(w, w.queryMem->toPlainText()), QStringList());
        QCOMPARE(titles(w), (QStringList{"ID", "NAZWA", "STEZENIE"}));
        QCOMPARE(w.dsKarty.rowCount(), 3);
        QCOMPARE(cell(w, 0, 1), QStringLiteral("Żółć"));
        // STEZENIE of row 2 is 0.125, shown with the Polish decimal point as "0,125".
        QCOMPARE(cell(w, 1, 2), "0" + dp() + "125");
        QCOMPARE(cell(w, 2, 1), QStringLiteral("Źdźbło ŁĄKI"));
        // Row 3's STEZENIE is NULL, read through the model's null role.
        QVERIFY(w.dsKarty.index(2, 2).data(db::TDataSource::kNullRole).toBool());

        // A second run replaces the result, titles (aliases) included. In
        // dialect 1 double quotes make a text, not a name.
        const bool dialect1 = kind.startsWith(QLatin1String("tcp dialect 1"));
        // The dialect reported by the connection must match the database the kind names.
        QCOMPARE(w.baza.sqlDialect(), dialect1 ? 1 : 3);
        // In dialect 1 the bare alias nazwa_2 comes back in upper case. In dialect 3 the quoted
        // name keeps its case and Polish letters.
        const QString alias = dialect1 ? QStringLiteral("nazwa_2") : QStringLiteral("\"Zażółć\"");
        QCOMPARE(run(w, QStringLiteral("select nazwa as %1\nfrom substancje\nwhere id = 2").arg(alias)), QStringList());
        QCOMPARE(titles(w), QStringList{dialect1 ? QStringLiteral("NAZWA_2") : QStringLiteral("Zażółć")});
        QCOMPARE(w.dsKarty.rowCount(), 1);
        QCOMPARE(cell(w, 0, 0), QStringLiteral("Kwas śliwkowy"));

        // Disconnect empties the grid; "Zapytaj" then only says so.
        {
            DialogScript script;
            // The disconnect button. The script only checks that no error box appears.
            w.Button4->click();
            QVERIFY(testing::waitForOutcome(w));
            QCOMPARE(script.seen(QStringLiteral("ErrorReporter")).size(), size_t(0));
        }
        QCOMPARE(w.dsKarty.rowCount(), 0);
        QCOMPARE(w.dsKarty.columnCount(), 0);
        // The query is closed as well as the grid emptied.
        QVERIFY(!w.IBQuery.Active());
        {
            DialogScript script;
            w.ZapytajBtn->click();
            QCOMPARE(script.seen(QStringLiteral("Notice")).size(), size_t(1));
            QCOMPARE(script.seen(QStringLiteral("Notice")).front().text, QStringLiteral("Baza nie jest podłączna"));
        }
        // A connect closes a shown result too.
        QVERIFY(connectKind(w, kind));
        QCOMPARE(run(w, QStringLiteral("select * from substancje")), QStringList());
        QCOMPARE(w.dsKarty.rowCount(), 3);
        // A second connect while a result is shown leaves an empty grid with no columns.
        QVERIFY(connectKind(w, kind));
        QCOMPARE(w.dsKarty.rowCount(), 0);
        QCOMPARE(w.dsKarty.columnCount(), 0);
    }

    void everyTypeCellByCell_data() { addTargets(); }
    // Checks each column of q_typy in three rows: row 1 full of values, row 2 all NULL except the
    // key, row 3 holding zeros, extremes and empty values.
    void everyTypeCellByCell()
    {
        QFETCH(QString, kind);
        TfrmLaczIb w(placesFor(kind));
        QVERIFY(connectKind(w, kind));
        QCOMPARE(run(w, QStringLiteral("select * from q_typy order by id")), QStringList());
        // The statement ran on the path asked for, not only the attachment.
        QCOMPARE(w.IBTransaction.transaction() != nullptr, !cApi(kind));
        const QStringList columns{"ID", "N", "I", "B", "NU", "DE", "NS", "F", "D", "DT", "TM", "TS",
                                  "C", "V", "BO", "TB", "BB", "O", "VO", "U"};
        QCOMPARE(titles(w), columns);
        QCOMPARE(w.dsKarty.rowCount(), 3);
        const QString d = dp();
        const QString m = QLocale().negativeSign();
        // Expected row 1, for example: numeric(9,3) 0.125 gives "0,125". The date shows as
        // "5.03.2024" with no leading zero on the day. The time keeps four fraction digits.
        // char(8) 'Żółw' is padded with four spaces. Binary blobs and octets columns show as
        // upper-case hex.
        const QStringList row1{"1", m + "32768", "2147483647", m + "9223372036854775807", "0" + d + "125",
                               m + "12345678901234" + d + "5678", m + "0" + d + "05", "1" + d + "1", "0" + d + "1",
                               "5.03.2024", "13:14:15" + d + "1234", "31.12.1999 23:59:58",
                               QStringLiteral("Żółw    "), QStringLiteral("ąćęłńóśźż"), "TRUE",
                               QStringLiteral("ĄĆĘŁŃÓŚŹŻ tekst"), "DEADBEEF00", "00FF10AB", "0102",
                               QStringLiteral("Łódź")};
        // Expected row 3: decimal(18,4) zero keeps four places, as "0,0000". The float shows as
        // "-2,5e-10" and the double as "1e+300". The empty char(8) is eight spaces. Empty varchar,
        // octets and blob values are empty strings, not NULL.
        const QStringList row3{"3", "0", m + "1", "9223372036854775807", m + "0" + d + "005", "0" + d + "0000",
                               "99" + d + "99", m + "2" + d + "5e-10", "1e+300", "1.01.0001", "00:00:00",
                               "31.12.9999 00:00:00" + d + "5", "        ", "", "FALSE", "", "", "20202020", "", ""};
        // Walks every column, comparing rows 1 and 3 to the lists and row 2 to the NULL text.
        for (int c = 0; c < columns.size(); ++c) {
            QCOMPARE(cell(w, 0, c), row1[c]);
            QVERIFY(!w.dsKarty.index(0, c).data(db::TDataSource::kNullRole).toBool());
            // Every column but the key is NULL in the second row: shown so,
            // greyed, and told apart from the empty texts of the third.
            if (c > 0) {
                QCOMPARE(cell(w, 1, c), db::TDataSource::nullText());
                QVERIFY(w.dsKarty.index(1, c).data(db::TDataSource::kNullRole).toBool());
                // A valid foreground role is how a NULL cell gets greyed. Row 3 must have none,
                // which keeps empty values apart from NULL.
                QVERIFY(w.dsKarty.index(1, c).data(Qt::ForegroundRole).isValid());
            }
            QCOMPARE(cell(w, 2, c), row3[c]);
            QVERIFY(!w.dsKarty.index(2, c).data(db::TDataSource::kNullRole).toBool());
            QVERIFY(!w.dsKarty.index(2, c).data(Qt::ForegroundRole).isValid());
        }
    }

    // One row per failing statement for each of the four kinds.
    void failuresReachReporterWithGridEmpty_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected"); // a fragment of the reported text
        QTest::addColumn<bool>("sentNothing"); // refused before the server saw anything
        // An empty check means there is nothing to verify beyond the error itself.
        QTest::addColumn<QString>("check");    // a statement whose single value shows nothing was done
        QTest::addColumn<QString>("checkValue");
        for (const QString& kind : kinds()) {
            // Prefixes each row name with its kind, for example "tcp (C API)/syntax".
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(kind + "/" + name)) << kind;
            };
            row("syntax") << "selec * from substancje" << "Token unknown" << false << "" << "";
            row("missing table") << "select * from nie_ma_tabeli" << "Table unknown" << false << "" << "";
            // Cyrillic is outside WIN1250, so the statement is refused before sending. The message
            // names the code point and the position where it sits.
            row("outside WIN1250") << QStringLiteral("select 'Жук' from rdb$database")
                                    << QStringLiteral("(U+0416) w wierszu 1, kolumnie 9") << true << "" << "";
            // A blank statement is refused locally.
            row("empty") << " \n  " << "Brak polecenia SQL" << true << "" << "";
            // A '?' marker is reported as a statement with one parameter.
            row("parameter marker") << "select * from substancje where id = ?" << "ma parametry (1)" << false
                                     << "" << "";
            // The server reads :id as a column and rejects it.
            row("named parameter") << "select * from substancje where id = :id" << "Column unknown" << false << "" << "";
            // The insert must not run. q_typy still has the three rows made by kTables, so the
            // count stays 3.
            row("insert") << "insert into q_typy (id) values (99)" << "nie zostało wykonane" << false
                           << "select count(*) from q_typy" << "3";
            // The DDL must not run, so no Q_NOWA appears in rdb$relations.
            row("ddl") << "create table q_nowa (a integer)" << "nie zostało wykonane" << false
                        << "select count(*) from rdb$relations where rdb$relation_name = 'Q_NOWA'" << "0";
            row("execute procedure without outputs") << "execute procedure nie_ma_procedury"
                                                      << "Procedure unknown" << false << "" << "";
        }
    }
    void failuresReachReporterWithGridEmpty()
    {
        QFETCH(QString, kind);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QFETCH(bool, sentNothing);
        QFETCH(QString, check);
        QFETCH(QString, checkValue);
        TfrmLaczIb w(placesFor(kind));
        QVERIFY(connectKind(w, kind));
        // For statements that reach the server, a result is shown first, so the test sees the
        // failure empty the grid.
        if (!sentNothing) {
            QCOMPARE(run(w, QStringLiteral("select * from substancje")), QStringList());
            QCOMPARE(w.dsKarty.rowCount(), 3);
        }
        const QStringList errors = run(w, sql);
        // Exactly one error box per failed statement.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.front().contains(expected), qPrintable(errors.front()));
        QVERIFY(!errors.front().trimmed().isEmpty());
        QVERIFY(!w.IBQuery.Active());
        QCOMPARE(w.dsKarty.rowCount(), 0);
        QCOMPARE(w.dsKarty.columnCount(), 0);
        // A statement refused locally must not leave a transaction open.
        if (sentNothing)
            QVERIFY(!w.IBTransaction.inTransaction());
        // Runs the check statement, whose single value shows that nothing was done.
        if (!check.isEmpty()) {
            QCOMPARE(run(w, check), QStringList());
            QCOMPARE(cell(w, 0, 0), checkValue);
        }
        // The tool goes on: the next statement runs.
        QCOMPARE(run(w, QStringLiteral("select count(*) from substancje")), QStringList());
        QCOMPARE(cell(w, 0, 0), QStringLiteral("3"));
    }

    // Each press sees what other connections committed before it, and no
    // transaction is left open between presses (it would hold back the
    // server's garbage collection).
    void everyPressSeesCommittedRows_data()
    {
        // Each kind is run twice: once with a result left shown, and once after a failed
        // statement.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("between"); // a statement pressed before the other connection inserts
        for (const QString& kind : kinds()) {
            // No in-between statement in this row.
            QTest::addRow("%s, result shown", qPrintable(kind)) << kind << QString();
            QTest::addRow("%s, after a failed statement", qPrintable(kind))
                << kind << QStringLiteral("select * from nie_ma_tabeli");
        }
    }
    void everyPressSeesCommittedRows()
    {
        QFETCH(QString, kind);
        QFETCH(QString, between);
        TfrmLaczIb w(placesFor(kind));
        QVERIFY(connectKind(w, kind));
        const QString count = QStringLiteral("select count(*) from q_swieze");
        QCOMPARE(run(w, count), QStringList());
        // Starting count of q_swieze. The table is shared with other rows of this test, so only
        // the difference is checked.
        const int before = cell(w, 0, 0).toInt();
        // While a result is shown its transaction stays open.
        QVERIFY(w.IBTransaction.inTransaction());
        if (!between.isEmpty()) {
            // A failed statement leaves no transaction open.
            QCOMPARE(run(w, between).size(), 1);
            QVERIFY(!w.IBTransaction.inTransaction());
        }
        // Commits a row through a separate attachment to the same database.
        insertElsewhere(target(kind), server_.password, QStringLiteral("q_swieze"));
        // The next press sees that row, so it runs in a transaction started after the commit.
        QCOMPARE(run(w, count), QStringList());
        QCOMPARE(cell(w, 0, 0), QString::number(before + 1));
        // Closing the result ends the transaction, with no press needed.
        w.IBQuery.Close();
        QVERIFY(!w.IBTransaction.inTransaction());
        // A second commit elsewhere, made while the window has no transaction at all.
        insertElsewhere(target(kind), server_.password, QStringLiteral("q_swieze"));
        QCOMPARE(run(w, count), QStringList());
        QCOMPARE(cell(w, 0, 0), QString::number(before + 2));
    }

    void executeProcedureShowsItsRow_data() { addTargets(); }
    // A procedure's output values appear as a single row titled X and S.
    void executeProcedureShowsItsRow()
    {
        QFETCH(QString, kind);
        TfrmLaczIb w(placesFor(kind));
        QVERIFY(connectKind(w, kind));
        QCOMPARE(run(w, QStringLiteral("execute procedure q_proc")), QStringList());
        QCOMPARE(titles(w), (QStringList{"X", "S"}));
        QCOMPARE(w.dsKarty.rowCount(), 1);
        QCOMPARE(cell(w, 0, 0), QStringLiteral("42"));
        QCOMPARE(cell(w, 0, 1), QStringLiteral("żółć"));
        // No further fetch is offered after that one row.
        QVERIFY(!w.dsKarty.canFetchMore(QModelIndex()));
    }

    // DML with RETURNING runs and shows its one row; closing the result
    // commits the change, which the next statement then sees.
    void dmlWithReturningShowsItsRow_data() { addTargets(); }
    void dmlWithReturningShowsItsRow()
    {
        QFETCH(QString, kind);
        TfrmLaczIb w(placesFor(kind));
        QVERIFY(connectKind(w, kind));
        // Each step is a DML statement with RETURNING, plus its expected titles and single row.
        const struct {
            QString sql;
            QStringList titles;
            QStringList cells;
        } steps[] = {
            {QStringLiteral("insert into q_zwrot (id, opis) values (1, 'żółw') returning id, opis"), {"ID", "OPIS"},
             {"1", QStringLiteral("żółw")}},
            {QStringLiteral("update q_zwrot set opis = 'jeż' where id = 1 returning old.opis, new.opis"),
             {"OPIS", "OPIS"}, {QStringLiteral("żółw"), QStringLiteral("jeż")}},
            {QStringLiteral("delete from q_zwrot where id = 1 returning id, opis"), {"ID", "OPIS"},
             {"1", QStringLiteral("jeż")}},
        };
        for (const auto& step : steps) {
            QCOMPARE(run(w, step.sql), QStringList());
            QCOMPARE(titles(w), step.titles);
            QCOMPARE(w.dsKarty.rowCount(), 1);
            for (int c = 0; c < step.cells.size(); ++c)
                QCOMPARE(cell(w, 0, c), step.cells[c]);
            QVERIFY(!w.dsKarty.canFetchMore(QModelIndex()));
            // The shown row keeps the transaction open until the result is closed.
            QVERIFY(w.IBTransaction.inTransaction());
            // Closing commits the change. That is why the update finds the inserted row, and why
            // the final count is zero.
            w.IBQuery.Close();
            QVERIFY(!w.IBTransaction.inTransaction());
        }
        // Insert, update and delete each committed in turn, so the table ends empty.
        QCOMPARE(run(w, QStringLiteral("select count(*) from q_zwrot")), QStringList());
        QCOMPARE(cell(w, 0, 0), QStringLiteral("0"));
    }

    // The connection character set UTF8 from end to end: a statement
    // holding characters WIN1250 has not, titles and values that come back
    // in it, and a text blob of many segments whose letters take two bytes
    // each, so that segments end inside a letter.
    void utf8ConnectionEndToEnd_data() { addTargets(); }
    void utf8ConnectionEndToEnd()
    {
        QFETCH(QString, kind);
        // Written before the window is built, because placesFor copies the settings path at that
        // moment.
        places_.connectionSettingsPath = testing::writeConnectionSettings(dir_.path(), QStringLiteral("SYSDBA"),
                                                                          server_.password, QStringLiteral("UTF8"));
        TfrmLaczIb w(placesFor(kind));
        const bool connected = connectKind(w, kind);
        // Restores the shared settings before QVERIFY, which would return early on failure.
        useSysdba();
        QVERIFY(connected);
        // Cyrillic and an emoji, absent from WIN1250, both in the statement and in a quoted alias.
        QCOMPARE(run(w, QStringLiteral("select cast('Жук 😀' as varchar(10)) as \"Ключ ż\", v, u "
                                       "from q_typy where id = 1")),
                 QStringList());
        QCOMPARE(titles(w), (QStringList{QStringLiteral("Ключ ż"), "V", "U"}));
        QCOMPARE(cell(w, 0, 0), QStringLiteral("Жук 😀"));
        QCOMPARE(cell(w, 0, 1), QStringLiteral("ąćęłńóśźż"));
        QCOMPARE(cell(w, 0, 2), QStringLiteral("Łódź"));

        // kTables built this value as 4000 characters of the phrase, doubled six times: 64 copies,
        // 256000 characters in all.
        QCOMPARE(run(w, QStringLiteral("select tekst from q_duze where id = 1")), QStringList());
        // Rebuilds one copy the way rpad did. The 18-character phrase is repeated 223 times,
        // giving 4014 characters, then cut to 4000.
        QString line;
        while (line.size() < 4000)
            line += QStringLiteral("Zażółć gęślą jaźń ");
        line.truncate(4000);
        // Copying one cell gives its title line and its value line. Empty pieces are dropped, so
        // there are two.
        const QStringList copied =
            w.dsKarty.selectionText({w.dsKarty.index(0, 0)}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(copied.size(), 2);
        // The whole value arrives intact even though blob segments may end inside a two-byte
        // letter.
        QCOMPARE(copied.at(1), line.repeated(64));
    }

    void insufficientRights_data() { addTargets(); }
    // Connecting as a user with no grants must succeed; the select must then fail.
    void insufficientRights()
    {
        QFETCH(QString, kind);
        // A second user with no grants at all.
        const QString out = server_.isql(server_.dialect3(),
                                         QStringLiteral("create or alter user Q_GOSC password 'gosc1234';\ncommit;\n"));
        QVERIFY2(!out.contains(QLatin1String("Statement failed")), qPrintable(out));
        // Credentials of that user.
        places_.connectionSettingsPath =
            testing::writeConnectionSettings(dir_.path(), QStringLiteral("Q_GOSC"), QStringLiteral("gosc1234"));
        TfrmLaczIb w(placesFor(kind));
        const bool connected = connectKind(w, kind);
        // Restored right after the connect, before QVERIFY can return early.
        useSysdba();
        QVERIFY(connected);
        const QStringList errors = run(w, QStringLiteral("select * from q_typy"));
        QCOMPARE(errors.size(), 1);
        // The server's own message is passed to the reporter.
        QVERIFY2(errors.front().contains(QLatin1String("no permission for SELECT access to TABLE Q_TYPY")),
                 qPrintable(errors.front()));
        QCOMPARE(w.dsKarty.rowCount(), 0);
        QVERIFY(!w.IBQuery.Active());
    }

    // rows is how many the statement selects. seen is the sequence of grid row counts expected as
    // scrolling goes on.
    void scrollingFetchesUntilTheEnd_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("seen");
        for (const QString& kind : kinds()) {
            // A first screen, the rest of its chunk, whole chunks, the tail.
            QTest::addRow("%s, 2500 rows", qPrintable(kind)) << kind << 2500
                                                             << QList<int>{db::TIBQuery::kFirstRows, 1000, 2000, 2500};
            // The end found only by a read after a full chunk.
            QTest::addRow("%s, 1000 rows", qPrintable(kind)) << kind << 1000
                                                             << QList<int>{db::TIBQuery::kFirstRows, 1000};
        }
    }
    void scrollingFetchesUntilTheEnd()
    {
        QFETCH(QString, kind);
        QFETCH(int, rows);
        QFETCH(QList<int>, seen);
        TfrmLaczIb w(placesFor(kind));
        // The grid must be shown for scrolling to ask for more rows.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Brings up the page that holds the grid.
        w.PageControl2->setCurrentWidget(w.TabSheet1);
        QVERIFY(connectKind(w, kind));
        QCOMPARE(run(w, QStringLiteral("select first %1 id, opis from q_wiersze order by id").arg(rows)),
                 QStringList());
        // Only a first screen of rows is read at first, and showing it
        // reads no more.
        QCOMPARE(w.dsKarty.rowCount(), db::TIBQuery::kFirstRows);
        QVERIFY(w.dsKarty.canFetchMore(QModelIndex()));
        QCoreApplication::processEvents();
        // Processing events to paint that screen starts no fetch.
        QVERIFY(!w.Waiting());
        QCOMPARE(w.dsKarty.rowCount(), db::TIBQuery::kFirstRows);

        QScrollBar* bar = w.DBGrid1->verticalScrollBar();
        // Starts from the current count. Only changes are appended, so scrolls at the end add
        // nothing.
        QList<int> counts{w.dsKarty.rowCount()};
        DialogScript script;
        // Ten scrolls, more than the three the longest case needs. Any extra scroll after the end
        // must fetch nothing.
        for (int i = 0; i < 10; ++i) {
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
            // The rows come from the connection's worker.
            QVERIFY(testing::waitForOutcome(w));
            if (w.dsKarty.rowCount() != counts.back())
                counts.push_back(w.dsKarty.rowCount());
        }
        QCOMPARE(counts, seen);
        QVERIFY(!w.dsKarty.canFetchMore(QModelIndex()));
        // Every row in its place, across the first screen's and the chunks'
        // seams.
        for (int r = 0; r < rows; ++r)
            QCOMPARE(cell(w, r, 0), QString::number(r + 1));
        // Spot-checks the text column at the seams: row 0, both sides of the first screen, row
        // 999, and the last row.
        for (int r : {0, db::TIBQuery::kFirstRows - 1, db::TIBQuery::kFirstRows, 999, rows - 1})
            QCOMPARE(cell(w, r, 1), QStringLiteral("wiersz %1").arg(r + 1));
        // No dialog was raised by any fetch.
        QVERIFY(script.seen().empty());
    }

    // Rows read ahead for one result never reach the next: "Zapytaj" while
    // the grid reads ahead, then the new result scrolled to its end.
    void newStatementDropsRowsReadAhead()
    {
        // The plain "tcp" kind.
        const QString kind = kinds().front();
        TfrmLaczIb w(placesFor(kind));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.PageControl2->setCurrentWidget(w.TabSheet1);
        QVERIFY(connectKind(w, kind));
        // All 2500 rows of q_wiersze in ascending order, so reading ahead has plenty to do.
        QCOMPARE(run(w, QStringLiteral("select id from q_wiersze order by id")), QStringList());
        QScrollBar* bar = w.DBGrid1->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Waits up to ten seconds for a read-ahead or a fetch to start.
        QVERIFY(QTest::qWaitFor([&] { return w.ReadingAhead() || w.Waiting(); }, 10000));
        QVERIFY(testing::waitForOutcome(w));
        // A new statement, in descending order, while the earlier reading may still be running.
        QCOMPARE(run(w, QStringLiteral("select first 2500 id from q_wiersze order by id desc")), QStringList());
        // The top id of the new result. Every following row must be one less.
        const int last = cell(w, 0, 0).toInt();
        // Scrolls until no more rows are offered, at most 20 times.
        for (int i = 0; i < 20 && w.dsKarty.canFetchMore(QModelIndex()); ++i) {
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
            QVERIFY(testing::waitForOutcome(w));
        }
        QCOMPARE(w.dsKarty.rowCount(), 2500);
        // A leftover ascending row from the earlier read-ahead would break the descending run.
        for (int r = 0; r < 2500; ++r)
            QCOMPARE(cell(w, r, 0).toInt(), last - r);
    }

    void serverStoppedBetweenScrolls()
    {
        // A private server of this test, so that stopping it harms no other.
        const QString script = QDir::cleanPath(qEnvironmentVariable("LACZIB_TEST_FIXTURES")
                                               + QStringLiteral("/../../scripts/fbserver.sh"));
        QVERIFY2(QFile::exists(script), qPrintable(script));
        QTemporaryDir privateDir;
        const QString serverDir = privateDir.filePath(QStringLiteral("fb"));
        // Starts the private server, waiting up to a minute. Its standard output carries the
        // settings it chose.
        QProcess start;
        start.start(QStringLiteral("bash"), {script, QStringLiteral("start"), serverDir});
        QVERIFY(start.waitForFinished(60000));
        const QString vars = QString::fromUtf8(start.readAllStandardOutput());
        QCOMPARE(start.exitCode(), 0);
        // Reads NAME='value' from that output. The captured text is empty when the name is
        // missing.
        const auto var = [&](const char* name) {
            return QRegularExpression(QStringLiteral("%1='([^']*)'").arg(QLatin1String(name))).match(vars).captured(1);
        };
        TestServer other;
        other.port = var("FB_TEST_PORT");
        other.password = var("FB_TEST_PASSWORD");
        other.dataDir = var("FB_TEST_DATA");
        // Stops the private server through the same script.
        const auto stop = [&] {
            QProcess p;
            p.start(QStringLiteral("bash"), {script, QStringLiteral("stop"), serverDir});
            p.waitForFinished(60000);
        };
        // Runs stop on every way out of the test, including an early return from a failed check.
        struct Stopper {
            std::function<void()> f;
            ~Stopper() { f(); }
        } stopper{stop};
        QVERIFY(other.available());
        // The database file lives in the private server's data directory.
        const QString db = other.dataDir + QStringLiteral("/duza.fb");
        // Creates 30000 rows of 200 characters, far more than scrolling reaches before the failure
        // shows.
        const QString out = testing::isql(QString(), QString(), QStringLiteral(R"SQL(
create database '%1' user 'SYSDBA' password '%2' default character set WIN1250;
create table duza (id integer, opis varchar(200));
commit;
set term ^;
execute block as declare k integer = 1; begin
  while (k <= 30000) do begin insert into duza values (:k, rpad('Zażółć gęślą jaźń ', 200, 'x')); k = k + 1; end
end^
set term ;^
commit;
)SQL").arg(other.tcpPath(db), other.password)).output;
        // Any failure in isql's output fails the test.
        QVERIFY2(!out.contains(QLatin1String("failed")), qPrintable(out));

        // Settings carrying the private server's password, for this connect only.
        places_.connectionSettingsPath =
            testing::writeConnectionSettings(dir_.path(), QStringLiteral("SYSDBA"), other.password);
        TfrmLaczIb w(places_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const bool connected = connectTo(w, other.tcpPath(db));
        // Restores the shared settings before QVERIFY can return early.
        useSysdba();
        QVERIFY(connected);
        QCOMPARE(run(w, QStringLiteral("select * from duza")), QStringList());
        // Only the first screen has been read when the server stops.
        QCOMPARE(w.dsKarty.rowCount(), db::TIBQuery::kFirstRows);

        // Stops the server with the result still open.
        stop();
        {
            DialogScript seen;
            QScrollBar* bar = w.DBGrid1->verticalScrollBar();
            int reached = w.dsKarty.rowCount();
            // Scrolls up to 40 times, 50 ms apart, until an error box appears.
            for (int i = 0; i < 40 && seen.seen(QStringLiteral("ErrorReporter")).empty(); ++i) {
                bar->setValue(bar->maximum());
                // Records the furthest row count reached, to show the failure came before the end
                // of the data.
                reached = std::max(reached, w.dsKarty.rowCount());
                QTest::qWait(50);
            }
            // Waits until exactly one error box has been raised.
            QTRY_COMPARE(seen.seen(QStringLiteral("ErrorReporter")).size(), size_t(1));
            QVERIFY2(reached < 30000, "the failure came only after the end");
            QVERIFY(!seen.seen(QStringLiteral("ErrorReporter")).front().text.isEmpty());
            // The failed fetch empties the grid and closes the query.
            QTRY_COMPARE(w.dsKarty.rowCount(), 0);
            QVERIFY(!w.IBQuery.Active());
            QVERIFY(!w.dsKarty.canFetchMore(QModelIndex()));
            // A short wait, then still only one dialog, so no second report follows.
            QTest::qWait(100);
            QCOMPARE(seen.seen().size(), size_t(1));
        }

        // The tool keeps working: a new connect and a statement succeed.
        QVERIFY(connectTo(w, server_.tcpPath(server_.dialect3())));
        QCOMPARE(run(w, QStringLiteral("select * from substancje")), QStringList());
        QCOMPARE(w.dsKarty.rowCount(), 3);
    }

    // A cell shows the first line of its value, cut to a bounded length and
    // then to what its width can show, with an ellipsis when the value goes
    // on; copying the cell gives the whole value.
    void bigValuesShowTheirBeginningAndCopyWhole()
    {
        // The same 4000-character copy that kTables built, and below it the whole 256000-character
        // value.
        QString line;
        while (line.size() < 4000)
            line += QStringLiteral("Zażółć gęślą jaźń ");
        line.truncate(4000);
        const QString whole = line.repeated(64);

        // Declared before the window, so the window is destroyed first while its style still
        // exists. Qt's setStyle does not take ownership.
        CellTextRecorder recorder;
        TfrmLaczIb w(places_);
        w.DBGrid1->setStyle(&recorder);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.PageControl2->setCurrentWidget(w.TabSheet1);
        QVERIFY(connectTo(w, target(QStringLiteral("tcp"))));
        QCOMPARE(run(w, QStringLiteral("select tekst, dane from q_duze order by id")), QStringList());
        QCOMPARE(w.dsKarty.rowCount(), 3);

        // U+2026, the ellipsis that marks a value cut short.
        const QString more(QChar(0x2026));
        const int limit = db::TDataSource::kCellTextLimit;
        // The long text shows its first kCellTextLimit characters plus the ellipsis.
        QCOMPARE(cell(w, 0, 0), whole.left(limit) + more);
        // Only the first line is shown. The ellipsis tells that the value goes on after CR LF.
        QCOMPARE(cell(w, 1, 0), QStringLiteral("pierwsza linia") + more);
        // A short value is shown whole, with no ellipsis.
        QCOMPARE(cell(w, 2, 0), QStringLiteral("krótki"));
        // The bytes 'a', 'b', LF and 'c' shown as upper-case hex.
        QCOMPARE(cell(w, 1, 1), QStringLiteral("61620A63"));
        QCOMPARE(cell(w, 2, 1), QStringLiteral("00FF"));
        const QString hexStart = cell(w, 0, 1);
        // The long binary value is cut to the same limit, plus the ellipsis.
        QCOMPARE(hexStart.size(), limit + 1);
        QVERIFY(hexStart.endsWith(more));

        // The whole values, as copied.
        const auto copied = [&](int row, int column) {
            const QStringList lines = w.dsKarty.selectionText({w.dsKarty.index(row, column)}).split(QLatin1Char('\n'));
            return lines.mid(1, lines.size() - 2).join(QLatin1Char('\n'));
        };
        QCOMPARE(copied(0, 0), whole);
        // A value holding a line break is copied in double quotes.
        QCOMPARE(copied(1, 0), QStringLiteral("\"pierwsza linia\r\ndruga linia\""));
        const QString hexWhole = copied(0, 1);
        // At least a byte a character, whatever the table's character set.
        QVERIFY(hexWhole.size() >= whole.size() * 2);
        // The shown hex, without its ellipsis, begins the copied hex.
        QVERIFY(hexWhole.startsWith(hexStart.chopped(1)));

        // What is painted: no more characters than the cell is wide.
        recorder.drawn.clear();
        w.DBGrid1->viewport()->repaint();
        // 3 rows times 2 columns.
        QCOMPARE(recorder.drawn.size(), size_t(6));
        for (const auto& d : recorder.drawn) {
            // Each painted text has at most its cell's pixel width plus two characters, well below
            // the text limit. That shows the value was cut to the width.
            QVERIFY2(d.text.size() <= d.width + 2, qPrintable(QStringLiteral("%1 characters in a cell %2 wide")
                                                                   .arg(d.text.size())
                                                                   .arg(d.width)));
            QVERIFY(!d.text.isEmpty());
        }
        // The first painted cell is the long text, cut and ended with the ellipsis.
        QVERIFY(recorder.drawn.front().text.endsWith(more));
        QVERIFY(whole.startsWith(recorder.drawn.front().text.chopped(1)));
    }

    // A pasted line too long for the query box breaks at the box's edge,
    // wherever that falls: looking for a word boundary first is what makes a
    // long line without spaces take minutes to lay out.
    void queryBoxBreaksLongLinesAtTheEdge()
    {
        TfrmLaczIb w(places_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.PageControl2->setCurrentWidget(w.TabSheet1);
        // A single space near the start. Breaking at word boundaries would end the first line
        // after "x ".
        const QString text = QStringLiteral("x ") + QString(5000, QLatin1Char('y'));
        QGuiApplication::clipboard()->setText(text);
        w.queryMem->clear();
        w.queryMem->setFocus();
        // Pasted with Ctrl+V, as a user would, rather than set through the API.
        QTest::keyClick(w.queryMem, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w.queryMem->toPlainText(), text);
        const QTextLayout* layout = w.queryMem->document()->firstBlock().layout();
        // The 5000 y's must wrap over several lines.
        QVERIFY(layout->lineCount() > 2);
        // The first line runs past the space, so it broke at the edge.
        QVERIFY2(layout->lineAt(0).textLength() > 2, "the first line ends at the space");
        // Every laid-out line fits inside the box's viewport.
        for (int i = 0; i < layout->lineCount(); ++i)
            QVERIFY(layout->lineAt(i).naturalTextWidth() <= w.queryMem->viewport()->width());
    }

    void copySelection()
    {
        TfrmLaczIb w(places_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(connectTo(w, target(QStringLiteral("tcp"))));
        // The Uwaga value holds a tab and a double quote, to check how the copy escapes them.
        QCOMPARE(run(w, QStringLiteral("select id, nazwa, stezenie, 'a' || ascii_char(9) || 'b\"c' as \"Uwaga\" "
                                       "from substancje order by id")),
                 QStringList());
        QItemSelectionModel* sel = w.DBGrid1->selectionModel();
        // Clears the clipboard, focuses the grid and presses Ctrl+C. The result is the clipboard
        // text.
        const auto copy = [&] {
            QGuiApplication::clipboard()->clear();
            w.DBGrid1->setFocus();
            QTest::keyClick(w.DBGrid1, Qt::Key_C, Qt::ControlModifier);
            return QGuiApplication::clipboard()->text();
        };
        // Whole rows 1 and 3.
        sel->select(w.dsKarty.index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        sel->select(w.dsKarty.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // A title line, then tab-separated rows ending in newlines. A value with a tab or quote is
        // quoted, with its quote doubled. NULL is empty. 1.25 is numeric with three places, so it
        // shows as "1,250".
        QCOMPARE(copy(), QStringLiteral("ID\tNAZWA\tSTEZENIE\tUwaga\n1\tŻółć\t1") + dp()
                             + QStringLiteral("250\t\"a\tb\"\"c\"\n3\tŹdźbło ŁĄKI\t\t\"a\tb\"\"c\"\n"));
        // Two cells apart: their block, the unselected cells empty.
        sel->select(w.dsKarty.index(0, 1), QItemSelectionModel::ClearAndSelect);
        sel->select(w.dsKarty.index(1, 2), QItemSelectionModel::Select);
        QCOMPARE(copy(), QStringLiteral("NAZWA\tSTEZENIE\nŻółć\t\n\t0") + dp() + QStringLiteral("125\n"));
    }
};

LACZIB_TEST_MAIN(TestQuery)
#include "tst_query.moc"
