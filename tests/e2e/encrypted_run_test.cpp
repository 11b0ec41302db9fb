// Encryption as the program asks for it ([connection] encrypt) against a server that
// encrypts the login only, and a whole run against one that requires encryption.
#include "company_fixture.h"
#include "tests/support/batch_harness.h"
#include "two_companies.h"
#include "yearopen/collation.h"

namespace {

// encrypt_option of the connection, as the server reports it.
QString encrypt_option(db::Connection& c) {
    db::RecordSet rs = c.query(QStringLiteral(
        "SELECT encrypt_option FROM sys.dm_exec_connections WHERE session_id = @@SPID"));
    return rs.eof() ? QStringLiteral("(no row)") : yearopen::as_text(rs.field(0));
}

class LoginOnlyServer : public CompanySuite {};

TEST_F(LoginOnlyServer, EncryptYesEncryptsTheWholeConnectionAndNoTheLoginAlone) {
    const struct {
        server::Encrypt encrypt;
        const char* expected;
    } cases[] = {{server::Encrypt::Yes, "TRUE"}, {server::Encrypt::No, "FALSE"}};
    for (const auto& c : cases) {
        context.connection.encryption.encrypt = c.encrypt;
        db::Connection connection = connect(QStringLiteral("master"));
        EXPECT_EQ(encrypt_option(connection), QString::fromUtf8(c.expected));
    }
}

class EncryptionRequired : public CompanySuite {
protected:
    static void SetUpTestSuite() {
        start_standin(test_support::StandinOptions{{}, {QStringLiteral("--require-encryption")}, {}});
    }
};

TEST_F(EncryptionRequired, EveryConnectionIsEncryptedWhateverTheProgramAsks) {
    for (const server::Encrypt e : {server::Encrypt::Yes, server::Encrypt::No}) {
        context.connection.encryption.encrypt = e;
        db::Connection connection = connect(QStringLiteral("master"));
        EXPECT_EQ(encrypt_option(connection), QStringLiteral("TRUE"));
    }
}

TEST_F(EncryptionRequired, AWholeRunCompletes) {
    const int Y = test_support::closing_year_today();
    const QString closing = create_company(QStringLiteral("CIFRATA#%1").arg(Y));
    const QString opening = QStringLiteral("CIFRATA#%1").arg(Y + 1);
    sql(closing, test_support::script_for_year(e2e::two_companies_script(), Y));

    const test_support::BatchResult result =
        test_support::BatchProgram(standin(), Y).run(QStringLiteral("CIFRATA"));
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE")))
        << result.err.toStdString();
    // What the two-company run leaves, in short: nine opening loads, four copies.
    EXPECT_EQ(rows(opening, QStringLiteral("SELECT (SELECT COUNT(*) FROM MOV_MAG), (SELECT "
                                           "COUNT(*) FROM MOV_CONT), Progr_Mov_Mag, "
                                           "Progr_Mov_Cont FROM CONTATORI")),
              QStringList{"9|4|9|4"});
}

} // namespace
