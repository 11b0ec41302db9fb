#include "company.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace bench {
namespace {

constexpr std::array<std::string_view, 10> kFamilies = {"VIT", "DAD", "TUB", "RAC", "VAL",
                                                        "UTE", "CHI", "IDR", "ELE", "FIS"};
constexpr std::array<std::string_view, 5> kUnits = {"PZ", "PZ", "PZ", "MT", "CF"};

// The codes the stock steps must treat with care, at a rate that keeps each a handful at
// the default scale: a quote, a lone Null, a leading blank, a code that another row repeats
// in other letter case.
bool quoted(int n) {
    return n % 997 == 5;
}
bool null_code(int n) {
    return n % 4999 == 17;
}
bool leading_blank(int n) {
    return n % 3001 == 29;
}
bool repeats_previous(int n) {
    return n % 1999 == 41;
}
bool blocked(int n) {
    return n % 211 == 3;
} // removed from the new year

// A prefix and a number, as in "C1042".
std::string numbered(std::string_view prefix, long n) {
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string plain_code(int n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s-%06d",
                  kFamilies[static_cast<std::size_t>(n) % 10].data(), n);
    return buffer;
}

// A deposit code as the movements carry it: mostly the five deposits, some in none of them.
std::string deposit(Random& r) {
    const int p = r.below(100);
    if (p < 45)
        return text("01");
    if (p < 70)
        return text("02");
    if (p < 82)
        return text("03");
    if (p < 90)
        return text("04");
    if (p < 96)
        return text("05");
    if (p < 98)
        return text("06");
    return p < 99 ? text("99") : null_text();
}

void articles(int year, const Scale& scale, Random& r, const Inserts::Send& send, Written& w) {
    Inserts rows("INSERT INTO ANAG_ART (CodArt, DescrArt, UM, CodFamiglia, CodIva, CostoStandard, "
                 "CostoMedio, CostoUltimo, PrezzoVendita1, Giacenza1, Giacenza2, Giacenza3, "
                 "Giacenza4, Giacenza5, ScortaMinima, ArticoloBloccato, DataInserimento) VALUES",
                 send);
    for (int n = 0; n < scale.articles; ++n) {
        const std::string code = article_code(n);
        const double cost = 0.05 + r.below(20000) / 100.0;
        const std::string_view family = kFamilies[static_cast<std::size_t>(n) % 10];
        std::string description = "ARTICOLO ";
        description += family;
        description += numbered(" N. ", n) + numbered(" - MISURA ", r.below(60) + 4) + " MM";
        std::string v = (null_code(n) ? null_text() : text(code)) + "," + text(description) + "," +
                        text(kUnits[static_cast<std::size_t>(r.below(5))]) + "," + text(family) +
                        "," + text(r.below(10) == 0 ? "10" : "22") + "," + number(cost, 4) + "," +
                        number(cost * 1.02, 4) + "," + number(cost * 1.05, 4) + "," +
                        number(cost * 1.9, 2);
        // Old stock figures, which the recomputation replaces.
        for (int g = 0; g < 5; ++g) {
            v += ',';
            v += r.below(50) == 0 ? null_text() : number(r.below(500) - 50, 0);
        }
        v += ',';
        v += number(r.below(100), 0);
        v += blocked(n) ? ",-1," : ",0,";
        v += date(year - 1 - r.below(5), r.below(365));
        rows.add(v);
    }
    rows.flush();
    w.articles = rows.rows();
}

void stock_movements(int year, const Scale& scale, Random& r, const Inserts::Send& send,
                     Written& w) {
    Inserts rows("INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, oRAMov, DEP, Carico_Scarico, "
                 "TipoMov, DescrMov, TipoCliFor, CodCliFor, TipoDoc, NumDoc, DataDoc, CodArt, "
                 "CodIva, CostoStandard, CostoMedio, CostoUltimo, Prezzo, Qta) VALUES",
                 send);
    for (int n = 0; n < scale.stock_movements; ++n) {
        const int day = n * 365 / std::max(1, scale.stock_movements);
        const bool load = r.below(3) == 0;
        // Busy articles get more movements than quiet ones.
        const int a = static_cast<int>(std::pow(r.unit(), 1.6) * std::max(1, scale.articles));
        std::string code;
        if (r.below(200) == 0)
            code = text(numbered("XX-", r.below(100000))); // no such article
        else if (r.below(50) == 0)
            code = text(lower(article_code(a))); // matched without regard to case
        else
            code = null_code(a) ? null_text() : text(article_code(a));
        const double qty = 1 + r.below(load ? 200 : 40);
        const double cost = 0.05 + r.below(20000) / 100.0;
        const std::string doc = load ? "CM" : "DDT";
        const int document = n / 7 + 1;
        rows.add(std::to_string(n + 1) + "," + date(year, day) + "," +
                 date(year, day, 8 * 60 + r.below(600)) + "," + deposit(r) + "," +
                 text(load ? "C" : "S") + "," + text(load ? "CARICO" : "SCARICO") + "," +
                 text(load ? "CARICO DA FORNITORE" : "VENDITA A CLIENTE") + "," +
                 text(load ? "F" : "C") + "," +
                 text(numbered(load ? "F" : "C", 1000 + r.below(400))) + "," + text(doc) + "," +
                 text(std::to_string(document)) + "," + date(year, day) + "," + code + "," +
                 text("22") + "," + number(cost, 4) + "," + number(cost * 1.02, 4) + "," +
                 number(cost * 1.05, 4) + "," + number(cost * (load ? 1 : 1.9), 2) + "," +
                 number(load ? qty : -qty, 0));
    }
    rows.flush();
    w.stock_movements = rows.rows();
}

// Invoices and their payments, customers and suppliers, numbered per year as the product
// does; a few rows lack a key value and the writer refuses them.
void accounting_movements(int year, const Scale& scale, Random& r, const Inserts::Send& send,
                          Written& w) {
    Inserts rows("INSERT INTO MOV_CONT (Progr_Mov_Cont, ID_Mov_Cont, Data_Mov_Cont, "
                 "Descrizione_Operazione, Tipo_Mov, Tipo_Documento, Numero_Documento, TipoCliFor, "
                 "CodCliFor, CodAgente, ID_Generico, Sezione, Imponibile_Mov_Cont, "
                 "Imposta_Mov_Cont, Totale_Mov_Cont, Dep, Giorni_Scadenza, ID_PArtita, "
                 "Stato_Partita, UltimoAggiornamento, [User]) VALUES",
                 send);
    for (int n = 0; n < scale.accounting_movements; ++n) {
        const int invoice = n / 2 + 1;
        const bool payment = n % 2 == 1;
        const bool customer = invoice % 5 != 0;
        const std::string kind = customer ? "C" : "F";
        const std::string party = kind + std::to_string(1000 + invoice % 400);
        const int day =
            invoice * 2 * 330 / std::max(1, scale.accounting_movements) + (payment ? 30 : 0);
        std::string doc = payment ? (customer ? "BON" : "PAG") : (customer ? "FT" : "FA");
        const std::string number_text = std::to_string(invoice);
        std::string party_code = party;
        if (n % 10007 == 4321) { // refused: a key value made of blanks
            ++w.refused_movements;
            if (n % 2 == 0)
                doc = "  ";
            else
                party_code = " ";
        }
        const std::string key = std::to_string(year) + "*" + kind + "*" + party + "*" +
                                (payment ? (customer ? "FT" : "FA") : doc) + "*" + number_text;
        const double net = 10 + r.below(500000) / 100.0;
        const double tax = std::round(net * 22) / 100.0;
        std::string v =
            std::to_string(n + 1) + "," + text(key) + "," + date(year, day) + "," +
            text(std::string(payment ? "incasso" : "  fattura") + " n. " + number_text + " del " +
                 std::to_string(year) + " - cliente " + party) +
            "," + text(payment ? "INCASSO" : "fattura vendita ") + "," + text(doc) + "," +
            text(number_text) + "," + text(kind) + "," + text(party_code) + "," +
            (r.below(3) == 0 ? null_text() : text(numbered("AG0", r.below(5)))) + "," +
            (payment ? null_text() : text(number_text)) + "," + text(payment ? "A" : "D") + "," +
            (payment ? "0" : number(net, 2)) + "," + (payment ? "0" : number(tax, 2)) + "," +
            number(net + tax, 2) + "," + text("01") + "," +
            (payment ? null_text() : std::to_string(30 * (1 + r.below(4)))) + "," + text(key) +
            "," + (r.below(4) == 0 ? "0" : "-1") + "," + date(year, day, 9 * 60 + r.below(540)) +
            "," + text(payment ? "MARCO" : "LAURA");
        rows.add(v);
    }
    rows.flush();
    w.accounting_movements = rows.rows();
}

// The tables the run empties, at a size in proportion to the movements.
void archives(int year, const Scale& scale, Random& r, const Inserts::Send& send) {
    const int documents = scale.accounting_movements / 20;
    {
        Inserts rows("INSERT INTO T_FATTURE (ID_Documento, Codice_Causale, Numero_Documento, "
                     "Data_Documento, TipoCliFor, CodCliFor, Dep, Totale_Imponibile, "
                     "Totale_Imposta, Totale_Documento) VALUES",
                     send);
        for (int n = 1; n <= documents; ++n)
            rows.add(std::to_string(n) + "," + text("FT") + "," + text(std::to_string(n)) + "," +
                     date(year, n % 365) + "," + text("C") + "," +
                     text(numbered("C", 1000 + n % 400)) + "," + text("01") + ",100,22,122");
    }
    {
        Inserts rows("INSERT INTO C_FATTURE (ID_Corpo, ID_Documento, Riga, CodArt, Qta, Prezzo, "
                     "CodIva, Importo) VALUES",
                     send);
        for (int n = 1; n <= documents * 2; ++n)
            rows.add(std::to_string(n) + "," + std::to_string((n + 1) / 2) + "," +
                     std::to_string(2 - n % 2) + "," +
                     text(plain_code(r.below(std::max(1, scale.articles)))) + ",1,50," +
                     text("22") + ",50");
    }
    {
        Inserts rows("INSERT INTO MOV_IVA (Progr_Mov_Iva, ID_Mov_Cont, Registro, "
                     "Data_Registrazione, Numero_Protocollo, CodIva, Imponibile, Imposta) VALUES",
                     send);
        for (int n = 1; n <= scale.accounting_movements / 4; ++n)
            rows.add(std::to_string(n) + "," +
                     text(numbered(std::to_string(year) + "*C*C1000*FT*", n)) + "," + text("V") +
                     "," + date(year, n % 365) + "," + std::to_string(n) + "," + text("22") +
                     ",100,22");
    }
    {
        Inserts rows("INSERT INTO SCADENZIARIO (scadenza, TipoCliFor, CodCliFor, ID_PArtita, "
                     "Tipo_Documento, Numero_Documento, Modalita_Pagamento, Importo) VALUES",
                     send);
        for (int n = 1; n <= scale.accounting_movements / 10; ++n)
            rows.add(date(year + (n % 3 == 0 ? 1 : 0), n % 365) + "," + text("C") + "," +
                     text(numbered("C", 1000 + n % 400)) + "," +
                     text(numbered(std::to_string(year) + "*C*C1000*FT*", n)) + "," + text("FT") +
                     "," + text(std::to_string(n)) + "," + text("RIBA 60 GG") + ",122");
    }
}

void company_rows(const Scale& scale, const Inserts::Send& send) {
    Inserts rows("INSERT INTO AZIENDE (ID_Azienda, Ragione_Sociale1, Partita_Iva, Citta, "
                 "Provincia, Attivata) VALUES",
                 send);
    for (int slot = 1; slot <= 5; ++slot)
        rows.add(text(numbered("Azienda_", slot)) + "," +
                 text(numbered("BENCH ", slot) + " S.r.l.") + "," +
                 text(numbered("0000000000", slot)) + "," + text("Milano") + "," + text("MI") +
                 "," + (slot <= scale.active_companies ? "1" : "0"));
    rows.flush();
    send("INSERT INTO CAUSALI (Codice_Causale, Descrizione_Causale, Tipo_Causale, "
         "Nome_Tabella_Archiviazione_dati_documento, Segno_Magazzino, Attivazione_causale) VALUES "
         "(N'FT', N'Fattura di vendita', N'VENDITA', N'FATTURE', N'-', 1), "
         "(N'DDT', N'Documento di trasporto', N'VENDITA', N'DDT', N'-', 1), "
         "(N'OC', N'Ordine cliente', N'ORDINE', N'ORDINE_CLIENTE', NULL, 1), "
         "(N'INV', N'Rettifica inventariale', N'MAGAZZINO', NULL, N'+', 1)");
}

} // namespace

std::string article_code(int n) {
    if (null_code(n))
        return {};
    if (repeats_previous(n) && n > 0)
        return lower(plain_code(n - 1));
    std::string code = plain_code(n);
    if (quoted(n))
        code += "'X";
    if (leading_blank(n))
        code = " " + code;
    return code;
}

Written fill_company(int year, const Scale& scale, const Inserts::Send& send) {
    Random r(0x5EED0000u + static_cast<unsigned>(scale.articles));
    Written w;
    company_rows(scale, send);
    articles(year, scale, r, send, w);
    stock_movements(year, scale, r, send, w);
    accounting_movements(year, scale, r, send, w);
    archives(year, scale, r, send);
    send("INSERT INTO CONTATORI (Progr_Fatture, Progr_ddt, Contatore_Corpo_Documenti, "
         "Progr_Mov_Mag, Progr_Mov_Cont, Progr_Mov_Iva) VALUES (" +
         std::to_string(scale.accounting_movements / 20) + ", 0, " +
         std::to_string(scale.accounting_movements / 10) + ", " +
         std::to_string(scale.stock_movements + 1) + ", " +
         std::to_string(scale.accounting_movements) + ", " +
         std::to_string(scale.accounting_movements / 4) + ")");
    return w;
}

} // namespace bench
