#include "two_companies.h"

#include "tests/support/batch_harness.h"

namespace e2e {
namespace {

// INSERTs of at most a thousand rows each, as the server takes them.
QString inserts(const QString& head, int first, int last, const std::function<QString(int)>& row) {
    QString sql;
    for (int n = first; n <= last; ++n) {
        sql +=
            ((n - first) % 1000 == 0 ? QStringLiteral("\nGO\n") + head + QStringLiteral(" VALUES\n")
                                     : QStringLiteral(",\n")) +
            row(n);
    }
    return sql + QStringLiteral("\nGO\n");
}

} // namespace

QString grown_fixture(int year, int first_article, int last_article, int first_movement,
                      int last_movement, const std::function<bool(int)>& refused) {
    return test_support::script_for_year(two_companies_script(), year) +
           QStringLiteral("SET IDENTITY_INSERT ANAG_ART ON\n") +
           inserts(QStringLiteral("INSERT INTO ANAG_ART (ID_Articolo, CodArt, DescrArt, "
                                  "Giacenza1, Giacenza2)"),
                   first_article, last_article,
                   [](int n) {
                       return QStringLiteral("(%1, 'G%1', 'generato', 1, %2)")
                           .arg(n)
                           .arg(n % 2 == 0 ? 2 : 0);
                   }) +
           QStringLiteral("SET IDENTITY_INSERT ANAG_ART OFF\n") +
           inserts(QStringLiteral("INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, "
                                  "Data_Mov_Cont, Tipo_Documento, Numero_Documento, TipoCliFor, "
                                  "CodCliFor, Totale_Mov_Cont)"),
                   first_movement, last_movement, [&](int n) {
                       return QStringLiteral("(%1, 'v-%1', '%2', '%3', 'N%1', 'C', 'CLI', %1)")
                           .arg(n)
                           .arg(QStringLiteral("%1").arg(year) + QStringLiteral("0601"))
                           .arg(refused(n) ? QStringLiteral("  ") : QStringLiteral("FT"));
                   });
}

} // namespace e2e
