#include "app/settings_dialog.h"

#include "app/platform.h"
#include "app/settings.h"
#include "db/db.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace app {

namespace {

// The encryption choices, in the order of the list.
const server::Encrypt kEncryptions[] = {server::Encrypt::Yes, server::Encrypt::No,
                                        server::Encrypt::Strict};

} // namespace

QString try_connection(const ConnectionChoice& choice) {
    server::ConnectionSettings settings;
    settings.address = choice.address.trimmed();
    settings.port = choice.port.trimmed();
    settings.password = choice.password;
    settings.driver = choice.driver;
    settings.user = choice.user.trimmed().isEmpty() ? server::kDefaultUser : choice.user.trimmed();
    settings.encryption = choice.encryption;
    settings.statement_timeout_s = server::kLoginTimeoutSeconds;
    try {
        db::Connection connection;
        server::open_connection(connection, settings, QStringLiteral("master"));
        connection.close();
        return {};
    } catch (const db::Error& e) {
        return e.description().isEmpty() ? QStringLiteral("nessun messaggio dal driver")
                                         : e.description();
    }
}

QStringList offered_drivers(const QString& current) {
    QStringList drivers = server::sql_server_drivers_newest_first(platform::installed_odbc_drivers());
    if (!current.isEmpty() && !drivers.contains(current, Qt::CaseInsensitive))
        drivers.prepend(current);
    return drivers;
}

bool ask_first_settings(const QString& path, const QString& address, const QString& port,
                        int closing_year) {
    ConnectionChoice initial;
    initial.address = address.isEmpty() ? QStringLiteral("127.0.0.1") : address;
    initial.port = port.isEmpty() ? QStringLiteral("1433") : port;
    initial.driver = platform::default_odbc_driver();
    initial.closing_year = closing_year;
    SettingsDialog dialog(path, initial, offered_drivers(initial.driver));
    return dialog.exec() == QDialog::Accepted;
}

SettingsDialog::SettingsDialog(const QString& path, const ConnectionChoice& initial,
                               const QStringList& drivers, QWidget* parent)
    : QDialog(parent), m_path(path), m_tester(try_connection) {
    setObjectName(QStringLiteral("dlgImpostazioni"));
    setWindowTitle(QStringLiteral("Impostazioni di collegamento"));
    setModal(true);

    m_address = new QLineEdit(initial.address, this);
    m_address->setObjectName(QStringLiteral("txtServer"));
    m_port = new QLineEdit(initial.port, this);
    m_port->setObjectName(QStringLiteral("txtPortaIstanza"));
    m_port->setToolTip(QStringLiteral("Un numero di porta (1433), oppure il nome dell'istanza "
                                      "(SQLEXPRESS), trovata dal servizio SQL Browser"));
    m_user = new QComboBox(this);
    m_user->setObjectName(QStringLiteral("cmbLogin"));
    m_user->setEditable(true);
    m_user->addItem(server::kDefaultUser);
    m_user->setEditText(initial.user.isEmpty() ? server::kDefaultUser : initial.user);
    m_password = new QLineEdit(initial.password, this);
    m_password->setObjectName(QStringLiteral("txtPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_driver = new QComboBox(this);
    m_driver->setObjectName(QStringLiteral("cmbDriver"));
    // Another driver's name or path may be typed in, as the settings file takes it.
    m_driver->setEditable(true);
    m_driver->addItems(drivers);
    if (const int at = m_driver->findText(initial.driver, Qt::MatchFixedString); at >= 0)
        m_driver->setCurrentIndex(at);
    else
        m_driver->setEditText(initial.driver);
    m_encrypt = new QComboBox(this);
    m_encrypt->setObjectName(QStringLiteral("cmbCifratura"));
    m_encrypt->addItems({QStringLiteral("Sì: tutto il collegamento"),
                         QStringLiteral("No: solo l'accesso (login)"),
                         QStringLiteral("Rigorosa: TDS 8.0 (ODBC Driver 18)")});
    for (int i = 0; i < 3; ++i)
        if (kEncryptions[i] == initial.encryption.encrypt)
            m_encrypt->setCurrentIndex(i);
    m_trust = new QCheckBox(QStringLiteral("Accetta il certificato del server senza verificarlo"),
                            this);
    m_trust->setObjectName(QStringLiteral("chkCertificato"));
    m_trust->setChecked(initial.encryption.trust_server_certificate);
    m_closing_year = new QSpinBox(this);
    m_closing_year->setObjectName(QStringLiteral("txtEsercizio"));
    m_closing_year->setRange(1000, 9998);
    m_closing_year->setValue(initial.closing_year);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Indirizzo server"), m_address);
    form->addRow(QStringLiteral("Porta o istanza"), m_port);
    form->addRow(QStringLiteral("Login"), m_user);
    form->addRow(QStringLiteral("Password"), m_password);
    form->addRow(QStringLiteral("Driver ODBC"), m_driver);
    form->addRow(QStringLiteral("Cifratura"), m_encrypt);
    form->addRow(QString(), m_trust);
    form->addRow(QStringLiteral("Esercizio da chiudere"), m_closing_year);

    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("lblProva"));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_test = new QPushButton(QStringLiteral("&Prova collegamento"), this);
    m_test->setObjectName(QStringLiteral("cmdProva"));
    m_save = new QPushButton(QStringLiteral("&Salva"), this);
    m_save->setObjectName(QStringLiteral("cmdSalva"));
    m_save->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Annulla"), this);
    cancel->setObjectName(QStringLiteral("cmdAnnulla"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_test);
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(cancel);

    auto* where = new QLabel(QStringLiteral("Le impostazioni vanno in %1").arg(path), this);
    where->setWordWrap(true);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_result);
    layout->addWidget(where);
    layout->addLayout(buttons);

    connect(m_test, &QPushButton::clicked, this, [this] { test(); });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

ConnectionChoice SettingsDialog::choice() const {
    ConnectionChoice c;
    c.address = m_address->text().trimmed();
    c.port = m_port->text().trimmed();
    c.user = m_user->currentText().trimmed();
    c.password = m_password->text();
    c.driver = m_driver->currentText().trimmed();
    c.encryption.encrypt = kEncryptions[std::max(0, m_encrypt->currentIndex())];
    c.encryption.trust_server_certificate = m_trust->isChecked();
    c.closing_year = m_closing_year->value();
    return c;
}

QString SettingsDialog::test_result() const {
    return m_result->text();
}

QString SettingsDialog::missing() const {
    QStringList lacking;
    if (m_address->text().trimmed().isEmpty())
        lacking << QStringLiteral("l'indirizzo del server");
    if (m_port->text().trimmed().isEmpty())
        lacking << QStringLiteral("la porta o l'istanza");
    if (m_password->text().isEmpty())
        lacking << QStringLiteral("la password");
    if (m_driver->currentText().trimmed().isEmpty())
        lacking << QStringLiteral("il driver ODBC");
    if (lacking.isEmpty())
        return {};
    return QStringLiteral("Manca %1.").arg(lacking.join(QStringLiteral(", ")));
}

void SettingsDialog::test() {
    if (const QString lacking = missing(); !lacking.isEmpty()) {
        m_result->setText(lacking);
        return;
    }
    m_result->setText(QStringLiteral("Collegamento in corso..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const ConnectionChoice c = choice();
    const QString failure = m_tester(c);
    QApplication::restoreOverrideCursor();
    m_result->setText(failure.isEmpty()
                          ? QStringLiteral("Collegamento riuscito: %1 risponde come %2.")
                                .arg(c.address, c.user)
                          : QStringLiteral("Collegamento non riuscito: %1").arg(failure));
}

void SettingsDialog::save() {
    if (const QString lacking = missing(); !lacking.isEmpty()) {
        m_result->setText(lacking);
        return;
    }
    try {
        save_connection_choice(m_path, choice());
    } catch (const SettingsError& e) {
        m_result->setText(e.message());
        return;
    }
    accept();
}

} // namespace app
