// The four steps of each active company slot, as one table the run walks: each has one
// signature and ends in one StepResult.
#pragma once

#include "db/db.h"
#include "yearopen/context.h"

#include <QString>
#include <array>
#include <optional>

namespace run {

// One company slot's work, as its steps share it.
struct CompanyWork {
    yearopen::Context& context;
    int slot = 0; // 1 to 5
    QString closing_database;
    QString new_database;
    // The run's session to the new year that read the company's row; the first stock
    // recomputation runs on it, in a transaction of the run's. Closed after the first step:
    // the other steps open sessions of their own to the two years when they first use them.
    db::Connection session;
    // Committed once the run has taken the step as done; rolled back by any other way out.
    std::optional<db::Transaction> pending;
};

struct CompanyStep {
    const char* name; // the procedure, as a time-out's message names it
    yearopen::StepResult (*run)(CompanyWork& work);
};

// RIPRISTINA_MAGAZZINO, INIZIALIZZAZIONE_FILE, CREAZIONE_MOVIMENTI_MAGAZZINO,
// CREAZIONE_MOVIMENTI_CONTABILI, in the order of the run.
extern const std::array<CompanyStep, 4> kCompanySteps;

} // namespace run
