#include "app/appoptions.h"
#include "common/files.h"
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
    QTest::newRow("cr lf, windows-1252") << QByteArray("RAS_ZU.DLL\r\nTiscali citt\xe0\r\nmario\r\nsegreta\r\n") << "Tiscali città|mario|segreta";
    QTest::newRow("marker with spaces") << QByteArray("  RAS_ZU.DLL  \rTiscali \r  mario\r segreta ") << "Tiscali|mario|segreta";
    QTest::newRow("lf, fifth line ignored") << QByteArray("RAS_ZU.DLL\nA B\nu\np\nextra\n") << "A B|u|p";
    QTest::newRow("tabs are kept") << QByteArray("RAS_ZU.DLL\r\n\tTiscali\r\nu\r\np") << "\tTiscali|u|p";
    QTest::newRow("lower-case marker") << QByteArray("ras_zu.dll\r\nA\r\nu\r\np\r\n") << "";
    QTest::newRow("two lines after marker") << QByteArray("RAS_ZU.DLL\r\nA\r\nu\r\n") << "";
    QTest::newRow("missing") << QByteArray() << "";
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
    QTest::newRow("word before symbol") << QByteArray("Cambio EUR/JPY\r\n") << QStringList{"Cambio - "};
    QTest::newRow("unknown symbol alone") << QByteArray("EUR/SEK") << QStringList{"EUR/SEK - "};
    QTest::newRow("leading space") << QByteArray(" EUR/USD\n") << QStringList{" - "};
    QTest::newRow("four pairs, cr only, others skipped")
        << QByteArray("Valute\rEUR/USD\rEUR/CHF\rUSD/JPY\rEUR/JPY\rEUR/GBP\r")
        << QStringList{"EUR/USD - DOLLARO USA - 1", "EUR/CHF - FRANCO SVIZZERO - 2", "EUR/JPY - YEN GIAPPONESE - 3",
                       "EUR/GBP - STERLINA INGLESE - 4"};
    QTest::newRow("case-sensitive, duplicates kept") << QByteArray("eur/usd\nEUR/GBP\nEUR/GBP\n")
        << QStringList{"EUR/GBP - STERLINA INGLESE - 4", "EUR/GBP - STERLINA INGLESE - 4"};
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
}

void TestStartup::defaultRoute()
{
    QFETCH(QByteArray, table);
    QTEST(defaultRouteInterface(table).value_or(QString()), "iface");
}

void TestStartup::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("parsed"); // batch|data folder|page|pair|database, or "exit code: output"
    QTest::newRow("none: the program's folder") << QStringList{} << "0|" + m_dir.path() + '|' + defaultPageUrl() + "||";
    QTest::newRow("all") << QStringList{"--batch", "--data-dir", ".", "--page-url", "http://x/y", "--pair", "EUR/GBP",
                                        "--database", "postgresql://quotazioni@db.example/valute"}
                         << "1|" + QDir::currentPath() + "|http://x/y|EUR/GBP|postgresql://quotazioni@db.example/valute";
    // The password is not repeated.
    QTest::newRow("bad database port") << QStringList{"--database", "postgresql://anna:segreto@db.example:54x/valute"}
                                       << "2: Indirizzo del database non valido: porta non valida: \"54x\"";
    QTest::newRow("a file named without its option") << QStringList{"--batch", "cambi.csv"}
                                                     << "2: Argomento non previsto: cambi.csv";
}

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

void TestStartup::options()
{
    QFETCH(QStringList, arguments);
    const ParsedOptions parsed = parseOptions(QStringList{"quotazioni"} + arguments, m_dir.path());
    const QString result = parsed.options ? QStringList{QString::number(parsed.options->batch),
                                                        parsed.options->dataDir, parsed.options->pageUrl,
                                                        parsed.options->pair, parsed.options->databaseUrl}
                                                .join(u'|')
                                          : QString::number(parsed.exitCode) + ": " + parsed.output;
    QTEST(result, "parsed");
}

void TestStartup::pageAddress()
{
    QFETCH(QString, host);
    QFETCH(QString, scheme);
    QTEST(pageUrlFor(host, scheme), "address");
}

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// None of the test's environment: only the search path, the offscreen platform and the given variables.
QProcessEnvironment cleanEnvironment(const QStringList &variables)
{
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin:/bin");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    for (const QString &variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    return environment;
}

Run run(const QString &program, const QStringList &arguments, const QStringList &variables)
{
    QProcess process;
    process.setProcessEnvironment(cleanEnvironment(variables));
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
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
    QTest::newRow("batch run in another language") << "sw_KE.UTF-8" << QStringList{"--batch", "--data-dir", "~"} << 1
                                                   << QStringList{"ERRORE IN APERTURA DATABASE !!!\n\n"};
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
    QTest::newRow("relative HOME") << QStringList{"HOME=casa"} << "";
}

// The installed layout: bin/quotazioni, and the program with what it ships in libexec/quotazioni.
void TestStartup::launcher()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, dataDir);
    QTemporaryDir root;
    const QString shipped = root.filePath("libexec/quotazioni/");
    QVERIFY(QDir().mkpath(shipped) && QDir().mkpath(root.filePath("bin")));
    QVERIFY(QFile::copy(QUOTAZIONI_LAUNCHER, root.filePath("bin/quotazioni")));
    QVERIFY(QFile::link(QUOTAZIONI_BINARY, shipped + "quotazioni"));
    QVERIFY(QFile::copy(QUOTAZIONI_DATABASE, shipped + "VALUTE.MDB"));
    QVERIFY(writeFile(shipped + "zantoro.TXT", "Elenco valute\r\nEUR/USD\r\n"));

    variables.replaceInStrings("~", root.path());
    const Run result = run("/bin/sh", {root.filePath("bin/quotazioni"), "--version"}, variables);
    if (dataDir.isEmpty()) {
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err,
                 QStringLiteral("quotazioni: la variabile HOME non è impostata; indicare la cartella "
                                "dei dati con QUOTAZIONI_DATA_DIR.\n"));
        QCOMPARE(result.out, QString());
        return;
    }
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.startsWith("quotazioni "), qPrintable(result.out + result.err));
    dataDir.replace(u'~', root.path());
    QVERIFY(QFile::exists(dataDir + "/VALUTE.MDB"));
    QVERIFY(QFile::exists(dataDir + "/zantoro.TXT"));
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
    const QString programDir = root.filePath(QUOTAZIONI_PROGRAM_DIR);
    const QString moduleDir = root.filePath(QUOTAZIONI_MODULE_DIR);
    QString program = QUOTAZIONI_BINARY;
    if (layout != "build") {
        program = programDir + "/quotazioni";
        QVERIFY(QDir().mkpath(programDir) && QFile::copy(QUOTAZIONI_BINARY, program));
    }
    if (layout == "installed")
        QVERIFY(QDir().mkpath(moduleDir) &&
                QFile::copy(QUOTAZIONI_WINDOW_MODULE_FILE, moduleDir + "/quotazioni-window.so"));
    else if (layout == "broken module")
        QVERIFY(writeFile(programDir + "/quotazioni-window.so", "\x7f"
                                                                "ELF non proprio"));

    const QString data = root.filePath("dati");
    QVERIFY(QDir().mkpath(data));
    QVERIFY(QFile::copy(QUOTAZIONI_DATABASE, data + "/VALUTE.MDB"));
    QFile::setPermissions(data + "/VALUTE.MDB", QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(writeFile(data + "/zantoro.TXT", "Elenco valute\r\nEUR/USD\r\n"));
    QVERIFY(
        writeFile(data + "/cambi.csv",
                  "Cambi\r\nValuta selezionata: Dollaro USA\r\nData,Cambio,Note\r\n14/03/2003,1.0712,x\r\n"));
    HttpServer server;
    server.setPage("/pagina", "<html><body>EUR/USD 1,0871 1,0899<BR></body></html>");
    if (arguments.removeAll("=window"))
        arguments << "--data-dir" << data << "--page-url" << server.url("/pagina").toString();
    if (arguments.removeAll("=import"))
        arguments << "--data-dir" << data << "--import" << data + "/cambi.csv";
    const QString loaderLog = root.filePath("ld");
    const QStringList variables = QStringList{"LC_ALL=it_IT.UTF-8"} + loadedlibraries::environment(loaderLog);

    if (exitCode >= 0) {
        const Run result = run(program, arguments, variables);
        stdErr.replace(u'~', root.path());
        QVERIFY2(stdErr.isEmpty() ? result.err.isEmpty() : result.err.startsWith(stdErr),
                 qPrintable(result.err));
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(loadedlibraries::window(loadedlibraries::all(loaderLog)), QStringList());
        return;
    }
    // Shown: the window's start asks the page for the day's quotes. The test's server answers from
    // this event loop.
    QProcess process;
    process.setProcessEnvironment(cleanEnvironment(variables));
    process.start(program, arguments);
    QTRY_VERIFY_WITH_TIMEOUT(
        server.requestedPaths().contains("/pagina") || process.state() == QProcess::NotRunning, 60000);
    QVERIFY2(process.state() == QProcess::Running, process.readAllStandardError().constData());
    process.kill();
    QVERIFY(process.waitForFinished(30000));
    const QStringList loaded = loadedlibraries::all(loaderLog);
    QVERIFY(loaded.contains("quotazioni-window.so"));
    QVERIFY(loaded.contains("libQt6Widgets.so.6"));
}

QUOTAZIONI_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
