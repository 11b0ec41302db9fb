#include "scripted_host.h"

namespace testing_host {

ScriptedHost::ScriptedHost(QDate today) : fixed_clock(QDateTime(today, QTime(9, 0))) {}

void ScriptedHost::answer(std::initializer_list<run::Answer> answers) {
    m_answers.insert(m_answers.end(), answers);
}

run::Answer ScriptedHost::ask(const QString& text, run::Buttons buttons, run::Icon icon,
                              const QString& title) {
    boxes.push_back(Box{text, buttons, icon, title});
    if (buttons == run::Buttons::Ok)
        return run::Answer::Ok;
    if (m_answers.empty())
        return run::Answer::No;
    const run::Answer next = m_answers.front();
    m_answers.pop_front();
    return next;
}

} // namespace testing_host
