#include "company_fixture.h"
#include "yearopen/stock.h"

namespace {

class StockRecomputation : public CompanySuite {};

TEST_F(StockRecomputation, SumsEachDepositAsTheServerComparesCodes) {
    const QString db = create_company(QStringLiteral("Stock#2023"));
    sql(db, QStringLiteral(
                "INSERT INTO ANAG_ART (CodArt, DescrArt, Giacenza1, Giacenza2, Giacenza3) VALUES "
                "('O''BRIEN', 'con apice', 9, 9, 9), (NULL, 'senza codice', 9, 9, 5), "
                "(' LEAD', 'spazio davanti', 9, 9, 6), ('  lead2 ', 'due spazi', 9, 9, 6), "
                "('LEAD2', 'senza spazi', 9, 9, 6), ('DUP', 'primo', 9, 9, 7), "
                "('dup ', 'secondo', 9, 9, 8), ('NEG', 'negativo', 9, 9, 9), "
                "('NOMOV', NULL, 9, 9, 9)\n"
                "GO\n"
                "INSERT INTO MOV_MAG (Progr_Mov_Mag, CodArt, DEP, Qta) VALUES "
                "(1, 'O''Brien', '01', 3), (2, 'o''brien ', '01', 1), (3, 'O''BRIEN', '02', 4), "
                "(4, 'LEAD', '01', 2), (5, 'DUP', '01', 10), (6, 'NEG', '02', -7), "
                "(7, 'NEG', '05', 2.5), (8, 'NOMOV', '06', 50), (9, 'NOMOV', '00', 50), "
                "(10, 'NOMOV', '1', 50), (11, NULL, '01', 4), (12, 'NEG', '03', NULL), "
                "(13, ' LEAD', '02', 6), (14, ' lead ', '01', 1), (15, '  LEAD2', '01', 8), "
                "(16, 'LEAD2', '01', 20), (17, ' LEAD2', '01', 300)"));

    db::Connection cn = connect(db);
    cn.begin();
    EXPECT_EQ(yearopen::recompute_stock(context, cn).end, yearopen::StepEnd::Done);
    cn.commit();

    // A code with leading blanks finds its own movements and its own row, as stored but for
    // trailing blanks, beside the code without them. Of two rows sharing a code only the
    // first found takes the totals; the other keeps only the reset.
    const QStringList stock = rows(
        db,
        QStringLiteral(
            "SELECT CodArt, Giacenza1, Giacenza2, Giacenza3, Giacenza4, Giacenza5 FROM ANAG_ART "
            "ORDER BY ID_Articolo"));
    ASSERT_EQ(stock.size(), 9);
    EXPECT_EQ(stock[0], QStringLiteral("O'BRIEN|4|4|0|0|0"));
    EXPECT_EQ(stock[1], QStringLiteral("NULL|0|0|5|0|0"));
    EXPECT_EQ(stock[2], QStringLiteral(" LEAD|1|6|0|0|0"));
    EXPECT_EQ(stock[3], QStringLiteral("  lead2 |8|0|0|0|0"));
    EXPECT_EQ(stock[4], QStringLiteral("LEAD2|20|0|0|0|0"));
    const QStringList dups = {stock[5], stock[6]};
    EXPECT_TRUE(dups == QStringList({"DUP|10|0|0|0|0", "dup |0|0|8|0|0"}) ||
                dups == QStringList({"DUP|0|0|7|0|0", "dup |10|0|0|0|0"}))
        << dups.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(stock[7], QStringLiteral("NEG|0|-7|0|0|2.5"));
    EXPECT_EQ(stock[8], QStringLiteral("NOMOV|0|0|0|0|0"));

    // One caption per article, in code order, each with its own description.
    ASSERT_EQ(host.captions.size(), 8);
    EXPECT_EQ(host.captions.mid(0, 2),
              QStringList({"Ripristino in corso articolo:   lead2  - due spazi",
                           "Ripristino in corso articolo:  LEAD - spazio davanti"}));
    EXPECT_TRUE(host.captions[2].startsWith(QStringLiteral("Ripristino in corso articolo: ")));
    EXPECT_EQ(host.captions.mid(4),
              QStringList({"Ripristino in corso articolo: LEAD2 - senza spazi",
                           "Ripristino in corso articolo: NEG - negativo",
                           "Ripristino in corso articolo: NOMOV - ",
                           "Ripristino in corso articolo: O'BRIEN - con apice"}));
    EXPECT_TRUE(host.steps[run::Step::RipristinoMagazzino]);
    EXPECT_FALSE(host.run_enabled);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_GE(host.events_processed, 9);
}

TEST_F(StockRecomputation, ManySharedCodesTakeTheirTotalsOnTheFirstRowOfEach) {
    // More codes shared by two rows than one request carries, and a code of its own.
    constexpr int kShared = 301;
    const QString db = create_company(QStringLiteral("Condivisi#2023"));
    QStringList articles{QStringLiteral("('UNICO', 9)")},
        movements{QStringLiteral("(1, 'UNICO', '01', 5)")};
    for (int i = 0; i < kShared; ++i) {
        const QString code = QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0'));
        articles << QStringLiteral("('%1', 9), ('%1', 9)").arg(code);
        movements << QStringLiteral("(%1, '%2', '01', %3)").arg(i + 2).arg(code).arg(i + 1);
    }
    sql(db,
        QStringLiteral("INSERT INTO ANAG_ART (CodArt, Giacenza1) VALUES ") +
            articles.join(QStringLiteral(", ")) +
            QStringLiteral("\nGO\nINSERT INTO MOV_MAG (Progr_Mov_Mag, CodArt, DEP, Qta) VALUES ") +
            movements.join(QStringLiteral(", ")));

    db::Connection cn = connect(db);
    cn.begin();
    EXPECT_EQ(yearopen::recompute_stock(context, cn).end, yearopen::StepEnd::Done);
    cn.commit();

    // Of each pair one row holds the code's total, the other 0.
    EXPECT_EQ(rows(db, QStringLiteral(
                           "SELECT COUNT(*) FROM (SELECT CodArt, SUM(Giacenza1) AS total, "
                           "SUM(CASE WHEN Giacenza1 <> 0 THEN 1 ELSE 0 END) AS holding FROM "
                           "ANAG_ART WHERE CodArt LIKE 'S%' GROUP BY CodArt) g WHERE g.total = "
                           "CAST(SUBSTRING(g.CodArt, 2, 4) AS int) + 1 AND g.holding = 1")),
              QStringList{QString::number(kShared)});
    EXPECT_EQ(rows(db, QStringLiteral("SELECT Giacenza1 FROM ANAG_ART WHERE CodArt = 'UNICO'")),
              QStringList{QStringLiteral("5")});
    EXPECT_TRUE(host.boxes.empty());
}

// Codes of a varchar column under SQL_Latin1_General_CP1_CI_AS: the register's order puts
// 'A-Z' before 'AB' (a hyphen is a character like any other), the Unicode rules after it.
// Each slice is bounded as the register orders its codes, so none falls outside.
TEST_F(StockRecomputation, VarcharCodesWithHyphensStayInTheirSlice) {
    const QString db = create_company(QStringLiteral("Trattini#2023"));
    sql(db, QStringLiteral(
                "DROP TABLE ANAG_ART\nGO\n"
                "CREATE TABLE ANAG_ART (ID_Articolo int IDENTITY(1,1) NOT NULL PRIMARY KEY, "
                "CodArt varchar(30) NULL, DescrArt varchar(60) NULL, Giacenza1 float NULL, "
                "Giacenza2 float NULL, Giacenza3 float NULL, Giacenza4 float NULL, Giacenza5 "
                "float NULL)\nGO\n"
                "INSERT INTO ANAG_ART (CodArt, DescrArt) VALUES ('A-Z', 'trattino'), ('AB', "
                "'lettere'), ('CO''OP', 'apice'), ('COOP', 'senza')\nGO\n"
                "INSERT INTO MOV_MAG (Progr_Mov_Mag, CodArt, DEP, Qta) VALUES (1, 'A-Z', '01', 1), "
                "(2, 'AB', '01', 2), (3, 'CO''OP', '02', 3), (4, 'COOP', '02', 4)"));
    db::Connection cn = connect(db);
    EXPECT_EQ(yearopen::recompute_stock(context, cn).end, yearopen::StepEnd::Done);
    EXPECT_EQ(rows(db, QStringLiteral("SELECT CodArt, Giacenza1, Giacenza2 FROM ANAG_ART ORDER BY "
                                      "CodArt")),
              QStringList({"A-Z|1|0", "AB|2|0", "CO'OP|0|3", "COOP|0|4"}));
}

TEST_F(StockRecomputation, AnEmptyArticleTableClosesTheWindow) {
    const QString db = create_company(QStringLiteral("Empty#2023"));
    db::Connection cn = connect(db);
    const yearopen::StepResult result = yearopen::recompute_stock(context, cn);

    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0],
              (testing_host::Box{QStringLiteral("Nessun Movimento trovato!"), run::Buttons::Ok,
                                 run::Icon::Exclamation, QStringLiteral("Riapertura")}));
    // The run closes the window: the step only says so.
    EXPECT_EQ(result.end, yearopen::StepEnd::CloseWindow);
    EXPECT_FALSE(host.window_closed);
    EXPECT_FALSE(host.is_busy);
    EXPECT_FALSE(host.steps[run::Step::RipristinoMagazzino]);
}

} // namespace
