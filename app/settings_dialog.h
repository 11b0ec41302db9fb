// "Impostazioni di collegamento": the small dialog that asks for the connection settings at
// the program's first start (no settings file yet), and later from the window's
// "Impostazioni" button. "Prova collegamento" logs in to the server's master database with
// what the fields hold; "Salva" writes the settings file (settings_writer.h).
#pragma once

#include "app/settings_writer.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace app {

class SettingsDialog final : public QDialog {
public:
    // `drivers`: the installed ODBC drivers to offer, newest first.
    SettingsDialog(const QString& path, const ConnectionChoice& initial, const QStringList& drivers,
                   QWidget* parent = nullptr);

    ConnectionChoice choice() const;

    // How "Prova collegamento" tries the choice: empty when the login succeeded, else what
    // went wrong. By default a login to master through the chosen driver.
    using Tester = std::function<QString(const ConnectionChoice&)>;
    void set_tester(Tester tester) { m_tester = std::move(tester); }

    // What the last "Prova collegamento" said.
    QString test_result() const;

    // The buttons, for whoever drives the dialog.
    QPushButton* test_button() const { return m_test; }
    QPushButton* save_button() const { return m_save; }

private:
    void test();
    void save();
    // What the fields lack, said to the operator; empty when they are complete.
    QString missing() const;

    QString m_path;
    Tester m_tester;
    QLineEdit* m_address;
    QLineEdit* m_port;
    QComboBox* m_user;
    QLineEdit* m_password;
    QComboBox* m_driver;
    QComboBox* m_encrypt;
    QCheckBox* m_trust;
    QSpinBox* m_closing_year;
    QLabel* m_result;
    QPushButton* m_test;
    QPushButton* m_save;
};

// Logs in to master with the choice and lets go: empty when it succeeded, else the reason.
QString try_connection(const ConnectionChoice& choice);

// The program's first start, with no settings file at `path`: the dialog asks for the
// connection, starting from the address and port given (or the defaults), and writes the
// file. False when the operator cancelled.
bool ask_first_settings(const QString& path, const QString& address, const QString& port,
                        int closing_year);

// The drivers the dialog offers here: the installed ones, Microsoft's newest first, with
// `current` among them.
QStringList offered_drivers(const QString& current);

} // namespace app
