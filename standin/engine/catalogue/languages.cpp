#include "languages.h"

#include "base/tokenizer.h"

#include <array>
#include <map>
#include <mutex>
#include <regex>
#include <vector>

namespace standin {
namespace {

// The languages SET LANGUAGE takes: name, alias, date order (sys.syslanguages).
struct KnownLanguage {
    std::string_view name;
    std::string_view alias;
    DateOrder order;
};

constexpr std::array<KnownLanguage, 6> kLanguages{{
    {"us_english", "English", DateOrder::MDY},
    {"Italiano", "Italian", DateOrder::DMY},
    {"British", "British English", DateOrder::DMY},
    {"Français", "French", DateOrder::DMY},
    {"Deutsch", "German", DateOrder::DMY},
    {"Español", "Spanish", DateOrder::DMY},
}};

// A message's us_english text and its Italian text, "{}" standing for each argument in
// the order sys.messages gives them. The Italian texts of 207, 208, 916, 4060 and 18456
// are those of Microsoft's Italian documentation; the others render sys.messages' Italian
// entries as closely as we know them.
struct Texts {
    std::int32_t number;
    std::string_view english;
    std::string_view italian;
};

constexpr Texts kItalianTexts[] = {
    {207, "Invalid column name '{}'.", "Il nome di colonna '{}' non è valido."},
    {208, "Invalid object name '{}'.", "Il nome di oggetto '{}' non è valido."},
    {229, "The {} permission was denied on the object '{}', database '{}', schema '{}'.",
     "Autorizzazione {} negata per l'oggetto '{}' del database '{}', schema '{}'."},
    {262, "{} permission denied in database '{}'.", "Autorizzazione {} negata nel database '{}'."},
    {300, "{} permission was denied on object '{}', database '{}'.",
     "Autorizzazione {} negata per l'oggetto '{}' del database '{}'."},
    {911, "Database '{}' does not exist. Make sure that the name is entered correctly.",
     "Il database '{}' non esiste. Verificare che il nome sia stato immesso correttamente."},
    {916,
     "The server principal \"{}\" is not able to access the database \"{}\" under the current "
     "security context.",
     "L'entità server \"{}\" non è in grado di accedere al database \"{}\" nel contesto di "
     "sicurezza corrente."},
    {924, "Database '{}' is already open and can only have one user at a time.",
     "Il database '{}' è già aperto e può avere un solo utente alla volta."},
    {1801, "Database '{}' already exists. Choose a different database name.",
     "Il database '{}' esiste già. Scegliere un nome di database diverso."},
    {1834, "The file '{}' cannot be overwritten.  It is being used by database '{}'.",
     "Impossibile sovrascrivere il file '{}'. Il file è utilizzato dal database '{}'."},
    {3013, "{} is terminating abnormally.", "{} terminato in modo anomalo."},
    {3014, "{} successfully processed {} pages in {} seconds ({} MB/sec).",
     "{} ha elaborato {} pagine in {} secondi ({} MB/sec)."},
    {3101, "Exclusive access could not be obtained because the database is in use.",
     "Impossibile ottenere l'accesso esclusivo perché il database è in uso."},
    {3110, "User does not have permission to RESTORE database '{}'.",
     "L'utente non dispone dell'autorizzazione per eseguire RESTORE del database '{}'."},
    {3119,
     "Problems were identified while planning for the RESTORE statement. Previous messages "
     "provide details.",
     "Sono stati rilevati problemi durante la pianificazione dell'istruzione RESTORE. Per "
     "informazioni dettagliate, vedere i messaggi precedenti."},
    {3154, "The backup set holds a backup of a database other than the existing '{}' database.",
     "Il set di backup contiene il backup di un database diverso dal database '{}' esistente."},
    {3156, "File '{}' cannot be restored to '{}'. Use WITH MOVE to identify a valid location for "
           "the file.",
     "Impossibile ripristinare il file '{}' in '{}'. Utilizzare WITH MOVE per identificare un "
     "percorso valido per il file."},
    {3201, "Cannot open backup device '{}'. Operating system error {}.",
     "Impossibile aprire il dispositivo di backup '{}'. Errore del sistema operativo {}."},
    {3211, "{} percent processed.", "Elaborazione completata al {} percento."},
    {3621, "The statement has been terminated.", "L'istruzione è stata interrotta."},
    {3702, "Cannot drop database \"{}\" because it is currently in use.",
     "Impossibile eliminare il database \"{}\" perché è attualmente in uso."},
    {3906, "Failed to update database \"{}\" because the database is read-only.",
     "Impossibile aggiornare il database \"{}\" perché è di sola lettura."},
    {4035, "Processed {} pages for database '{}', file '{}' on file {}.",
     "Elaborate {} pagine per il database '{}', file '{}' nel file {}."},
    {4060, "Cannot open database \"{}\" requested by the login. The login failed.",
     "Impossibile aprire il database \"{}\" richiesto dall'account di accesso. Accesso non "
     "riuscito."},
    {5011,
     "User does not have permission to alter database '{}', the database does not exist, or the "
     "database is not in a state that allows access checks.",
     "L'utente non dispone dell'autorizzazione per modificare il database '{}', il database non "
     "esiste oppure non è in uno stato che consente i controlli di accesso."},
    {5061, "ALTER DATABASE failed because a lock could not be placed on database '{}'. Try again "
           "later.",
     "ALTER DATABASE non riuscita perché non è stato possibile applicare un blocco al database "
     "'{}'. Riprovare più tardi."},
    {5069, "ALTER DATABASE statement failed.", "Istruzione ALTER DATABASE non riuscita."},
    {5701, "Changed database context to '{}'.", "Il contesto del database è stato sostituito con '{}'."},
    {5703, "Changed language setting to {}.", "Impostazione della lingua sostituita con {}."},
    {6102, "User does not have permission to use the KILL statement.",
     "L'utente non dispone dell'autorizzazione per l'utilizzo dell'istruzione KILL."},
    {15247, "User does not have permission to perform this action.",
     "L'utente non dispone dell'autorizzazione per eseguire questa azione."},
    {18456, "Login failed for user '{}'.", "Accesso non riuscito per l'utente '{}'."},
};

struct Compiled {
    std::regex english;
    std::vector<std::string_view> italian_pieces; // the text between the arguments
};

std::string regex_escaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("{}", from)) != std::string_view::npos; from = at + 2)
        out.push_back(text.substr(from, at - from));
    out.push_back(text.substr(from));
    return out;
}

const std::map<std::int32_t, Compiled>& italian_table() {
    static const std::map<std::int32_t, Compiled> table = [] {
        std::map<std::int32_t, Compiled> t;
        for (const Texts& x : kItalianTexts) {
            std::string pattern;
            const std::vector<std::string_view> parts = pieces(x.english);
            for (std::size_t k = 0; k < parts.size(); ++k)
                pattern += (k ? "([\\s\\S]*)" : "") + regex_escaped(parts[k]);
            t.emplace(x.number, Compiled{std::regex(pattern), pieces(x.italian)});
        }
        return t;
    }();
    return table;
}

} // namespace

std::optional<Language> find_language(std::string_view name_or_alias) {
    for (const KnownLanguage& l : kLanguages)
        if (iequals(l.name, name_or_alias) || iequals(l.alias, name_or_alias))
            return Language{std::string(l.name), l.order};
    return std::nullopt;
}

Message in_language(const Message& m, std::string_view language) {
    if (language != kItalian)
        return m;
    const auto& table = italian_table();
    const auto it = table.find(m.number);
    if (it == table.end())
        return m;
    std::smatch found;
    if (!std::regex_match(m.text, found, it->second.english))
        return m; // already in Italian, or a text of this number we do not know
    const std::vector<std::string_view>& parts = it->second.italian_pieces;
    Message out = m;
    out.text.clear();
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0 && k < found.size())
            out.text += found[k].str();
        out.text += parts[k];
    }
    return out;
}

} // namespace standin
