#include "scripted_host.h"

namespace testing_host {

ScriptedHost::ScriptedHost(QDate today) : fixed_clock(QDateTime(today, QTime(9, 0))) {}

void ScriptedHost::answer(std::initializer_list<server::Answer> answers) {
    m_answers.insert(m_answers.end(), answers);
}

server::Answer ScriptedHost::message_box(const QString& text, server::Buttons buttons,
                                         server::Icon icon, const QString& title) {
    boxes.push_back(Box{text, buttons, icon, title});
    if (buttons == server::Buttons::Ok)
        return server::Answer::Ok;
    if (m_answers.empty())
        return server::Answer::No;
    const server::Answer next = m_answers.front();
    m_answers.pop_front();
    return next;
}

} // namespace testing_host
