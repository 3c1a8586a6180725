#include "common/pgserver.h"
#include "common/testmain.h"
#include "history/databaseurl.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>

namespace {

using Parameters = QList<std::pair<QString, QString>>;

// One connection of the test's own, named after the test row, removed when it goes.
class Connection
{
public:
    explicit Connection(const DatabaseUrl &url)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        url.applyTo(db);
    }
    ~Connection() { QSqlDatabase::removeDatabase(m_name); }
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name = QStringLiteral("databaseurl-test");
};

} // namespace

class DatabaseUrlTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void parse_data();
    void parse();
    void refused_data();
    void refused();
    void connectOptions_data();
    void connectOptions();

    void connectsToServer_data();
    void connectsToServer();
    void silentServerTimesOut();

private:
    PgServer m_server;
};

void DatabaseUrlTest::initTestCase()
{
    QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")), "Qt's QPSQL driver is not installed");
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    QVERIFY2(m_server.createDatabase(QStringLiteral("valute")), qPrintable(m_server.errorText()));
}

void DatabaseUrlTest::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields"); // host, port, database, user, password
    QTest::addColumn<Parameters>("parameters");
    QTest::addColumn<QString>("display");

    QTest::newRow("user and host") << "postgresql://quotazioni@db.example/valute"
                                   << QStringList{"db.example", "", "valute", "quotazioni", ""}
                                   << Parameters{} << "postgresql://quotazioni@db.example/valute";
    QTest::newRow("socket folder as a parameter")
        << "postgresql://quotazioni@/valute?host=/run/postgresql"
        << QStringList{"/run/postgresql", "", "valute", "quotazioni", ""} << Parameters{}
        << "postgresql://quotazioni@/valute?host=/run/postgresql";
    QTest::newRow("socket folder encoded in the host")
        << "postgresql://%2Fvar%2Frun%2Fpostgresql/valute"
        << QStringList{"/var/run/postgresql", "", "valute", "", ""} << Parameters{}
        << "postgresql://%2Fvar%2Frun%2Fpostgresql/valute";
    QTest::newRow("short scheme, password, port")
        << "postgres://anna:s%40gr%3Ato@db.example:5433/valute"
        << QStringList{"db.example", "5433", "valute", "anna", "s@gr:to"} << Parameters{}
        << "postgres://anna@db.example:5433/valute";
    QTest::newRow("password without user")
        << "postgresql://:segreto@db.example/valute" << QStringList{"db.example", "", "valute", "", "segreto"}
        << Parameters{} << "postgresql://db.example/valute";
    QTest::newRow("everything from libpq's defaults")
        << "postgresql://" << QStringList{"", "", "", "", ""} << Parameters{} << "postgresql://";
    QTest::newRow("IPv6 address") << "postgresql://[::1]:5432/valute"
                                  << QStringList{"::1", "5432", "valute", "", ""} << Parameters{}
                                  << "postgresql://[::1]:5432/valute";
    QTest::newRow("two hosts") << "postgresql://uno:5432,due/valute"
                               << QStringList{"uno,due", "5432,", "valute", "", ""} << Parameters{}
                               << "postgresql://uno:5432,due/valute";
    QTest::newRow("parameters, password among them")
        << "postgresql://anna@db.example/valute?password=x&sslmode=verify-full&application_name=quota%20zioni"
        << QStringList{"db.example", "", "valute", "anna", "x"}
        << Parameters{{"sslmode", "verify-full"}, {"application_name", "quota zioni"}}
        << "postgresql://anna@db.example/valute?sslmode=verify-full&application_name=quota%20zioni";
    QTest::newRow("parameters over the parts")
        << "postgresql://anna@uno:5432/valute?user=bruno&port=6000&dbname=storico&host=due"
        << QStringList{"due", "6000", "storico", "bruno", ""} << Parameters{}
        << "postgresql://anna@uno:5432/valute?user=bruno&port=6000&dbname=storico&host=due";
    QTest::newRow("JDBC's ssl=true") << "postgresql://db.example/valute?ssl=true"
                                     << QStringList{"db.example", "", "valute", "", ""}
                                     << Parameters{{"sslmode", "require"}}
                                     << "postgresql://db.example/valute?ssl=true";
    QTest::newRow("only a password parameter") << "postgresql://db.example/valute?password=x%26y"
                                               << QStringList{"db.example", "", "valute", "", "x&y"}
                                               << Parameters{} << "postgresql://db.example/valute";
}

void DatabaseUrlTest::parse()
{
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    QFETCH(Parameters, parameters);
    QFETCH(QString, display);

    QVERIFY(DatabaseUrl::looksLikeUrl(text));
    QString error;
    const std::optional<DatabaseUrl> url = DatabaseUrl::parse(text, &error);
    QVERIFY2(url, qPrintable(error));
    QCOMPARE((QStringList{url->host, url->port, url->databaseName, url->userName, url->password}), fields);
    QCOMPARE(url->parameters, parameters);
    QCOMPARE(url->displayText, display);
}

void DatabaseUrlTest::refused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");

    QTest::newRow("another scheme") << "mysql://db.example/valute"
                                    << "l'indirizzo deve cominciare con postgresql:// o postgres://";
    QTest::newRow("a file name") << "/home/anna/VALUTE.MDB"
                                 << "l'indirizzo deve cominciare con postgresql:// o postgres://";
    QTest::newRow("port not a number") << "postgresql://db.example:abc/valute"
                                       << "porta non valida: \"abc\"";
    QTest::newRow("port too large") << "postgresql://db.example:70000/valute"
                                    << "porta non valida: \"70000\"";
    // An unencoded '/' in the password ends the host part early, so the password reads as a port.
    QTest::newRow("slash in a password") << "postgresql://anna:a/b@db.example/valute"
                                         << "porta non valida: \"a\"";
    QTest::newRow("parameter without value") << "postgresql://db.example/valute?sslmode"
                                             << "parametro senza \"=\": \"sslmode\"";
    QTest::newRow("two equals signs") << "postgresql://db.example/valute?options=a=b"
                                      << "parametro con più di un \"=\": \"options=a=b\"";
    QTest::newRow("bad percent") << "postgresql://db.example/val%zzute"
                                 << "codifica con % non valida in \"val%zzute\"";
    QTest::newRow("percent zero") << "postgresql://db.example/val%00ute"
                                  << "codifica con % non valida in \"val%00ute\"";
    QTest::newRow("unclosed IPv6") << "postgresql://[::1/valute"
                                   << "indirizzo IPv6 tra [ ] non valido";
    QTest::newRow("bad keyword") << "postgresql://db.example/valute?Ssl-Mode=require"
                                 << "nome di parametro non valido: \"Ssl-Mode\"";
    QTest::newRow("semicolon") << "postgresql://db.example/valute?application_name=a%3Bb"
                               << "il carattere \";\" non è ammesso nel parametro \"application_name\"";
}

void DatabaseUrlTest::refused()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);

    QString error;
    QVERIFY(!DatabaseUrl::parse(text, &error));
    QCOMPARE(error, reason);
}

void DatabaseUrlTest::connectOptions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("timeoutFromEnvironment");
    QTest::addColumn<QString>("options");

    QTest::newRow("default time-out") << "postgresql://db.example/valute" << false << "connect_timeout=5";
    QTest::newRow("environment's time-out") << "postgresql://db.example/valute" << true << "";
    QTest::newRow("URL's time-out") << "postgresql://db.example/valute?connect_timeout=20" << false
                                    << "connect_timeout='20'";
    QTest::newRow("quotes and backslashes") << "postgresql://db.example/valute?application_name=O'Neil%5Cx"
                                            << true << "application_name='O\\'Neil\\\\x'";
    QTest::newRow("ports of two hosts") << "postgresql://uno:5432,due:5433/valute?sslmode=disable" << false
                                        << "port='5432,5433';sslmode='disable';connect_timeout=5";
}

void DatabaseUrlTest::connectOptions()
{
    QFETCH(QString, text);
    QFETCH(bool, timeoutFromEnvironment);
    QFETCH(QString, options);

    const std::optional<DatabaseUrl> url = DatabaseUrl::parse(text);
    QVERIFY(url);
    QCOMPARE(url->connectOptions(timeoutFromEnvironment), options);
}

void DatabaseUrlTest::connectsToServer_data()
{
    QTest::addColumn<QString>("suffix");  // added to the server's own URL
    QTest::addColumn<QString>("error");   // part of the refusal, empty when the login succeeds
    QTest::addColumn<QString>("session"); // user|database|application name

    QTest::newRow("the server's URL") << ""
                                      << ""
                                      << "quotazioni|valute|";
    // The server trusts local logins, so the password only has to reach it well quoted.
    QTest::newRow("password with quote and blank") << "&password=a%27b%20c%5C"
                                                   << ""
                                                   << "quotazioni|valute|";
    QTest::newRow("parameter passed on") << "&application_name=storico%20valute"
                                         << ""
                                         << "quotazioni|valute|storico valute";
    QTest::newRow("unknown user") << "&user=nessuno"
                                  << "role \"nessuno\" does not exist"
                                  << "";
    QTest::newRow("unknown database") << "&dbname=altro"
                                      << "database \"altro\" does not exist"
                                      << "";
}

void DatabaseUrlTest::connectsToServer()
{
    QFETCH(QString, suffix);
    QFETCH(QString, error);
    QFETCH(QString, session);

    const std::optional<DatabaseUrl> url =
        DatabaseUrl::parse(m_server.url(QStringLiteral("valute")) + suffix);
    QVERIFY(url);
    Connection connection(*url);
    QSqlDatabase db = connection.database();
    const bool opened = db.open();
    if (!error.isEmpty()) {
        QVERIFY(!opened);
        QVERIFY2(db.lastError().text().contains(error), qPrintable(db.lastError().text()));
        return;
    }
    QVERIFY2(opened, qPrintable(db.lastError().text()));
    QSqlQuery query(db);
    QVERIFY(query.exec(QStringLiteral("SELECT current_user || '|' || current_database() || '|' || "
                                      "current_setting('application_name')")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), session);
}

// A server that takes the connection and never answers: the default time-out ends the wait.
void DatabaseUrlTest::silentServerTimesOut()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    qunsetenv("PGCONNECT_TIMEOUT");
    const std::optional<DatabaseUrl> url = DatabaseUrl::parse(
        QStringLiteral("postgresql://quotazioni@127.0.0.1:%1/valute").arg(silent.serverPort()));
    QVERIFY(url);
    Connection connection(*url);
    QSqlDatabase db = connection.database();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!db.open());
    QVERIFY2(db.lastError().text().contains(QStringLiteral("timeout expired")),
             qPrintable(db.lastError().text()));
    QVERIFY(clock.elapsed() >= (DatabaseUrl::defaultConnectTimeout - 1) * 1000);
    QVERIFY(clock.elapsed() < 3 * DatabaseUrl::defaultConnectTimeout * 1000);
}

QUOTAZIONI_TEST_MAIN(DatabaseUrlTest)
#include "tst_databaseurl.moc"
