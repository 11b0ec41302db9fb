#include "app/message_box.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace app {

namespace {

QMessageBox::Icon box_icon(server::Icon icon) {
    switch (icon) {
    case server::Icon::Information:
        return QMessageBox::Information;
    case server::Icon::Exclamation:
        return QMessageBox::Warning;
    case server::Icon::Critical:
        return QMessageBox::Critical;
    case server::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

std::unique_ptr<QMessageBox> make_message_box(const MessageBoxRequest& request, QWidget* parent) {
    const QString title =
        request.title.isEmpty() ? QCoreApplication::applicationName() : request.title;
    const auto buttons = request.buttons == server::Buttons::YesNo
                             ? QMessageBox::Yes | QMessageBox::No
                             : QMessageBox::StandardButtons(QMessageBox::Ok);
    auto box =
        std::make_unique<QMessageBox>(box_icon(request.icon), title, request.text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(request.buttons == server::Buttons::YesNo ? QMessageBox::Yes
                                                                    : QMessageBox::Ok);
    return box;
}

server::Answer run_message_box(QMessageBox& box, server::Buttons buttons) {
    const int pressed = box.exec();
    if (buttons == server::Buttons::Ok)
        return server::Answer::Ok;
    return pressed == QMessageBox::Yes ? server::Answer::Yes : server::Answer::No;
}

} // namespace app
