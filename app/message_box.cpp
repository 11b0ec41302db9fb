#include "app/message_box.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace app {

namespace {

QMessageBox::Icon box_icon(run::Icon icon) {
    switch (icon) {
    case run::Icon::Information:
        return QMessageBox::Information;
    case run::Icon::Exclamation:
        return QMessageBox::Warning;
    case run::Icon::Critical:
        return QMessageBox::Critical;
    case run::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

std::unique_ptr<QMessageBox> make_message_box(const MessageBoxRequest& request, QWidget* parent) {
    const QString title =
        request.title.isEmpty() ? QCoreApplication::applicationName() : request.title;
    const auto buttons = request.buttons == run::Buttons::YesNo
                             ? QMessageBox::Yes | QMessageBox::No
                             : QMessageBox::StandardButtons(QMessageBox::Ok);
    auto box =
        std::make_unique<QMessageBox>(box_icon(request.icon), title, request.text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(request.buttons == run::Buttons::YesNo ? QMessageBox::Yes
                                                                 : QMessageBox::Ok);
    return box;
}

run::Answer run_message_box(QMessageBox& box, run::Buttons buttons) {
    const int pressed = box.exec();
    if (buttons == run::Buttons::Ok)
        return run::Answer::Ok;
    return pressed == QMessageBox::Yes ? run::Answer::Yes : run::Answer::No;
}

} // namespace app
