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
    QTest::addColumn<QString>("display"); // or the reason of a refusal, when there are no fields
    // The display text is the URL's own unless given.
    const auto row = [](const char *tag, const QString &text, const QStringList &fields,
                        const Parameters &parameters = {}, const QString &display = {}) {
        QTest::newRow(tag) << text << fields << parameters << (display.isNull() ? text : display);
    };
    const auto refused = [](const char *tag, const char *text, const char *reason) {
        QTest::newRow(tag) << QString(text) << QStringList() << Parameters() << QString(reason);
    };
    row("user and host", "postgresql://quotazioni@db.example/valute",
        {"db.example", "", "valute", "quotazioni", ""});
    row("socket folder encoded in the host", "postgresql://%2Fvar%2Frun%2Fpostgresql/valute",
        {"/var/run/postgresql", "", "valute", "", ""});
    row("short scheme, password, port", "postgres://anna:s%40gr%3Ato@db.example:5433/valute",
        {"db.example", "5433", "valute", "anna", "s@gr:to"}, {}, "postgres://anna@db.example:5433/valute");
    row("password without user", "postgresql://:segreto@db.example/valute",
        {"db.example", "", "valute", "", "segreto"}, {}, "postgresql://db.example/valute");
    row("everything from libpq's defaults", "postgresql://", {"", "", "", "", ""});
    row("IPv6 address", "postgresql://[::1]:5432/valute", {"::1", "5432", "valute", "", ""});
    row("two hosts", "postgresql://uno:5432,due/valute", {"uno,due", "5432,", "valute", "", ""});
    row("parameters, password among them",
        "postgresql://anna@db.example/valute?password=x&sslmode=verify-full&application_name=quota%20zioni",
        {"db.example", "", "valute", "anna", "x"},
        {{"sslmode", "verify-full"}, {"application_name", "quota zioni"}},
        "postgresql://anna@db.example/valute?sslmode=verify-full&application_name=quota%20zioni");
    row("parameters over the parts, a socket folder as host",
        "postgresql://anna@uno:5432/valute?user=bruno&port=6000&dbname=storico&host=/run/postgresql",
        {"/run/postgresql", "6000", "storico", "bruno", ""});
    row("JDBC's ssl=true", "postgresql://db.example/valute?ssl=true", {"db.example", "", "valute", "", ""},
        {{"sslmode", "require"}});
    row("only a password parameter", "postgresql://db.example/valute?password=x%26y",
        {"db.example", "", "valute", "", "x&y"}, {}, "postgresql://db.example/valute");
    refused("another scheme", "mysql://db.example/valute",
            "l'indirizzo deve cominciare con postgresql:// o postgres://");
    refused("port not a number", "postgresql://db.example:abc/valute", "porta non valida: \"abc\"");
    refused("port too large", "postgresql://db.example:70000/valute", "porta non valida: \"70000\"");
    // An unencoded '/' in the password ends the host part early, so the password reads as a port.
    refused("slash in a password", "postgresql://anna:a/b@db.example/valute", "porta non valida: \"a\"");
    refused("parameter without value", "postgresql://db.example/valute?sslmode",
            "parametro senza \"=\": \"sslmode\"");
    refused("two equals signs", "postgresql://db.example/valute?options=a=b",
            "parametro con più di un \"=\": \"options=a=b\"");
    refused("bad percent", "postgresql://db.example/val%zzute", "codifica con % non valida in \"val%zzute\"");
    refused("percent zero", "postgresql://db.example/val%00ute",
            "codifica con % non valida in \"val%00ute\"");
    refused("unclosed IPv6", "postgresql://[::1/valute", "indirizzo IPv6 tra [ ] non valido");
    refused("bad keyword", "postgresql://db.example/valute?Ssl-Mode=require",
            "nome di parametro non valido: \"Ssl-Mode\"");
    refused("semicolon", "postgresql://db.example/valute?application_name=a%3Bb",
            "il carattere \";\" non è ammesso nel parametro \"application_name\"");
}

void DatabaseUrlTest::parse()
{
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    QFETCH(Parameters, parameters);
    QFETCH(QString, display);

    QString error;
    const std::optional<DatabaseUrl> url = DatabaseUrl::parse(text, &error);
    if (fields.isEmpty()) {
        QVERIFY(!url);
        QCOMPARE(error, display);
        return;
    }
    QVERIFY(DatabaseUrl::looksLikeUrl(text));
    QVERIFY2(url, qPrintable(error));
    QCOMPARE((QStringList{url->host, url->port, url->databaseName, url->userName, url->password}), fields);
    QCOMPARE(url->parameters, parameters);
    QCOMPARE(url->displayText, display);
}

void DatabaseUrlTest::connectOptions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("timeoutFromEnvironment");
    QTest::addColumn<QString>("options");
    const auto row = [](const char *tag, const char *text, bool fromEnvironment, const char *options) {
        QTest::newRow(tag) << QString(text) << fromEnvironment << QString(options);
    };
    row("default time-out", "postgresql://db.example/valute", false, "connect_timeout=5");
    row("environment's time-out", "postgresql://db.example/valute", true, "");
    row("URL's time-out", "postgresql://db.example/valute?connect_timeout=20", false, "connect_timeout='20'");
    row("quotes and backslashes", "postgresql://db.example/valute?application_name=O'Neil%5Cx", true,
        "application_name='O\\'Neil\\\\x'");
    row("ports of two hosts", "postgresql://uno:5432,due:5433/valute?sslmode=disable", false,
        "port='5432,5433';sslmode='disable';connect_timeout=5");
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
    const auto row = [](const char *tag, const char *suffix, const char *error, const char *session) {
        QTest::newRow(tag) << QString(suffix) << QString(error) << QString(session);
    };
    // The server trusts local logins, so the password only has to reach it well quoted.
    row("password with quote and blank", "&password=a%27b%20c%5C", "", "quotazioni|valute|");
    row("parameter passed on", "&application_name=storico%20valute", "", "quotazioni|valute|storico valute");
    row("unknown user", "&user=nessuno", "role \"nessuno\" does not exist", "");
    row("unknown database", "&dbname=altro", "database \"altro\" does not exist", "");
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
