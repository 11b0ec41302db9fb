#include "recorder.h"

namespace standin::test {
namespace {

using StatementForms = EngineTest;

TEST_F(StatementForms, CreateInsertSelect) {
    auto s = open();
    ok(*s, "CREATE DATABASE [ACME#2023]");
    ok(*s, "USE [ACME#2023]");
    EXPECT_EQ(s->database(), "ACME#2023");
    ok(*s, "CREATE TABLE ANAG_ART (CodArt varchar(20) NOT NULL PRIMARY KEY, DescrArt nvarchar(50) "
           "NULL, "
           "Giacenza1 float DEFAULT (0), DataMod datetime DEFAULT getdate())");
    ok(*s, "INSERT INTO ANAG_ART (CodArt, DescrArt) VALUES ('A1', N'Vite'), ('B2', 'Dado')");
    EXPECT_EQ(rows(*s, "select CodArt, DescrArt, Giacenza1 from anag_art order by codart"),
              (std::vector<std::string>{"A1|Vite|0", "B2|Dado|0"}));
}

} // namespace
} // namespace standin::test
