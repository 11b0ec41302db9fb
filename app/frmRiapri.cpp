#include "app/frmRiapri.h"

#include "app/settings_dialog.h"
#include "app/logo.h"
#include "app/platform.h"
#include "app/progress_text.h"
#include "app/report_dialog.h"
#include "app/verification_report.h"
#include "run/connetti.h"
#include "run/reopening_run.h"
#include "run/run_verification.h"
#include "server/run_safety.h"
#include "ui_frmRiapri.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QToolButton>
#include <algorithm>

namespace app {

namespace {

const QString kWindowCaption =
    QStringLiteral("Creazione nuovo anno Contabile e Magazzino by Tarvin");
constexpr int kFirstListedYear = 2004;
constexpr int kLastListedYear = 2030;
constexpr int kDisplayMs = 33; // at most 30 repaints of the progress display a second

} // namespace

// The window's two drop-down lists as the listing fills them; a year a reopening left
// unfinished says so, as the batch front end's listing does, asking on the connection the
// listing runs on.
class frmRiapri::ComboLists final : public server::DatabaseLists {
public:
    ComboLists(Ui::frmRiapri& ui, db::Connection& shared_connection)
        : m_ui(ui), m_shared(shared_connection) {}
    void clear() override;
    void add(const server::CompanyYear& database) override;
    void select_first() override;
    bool select_year(const QString& year) override;

private:
    Ui::frmRiapri& m_ui;
    db::Connection& m_shared;
};

void frmRiapri::ComboLists::clear() {
    m_ui.cmbAzienda->clear();
    m_ui.CbAnnoContabile->clear();
}

void frmRiapri::ComboLists::add(const server::CompanyYear& database) {
    m_ui.cmbAzienda->addItem(database.company);
    m_ui.CbAnnoContabile->addItem(server::listed_year(m_shared, database));
}

void frmRiapri::ComboLists::select_first() {
    m_ui.CbAnnoContabile->setCurrentIndex(0);
    m_ui.cmbAzienda->setCurrentIndex(0);
}

bool frmRiapri::ComboLists::select_year(const QString& year) {
    const int index = m_ui.CbAnnoContabile->findText(year);
    if (index < 0)
        return false;
    m_ui.CbAnnoContabile->setCurrentIndex(index);
    return true;
}

frmRiapri::frmRiapri(run::Settings settings, const run::Clock& clock, WindowOptions options,
                     QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::frmRiapri>()), m_settings(std::move(settings)),
      m_clock(clock) {
    m_ui->setupUi(this);
    setFixedSize(size());
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    m_lists = std::make_unique<ComboLists>(*m_ui, m_cnCondivisa);
    m_ui->Image1->setPixmap(make_logo(m_ui->Image1->size(), devicePixelRatioF()));
    for (int year = kFirstListedYear; year <= kLastListedYear; ++year)
        m_ui->CbAnnoContabile->addItem(QString::number(year));

    m_presenter = [this](const MessageBoxRequest& request) {
        const auto box = make_message_box(request, this);
        return run_message_box(*box, request.buttons);
    };
    m_end_program = [] { QCoreApplication::exit(0); };

    connect(m_ui->cmdConnetti, &QPushButton::clicked, this, &frmRiapri::cmdConnetti_Click);
    connect(m_ui->cmdChiudi, &QPushButton::clicked, this, &frmRiapri::cmdChiudi_Click);
    connect(m_ui->cmd, &QPushButton::clicked, this, &frmRiapri::cmd_Click);
    // The connection settings, in the free space under "Powered By": nothing the layout
    // places moves.
    m_settings_button = new QToolButton(this);
    m_settings_button->setObjectName(QStringLiteral("cmdImpostazioni"));
    m_settings_button->setText(QStringLiteral("Impostazioni"));
    m_settings_button->setToolTip(QStringLiteral("Impostazioni di collegamento"));
    // As wide as its caption needs, its right edge under that of "Powered By": wider than
    // that label, it reaches left over the free space under the temporary folder's box.
    const int settings_width = std::clamp(m_settings_button->sizeHint().width(), 76, 152);
    m_settings_button->setGeometry(716 - settings_width, 54, settings_width, 22);
    connect(m_settings_button, &QToolButton::clicked, this, &frmRiapri::cmdImpostazioni_Click);
    m_display.setSingleShot(true);
    m_display.setInterval(kDisplayMs);
    connect(&m_display, &QTimer::timeout, this, &frmRiapri::show_display);

    Form_Load(options);
}

frmRiapri::~frmRiapri() = default;

void frmRiapri::set_message_box_presenter(MessageBoxPresenter presenter) {
    m_presenter = std::move(presenter);
    // Whoever answers the boxes is shown the report too; none shows it to nobody.
    if (!m_report_presenter)
        m_report_presenter = [](const yearopen::verification::Reconciliation&, const QString&) {};
}

void frmRiapri::set_program_end(std::function<void()> end) {
    m_end_program = std::move(end);
}

void frmRiapri::set_report_presenter(ReportPresenter presenter) {
    m_report_presenter = std::move(presenter);
}

void frmRiapri::Form_Load(const WindowOptions& options) {
    setWindowTitle(kWindowCaption);
    if (!options.address.isEmpty())
        m_ui->txtIndirizzo->setText(options.address);
    if (!options.port.isEmpty())
        m_ui->txtPorta->setText(options.port);
    m_ui->txtPercorsoTemporaneo->setText(
        options.temp_folder.isEmpty() ? platform::default_temp_folder() : options.temp_folder);
    show_years();
}

void frmRiapri::show_years() {
    const run::Years& years = m_settings.years;
    m_ui->txtDbOld->setText(years.closing_text());
    m_ui->txtDbNew->setText(years.opening_text());
    // Nothing but new settings enables Connetti later: outside the new year the program can
    // only be closed.
    const QDate today = m_clock.today();
    const bool open_year = years.in_opening_year(today);
    m_ui->cmdConnetti->setEnabled(open_year);
    m_ui->cmdConnetti->setToolTip(QString());
    if (!open_year)
        m_ui->cmdConnetti->setToolTip(
            QStringLiteral("Connetti è disattivato: l'anno %1 si può aprire solo durante il %1 "
                           "(oggi è il %2). L'anno da chiudere è closing_year nella sezione "
                           "[run] di %3.")
                .arg(years.opening_text(), today.toString(QStringLiteral("dd/MM/yyyy")),
                     m_settings.path.isEmpty() ? QStringLiteral("riapertura.ini")
                                               : QDir::toNativeSeparators(m_settings.path)));
}

void frmRiapri::cmdConnetti_Click() {
    // The listing lets the window take events while Connetti stays enabled; a second press
    // then would close the connection under the first and list every database twice.
    if (m_connecting)
        return;
    {
        const QScopedValueRollback connecting(m_connecting, true);
        if (!run::connect_and_list(m_cnCondivisa, *this, *m_lists, m_settings))
            return;
    }
    list_companies_of_the_closing_year();
    m_settings_button->setEnabled(false);
    m_ui->CbAnnoContabile->setEnabled(false);
    m_ui->cmd->setEnabled(true);
    m_ui->cmdConnetti->setEnabled(false);
}

void frmRiapri::cmdImpostazioni_Click() {
    if (m_connecting || m_running)
        return;
    const QString path = m_settings.path.isEmpty() ? settings_path({}) : m_settings.path;
    ConnectionChoice initial;
    initial.address = m_ui->txtIndirizzo->text();
    initial.port = m_ui->txtPorta->text();
    initial.user = m_settings.connection.user;
    initial.password = m_settings.connection.password;
    initial.driver = m_settings.connection.driver;
    initial.encryption = m_settings.connection.encryption;
    initial.closing_year = m_settings.years.closing;
    SettingsDialog dialog(path, initial, offered_drivers(initial.driver), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        m_settings = load_settings(path);
    } catch (const SettingsError& error) {
        ask(error.message(), run::Buttons::Ok, run::Icon::Critical, QString());
        return;
    }
    const ConnectionChoice saved = dialog.choice();
    m_ui->txtIndirizzo->setText(saved.address);
    m_ui->txtPorta->setText(saved.port);
    show_years();
}

void frmRiapri::list_companies_of_the_closing_year() {
    // The listing pairs each company with each year it has a database of; only the closing
    // year's can be opened, and a company is offered once.
    QStringList companies;
    const QString closing = m_settings.years.closing_text();
    for (int i = 0; i < m_ui->cmbAzienda->count(); ++i) {
        const QString company = m_ui->cmbAzienda->itemText(i);
        if (m_ui->CbAnnoContabile->itemText(i) == closing && !companies.contains(company))
            companies << company;
    }
    m_ui->cmbAzienda->clear();
    m_ui->cmbAzienda->addItems(companies);
    m_ui->cmbAzienda->setCurrentIndex(0);
}

void frmRiapri::cmd_Click() {
    // ESEGUI stays enabled until the restore has run, while the backup lets the window take
    // events: a second press then would start a second run inside this one.
    if (m_running)
        return;
    const QScopedValueRollback running(m_running, true);
    yearopen::Context context = run::run_context(*this, m_settings);
    run::ReopeningRun run(
        context, m_cnCondivisa, [this] { return m_ui->chklog->isChecked(); },
        [this] { open_log(); });
    QStringList companies_listed;
    for (int i = 0; i < m_ui->cmbAzienda->count(); ++i)
        companies_listed << m_ui->cmbAzienda->itemText(i);
    // What the run is, a rehearsal or the opening, is settled when it starts.
    const bool rehearsal = m_ui->chkProva->isChecked();
    m_ui->chkProva->setEnabled(false);
    run::RunVerification verification(
        context, run::company_part(m_ui->cmbAzienda->currentText(), companies_listed), rehearsal);
    run.set_observer(&verification);
    run.set_rehearsal(rehearsal);
    const run::ReopeningRun::Outcome outcome = run.start(
        m_ui->cmbAzienda->currentText(), m_ui->CbAnnoContabile->currentText(), companies_listed);
    m_ui->chkProva->setEnabled(true);
    using Outcome = run::ReopeningRun::Outcome;
    if (outcome == Outcome::Failed || outcome == Outcome::Completed) {
        if (const auto result = verification.finish(outcome == Outcome::Completed))
            show_report(*result);
    }
    // The window closed under the run: the run has stopped, and the program ends with it.
    if (outcome == Outcome::Closed && !m_ending)
        end_program();
}

void frmRiapri::show_report(const yearopen::verification::Reconciliation& result) {
    // Beside the run log, whose folder the program does not create; the dialog can save
    // the PDF anywhere.
    QString pdf;
    if (QDir(default_report_folder()).exists()) {
        try {
            pdf = write_report(result, default_report_folder()).pdf;
        } catch (const std::exception&) {
            pdf.clear();
        }
    }
    if (m_report_presenter) {
        m_report_presenter(result, pdf);
        return;
    }
    ReportDialog dialog(verdict(result), report_html(result),
                        report_base_name(result) + QStringLiteral(".pdf"), this);
    dialog.exec();
}

void frmRiapri::open_log() {
    if (!m_log.is_open())
        m_log.open(m_settings.years.opening());
}

void frmRiapri::cmdChiudi_Click() {
    end_program();
}

void frmRiapri::closeEvent(QCloseEvent* event) {
    if (!m_ending)
        Form_QueryUnload();
    m_closed = true;
    event->accept();
}

void frmRiapri::Form_QueryUnload() {
    // Closing never fails and is never cancelled.
    try {
        m_cnCondivisa.close();
    } catch (...) {
    }
}

void frmRiapri::lblArt_Change() {
    m_ui->lstEventi->append(lower_caption(m_caption));
    // Ticked during a run that started without it, the box opens the log from here on.
    if (m_ui->chklog->isChecked()) {
        open_log();
        m_log.write(m_caption);
    }
}

void frmRiapri::caption(const QString& text) {
    m_caption = text;
    schedule_display();
    lblArt_Change();
}

void frmRiapri::progress(const run::Progress& progress) {
    m_progress = progress;
    schedule_display();
}

void frmRiapri::schedule_display() {
    if (!m_display.isActive())
        m_display.start();
}

void frmRiapri::show_display() {
    m_display.stop();
    if (m_ui->lblArt->text() != m_caption)
        m_ui->lblArt->setText(m_caption);
    QProgressBar* bar = m_ui->prgAvanzamento;
    const int per_mille = progress_per_mille(m_progress);
    if (m_progress.work == run::Work::None) {
        bar->setRange(0, 1);
        bar->setValue(0);
    } else if (per_mille < 0) {
        bar->setRange(0, 0); // busy, with no end known
    } else {
        bar->setRange(0, 1000);
        bar->setValue(per_mille);
    }
    const QString text = progress_text(m_progress);
    if (m_ui->lblAvanzamento->text() != text)
        m_ui->lblAvanzamento->setText(text);
}

void frmRiapri::fix_years() {
    m_ui->txtDbNew->setReadOnly(true);
    m_ui->txtDbOld->setReadOnly(true);
}

void frmRiapri::company(const QString& name) {
    m_ui->lblAzienda->setText(name);
}

void frmRiapri::step_done(run::Step step, bool ticked) {
    QCheckBox* const ticks[] = {m_ui->chkCopia, m_ui->chkRipristinoMagazzino,
                                m_ui->chkInizializzazione, m_ui->chkCreazioneMagazzino,
                                m_ui->chkCreazioneMovimContabili};
    ticks[static_cast<int>(step)]->setChecked(ticked);
}

run::Answer frmRiapri::ask(const QString& text, run::Buttons buttons, run::Icon icon,
                           const QString& title) {
    show_display(); // the box is shown over the display as it stands
    return m_presenter(MessageBoxRequest{text, buttons, icon, title});
}

void frmRiapri::process_events() {
    QCoreApplication::processEvents();
}

void frmRiapri::busy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void frmRiapri::offer_run(bool enabled) {
    m_ui->cmd->setEnabled(enabled);
}

void frmRiapri::offer_close(bool enabled) {
    m_ui->cmdChiudi->setEnabled(enabled);
}

QString frmRiapri::address() const {
    return m_ui->txtIndirizzo->text();
}
QString frmRiapri::port() const {
    return m_ui->txtPorta->text();
}
QString frmRiapri::temp_folder() const {
    return m_ui->txtPercorsoTemporaneo->text();
}

void frmRiapri::close_window() {
    close();
}

void frmRiapri::end_program() {
    m_ending = true;
    m_closed = true;
    hide();
    m_end_program();
}

} // namespace app
