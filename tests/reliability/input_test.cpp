// Hostile and unusual input: names that carry SQL's own punctuation, long names, accents,
// folders with quotes and blanks, document table names written as statements, awkward
// article codes and Nulls wherever the steps read. Every case must run the intended
// statements only (nothing dropped, nothing extra on the server) and end as its step says.
#include "small_company.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace reliability {
namespace {

const QString kCompleted = QString::fromUtf8(kCompletion);

struct InputCase {
    const char* label;
    QString company;        // the company part of the database name
    CompanyData data;       // what the company holds
    QString folder_name;    // the temporary folder's last component
    QString outcome;        // a text the run's messages must hold
    bool opens_year = true; // whether the new year's database is made
    // What the new year must hold afterwards, when it is made: rows of a query.
    QString query;
    QStringList expected;
};

class HostileInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<test_support::Standin>(); }
    static void TearDownTestSuite() { s_server.reset(); }

    static void run_case(const InputCase& c) {
        test_support::Standin& server = *s_server;
        load_company(server, c.company, c.data);
        const QString closing = closing_name(c.company);
        const test_support::Snapshot before = test_support::snapshot(server, closing);
        const QStringList databases_before = databases(server);

        QTemporaryDir root;
        const QString folder = root.filePath(c.folder_name);
        ASSERT_TRUE(QDir().mkpath(folder));
        Settings settings(server.password());
        const test_support::ProgramRun r = test_support::run_batch(
            server, {c.company.trimmed(), folder + QLatin1Char('/'), settings.path(), {}});
        ASSERT_TRUE(r.finished) << "the run hung";
        EXPECT_TRUE(r.err.contains(c.outcome)) << r.err;
        EXPECT_EQ(r.exit_code, c.outcome == kCompleted ? 0 : 1) << r.err;

        // Nothing dropped, nothing extra: the closing year row by row, the server's list of
        // databases, and the new year's tables, which are the closing year's.
        EXPECT_EQ(test_support::snapshot(server, closing), before);
        QStringList expected_databases = databases_before;
        if (c.opens_year) {
            expected_databases << opening_name(c.company);
            std::sort(expected_databases.begin(), expected_databases.end());
        }
        EXPECT_EQ(databases(server), expected_databases);
        if (c.opens_year) {
            EXPECT_EQ(test_support::snapshot(server, opening_name(c.company)).keys(),
                      before.keys());
        }
        if (c.opens_year && !c.query.isEmpty()) {
            EXPECT_EQ(test_support::query_rows(server, opening_name(c.company), c.query),
                      c.expected);
        }
    }

    static std::unique_ptr<test_support::Standin> s_server;
};

std::unique_ptr<test_support::Standin> HostileInput::s_server;

InputCase make(const char* label, const QString& company, const CompanyData& data,
               const QString& folder, const QString& outcome, bool opens_year = true,
               const QString& query = {}, const QStringList& expected = {}) {
    return {label, company, data, folder, outcome, opens_year, query, expected};
}

CompanyData with_sql(const QString& sql, int code_width = 30) {
    CompanyData d;
    d.extra_sql = sql;
    d.code_width = code_width;
    return d;
}

// The stock of one article and its opening movements in the new year.
QString stock_of(const QString& code_literal) {
    return QStringLiteral("SELECT Giacenza1, Giacenza2, (SELECT COUNT(*) FROM MOV_MAG m WHERE "
                          "m.TipoMov = 'RIAPERTURA' AND m.CodArt = a.CodArt) FROM ANAG_ART a "
                          "WHERE a.CodArt = N'%1'")
        .arg(code_literal);
}

TEST_F(HostileInput, CompanyNamesAndFolders) {
    const QString long_name = QStringLiteral("L").repeated(123); // 128 with "#" and the year
    const InputCase cases[] = {
        make("a closing bracket", QStringLiteral("Rossi]Bianchi"), {}, QStringLiteral("tmp"),
             kCompleted),
        make("a quote", QStringLiteral("D'Amico"), {}, QStringLiteral("tmp"), kCompleted),
        make("a semicolon", QStringLiteral("Uno;Due"), {}, QStringLiteral("tmp"), kCompleted),
        make("a comment mark", QStringLiteral("Meno--Meno"), {}, QStringLiteral("tmp"), kCompleted),
        make("a statement", QStringLiteral("X]; DROP DATABASE master; --"), {},
             QStringLiteral("tmp"), kCompleted),
        make("accents", QStringLiteral("Società Ñandú Çà"), {}, QStringLiteral("tmp"), kCompleted),
        make("a name of 128 characters", long_name, {}, QStringLiteral("tmp"), kCompleted),
        // The listing splits a name at every "#": the company is listed as "Alfa" of the
        // year "Beta", and no database of the closing year goes by that company.
        make("a second #", QStringLiteral("Alfa#Beta"), {}, QStringLiteral("tmp"),
             QStringLiteral("il server non ha il database Alfa#Beta#"), false),
        make("a folder with a quote", QStringLiteral("Cartella1"), {}, QStringLiteral("l'archivio"),
             kCompleted),
        make("a folder with a blank", QStringLiteral("Cartella2"), {}, QStringLiteral("con spazio"),
             kCompleted),
        make("a folder with a statement", QStringLiteral("Cartella3"), {},
             QStringLiteral("x'; DROP DATABASE [Cartella3#%1]; --")
                 .arg(test_support::closing_year_today()),
             kCompleted),
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.label);
        run_case(c);
    }
}

TEST_F(HostileInput, DocumentTableNames) {
    const auto causal = [](const char* code, const QString& table) {
        return with_sql(QStringLiteral("INSERT INTO CAUSALI (Codice_Causale, "
                                       "Nome_Tabella_Archiviazione_dati_documento, "
                                       "Attivazione_causale) VALUES (N'%1', N'%2', 1)")
                            .arg(QString::fromLatin1(code),
                                 QString(table).replace(QLatin1Char('\''), QStringLiteral("''"))));
    };
    // Each name is looked up as one table, which does not exist: the statement is passed
    // over and the rest of the archive is emptied all the same.
    const QString emptied = QStringLiteral("SELECT (SELECT COUNT(*) FROM T_FATTURE), (SELECT "
                                           "COUNT(*) FROM ANAG_ART), (SELECT COUNT(*) FROM "
                                           "CONTATORI)");
    const QStringList left = {QStringLiteral("0|3|1")};
    const InputCase cases[] = {
        make("a drop after a bracket", QStringLiteral("Causale1"),
             causal("X1", QStringLiteral("X]; DROP TABLE ANAG_ART; --")), QStringLiteral("tmp"),
             kCompleted, true, emptied, left),
        make("a drop after a quote", QStringLiteral("Causale2"),
             causal("X2", QStringLiteral("FATTURE'; DROP TABLE CONTATORI; --")),
             QStringLiteral("tmp"), kCompleted, true, emptied, left),
        make("a second statement", QStringLiteral("Causale3"),
             causal("X3", QStringLiteral("FATTURE; DELETE FROM ANAG_ART")), QStringLiteral("tmp"),
             kCompleted, true, emptied, left),
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.label);
        run_case(c);
    }
}

TEST_F(HostileInput, ArticleCodes) {
    const auto article = [](const QString& code, int width = 30) {
        const QString literal = QString(code).replace(QLatin1Char('\''), QStringLiteral("''"));
        return with_sql(
            QStringLiteral(
                "INSERT INTO ANAG_ART (CodArt, DescrArt, Giacenza1, Giacenza2) VALUES (N'%1', "
                "N'prova', 5, 2)\nGO\nINSERT INTO MOV_MAG (Progr_Mov_Mag, DEP, "
                "CodArt, Qta) VALUES (100, N'01', N'%1', 5), (101, N'02', "
                "N'%1', 2)")
                .arg(literal),
            width);
    };
    const QString quoted = QStringLiteral("RAC-1/2'");
    const QString blanks = QStringLiteral("BULLONE   ");
    const QString unicode = QStringLiteral("ÉTÀ-€-日本-Ω");
    const QString fifty = QStringLiteral("C").repeated(49) + QStringLiteral("'");
    // Five in deposit 01 and two in 02: both carried into the new year.
    const QStringList carried = {QStringLiteral("5|2|2")};
    const InputCase cases[] = {
        make("a quote", QStringLiteral("Articolo1"), article(quoted), QStringLiteral("tmp"),
             kCompleted, true, stock_of(QStringLiteral("RAC-1/2''")), carried),
        make("trailing blanks", QStringLiteral("Articolo2"), article(blanks), QStringLiteral("tmp"),
             kCompleted, true, stock_of(blanks), carried),
        make("Unicode", QStringLiteral("Articolo3"), article(unicode), QStringLiteral("tmp"),
             kCompleted, true, stock_of(unicode), carried),
        make("50 characters", QStringLiteral("Articolo4"), article(fifty, 50),
             QStringLiteral("tmp"), kCompleted, true,
             stock_of(QString(fifty).replace(QLatin1Char('\''), QStringLiteral("''"))), carried),
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.label);
        run_case(c);
    }
}

TEST_F(HostileInput, NullInEveryNullableColumnTheStepsRead) {
    CompanyData d = with_sql(QStringLiteral(
        "UPDATE AZIENDE SET Ragione_Sociale1 = NULL WHERE ID_Azienda = N'Azienda_1'\nGO\n"
        "INSERT INTO ANAG_ART (CodArt, DescrArt, CodIva, Giacenza1, Giacenza2, Giacenza3, "
        "Giacenza4, Giacenza5) VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
        "(N'NULLI', NULL, NULL, 4, NULL, NULL, NULL, NULL)\nGO\n"
        "INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, DEP, CodArt, Qta) VALUES "
        "(200, NULL, N'01', N'NULLI', 4), (201, NULL, N'01', N'NULLI', NULL), "
        "(202, NULL, NULL, N'NULLI', 9), (203, NULL, N'01', NULL, 9)\nGO\n"
        "INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont) VALUES (200, N'vuoto')\nGO\n"
        "INSERT INTO CAUSALI (Codice_Causale, Tipo_Causale, "
        "Nome_Tabella_Archiviazione_dati_documento, Attivazione_causale) VALUES "
        "(N'NUL', NULL, NULL, 1)\nGO\n"
        "INSERT INTO SCADENZIARIO (scadenza) VALUES ('20000101')"));
    // The Null code gets only the reset; NULLI carries its 4 into the new year, its Null
    // stock of deposit 02 counting as none; the accounting row of Nulls is copied.
    run_case(make("Nulls", QStringLiteral("Nulli"), d, QStringLiteral("tmp"), kCompleted, true,
                  QStringLiteral("SELECT (SELECT Giacenza1 FROM ANAG_ART WHERE CodArt = "
                                 "N'NULLI'), (SELECT COUNT(*) FROM MOV_MAG WHERE CodArt = "
                                 "N'NULLI'), (SELECT COUNT(*) FROM ANAG_ART WHERE CodArt IS NULL "
                                 "AND Giacenza1 = 0), (SELECT COUNT(*) FROM MOV_CONT WHERE "
                                 "Tipo_Documento IS NULL)"),
                  {QStringLiteral("4|1|1|1")}));
}

} // namespace
} // namespace reliability
