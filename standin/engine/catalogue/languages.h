// The session languages the instance knows (sys.syslanguages) and the messages it sends in
// them. A login whose default language is Italiano, or a session after SET LANGUAGE
// Italiano, gets the Italian text of every message that has one here; any other message
// keeps its us_english text.
#pragma once

#include "base/datetime.h"
#include "base/values.h"

#include <optional>
#include <string>
#include <string_view>

namespace standin {

inline constexpr std::string_view kEnglish = "us_english";
inline constexpr std::string_view kItalian = "Italiano";

struct Language {
    std::string name; // as @@LANGUAGE gives it
    DateOrder date_order = DateOrder::MDY;
};

// A language by its name or its alias (sys.syslanguages: "us_english" or "English",
// "Italiano" or "Italian", ...), without regard to case; nullopt when there is none.
std::optional<Language> find_language(std::string_view name_or_alias);

// The message as a session in that language receives it: the same number, severity and
// state, with the language's text (the English text's arguments put in their places).
Message in_language(const Message& m, std::string_view language);

// A sink that hands every message on in the session's current language (read at each
// message: SET LANGUAGE may change it halfway through a batch).
class LanguageSink final : public ForwardingSink {
public:
    LanguageSink(ResultSink& out, const std::string& language)
        : ForwardingSink(out), language_(language) {}
    void message(const Message& m) override {
        out_.message(language_ == kEnglish ? m : in_language(m, language_));
    }

private:
    const std::string& language_;
};

} // namespace standin
