#include "app/appoptions.h"
#include "common/httpserver.h"
#include "common/loadedlibraries.h"
#include "common/testmain.h"
#include "dialup/connectionstate.h"
#include "session/startupfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void credentials_data();
    void credentials();
    void currencyList_data();
    void currencyList();
    void connectionText_data();
    void connectionText();
    void defaultRoute_data();
    void defaultRoute();
    void options_data();
    void options();
    void databaseOption_data();
    void databaseOption();
    void pageAddress_data();
    void pageAddress();
    void commandLine_data();
    void commandLine();
    void launcher_data();
    void launcher();
    void windowModule_data();
    void windowModule();

private:
    // Writes the file unless the content is null.
    QString write(const QByteArray &content, const QString &name);
    QTemporaryDir m_dir;
};

QString TestStartup::write(const QByteArray &content, const QString &name)
{
    const QString path = m_dir.filePath(name);
    QFile::remove(path);
    QFile file(path);
    if (!content.isNull() && file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

// clang-format off
void TestStartup::credentials_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("boxes"); // entry|user|password, empty when nothing is filled
    QTest::newRow("cr lf") << QByteArray("RAS_ZU.DLL\r\nTiscali\r\nmario\r\nsegreta\r\n") << "Tiscali|mario|segreta";
    QTest::newRow("marker with spaces") << QByteArray("  RAS_ZU.DLL  \rTiscali \r  mario\r segreta ") << "Tiscali|mario|segreta";
    QTest::newRow("lf, fifth line ignored") << QByteArray("RAS_ZU.DLL\nA B\nu\np\nextra\n") << "A B|u|p";
    QTest::newRow("tabs are kept") << QByteArray("RAS_ZU.DLL\r\n\tTiscali\r\nu\r\np") << "\tTiscali|u|p";
    QTest::newRow("windows-1252") << QByteArray("RAS_ZU.DLL\r\nConnessione\xe0\r\nu\r\np\r\n") << "Connessioneà|u|p";
    QTest::newRow("lower-case marker") << QByteArray("ras_zu.dll\r\nA\r\nu\r\np\r\n") << "";
    QTest::newRow("two lines after marker") << QByteArray("RAS_ZU.DLL\r\nA\r\nu\r\n") << "";
    QTest::newRow("empty") << QByteArray("") << "";
    QTest::newRow("missing") << QByteArray() << "";
    QTest::newRow("binary") << QByteArray("\x00\xff\x01RAS\x00\r\n\x02", 10) << "";
}

void TestStartup::credentials()
{
    QFETCH(QByteArray, content);
    const auto credentials = StartupFiles::readCredentials(write(content, QStringLiteral("RAS_ZU.DLL")));
    const QString boxes = credentials ? credentials->entryName + '|' + credentials->userName + '|' + credentials->password
                                      : QString();
    QTEST(boxes, "boxes");
}

void TestStartup::currencyList_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("symbol and figures") << QByteArray("EUR/USD 1,0871 1,0899\r\n") << QStringList{"EUR/USD - DOLLARO USA - 1"};
    QTest::newRow("word before symbol") << QByteArray("Cambio EUR/JPY\r\n") << QStringList{"Cambio - "};
    QTest::newRow("unknown symbol alone") << QByteArray("EUR/SEK") << QStringList{"EUR/SEK - "};
    QTest::newRow("leading space") << QByteArray(" EUR/USD\n") << QStringList{" - "};
    QTest::newRow("four pairs, cr only, others skipped")
        << QByteArray("Valute\rEUR/USD\rEUR/CHF\rUSD/JPY\rEUR/JPY\rEUR/GBP\r")
        << QStringList{"EUR/USD - DOLLARO USA - 1", "EUR/CHF - FRANCO SVIZZERO - 2", "EUR/JPY - YEN GIAPPONESE - 3",
                       "EUR/GBP - STERLINA INGLESE - 4"};
    QTest::newRow("case-sensitive, duplicates kept") << QByteArray("eur/usd\nEUR/GBP\nEUR/GBP\n")
        << QStringList{"EUR/GBP - STERLINA INGLESE - 4", "EUR/GBP - STERLINA INGLESE - 4"};
    QTest::newRow("empty") << QByteArray("") << QStringList();
    QTest::newRow("missing") << QByteArray() << QStringList();
}

void TestStartup::currencyList()
{
    QFETCH(QByteArray, content);
    QTEST(StartupFiles::readCurrencyList(write(content, QStringLiteral("zantoro.TXT"))), "items");
}

void TestStartup::connectionText_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QString>("text");
    QTest::newRow("offline") << false << 0u << "Not Connected to the Internet";
    QTest::newRow("online") << true << 0u << "Connected to the Internet";
    QTest::newRow("modem") << true << 1u << "Connection Via Modem";
    QTest::newRow("lan") << true << 2u << "Connecion Via LAN";
    QTest::newRow("lan and proxy") << true << 6u << "Connection uses a Proxy";
    QTest::newRow("busy modem wins") << false << 15u << "Connection Via Modem but modem is busy";
}

void TestStartup::connectionText()
{
    QFETCH(bool, connected);
    QFETCH(uint, flags);
    QTEST(connectionStateText({connected, flags}), "text");
}

void TestStartup::defaultRoute_data()
{
    const QByteArray head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n";
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("iface");
    QTest::newRow("ethernet") << head + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\n" << "eth0";
    QTest::newRow("ppp after a local route")
        << head + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\nppp0\t00000000\t00000000\t0001\t0\t0\t0\t0\n" << "ppp0";
    QTest::newRow("default route down") << head + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\n" << "";
    QTest::newRow("no routes") << head << "";
}

void TestStartup::defaultRoute()
{
    QFETCH(QByteArray, table);
    QTEST(defaultRouteInterface(table).value_or(QString()), "iface");
}

void TestStartup::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode"); // -1: the program runs
    QTest::newRow("none") << QStringList{"quotazioni"} << -1;
    QTest::newRow("all") << QStringList{"quotazioni", "--batch", "--data-dir", ".", "--page-url", "http://x/y", "--pair", "EUR/GBP"} << -1;
    QTest::newRow("missing data dir") << QStringList{"quotazioni", "--data-dir", "/non/esiste"} << 2;
    QTest::newRow("unknown option") << QStringList{"quotazioni", "--bogus"} << 2;
    QTest::newRow("help") << QStringList{"quotazioni", "--help"} << 0;
}
// clang-format on

void TestStartup::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    const ParsedOptions parsed = parseOptions(arguments, m_dir.path());
    QCOMPARE(parsed.options.has_value(), exitCode < 0);
    if (exitCode >= 0) {
        QCOMPARE(parsed.exitCode, exitCode);
        QVERIFY(!parsed.output.isEmpty());
        return;
    }
    const bool batch = arguments.contains(QStringLiteral("--batch"));
    QCOMPARE(parsed.options->batch, batch);
    QCOMPARE(parsed.options->dataDir, batch ? QDir::currentPath() : m_dir.path());
    QCOMPARE(parsed.options->pageUrl, batch ? QStringLiteral("http://x/y") : defaultPageUrl());
    QCOMPARE(parsed.options->pair, batch ? QStringLiteral("EUR/GBP") : QString());
}

// clang-format off
void TestStartup::pageAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("address");
    QTest::newRow("no quote site: the reference rates") << "" << "http" << "https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml";
    QTest::newRow("legacy quote site") << "quote.example" << "http" << "http://quote.example/delay/valute/index.shtml";
    QTest::newRow("legacy site over https") << "quote.example:8443" << "https" << "https://quote.example:8443/delay/valute/index.shtml";
}
// clang-format on

void TestStartup::pageAddress()
{
    QFETCH(QString, host);
    QFETCH(QString, scheme);
    QTEST(pageUrlFor(host, scheme), "address");
}

void TestStartup::databaseOption_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error"); // empty when the URL is taken
    QTest::newRow("server URL") << "postgresql://quotazioni@db.example/valute"
                                << "";
    QTest::newRow("local socket") << "postgres://quotazioni@/valute?host=/run/postgresql"
                                  << "";
    QTest::newRow("a file name")
        << "/home/anna/VALUTE.MDB"
        << "Indirizzo del database non valido: l'indirizzo deve cominciare con postgresql:// o postgres://";
    // The password is not repeated.
    QTest::newRow("bad port") << "postgresql://anna:segreto@db.example:54x/valute"
                              << "Indirizzo del database non valido: porta non valida: \"54x\"";
}

void TestStartup::databaseOption()
{
    QFETCH(QString, url);
    QFETCH(QString, error);
    const ParsedOptions parsed = parseOptions({"quotazioni", "--database", url}, m_dir.path());
    QCOMPARE(parsed.options.has_value(), error.isEmpty());
    QCOMPARE(parsed.output, error);
    if (parsed.options)
        QCOMPARE(parsed.options->databaseUrl, url);
    else
        QCOMPARE(parsed.exitCode, 2);
}

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program with none of the test's environment: only the search path, the offscreen platform
// and the given variables.
Run run(const QString &program, const QStringList &arguments, const QStringList &variables)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString &variable : variables)
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

void TestStartup::commandLine_data()
{
    QTest::addColumn<QString>("locale"); // LANG and LC_ALL
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("output"); // on standard output, or error when the code is not 0
    const QStringList help{"--help"};
    // clang-format off
    QTest::newRow("Italian help") << "it_IT.UTF-8" << help << 0 << QStringList{
        "Utilizzo: ", " [opzioni]\n", "\nOpzioni:\n",
        "  -h, --help             Mostra le opzioni della riga di comando.\n",
        "  -v, --version          Mostra le informazioni sulla versione.\n",
        "  --data-dir <CARTELLA>  Cartella dei dati (database, elenco valute, storici).\n",
        "  --pair <SIMBOLO>       Valuta da selezionare, es. EUR/GBP.\n"};
    QTest::newRow("Italian mistake") << "it_IT.UTF-8" << QStringList{"--bogus"} << 2
                                     << QStringList{"Opzione sconosciuta 'bogus'.\n"};
    QTest::newRow("German help: Qt's texts follow") << "de_DE.UTF-8" << help << 0
        << QStringList{"Aufruf: ", " [Optionen]\n", "Mostra le opzioni della riga di comando."};
    QTest::newRow("C locale: Qt's texts in English") << "C.UTF-8" << help << 0
        << QStringList{"Usage: ", "\nOptions:\n", "Mostra le opzioni della riga di comando."};
    QTest::newRow("no translation from Qt") << "sw_KE.UTF-8" << help << 0 << QStringList{"Usage: ", "\nOptions:\n"};
    QTest::newRow("batch run in another language") << "sw_KE.UTF-8" << QStringList{"--batch", "--data-dir", "~"} << 1
                                                   << QStringList{"ERRORE IN APERTURA DATABASE !!!\n"};
    // clang-format on
}

void TestStartup::commandLine()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, output);
    arguments.replaceInStrings(QStringLiteral("~"), m_dir.path()); // a folder without a database
    const QString loaderLog = m_dir.filePath(QStringLiteral("ld"));
    loadedlibraries::clear(loaderLog);
    const Run result = run(QStringLiteral(QUOTAZIONI_BINARY), arguments,
                           QStringList{QStringLiteral("LANG=") + locale, QStringLiteral("LC_ALL=") + locale} +
                               loadedlibraries::environment(loaderLog));
    QCOMPARE(result.exitCode, exitCode);
    const QString &text = exitCode == 0 ? result.out : result.err;
    QVERIFY2(text.startsWith(output.first()), qPrintable(text));
    for (const QString &part : output)
        QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" in\n") + text));
    // No window, none of its libraries.
    const QStringList loaded = loadedlibraries::all(loaderLog);
    QVERIFY(loaded.contains(QStringLiteral("libQt6Core.so.6")));
    QCOMPARE(loadedlibraries::window(loaded), QStringList());
}

void TestStartup::launcher_data()
{
    QTest::addColumn<QStringList>("variables"); // "~" stands for the test's folder
    QTest::addColumn<QString>("dataDir");       // seeded by the launcher; empty: it stops
    QTest::newRow("HOME") << QStringList{"HOME=~/casa"} << "~/casa/.local/share/quotazioni";
    QTest::newRow("XDG_DATA_HOME without HOME") << QStringList{"XDG_DATA_HOME=~/xdg"} << "~/xdg/quotazioni";
    QTest::newRow("relative XDG_DATA_HOME ignored")
        << QStringList{"XDG_DATA_HOME=xdg", "HOME=~/casa"} << "~/casa/.local/share/quotazioni";
    QTest::newRow("QUOTAZIONI_DATA_DIR without HOME")
        << QStringList{"QUOTAZIONI_DATA_DIR=~/dati"} << "~/dati";
    QTest::newRow("no HOME") << QStringList{} << "";
    QTest::newRow("empty HOME") << QStringList{"HOME="} << "";
    QTest::newRow("relative HOME") << QStringList{"HOME=casa"} << "";
}

// The installed layout: bin/quotazioni, and the program with what it ships in libexec/quotazioni.
void TestStartup::launcher()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, dataDir);
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("bin"));
    QDir(root.path()).mkpath(QStringLiteral("libexec/quotazioni"));
    const QString shipped = root.filePath(QStringLiteral("libexec/quotazioni/"));
    QVERIFY(
        QFile::copy(QStringLiteral(QUOTAZIONI_LAUNCHER), root.filePath(QStringLiteral("bin/quotazioni"))));
    QVERIFY(QFile::link(QStringLiteral(QUOTAZIONI_BINARY), shipped + QStringLiteral("quotazioni")));
    QVERIFY(QFile::copy(QStringLiteral(QUOTAZIONI_DATABASE), shipped + QStringLiteral("VALUTE.MDB")));
    write("Elenco valute\r\nEUR/USD\r\n", QStringLiteral("zantoro.TXT"));
    QVERIFY(
        QFile::copy(m_dir.filePath(QStringLiteral("zantoro.TXT")), shipped + QStringLiteral("zantoro.TXT")));

    variables.replaceInStrings(QStringLiteral("~"), root.path());
    const Run result =
        run(QStringLiteral("/bin/sh"),
            {root.filePath(QStringLiteral("bin/quotazioni")), QStringLiteral("--version")}, variables);
    if (dataDir.isEmpty()) {
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err,
                 QStringLiteral("quotazioni: la variabile HOME non è impostata; indicare la cartella "
                                "dei dati con QUOTAZIONI_DATA_DIR.\n"));
        QCOMPARE(result.out, QString());
        return;
    }
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.startsWith(QStringLiteral("quotazioni ")), qPrintable(result.out + result.err));
    dataDir.replace(QLatin1Char('~'), root.path());
    QVERIFY(QFile::exists(dataDir + QStringLiteral("/VALUTE.MDB")));
    QVERIFY(QFile::exists(dataDir + QStringLiteral("/zantoro.TXT")));
}

void TestStartup::windowModule_data()
{
    QTest::addColumn<QString>("layout"); // where the program and its window module are
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");   // -1: the window starts its daily job and is stopped there
    QTest::addColumn<QString>("stdErr"); // what standard error starts with; "~" is the test's root
    const QString window = QStringLiteral("=window");
    const QString cannotStart = QStringLiteral("Impossibile aprire la finestra del programma: ");
    const QString program = QStringLiteral("~/" QUOTAZIONI_PROGRAM_DIR "/");
    const QString module = QStringLiteral("quotazioni-window.so");
    // clang-format off
    QTest::newRow("build tree") << "build" << QStringList{window} << -1 << "";
    QTest::newRow("installed layout") << "installed" << QStringList{window} << -1 << "";
    QTest::newRow("module missing") << "no module" << QStringList{window} << 1
        << cannotStart + "manca il modulo della finestra (cercato come " + program + module + " e ~/" QUOTAZIONI_MODULE_DIR "/" + module + ").\n";
    QTest::newRow("not a module") << "broken module" << QStringList{window} << 1
        << cannotStart + "il modulo " + program + module + " non si carica (";
    QTest::newRow("version without the module") << "no module" << QStringList{"--version"} << 0 << "";
    QTest::newRow("mistake without the module") << "no module" << QStringList{"--bogus"} << 2 << "Opzione sconosciuta 'bogus'.\n";
    QTest::newRow("import without the module") << "no module" << QStringList{"--batch", "=import"} << 0 << "";
    // clang-format on
}

// The window is started from the program's own module, wherever the build or the installation put
// the two; a run that needs no window starts without it.
void TestStartup::windowModule()
{
    QFETCH(QString, layout);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdErr);
    QTemporaryDir root;
    const QString programDir = root.filePath(QStringLiteral(QUOTAZIONI_PROGRAM_DIR));
    const QString moduleDir = root.filePath(QStringLiteral(QUOTAZIONI_MODULE_DIR));
    QString program = QStringLiteral(QUOTAZIONI_BINARY);
    if (layout != QLatin1String("build")) {
        QVERIFY(QDir().mkpath(programDir));
        program = programDir + QStringLiteral("/quotazioni");
        QVERIFY(QFile::copy(QStringLiteral(QUOTAZIONI_BINARY), program));
    }
    if (layout == QLatin1String("installed")) {
        QVERIFY(QDir().mkpath(moduleDir));
        QVERIFY(QFile::copy(QStringLiteral(QUOTAZIONI_WINDOW_MODULE_FILE),
                            moduleDir + QStringLiteral("/quotazioni-window.so")));
    } else if (layout == QLatin1String("broken module")) {
        QFile broken(programDir + QStringLiteral("/quotazioni-window.so"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("\x7f"
                     "ELF non proprio");
    }

    const QString data = root.filePath(QStringLiteral("dati"));
    QVERIFY(QDir().mkpath(data));
    QVERIFY(QFile::copy(QStringLiteral(QUOTAZIONI_DATABASE), data + QStringLiteral("/VALUTE.MDB")));
    QFile::setPermissions(data + QStringLiteral("/VALUTE.MDB"), QFile::ReadOwner | QFile::WriteOwner);
    QFile list(data + QStringLiteral("/zantoro.TXT"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("Elenco valute\r\nEUR/USD\r\n");
    list.close();
    QFile rates(data + QStringLiteral("/cambi.csv"));
    QVERIFY(rates.open(QIODevice::WriteOnly));
    rates.write("Cambi\r\nValuta selezionata: Dollaro USA\r\nData,Cambio,Note\r\n14/03/2003,1.0712,x\r\n");
    rates.close();
    HttpServer server;
    server.setPage(QStringLiteral("/pagina"), "<html><body>EUR/USD 1,0871 1,0899<BR></body></html>");
    if (arguments.removeAll(QStringLiteral("=window")))
        arguments << QStringLiteral("--data-dir") << data << QStringLiteral("--page-url")
                  << server.url(QStringLiteral("/pagina")).toString();
    if (arguments.removeAll(QStringLiteral("=import")))
        arguments << QStringLiteral("--data-dir") << data << QStringLiteral("--import")
                  << data + QStringLiteral("/cambi.csv");

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("it_IT.UTF-8"));
    const QString loaderLog = root.filePath(QStringLiteral("ld"));
    for (const QString &variable : loadedlibraries::environment(loaderLog))
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (exitCode < 0) {
        // Shown: the window's start asks the page for the day's quotes. The test's server answers
        // from this event loop.
        QTRY_VERIFY_WITH_TIMEOUT(server.requestedPaths().contains(QStringLiteral("/pagina")) ||
                                     process.state() == QProcess::NotRunning,
                                 60000);
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(process.state() == QProcess::Running, qPrintable(errors));
        process.kill();
        QVERIFY(process.waitForFinished(30000));
        const QStringList loaded = loadedlibraries::all(loaderLog);
        QVERIFY(loaded.contains(QStringLiteral("quotazioni-window.so")));
        QVERIFY(loaded.contains(QStringLiteral("libQt6Widgets.so.6")));
        return;
    }
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    stdErr.replace(QLatin1Char('~'), root.path());
    QVERIFY2(stdErr.isEmpty() ? errors.isEmpty() : errors.startsWith(stdErr), qPrintable(errors));
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(loadedlibraries::window(loadedlibraries::all(loaderLog)), QStringList());
}

QUOTAZIONI_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
