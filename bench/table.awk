#!/usr/bin/awk -f
# Prints the benchmark's table from the figure files ("name value" lines, as bench/run
# writes them, each with its mode, "row" or "server", and its scale, 1 or 2 for the
# double): one column per run, grouped by mode, the row-by-row runs first; a mode run at
# both scales gets the ratio between them. Then the targets each run meets or misses.
FNR == 1 { ++runs }
{ v[runs, $1] = $2 }
function val(r, name) { return v[r, name] + 0 }
function steps(r) {
    return val(r, "time_stock_recomputation") + val(r, "time_archive_initialisation") + \
           val(r, "time_opening_stock") + val(r, "time_accounting_copy")
}
# A figure of the four per-company steps together (requests, rows_sent, rows_received).
function step_figure(r, what) {
    return val(r, what "_stock_recomputation") + val(r, what "_archive_initialisation") + \
           val(r, what "_opening_stock") + val(r, what "_accounting_copy")
}
# The rows of the two article lists the steps read for their captions (one active company):
# the recomputation's, of the articles as restored, and the opening stock's second
# recomputation's, of those the archive initialisation kept.
function article_lists(r) { return val(r, "articles") + val(r, "written_articles") }
# The movements the writer refused: read, for their reading positions, and not copied.
function refused(r) { return val(r, "accounting_movements") - val(r, "written_accounting_movements") }
function mode_name(r) { return v[r, "mode"] == "row" ? "row by row" : "on the server" }
function scale_name(r) { return val(r, "scale") == 2 ? "double" : "scale" }
function run_name(r) { return modes > 1 ? scale_name(r) " " mode_name(r) : scale_name(r) }
function cell(r, name) { return name == "" ? computed[r] : val(r, name) }
function row(label, name, format,    i, line, a, b) {
    line = sprintf("%-44s", label)
    for (i = 1; i <= columns; ++i) {
        if (column[i] > 0) {
            line = line sprintf("%14s", sprintf(format, cell(column[i], name)))
        } else {
            a = cell(ratio_of[i, 1], name)
            b = cell(ratio_of[i, 2], name)
            line = line sprintf("%10s", a > 0 ? sprintf("%.2f", b / a) : "-")
        }
    }
    print line
}
# A step's processor time as "program/server" seconds.
function split_row(label, step,    i, r, line) {
    line = sprintf("%-44s", label)
    for (i = 1; i <= columns; ++i) {
        r = column[i]
        if (r > 0)
            line = line sprintf("%14s", sprintf("%.2f/%.2f", val(r, "program_" step), val(r, "server_" step)))
        else
            line = line sprintf("%10s", "")
    }
    print line
}
function rule() { print "------------------------------------------------------------------------------------------------------------" }
function header(which,    i, line, text) {
    line = sprintf("%-44s", "")
    for (i = 1; i <= columns; ++i) {
        if (column[i] > 0) {
            text = which == "mode" ? (modes > 1 ? mode_name(column[i]) : "") : scale_name(column[i])
            line = line sprintf("%14s", text)
        } else {
            line = line sprintf("%10s", which == "mode" ? "" : "ratio")
        }
    }
    print line
}
END {
    # The columns: the runs of each mode in scale order, "row" first; a ratio (column 0)
    # after a mode's second scale.
    modes = 0
    columns = 0
    split("row server", order, " ")
    for (o = 1; o <= 2; ++o) {
        first = 0
        for (s = 1; s <= 2; ++s)
            for (r = 1; r <= runs; ++r)
                if (v[r, "mode"] == order[o] && val(r, "scale") == s) {
                    column[++columns] = r
                    if (first == 0) {
                        first = r
                        ++modes
                    } else {
                        column[++columns] = 0
                        ratio_of[columns, 1] = first
                        ratio_of[columns, 2] = r
                        double_of[first] = r
                    }
                }
    }
    if (modes > 1)
        header("mode")
    header("scale")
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
    for (r = 1; r <= runs; ++r) computed[r] = step_figure(r, "requests")
    row("requests of the per-company steps", "", "%d")
    row("  stock recomputation", "requests_stock_recomputation", "%d")
    row("  archive initialisation", "requests_archive_initialisation", "%d")
    row("  opening stock movements", "requests_opening_stock", "%d")
    row("  accounting movement copy", "requests_accounting_copy", "%d")
    row("  the rest of the run", "requests_other", "%d")
    for (r = 1; r <= runs; ++r) computed[r] = step_figure(r, "requests") / val(r, "companies")
    row("requests per active company (the steps)", "", "%.0f")
    rule()
    row("rows sent to the program", "rows_sent", "%d")
    for (r = 1; r <= runs; ++r) computed[r] = step_figure(r, "rows_sent")
    row("  by the per-company steps", "", "%d")
    row("    stock recomputation", "rows_sent_stock_recomputation", "%d")
    row("    archive initialisation", "rows_sent_archive_initialisation", "%d")
    row("    opening stock movements", "rows_sent_opening_stock", "%d")
    row("    accounting movement copy", "rows_sent_accounting_copy", "%d")
    # With more than one active company the slots share the tables: no split.
    if (val(1, "companies") == 1) {
        for (r = 1; r <= runs; ++r) computed[r] = article_lists(r)
        row("    of which the article lists (captions)", "", "%d")
        for (r = 1; r <= runs; ++r) computed[r] = refused(r)
        row("    of which the refused movements", "", "%d")
        for (r = 1; r <= runs; ++r) computed[r] = step_figure(r, "rows_sent") - article_lists(r) - refused(r)
        row("    single values left", "", "%d")
    }
    row("  by the rest of the run", "rows_sent_other", "%d")
    row("parameter rows received from it", "rows_received", "%d")
    for (r = 1; r <= runs; ++r) computed[r] = step_figure(r, "rows_received")
    row("  by the per-company steps", "", "%d")
    row("opening stock movements written", "written_opening_movements", "%d")
    row("accounting movements in the new year", "written_accounting_movements", "%d")
    row("per-article captions", "article_captions", "%d")
    row("differences the verification found", "verification_differences", "%d")
    for (r = 1; r <= runs; ++r) computed[r] = val(r, "peak_kib") / 1024
    row("peak memory of the program (MiB)", "", "%.1f")
    rule()
    for (i = 1; i <= columns; ++i) {
        r = column[i]
        if (r == 0)
            continue
        name = run_name(r)
        per = val(r, "requests") / val(r, "companies")
        base = val(r, "time_backup") + val(r, "time_restore")
        if (v[r, "mode"] == "row") {
            limit = 100 + (val(r, "articles") + val(r, "accounting_movements")) / 250
            printf "%s: requests per company %.0f, at most %.0f: %s\n", name, per, limit, per <= limit ? "met" : "MISSED"
            printf "%s: per-company steps %.2f s, at most twice backup + restore = %.2f s: %s\n", name, steps(r), 2 * base, steps(r) <= 2 * base ? "met" : "MISSED"
        } else {
            per = step_figure(r, "requests") / val(r, "companies")
            printf "%s: requests per company in the steps %.0f, at most 60: %s\n", name, per, per <= 60 ? "met" : "MISSED"
            if (val(r, "companies") == 1) {
                sent = step_figure(r, "rows_sent")
                limit = article_lists(r) + refused(r)
                printf "%s: rows sent by the steps %d, at most the article lists and the refused rows = %d: %s\n", name, sent, limit, sent <= limit ? "met" : sprintf("MISSED by %d single values", sent - limit)
            }
            printf "%s: per-company steps %.2f s, at most three times backup + restore = %.2f s: %s\n", name, steps(r), 3 * base, steps(r) <= 3 * base ? "met" : "MISSED"
        }
        printf "%s: peak memory %.1f MiB, under 300 MB (286.1 MiB): %s\n", name, val(r, "peak_kib") / 1024, val(r, "peak_kib") * 1024 < 300e6 ? "met" : "MISSED"
    }
    for (i = 1; i <= columns; ++i) {
        r = column[i]
        if (r == 0 || !(r in double_of) || val(r, "wall") <= 0)
            continue
        d = double_of[r]
        prefix = modes > 1 ? mode_name(r) ", doubling" : "doubling"
        ratio = val(d, "wall") / val(r, "wall")
        printf "%s A, M and C: the run takes %.2f times as long, at most 2.2: %s\n", prefix, ratio, ratio <= 2.2 ? "met" : "MISSED"
        cpu1 = val(r, "cpu") + val(r, "server_cpu")
        if (cpu1 > 0)
            printf "  (processor time of program and server together: %.2f times; the wall time also follows the machine's load)\n", (val(d, "cpu") + val(d, "server_cpu")) / cpu1
        if (v[r, "mode"] != "server")
            continue
        n = split("stock_recomputation archive_initialisation opening_stock accounting_copy", each, " ")
        line = "  each step at most 2.2 times:"
        all = 1
        for (k = 1; k <= n; ++k) {
            a = val(r, "time_" each[k])
            b = val(d, "time_" each[k])
            q = a > 0 ? b / a : 0
            if (q > 2.2)
                all = 0
            line = line sprintf(" %s %.2f", each[k], q)
        }
        print line (all ? ": met" : ": MISSED")
        line = "  (processor time of program and server per step:"
        for (k = 1; k <= n; ++k) {
            a = val(r, "program_" each[k]) + val(r, "server_" each[k])
            b = val(d, "program_" each[k]) + val(d, "server_" each[k])
            line = line sprintf(" %s %.2f", each[k], a > 0 ? b / a : 0)
        }
        print line ")"
    }
}
