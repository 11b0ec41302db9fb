#!/usr/bin/awk -f
# Reads the timestamped output of one riapertura batch run (riapertura-bench-watch) and
# prints the time of each step as "time_STEP seconds" lines, with the processor time the
# program and the server spent in it (program_STEP, server_STEP), then the run's wall time,
# peak memory and exit code. A step runs from the line that starts it to the line that starts
# the next; the per-company steps are summed over the active companies.
#
# With the stand-in's counters as a second file (its --stats JSON), it also prints the
# requests, the rows sent and the parameter rows received of each per-company step
# (requests_STEP, rows_sent_STEP, rows_received_STEP, sessions_STEP) and of the run's other
# sessions (..._other: start-up, backup, restore, the verification, the inactive slots). A session
# belongs to the step in which its last request came: every step opens sessions of its own,
# and the program shows the next step's first line only after its last answer.
#
#   backup   from the operator's yes to the restore statement being shown (the restore's
#            reading of the backup's file list and its device registration included)
#   restore  from the restore statement to the first company's first step
#
# The proof's parts that lie outside every step: each company's check, from the end of its
# last step to the next company's first step or the run's completion box (the company's
# own box, between, takes no time in the batch front end), and the end, from that box to
# the end of the program (the second snapshot when the run takes it there, the summary and
# the report files): proof_checks and proof_end. Their sum does not depend on when the
# boxes' lines, which come on the other stream, are read. The first snapshot lies within
# the backup step.
function close_step(at) {
    if (step != "") {
        ++intervals
        interval_step[intervals] = step
        interval_from[intervals] = since
        interval_to[intervals] = at
        spent[step] += at - since
        program[step] += program_cpu - program_since
        server[step] += server_cpu - server_since
    }
    step = ""
}
function open_step(name, at) {
    close_step(at)
    step = name
    since = at
    program_since = program_cpu
    server_since = server_cpu
}
FILENAME != ARGV[1] { stats = stats $0; next }
$1 == "#" { figure[$2] = $3; next }
{
    at = $1 + 0
    program_cpu = $2 + 0
    server_cpu = $3 + 0
    kind = $4
    line = $0
    sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", line)
}
function end_check(at) {
    if (checking)
        proof_checks += at - check_from
    checking = 0
}
kind == "err" && index(line, "APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE") > 0 {
    end_check(at)
    run_end = at
}
kind == "err" && !answered && line ~ /-> sì$/ {
    answered = 1
    spent["startup"] = at
    program["startup"] = program_cpu
    open_step("backup", at)
    next
}
kind == "err" && step == "backup" && index(line, "RESTORE DATABASE ") > 0 { open_step("restore", at); next }
kind == "out" && line ~ /^ripristino magazzino azienda n\. [1-5] in corso/ {
    end_check(at)
    open_step("stock_recomputation", at)
    next
}
kind == "out" && line == "sto inizializzando il nuovo archivio..." { open_step("archive_initialisation", at); next }
kind == "out" && line == "sto creando i movimenti di magazzino nel nuovo db" { open_step("opening_stock", at); next }
kind == "out" && line == "sto creando i movimenti contabili..." { open_step("accounting_copy", at); next }
kind == "out" && line == "ripristino movimento contabili completati..." {
    close_step(at)
    checking = 1
    check_from = at
    next
}
kind == "out" && index(line, "ripristino in corso articolo: ") == 1 { ++article_captions }
kind == "err" { ++boxes }
# A number field of one session's JSON object.
function field(object, name,    text) {
    if (!match(object, "\"" name "\": [0-9.]+"))
        return 0
    text = substr(object, RSTART, RLENGTH)
    sub(/^[^:]*: /, "", text)
    return text + 0
}
# Each session's requests and rows added to the step its last request came in.
function count_sessions(    names, list, n, sessions, i, at, k, owner) {
    split("stock_recomputation archive_initialisation opening_stock accounting_copy", names, " ")
    for (i in names)
        per_company[names[i]] = 1
    list = stats
    if (!sub(/.*"sessions": \[\{/, "", list))
        return
    sub(/\}\]\}[[:space:]]*$/, "", list)
    n = split(list, sessions, /\}, \{/)
    for (i = 1; i <= n; ++i) {
        if (field(sessions[i], "requests") == 0)
            continue
        at = field(sessions[i], "last_request") - figure["start_clock"]
        owner = "other"
        for (k = 1; k <= intervals; ++k)
            if (at >= interval_from[k] && at < interval_to[k] && interval_step[k] in per_company)
                owner = interval_step[k]
        requests[owner] += field(sessions[i], "requests")
        rows_sent[owner] += field(sessions[i], "rows_sent")
        rows_received[owner] += field(sessions[i], "rows_received")
        ++sessions_of[owner]
    }
}
END {
    close_step(figure["wall"] + 0)
    if (stats != "") {
        count_sessions()
        m = split("stock_recomputation archive_initialisation opening_stock accounting_copy other", owners, " ")
        for (i = 1; i <= m; ++i) {
            printf "sessions_%s %d\n", owners[i], sessions_of[owners[i]]
            printf "requests_%s %d\n", owners[i], requests[owners[i]]
            printf "rows_sent_%s %d\n", owners[i], rows_sent[owners[i]]
            printf "rows_received_%s %d\n", owners[i], rows_received[owners[i]]
        }
    }
    n = split("startup backup restore stock_recomputation archive_initialisation opening_stock accounting_copy", names, " ")
    for (i = 1; i <= n; ++i) {
        printf "time_%s %.3f\n", names[i], spent[names[i]] + 0
        printf "program_%s %.3f\n", names[i], program[names[i]] + 0
        printf "server_%s %.3f\n", names[i], server[names[i]] + 0
    }
    printf "article_captions %d\n", article_captions
    printf "message_lines %d\n", boxes
    printf "wall %.3f\n", figure["wall"] + 0
    printf "cpu %.3f\n", figure["user"] + figure["system"]
    printf "peak_kib %d\n", figure["peak_kib"] + 0
    printf "exit %d\n", figure["exit"] + 0
    printf "proof_checks %.3f\n", proof_checks
    printf "proof_end %.3f\n", (run_end > 0 ? figure["wall"] - run_end : 0)
    printf "watcher_lines %d\n", figure["lines"] + 0
    printf "watcher_samples %d\n", figure["samples"] + 0
    printf "watcher_sampling %.6f\n", figure["sampling_seconds"] + 0
    printf "watcher_cpu %.6f\n", figure["watcher_cpu"] + 0
}
