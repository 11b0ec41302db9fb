// The window as the steps of the run see it. Three implementations: the window, the
// batch front end, and the tests' scripted host.
#pragma once

#include <QString>

namespace server {

enum class Icon { None, Information, Exclamation, Critical };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

// The five step ticks of the status frame, in the order of the run.
enum class Step { Copia, RipristinoMagazzino, Inizializzazione, CreazioneMagazzino,
                  CreazioneMovimContabili };

class Host {
public:
    virtual ~Host() = default;

    // The caption of the progress label lblArt; feeds the event list and the run log.
    virtual void set_caption(const QString& text) = 0;
    // The caption of lblAzienda, the company being processed.
    virtual void set_company(const QString& name) = 0;
    virtual void set_step(Step step, bool ticked) = 0;
    // A modal message box. An empty title means "no title of its own".
    virtual Answer message_box(const QString& text, Buttons buttons, Icon icon,
                               const QString& title) = 0;
    virtual void process_events() = 0;
    virtual void set_busy(bool busy) = 0;
    virtual void set_run_enabled(bool enabled) = 0;   // the ESEGUI button
    virtual void set_close_enabled(bool enabled) = 0; // the Chiudi button

    // The window's texts as they stand now.
    virtual QString address() const = 0;
    virtual QString port() const = 0;
    virtual QString temp_folder() const = 0;

    virtual void close_window() = 0; // runs the closing handler
    virtual void end_program() = 0;  // ends at once, without the closing handler
    // True once the window has closed (or the program has been told to end): a running
    // step stops at its next step boundary.
    virtual bool closed() const = 0;
};

} // namespace server
