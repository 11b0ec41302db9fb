// The window's modal message boxes.
#pragma once

#include "host/host.h"

#include <QString>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace app {

struct MessageBoxRequest {
    QString text;
    run::Buttons buttons = run::Buttons::Ok;
    run::Icon icon = run::Icon::None;
    QString title; // empty: no title of its own
};

// Shows a request and returns the operator's answer. The window's default builds the box
// with make_message_box and runs it modally; tests put their own in its place.
using MessageBoxPresenter = std::function<run::Answer(const MessageBoxRequest&)>;

// The box for a request, not yet shown. A box without a title of its own carries the
// application's name, as the system's boxes always did.
std::unique_ptr<QMessageBox> make_message_box(const MessageBoxRequest& request, QWidget* parent);

// Runs the box modally and maps the button pressed to the answer.
run::Answer run_message_box(QMessageBox& box, run::Buttons buttons);

} // namespace app
