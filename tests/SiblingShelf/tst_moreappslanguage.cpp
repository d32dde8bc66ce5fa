/*
 * Checks how MoreAppsLanguage picks the catalogue's language, both as a pure function and in real
 * processes. choose is driven by a table of hosts (translation locale names plus a flag) and the
 * user's preferred languages, and must return "es" or "en". localizationsIn is checked against a
 * resource folder and a missing one. The session cases start a separate probe program under a
 * controlled LANGUAGE and compare the one line it prints, so the whole path from a process's
 * locale to current() is exercised.
 */
#include "MoreAppsLanguage.h"

#include <QProcess>
#include <QTest>

using MoreAppsLanguage::Host;

class TestMoreAppsLanguage : public QObject
{
    Q_OBJECT

private slots:
    void choose_data();
    void choose();
    void localizationsIn();
    void session_data();
    void session();
};

void TestMoreAppsLanguage::choose_data()
{
    // Each row pairs a host and the user's preferred languages, most preferred first, with the
    // single language code choose must return.
    QTest::addColumn<Host>("host");
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("language");

    // A tool or test with no translations of its own follows the user's languages (the
    // sessions below show more).
    const Host tool;
    // Region variants reduce to the base language: "es-419" yields "es".
    QTest::newRow("tool, Latin American Spanish") << tool << QStringList{"es-419"} << "es";
    QTest::newRow("tool, Spanish then English") << tool << QStringList{"es", "en"} << "es";
    // Neither French nor German is offered, so the choice falls back to "en"; the same fallback
    // covers an empty list and the C locale.
    QTest::newRow("tool, French then German") << tool << QStringList{"fr", "de"} << "en";
    QTest::newRow("tool, no languages") << tool << QStringList{} << "en";
    QTest::newRow("tool, C locale") << tool << QStringList{"C"} << "en";

    // A translated or installed host gives the language it runs in.
    const Host englishOnly{{"en_US"}, true};
    const Host bilingual{{"en_US", "es_ES"}, true};
    QTest::newRow("English-only host, Spanish user") << englishOnly << QStringList{"es-ES"} << "en";
    // Even with the flag off, a host that lists its own translations is held to them, so a Spanish
    // user still gets "en".
    QTest::newRow("English-only tool, Spanish user")
        << Host{{"en"}, false} << QStringList{"es"} << "en";
    QTest::newRow("bilingual host, Spanish user") << bilingual << QStringList{"es-ES"} << "es";
    // es-MX is taken as Spanish against the host's es_ES, since only the language part decides.
    QTest::newRow("bilingual host, Mexican user") << bilingual << QStringList{"es-MX"} << "es";
    // The first preferred language the host can show wins: French is skipped and Spanish taken.
    QTest::newRow("bilingual host, French then Spanish")
        << bilingual << QStringList{"fr-FR", "es-ES"} << "es";
    QTest::newRow("bilingual host, French user") << bilingual << QStringList{"fr-FR"} << "en";
    QTest::newRow("bilingual host, no languages") << bilingual << QStringList{} << "en";
    // The host's first match is French, which the catalogue's tables (en_US and es_ES, below)
    // lack, so the answer is "en"; the user's second choice, Spanish, is not consulted.
    QTest::newRow("host in French, Spanish second")
        << Host{{"en", "fr"}, true} << QStringList{"fr-FR", "es-ES"} << "en";
    // pt-BR meets the host's pt_PT, so the host runs in Portuguese and the catalogue gives "en"
    // even though the host also has Spanish.
    QTest::newRow("host in Portuguese")
        << Host{{"pt_PT", "es"}, true} << QStringList{"pt-BR"} << "en";
    // No preferred language matches the host's only locale, and the result is "en", not the host's
    // Spanish.
    QTest::newRow("Spanish-only host, English user")
        << Host{{"es"}, true} << QStringList{"en-US"} << "en";
    // Unlike a tool, an installed host without translations gives "en" to a Spanish user.
    QTest::newRow("installed host without translations, Spanish user")
        << Host{{}, true} << QStringList{"es-ES"} << "en";
}

void TestMoreAppsLanguage::choose()
{
    QFETCH(Host, host);
    QFETCH(QStringList, preferred);
    QFETCH(QString, language);
    QCOMPARE(MoreAppsLanguage::choose(host, preferred), language);
}

void TestMoreAppsLanguage::localizationsIn()
{
    // The catalogue's own tables stand in for a host's translations.
    QCOMPARE(MoreAppsLanguage::localizationsIn(QStringLiteral(":/SiblingShelf/i18n")),
             (QStringList{"en_US", "es_ES"}));
    // A folder that does not exist gives an empty list rather than a failure.
    QCOMPARE(MoreAppsLanguage::localizationsIn(QStringLiteral(":/no/such/folder")), QStringList());
}

void TestMoreAppsLanguage::session_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("languages"); // the session's LANGUAGE
    QTest::addColumn<QString>("language");

    // Both programs come from build-time macros; only the tool is also run with "--application",
    // which makes the probe set a desktop file name.
    const QString tool = QStringLiteral(YC_LANGUAGE_TOOL);
    const QString englishApp = QStringLiteral(YC_LANGUAGE_ENGLISH_APP);
    // LANGUAGE is a colon-separated priority list; the first entry the catalogue can serve
    // decides.
    QTest::newRow("tool, English") << tool << QStringList{} << "en_US:en"
                                   << "en";
    QTest::newRow("tool, Spanish") << tool << QStringList{} << "es_ES:es"
                                   << "es";
    QTest::newRow("tool, Mexican Spanish") << tool << QStringList{} << "es_MX"
                                           << "es";
    QTest::newRow("tool, French then Spanish") << tool << QStringList{} << "fr:es"
                                               << "es";
    QTest::newRow("tool, Catalan then Spanish") << tool << QStringList{} << "ca:es"
                                                << "es";
    // English comes first, and en_GB counts as English, so the later Spanish is never reached.
    QTest::newRow("tool, English then Spanish") << tool << QStringList{} << "en_GB:es"
                                                << "en";
    QTest::newRow("tool, Portuguese") << tool << QStringList{} << "pt_BR"
                                      << "en";
    // The same probe made an installed application now behaves like an installed host without
    // translations.
    QTest::newRow("installed, no translations, Spanish")
        << tool << QStringList{"--application"} << "es_ES:es"
        << "en";
    QTest::newRow("English-only application, Spanish") << englishApp << QStringList{} << "es_ES:es"
                                                       << "en";
    QTest::newRow("English-only application, French then Spanish")
        << englishApp << QStringList{} << "fr:es"
        << "en";
}

void TestMoreAppsLanguage::session()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, languages);
    QFETCH(QString, language);

    // Only the locale variables are controlled: LANGUAGE is set per row, LANG is pinned to
    // C.UTF-8, and LC_ALL and LC_MESSAGES are removed so nothing inherited from the runner's
    // session can decide the language.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LANGUAGE"), languages);
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_MESSAGES"));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(program, arguments);
    // Waits up to 30 seconds; on timeout the process error string is reported.
    QVERIFY2(probe.waitForFinished(30'000), qPrintable(probe.errorString()));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    // The probe ends its output with a newline, which trimmed() removes before comparing.
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), language);
}

// No GUI application is needed here; the probe creates its own application object.
QTEST_GUILESS_MAIN(TestMoreAppsLanguage)
#include "tst_moreappslanguage.moc"
