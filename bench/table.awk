#!/usr/bin/awk -f
# Prints the benchmark's table from the figure files ("name value" lines, as bench/run
# writes them, each with its mode, "row" or "server", and its scale, the multiplier of the
# default: 1, 2 for the double, 10): one column per run, grouped by mode, the row-by-row
# runs first; a mode run at two scales gets the ratio between them. With the limit's
# times (bench/run --limit), each step's program / limit. Then the targets each run meets
# or misses.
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
# What the backup step takes beyond the backup statement alone: the closing year's first
# snapshot and the little else the step holds (the rights, the read-only switch, the
# restore's file list), so an upper bound of the snapshot's cost.
function proof_before(r,    d) {
    d = val(r, "time_backup") - val(r, "limit_backup")
    return d > 0 ? d : 0
}
function proof(r) { return proof_before(r) + val(r, "proof_checks") + val(r, "proof_end") }
function limit_steps(r) {
    return val(r, "limit_stock_recomputation") + val(r, "limit_archive_initialisation") + \
           val(r, "limit_opening_stock") + val(r, "limit_accounting_copy")
}
BEGIN {
    step_label["stock_recomputation"] = "stock recomputation"
    step_label["archive_initialisation"] = "archive initialisation"
    step_label["opening_stock"] = "opening stock movements"
    step_label["accounting_copy"] = "accounting movement copy"
}
function mode_name(r) { return v[r, "mode"] == "row" ? "row by row" : "on the server" }
function scale_name(r) { return val(r, "scale") "x" }
# The per-company steps and their names in the table.
function step_names(list) {
    return split("stock_recomputation archive_initialisation opening_stock accounting_copy", list, " ")
}
function has_limit(r) { return (r, "limit_backup") in v }
# The target of the run at K times the data: at most 2.2 times the time at the double,
# 10.5 times at ten times.
function growth_target(k) { return k == 2 ? 2.2 : 1.05 * k }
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
    scale_count = 0
    for (r = 1; r <= runs; ++r)
        if (!(val(r, "scale") in scale_seen)) {
            scale_seen[val(r, "scale")] = 1
            scales[++scale_count] = val(r, "scale")
        }
    for (i = 1; i <= scale_count; ++i) # in increasing order
        for (j = i + 1; j <= scale_count; ++j)
            if (scales[j] < scales[i]) {
                t = scales[i]; scales[i] = scales[j]; scales[j] = t
            }
    for (o = 1; o <= 2; ++o) {
        first = 0
        for (si = 1; si <= scale_count; ++si)
            for (r = 1; r <= runs; ++r)
                if (v[r, "mode"] == order[o] && val(r, "scale") == scales[si]) {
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
    limits = 0
    for (r = 1; r <= runs; ++r)
        limits += has_limit(r)
    if (limits > 0) {
        rule()
        print "the limit: one hand-written request per step, same data, same server (s)"
        row("  backup statement", "limit_backup", "%.2f")
        row("  restore statement", "limit_restore", "%.2f")
        n = step_names(each)
        for (k = 1; k <= n; ++k)
            row("  " step_label[each[k]], "limit_" each[k], "%.2f")
        for (r = 1; r <= runs; ++r) computed[r] = limit_steps(r)
        row("  per-company steps together", "", "%.2f")
        print "program / limit"
        for (k = 1; k <= n; ++k) {
            for (r = 1; r <= runs; ++r)
                computed[r] = val(r, "limit_" each[k]) > 0 ? val(r, "time_" each[k]) / val(r, "limit_" each[k]) : 0
            row("  " step_label[each[k]], "", "%.2f")
        }
        for (r = 1; r <= runs; ++r) computed[r] = limit_steps(r) > 0 ? steps(r) / limit_steps(r) : 0
        row("  per-company steps together", "", "%.2f")
        for (r = 1; r <= runs; ++r) computed[r] = val(r, "limit_same")
        row("same counts and sums (1 yes, 0 no)", "", "%d")
        print "the proof (s; its first snapshot as what the backup step takes beyond the statement)"
        for (r = 1; r <= runs; ++r) computed[r] = proof_before(r)
        row("  closing year before the backup", "", "%.2f")
        row("  checks of the companies", "proof_checks", "%.2f")
        row("  after the run: second snapshot, report", "proof_end", "%.2f")
        for (r = 1; r <= runs; ++r) computed[r] = proof(r)
        row("  together", "", "%.2f")
        for (r = 1; r <= runs; ++r) computed[r] = val(r, "wall") > 0 ? 100 * proof(r) / val(r, "wall") : 0
        row("  share of the run (%)", "", "%.1f")
    }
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
    print "the watcher's own cost (it reads /proc at a step's first line, else ten times a second)"
    row("  lines timestamped", "watcher_lines", "%d")
    row("  processor-time samples", "watcher_samples", "%d")
    for (r = 1; r <= runs; ++r) computed[r] = 1000 * val(r, "watcher_sampling")
    row("  time reading /proc (ms)", "", "%.1f")
    for (r = 1; r <= runs; ++r) computed[r] = 1000 * val(r, "watcher_cpu")
    row("  its processor time, all included (ms)", "", "%.1f")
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
            if (has_limit(r)) {
                # The backup statement alone, as the limit times it: the program's backup
                # step also holds the closing year's first snapshot.
                base = val(r, "limit_backup") + val(r, "limit_restore")
                printf "%s: per-company steps %.2f s, at most three times the backup statement + the restore = %.2f s: %s\n", name, steps(r), 3 * base, steps(r) <= 3 * base ? "met" : "MISSED"
                n = step_names(each)
                line = name ": every per-company step at most 1.3 times its limit:"
                all = 1
                for (k = 1; k <= n; ++k) {
                    q = val(r, "limit_" each[k]) > 0 ? val(r, "time_" each[k]) / val(r, "limit_" each[k]) : 0
                    if (q > 1.3)
                        all = 0
                    line = line sprintf(" %s %.2f", each[k], q)
                }
                print line (all ? ": met" : ": MISSED")
            } else {
                printf "%s: per-company steps %.2f s, at most three times backup + restore = %.2f s: %s\n", name, steps(r), 3 * base, steps(r) <= 3 * base ? "met" : "MISSED"
            }
            if (has_limit(r) && val(r, "wall") > 0) {
                share = proof(r) / val(r, "wall")
                printf "%s: the proof %.2f s, %.1f%% of the run, at most 15%%: %s\n", name, proof(r), 100 * share, share <= 0.15 ? "met" : "MISSED"
            }
        }
        printf "%s: peak memory %.1f MiB, under 150 MiB: %s\n", name, val(r, "peak_kib") / 1024, val(r, "peak_kib") < 150 * 1024 ? "met" : "MISSED"
    }
    for (i = 1; i <= columns; ++i) {
        r = column[i]
        if (r == 0 || !(r in double_of) || val(r, "wall") <= 0)
            continue
        d = double_of[r]
        k = val(d, "scale") / val(r, "scale")
        grow = growth_target(k)
        prefix = (modes > 1 ? mode_name(r) ", " : "") sprintf("%g times", k)
        ratio = val(d, "wall") / val(r, "wall")
        printf "%s A, M and C: the run takes %.2f times as long, at most %.2f: %s\n", prefix, ratio, grow, ratio <= grow ? "met" : "MISSED"
        cpu1 = val(r, "cpu") + val(r, "server_cpu")
        if (cpu1 > 0)
            printf "  (processor time of program and server together: %.2f times; the wall time also follows the machine's load)\n", (val(d, "cpu") + val(d, "server_cpu")) / cpu1
        if (v[r, "mode"] != "server")
            continue
        n = step_names(each)
        line = sprintf("  each step at most %.2f times:", grow)
        all = 1
        for (k = 1; k <= n; ++k) {
            a = val(r, "time_" each[k])
            b = val(d, "time_" each[k])
            q = a > 0 ? b / a : 0
            if (q > grow)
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
