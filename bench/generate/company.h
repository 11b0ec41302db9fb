// The data of one generated company database: articles, stock movements over the five
// deposits and a few outside them, accounting movements with the keys the product builds,
// and the small tables the run reads.
#pragma once

#include "rows.h"

#include <cstdint>
#include <string>

namespace bench {

struct Scale {
    int articles = 20000;
    int stock_movements = 200000;
    int accounting_movements = 50000;
    int active_companies = 1; // slots 1..n active, the others not
};

// What the generator wrote that a run's result depends on.
struct Written {
    std::int64_t articles = 0, stock_movements = 0, accounting_movements = 0;
    std::int64_t refused_movements = 0; // accounting rows with a blank key value
};

// Fills a database that holds the company tables and nothing else. `send` runs one batch.
Written fill_company(int year, const Scale& scale, const Inserts::Send& send);

// The code of the n-th generated article (0-based), as stored; Null codes come back empty.
std::string article_code(int n);

} // namespace bench
