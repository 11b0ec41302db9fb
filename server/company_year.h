// A company's year as the server names it: the database company#year. Built and read here
// only, so that the name has one spelling everywhere.
#pragma once

#include <QString>
#include <optional>

namespace server {

struct CompanyYear {
    QString company;
    QString year; // as the year list shows it: normally four digits, but any text is kept

    CompanyYear() = default;
    CompanyYear(QString company, QString year)
        : company(std::move(company)), year(std::move(year)) {}
    CompanyYear(QString company, int year)
        : company(std::move(company)), year(QString::number(year)) {}

    // "company#year".
    QString database() const { return company + QLatin1Char('#') + year; }
    // The same company's year `year`.
    CompanyYear in(int other_year) const { return {company, other_year}; }
    // The company and year of a database named company#year: the company is the text before
    // its last "#" (a company's own name may hold one); nothing for a name without "#".
    static std::optional<CompanyYear> of_database(const QString& database) {
        const qsizetype hash = database.lastIndexOf(QLatin1Char('#'));
        if (hash < 0)
            return std::nullopt;
        return CompanyYear{database.left(hash), database.mid(hash + 1)};
    }

    bool operator==(const CompanyYear&) const = default;
};

} // namespace server
