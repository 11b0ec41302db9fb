// What two_companies.sql holds that more than one suite looks for.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace e2e {

inline QString two_companies_script() {
    return QStringLiteral(RIAPERTURA_E2E_DIR "/two_companies.sql");
}

// The captions of a stock recomputation over the fixture's seven articles, in code order;
// BLOC is the blocked one.
inline QStringList article_walk() {
    return {"ripristino in corso articolo: anello - anello 8mm",
            "ripristino in corso articolo: bloc - articolo bloccato",
            "ripristino in corso articolo: bull-1 - bullone",
            "ripristino in corso articolo: dado'5 - dado da 5",
            "ripristino in corso articolo: semi-bl - bloccato a metà",
            "ripristino in corso articolo: vite-10 - vite m10",
            "ripristino in corso articolo: zero - senza scorta"};
}

// The fixture for `year`, grown by articles first_article..last_article (code "G<n>", stock
// 1 in deposit 01, and 2 in deposit 02 when n is even) and accounting movements
// first_movement..last_movement (document "N<n>" of customer CLI, amount n, dated 1 June;
// a blank document type where refused(n)), in INSERTs of at most a thousand rows each.
QString grown_fixture(int year, int first_article, int last_article, int first_movement,
                      int last_movement, const std::function<bool(int)>& refused);

} // namespace e2e
