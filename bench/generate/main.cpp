// riapertura-bench-generate: builds a company database of a given scale on a server, or
// reports what a run left in one.
//
//   riapertura-bench-generate --port PORT --password-file FILE --year YEAR --company NAME
//       [--articles A] [--stock-movements M] [--accounting-movements C]
//       [--active-companies N] [--server ADDR] [--driver NAME]
//   riapertura-bench-generate --port PORT --password-file FILE --report DATABASE ...
//   riapertura-bench-generate --port PORT --password-file FILE --limit FILE --year YEAR
//       --company NAME --backup-file PATH [--active-companies N] ...
//
// The database NAME#YEAR gets the demo's schema and generated rows; the report prints
// "name value" lines counting the rows of a database's tables and adding up the figures
// the run writes. --limit runs the steps of FILE (bench/limit.sql) on NAME#YEAR and the new
// year NAME#YEAR+1, backing up into PATH, and prints "limit_STEP SECONDS" for each; the
// per-company steps run once per active company, as the program runs them.
#include "company.h"
#include "script.h"
#include "session.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: riapertura-bench-generate --port PORT --password-file FILE\n"
    "           (--year YEAR --company NAME [--articles A] [--stock-movements M]\n"
    "            [--accounting-movements C] [--active-companies N] | --report DATABASE\n"
    "            | --limit FILE --year YEAR --company NAME --backup-file PATH)\n"
    "           [--server ADDR] [--driver NAME]\n";

struct Options {
    demo::ServerAddress server;
    std::filesystem::path password_file;
    int year = 0;
    std::string company;
    std::string report;
    std::filesystem::path limit, backup_file;
    bench::Scale scale;
};

int whole_number(std::string_view flag, std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw demo::LoadError(std::string(flag) + " takes a whole number from " +
                              std::to_string(low) + " to " + std::to_string(high));
    return value;
}

// A company name becomes part of a database name: letters, digits and underscores only.
std::string company_name(std::string_view text) {
    if (text.empty() || text.size() > 50)
        throw demo::LoadError("--company takes a name of 1 to 50 characters");
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            throw demo::LoadError("--company takes letters, digits and underscores only");
    return std::string(text);
}

Options parse(int argc, char** argv) {
    Options o;
    bool have_port = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (i + 1 >= argc)
            throw demo::LoadError("missing value after " + std::string(flag));
        const std::string_view value = argv[++i];
        if (flag == "--server")
            o.server.host = value;
        else if (flag == "--port")
            o.server.port = whole_number(flag, value, 1, 65535), have_port = true;
        else if (flag == "--driver")
            o.server.driver = value;
        else if (flag == "--password-file")
            o.password_file = value;
        else if (flag == "--year")
            o.year = demo::parse_year(value);
        else if (flag == "--company")
            o.company = company_name(value);
        else if (flag == "--report")
            o.report = value;
        else if (flag == "--limit")
            o.limit = value;
        else if (flag == "--backup-file")
            o.backup_file = value;
        else if (flag == "--articles")
            o.scale.articles = whole_number(flag, value, 1, 10'000'000);
        else if (flag == "--stock-movements")
            o.scale.stock_movements = whole_number(flag, value, 0, 100'000'000);
        else if (flag == "--accounting-movements")
            o.scale.accounting_movements = whole_number(flag, value, 0, 100'000'000);
        else if (flag == "--active-companies")
            o.scale.active_companies = whole_number(flag, value, 0, 5);
        else
            throw demo::LoadError("unknown option " + std::string(flag));
    }
    if (!have_port || o.password_file.empty())
        throw demo::LoadError("--port and --password-file are required");
    if (o.report.empty() && (o.year == 0 || o.company.empty()))
        throw demo::LoadError("--year and --company are required, unless --report is given");
    if (!o.limit.empty() && o.backup_file.empty())
        throw demo::LoadError("--limit takes --backup-file too");
    return o;
}

std::string read_password(const std::filesystem::path& file) {
    std::string text = demo::read_text_file(file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        throw demo::LoadError("the password file " + file.string() + " is empty");
    return text;
}

void run_script(demo::Session& session, const std::string& file, const demo::Variables& vars) {
    const std::string path = std::string(RIAPERTURA_DEMO_DIR) + "/" + file;
    for (const demo::Batch& b :
         demo::split_batches(demo::substitute(demo::read_text_file(path), vars)))
        session.execute(b.sql);
}

void generate(demo::Session& session, const Options& o) {
    const auto start = std::chrono::steady_clock::now();
    const std::string database = o.company + "#" + std::to_string(o.year);
    run_script(session, "database.sql", {{"DATABASE", database}});
    run_script(session, "schema.sql", {});
    const bench::Written w = bench::fill_company(
        o.year, o.scale, [&](const std::string& batch) { session.execute(batch); });
    session.execute("USE master");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::cout << "generated " << database << ": " << w.articles << " articles, "
              << w.stock_movements << " stock movements, " << w.accounting_movements
              << " accounting movements (" << w.refused_movements << " with a blank key value) in "
              << took.count() << " s\n";
}

void report(demo::Session& session, const std::string& database) {
    session.execute("USE " + bench::enclosed(database, '[', ']'));
    const std::pair<const char*, const char*> counts[] = {
        {"articles", "SELECT COUNT(*) FROM ANAG_ART"},
        {"stock_movements", "SELECT COUNT(*) FROM MOV_MAG"},
        {"opening_movements", "SELECT COUNT(*) FROM MOV_MAG WHERE TipoMov = N'RIAPERTURA'"},
        {"opening_quantity", "SELECT SUM(Qta) FROM MOV_MAG WHERE TipoMov = N'RIAPERTURA'"},
        {"opening_numbers", "SELECT SUM(CAST(Progr_Mov_Mag AS bigint)) FROM MOV_MAG"},
        {"accounting_movements", "SELECT COUNT(*) FROM MOV_CONT"},
        {"accounting_total", "SELECT SUM(Totale_Mov_Cont) FROM MOV_CONT"},
        {"accounting_numbers", "SELECT SUM(CAST(Progr_Mov_Cont AS bigint)) FROM MOV_CONT"},
        {"accounting_keys", "SELECT COUNT(DISTINCT ID_Mov_Cont) FROM MOV_CONT"},
        {"counter_mov_mag", "SELECT TOP 1 Progr_Mov_Mag FROM CONTATORI"},
        {"counter_mov_cont", "SELECT TOP 1 Progr_Mov_Cont FROM CONTATORI"},
        {"counters_left", "SELECT TOP 1 Progr_Fatture + Progr_ddt + Contatore_Corpo_Documenti + "
                          "Progr_Mov_Iva FROM CONTATORI"},
        {"archive_rows", "SELECT (SELECT COUNT(*) FROM MOV_IVA) + (SELECT COUNT(*) FROM "
                         "SCADENZIARIO) + (SELECT COUNT(*) FROM T_FATTURE) + (SELECT COUNT(*) "
                         "FROM C_FATTURE)"},
        {"stock_deposit_1", "SELECT SUM(Giacenza1) FROM ANAG_ART"},
        {"stock_deposit_2", "SELECT SUM(Giacenza2) FROM ANAG_ART"},
        {"stock_deposits_3_to_5", "SELECT SUM(Giacenza3 + Giacenza4 + Giacenza5) FROM ANAG_ART"},
    };
    for (const auto& [name, sql] : counts)
        std::cout << name << " " << session.scalar(sql).value_or("NULL") << "\n";
    session.execute("USE master");
}

// The steps of the limit file by name, each its batches; "-- include NAME" adds another
// step's batches where it stands.
std::vector<std::pair<std::string, std::vector<std::string>>> limit_steps(const std::string& text) {
    std::vector<std::pair<std::string, std::vector<std::string>>> steps;
    std::string part;
    const auto close_part = [&] {
        if (!steps.empty())
            for (const demo::Batch& b : demo::split_batches(part))
                steps.back().second.push_back(b.sql);
        part.clear();
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (line.starts_with("-- step ")) {
            close_part();
            steps.emplace_back(std::string(line.substr(8)), std::vector<std::string>{});
        } else if (line.starts_with("-- include ")) {
            close_part();
            const std::string_view name = line.substr(11);
            bool found = false;
            for (auto& [step, batches] : steps)
                if (step == name && &step != &steps.back().first) {
                    const std::vector<std::string> again = batches;
                    steps.back().second.insert(steps.back().second.end(), again.begin(),
                                               again.end());
                    found = true;
                    break;
                }
            if (!found)
                throw demo::LoadError("the limit file includes " + std::string(name) +
                                      ", which no step before it is");
        } else {
            part.append(line);
            part += '\n';
        }
    }
    close_part();
    return steps;
}

// The first column of the first row, which must be there.
std::string required(demo::Session& session, const std::string& sql) {
    std::optional<std::string> v = session.scalar(sql);
    if (!v)
        throw demo::LoadError("no value from: " + sql);
    return *v;
}

std::string two_digits(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

void limit(demo::Session& session, const Options& o) {
    const std::string closing = o.company + "#" + std::to_string(o.year);
    const std::string opening = o.company + "#" + std::to_string(o.year + 1);
    session.execute("USE " + bench::enclosed(closing, '[', ']'));
    const std::string files =
        "SELECT %s FROM sys.database_files WHERE type_desc = '%s' ORDER BY file_id";
    const auto file_field = [&](const char* field, const char* type) {
        char sql[160];
        std::snprintf(sql, sizeof sql, files.c_str(), field, type);
        return required(session, sql);
    };
    const std::string data_logical = file_field("name", "ROWS");
    const std::string log_logical = file_field("name", "LOG");
    const std::string log_path = file_field("physical_name", "LOG");
    session.execute("USE master");
    const std::size_t cut = log_path.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? "" : log_path.substr(0, cut + 1);

    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const std::string time_of_day = two_digits(local.tm_hour) + ":" + two_digits(local.tm_min) +
                                    ":" + two_digits(local.tm_sec);
    const std::string today = std::to_string(1900 + local.tm_year) + two_digits(local.tm_mon + 1) +
                              two_digits(local.tm_mday);
    const auto quoted = [](const std::string& s) {
        std::string out;
        for (char c : s)
            out += c == '\'' ? std::string("''") : std::string(1, c);
        return out;
    };
    const auto bracketed = [](const std::string& s) {
        std::string out;
        for (char c : s)
            out += c == ']' ? std::string("]]") : std::string(1, c);
        return out;
    };
    const demo::Variables vars = {
        {"CLOSING", bracketed(closing)},
        {"NEW", bracketed(opening)},
        {"BACKUP_FILE", quoted(o.backup_file.string())},
        {"DATA_LOGICAL", quoted(data_logical)},
        {"DATA_FILE", quoted(folder + opening)},
        {"LOG_LOGICAL", quoted(log_logical)},
        {"LOG_FILE", quoted(folder + opening + "_log.ldf")},
        {"CLOSING_YEAR", std::to_string(o.year)},
        {"NEW_YEAR", std::to_string(o.year + 1)},
        {"TIME_OF_DAY", time_of_day},
        {"NOW", today + " " + time_of_day},
    };
    const auto steps = limit_steps(demo::substitute(demo::read_text_file(o.limit), vars));
    for (const auto& [name, batches] : steps) {
        const bool per_company = name != "backup" && name != "restore";
        const int times = per_company ? std::max(1, o.scale.active_companies) : 1;
        const auto start = std::chrono::steady_clock::now();
        try {
            for (int n = 0; n < times; ++n)
                for (const std::string& batch : batches)
                    session.execute(batch);
        } catch (const demo::LoadError& e) {
            throw demo::LoadError("the limit's step " + name + ": " + e.what());
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        session.execute("USE master");
        std::printf("limit_%s %.3f\n", name.c_str(), took.count());
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const demo::LoadError& e) {
        std::cerr << "riapertura-bench-generate: " << e.what() << "\n" << kUsage;
        return 2;
    }
    try {
        demo::Session session(options.server, read_password(options.password_file));
        if (!options.limit.empty())
            limit(session, options);
        else if (options.report.empty())
            generate(session, options);
        else
            report(session, options.report);
    } catch (const demo::LoadError& e) {
        std::cerr << "riapertura-bench-generate: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
