#include "run/company_steps.h"

#include "yearopen/accounting.h"
#include "yearopen/archive.h"
#include "yearopen/opening_stock.h"
#include "yearopen/stock.h"

namespace run {
namespace {

using yearopen::StepResult;
using yearopen::YearConnection;

StepResult recompute_stock(CompanyWork& work) {
    work.pending.emplace(work.session); // undone unless the recomputation ends well
    work.context.host.caption(
        QStringLiteral("RIPRISTINO MAGAZZINO AZIENDA N. %1 IN CORSO...").arg(work.slot));
    return yearopen::recompute_stock(work.context, work.session);
}

StepResult initialise_archives(CompanyWork& work) {
    YearConnection new_year(work.context, work.new_database);
    return yearopen::initialise_archives(work.context, new_year);
}

StepResult write_opening_stock(CompanyWork& work) {
    YearConnection closing_year(work.context, work.closing_database);
    YearConnection new_year(work.context, work.new_database);
    return yearopen::write_opening_stock(work.context, closing_year, new_year);
}

StepResult copy_accounting_movements(CompanyWork& work) {
    YearConnection closing_year(work.context, work.closing_database);
    YearConnection new_year(work.context, work.new_database);
    return yearopen::copy_accounting_movements(work.context, closing_year, new_year);
}

} // namespace

const std::array<CompanyStep, 4> kCompanySteps = {{
    {"RIPRISTINA_MAGAZZINO", recompute_stock},
    {"INIZIALIZZAZIONE_FILE", initialise_archives},
    {"CREAZIONE_MOVIMENTI_MAGAZZINO", write_opening_stock},
    {"CREAZIONE_MOVIMENTI_CONTABILI", copy_accounting_movements},
}};

} // namespace run
