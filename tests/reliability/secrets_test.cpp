// The sa password stays secret: no output of a run holds it, whether the run succeeds,
// loses its server or cannot log in; a settings file others can read is refused with the
// way to fix it; the stand-in listens on loopback alone and lets no one in without the
// password.
#include "db/db.h"
#include "db/odbc_string.h"
#include "small_company.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace reliability {
namespace {

// Characters that change a connection string or an INI line if pasted raw (FreeTDS
// cannot take a closing brace in a password at all).
const QString kPassword = QStringLiteral("Se;gre{to'=Xq7 a");

QString read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(Secrets, NoOutputOfARunHoldsThePassword) {
    for (const StepFault& c : step_faults(QStringLiteral("SEGRETO"))) {
        SCOPED_TRACE(c.what);
        test_support::Standin server(test_support::StandinOptions{kPassword, {}, {}});
        load_company(server, QStringLiteral("SEGRETO"));
        server.restart(c.fault);
        Settings settings(kPassword);
        QTemporaryDir work, temp;
        ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("dati/tmp")));
        test_support::BatchOptions options{QStringLiteral("SEGRETO"),
                                           temp.path() + QLatin1Char('/'), settings.path(),
                                           work.path()};
        options.log = true;
        const test_support::ProgramRun r = test_support::run_batch(server, options);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exit_code == 0, c.completes) << r.err;
        const QString log =
            read_all(QDir(work.path())
                         .filePath(QStringLiteral("dati/tmp/log_Riapertura_%1.txt")
                                       .arg(test_support::closing_year_today() + 1)));
        EXPECT_FALSE(log.isEmpty());
        EXPECT_FALSE(r.out.contains(kPassword)) << r.out;
        EXPECT_FALSE(r.err.contains(kPassword)) << r.err;
        EXPECT_FALSE(log.contains(kPassword)) << log;
    }
}

TEST(Secrets, AFailedLoginShowsNeitherPassword) {
    test_support::Standin server(test_support::StandinOptions{kPassword, {}, {}});
    load_company(server, QStringLiteral("SEGRETO"));
    const QString wrong = QStringLiteral("Sba;glia{ta'=Yz9");
    for (const QString& mode : {QStringLiteral("--list"), QStringLiteral("--company")}) {
        SCOPED_TRACE(mode.toStdString());
        Settings settings(wrong);
        QProcess process;
        QStringList arguments = {QStringLiteral("--batch"), mode};
        if (mode == QStringLiteral("--company"))
            arguments << QStringLiteral("SEGRETO") << QStringLiteral("--yes");
        arguments << QStringLiteral("--config") << settings.path() << QStringLiteral("--port")
                  << QString::number(server.port());
        process.start(QStringLiteral(RIAPERTURA_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString all =
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(all.contains(QStringLiteral("Login failed for user 'sa'"))) << all;
        EXPECT_FALSE(all.contains(wrong)) << all;
        EXPECT_FALSE(all.contains(kPassword)) << all;
    }
}

TEST(Secrets, ASettingsFileOthersCanReadOrChangeIsRefused) {
    using P = QFileDevice::Permission;
    const QFileDevice::Permissions owner = P::ReadOwner | P::WriteOwner;
    const QFileDevice::Permissions shared[] = {owner | P::ReadGroup | P::ReadOther,
                                               owner | P::ReadGroup, owner | P::ReadOther,
                                               owner | P::WriteGroup, owner | P::WriteOther};
    for (const QFileDevice::Permissions mode : shared) {
        SCOPED_TRACE(static_cast<int>(mode));
        Settings settings(kPassword);
        ASSERT_TRUE(QFile::setPermissions(settings.path(), mode));
        QProcess process;
        process.start(QStringLiteral(RIAPERTURA_PROGRAM),
                      {QStringLiteral("--batch"), QStringLiteral("--list"),
                       QStringLiteral("--config"), settings.path(), QStringLiteral("--port"),
                       QStringLiteral("1")});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(err.contains(QStringLiteral("chmod 600 ") + settings.path())) << err;
        EXPECT_FALSE(err.contains(kPassword));
    }
}

QList<QHostAddress> outside_addresses() {
    QList<QHostAddress> found;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol)
            found << a;
    return found;
}

TEST(Standin, ListensOnLoopbackAlone) {
    // Asked for any other address, it does not start.
    QStringList refused = {QStringLiteral("0.0.0.0:0"), QStringLiteral("[::]:0")};
    for (const QHostAddress& a : outside_addresses())
        refused << a.toString() + QStringLiteral(":0");
    QTemporaryDir dir;
    for (const QString& listen : refused) {
        SCOPED_TRACE(listen.toStdString());
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("STANDIN_SA_PASSWORD"), kPassword);
        process.setProcessEnvironment(environment);
        process.start(test_support::Standin::executable(),
                      {QStringLiteral("--data"), dir.filePath(QStringLiteral("data")),
                       QStringLiteral("--listen"), listen});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError())
                        .contains(QStringLiteral("is not a loopback address")));
    }
    // Running, it cannot be reached through the machine's other addresses.
    test_support::Standin server;
    for (const QHostAddress& a : outside_addresses()) {
        SCOPED_TRACE(a.toString().toStdString());
        QTcpSocket socket;
        socket.connectToHost(a, static_cast<quint16>(server.port()));
        EXPECT_FALSE(socket.waitForConnected(5000));
    }
}

TEST(Standin, RefusesAWrongPasswordForEveryUserName) {
    test_support::Standin server(test_support::StandinOptions{kPassword, {}, {}});
    const QString wrong[] = {QStringLiteral("x"), kPassword.toUpper(), kPassword + QLatin1Char(' '),
                             kPassword.left(kPassword.size() - 1)};
    const QString users[] = {QStringLiteral("sa"),    QStringLiteral("SA"),
                             QStringLiteral("admin"), QStringLiteral("guest"),
                             QStringLiteral("root"),  QStringLiteral("sa;x"),
                             QStringLiteral("dbo")};
    for (const QString& user : users) {
        for (const QString& password : wrong) {
            SCOPED_TRACE((user + QStringLiteral(" / ") + password).toStdString());
            QString text = server.odbc_connection_string();
            text.replace(QStringLiteral("UID=sa"), db::odbc_attribute(QStringLiteral("UID"), user));
            text.replace(db::odbc_attribute(QStringLiteral("PWD"), kPassword),
                         db::odbc_attribute(QStringLiteral("PWD"), password));
            db::Connection c;
            EXPECT_THROW(c.open(text), db::Error);
            EXPECT_FALSE(c.is_open());
        }
    }
    // The right one still opens, for sa.
    db::Connection c;
    EXPECT_NO_THROW(c.open(server.odbc_connection_string()));
}

} // namespace
} // namespace reliability
