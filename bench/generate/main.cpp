// riapertura-bench-generate: builds a company database of a given scale on a server, or
// reports what a run left in one.
//
//   riapertura-bench-generate --port PORT --password-file FILE --year YEAR --company NAME
//       [--articles A] [--stock-movements M] [--accounting-movements C]
//       [--active-companies N] [--server ADDR] [--driver NAME]
//   riapertura-bench-generate --port PORT --password-file FILE --report DATABASE ...
//
// The database NAME#YEAR gets the demo's schema and generated rows; the report prints
// "name value" lines counting the rows of a database's movement tables.
#include "company.h"
#include "script.h"
#include "session.h"

#include <charconv>
#include <chrono>
#include <iostream>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: riapertura-bench-generate --port PORT --password-file FILE\n"
    "           (--year YEAR --company NAME [--articles A] [--stock-movements M]\n"
    "            [--accounting-movements C] [--active-companies N] | --report DATABASE)\n"
    "           [--server ADDR] [--driver NAME]\n";

struct Options {
    demo::ServerAddress server;
    std::filesystem::path password_file;
    int year = 0;
    std::string company;
    std::string report;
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
        {"accounting_movements", "SELECT COUNT(*) FROM MOV_CONT"},
        {"counter_mov_mag", "SELECT TOP 1 Progr_Mov_Mag FROM CONTATORI"},
        {"counter_mov_cont", "SELECT TOP 1 Progr_Mov_Cont FROM CONTATORI"},
        {"stock_deposit_1", "SELECT SUM(Giacenza1) FROM ANAG_ART"},
        {"stock_deposit_2", "SELECT SUM(Giacenza2) FROM ANAG_ART"},
    };
    for (const auto& [name, sql] : counts)
        std::cout << name << " " << session.scalar(sql).value_or("NULL") << "\n";
    session.execute("USE master");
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
        if (options.report.empty())
            generate(session, options);
        else
            report(session, options.report);
    } catch (const demo::LoadError& e) {
        std::cerr << "riapertura-bench-generate: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
