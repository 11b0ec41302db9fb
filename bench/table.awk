#!/usr/bin/awk -f
# Prints the benchmark's table from one or two figure files ("name value" lines, as
# bench/run writes them): one column per scale and, with two, the ratio between them,
# then the targets each scale meets or misses.
FNR == 1 { ++runs }
{ v[runs, $1] = $2 }
function val(r, name) { return v[r, name] + 0 }
function steps(r) {
    return val(r, "time_stock_recomputation") + val(r, "time_archive_initialisation") + \
           val(r, "time_opening_stock") + val(r, "time_accounting_copy")
}
function row(label, name, format,    r, line) {
    line = sprintf("%-44s", label)
    for (r = 1; r <= runs; ++r)
        line = line sprintf("%14s", sprintf(format, name == "" ? computed[r] : val(r, name)))
    if (runs == 2) {
        a = name == "" ? computed[1] : val(1, name)
        b = name == "" ? computed[2] : val(2, name)
        line = line sprintf("%10s", a > 0 ? sprintf("%.2f", b / a) : "-")
    }
    print line
}
# A step's processor time as "program/server" seconds.
function split_row(label, step,    r, line) {
    line = sprintf("%-44s", label)
    for (r = 1; r <= runs; ++r)
        line = line sprintf("%14s", sprintf("%.2f/%.2f", val(r, "program_" step), val(r, "server_" step)))
    print line
}
function rule() { print "--------------------------------------------------------------------------------------------" }
END {
    header = sprintf("%-44s", "")
    for (r = 1; r <= runs; ++r)
        header = header sprintf("%14s", r == 1 ? "scale" : "double")
    if (runs == 2)
        header = header sprintf("%10s", "ratio")
    print header
    rule()
    row("articles (A)", "articles", "%d")
    row("stock movements (M)", "stock_movements", "%d")
    row("accounting movements (C)", "accounting_movements", "%d")
    row("active companies", "companies", "%d")
    rule()
    row("wall time of the run (s)", "wall", "%.2f")
    row("  processor time of the program (s)", "cpu", "%.2f")
    row("  processor time of the server (s)", "server_cpu", "%.2f")
    row("  start-up and Connetti (s)", "time_startup", "%.2f")
    row("  backup (s)", "time_backup", "%.2f")
    row("  restore (s)", "time_restore", "%.2f")
    row("  stock recomputation (s)", "time_stock_recomputation", "%.2f")
    row("  archive initialisation (s)", "time_archive_initialisation", "%.2f")
    row("  opening stock movements (s)", "time_opening_stock", "%.2f")
    row("  accounting movement copy (s)", "time_accounting_copy", "%.2f")
    for (r = 1; r <= runs; ++r) computed[r] = steps(r)
    row("  per-company steps together (s)", "", "%.2f")
    rule()
    print "processor time, program/server (s)"
    split_row("  backup", "backup")
    split_row("  restore", "restore")
    split_row("  stock recomputation", "stock_recomputation")
    split_row("  archive initialisation", "archive_initialisation")
    split_row("  opening stock movements", "opening_stock")
    split_row("  accounting movement copy", "accounting_copy")
    rule()
    row("requests sent (messages)", "requests", "%d")
    row("  SQL batches", "sql_batches", "%d")
    row("  RPC calls (one per row of an array)", "rpcs", "%d")
    row("  transaction requests", "transaction_requests", "%d")
    for (r = 1; r <= runs; ++r) computed[r] = val(r, "requests") / val(r, "companies")
    row("requests per active company (whole run)", "", "%.0f")
    rule()
    row("rows sent to the program", "rows_sent", "%d")
    row("parameter rows received from it", "rows_received", "%d")
    row("opening stock movements written", "written_opening_movements", "%d")
    row("accounting movements in the new year", "written_accounting_movements", "%d")
    row("per-article captions", "article_captions", "%d")
    for (r = 1; r <= runs; ++r) computed[r] = val(r, "peak_kib") / 1024
    row("peak memory of the program (MiB)", "", "%.1f")
    rule()
    for (r = 1; r <= runs; ++r) {
        name = r == 1 ? "scale" : "double"
        limit = 100 + (val(r, "articles") + val(r, "accounting_movements")) / 250
        per = val(r, "requests") / val(r, "companies")
        printf "%-7s requests per company %.0f, at most %.0f: %s\n", name, per, limit, per <= limit ? "met" : "MISSED"
        base = val(r, "time_backup") + val(r, "time_restore")
        printf "%-7s per-company steps %.2f s, at most twice backup + restore = %.2f s: %s\n", name, steps(r), 2 * base, steps(r) <= 2 * base ? "met" : "MISSED"
        printf "%-7s peak memory %.1f MiB, under 300 MB (286.1 MiB): %s\n", name, val(r, "peak_kib") / 1024, val(r, "peak_kib") * 1024 < 300e6 ? "met" : "MISSED"
    }
    if (runs == 2 && val(1, "wall") > 0) {
        ratio = val(2, "wall") / val(1, "wall")
        printf "doubling A, M and C: the run takes %.2f times as long, at most 2.2: %s\n", ratio, ratio <= 2.2 ? "met" : "MISSED"
        cpu1 = val(1, "cpu") + val(1, "server_cpu")
        if (cpu1 > 0)
            printf "  (processor time of program and server together: %.2f times; the wall time also follows the machine's load)\n", (val(2, "cpu") + val(2, "server_cpu")) / cpu1
    }
}
