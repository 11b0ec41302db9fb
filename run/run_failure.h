// The two ways a run ends early other than by a refusal it has shown: a failure, which the
// run's general handler shows ("ERRORE GENERALE, contattare l'assistenza! ..."), and a stop,
// when the window has closed under it (run::Stopped, host/host.h).
#pragma once

#include <QString>
#include <stdexcept>

namespace run {

class RunFailure : public std::runtime_error {
public:
    explicit RunFailure(const QString& description)
        : std::runtime_error(description.toStdString()), m_description(description) {}
    const QString& description() const noexcept { return m_description; }

private:
    QString m_description;
};

} // namespace run
