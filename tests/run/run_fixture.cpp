#include "run_fixture.h"

#include "app/batch.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTest>
#include <QTextStream>

RunSuite::BatchRun RunSuite::run_batch_here(const QString& company, int closing, bool log) {
    m_settings.emplace(standin().password(), closing);
    app::CommandLine line;
    line.batch = true;
    line.yes = true;
    line.log = log;
    line.company = company;
    line.server = standin().address();
    line.port = QString::number(standin().port());
    line.temp = folder();
    line.config = m_settings->path();
    BatchRun run;
    QTextStream out_stream(&run.out), err_stream(&run.err);
    run.code = app::run_batch(line, host.fixed_clock, out_stream, err_stream);
    return run;
}

void PrintTo(const WindowState& s, std::ostream* os) {
    *os << "{connetti " << s.connetti << ", years " << s.years << ", esegui " << s.esegui
        << ", chiudi " << s.chiudi << "}";
}

CurrentFolder::CurrentFolder(const QString& path) : m_previous(QDir::currentPath()) {
    if (!QDir::setCurrent(path))
        throw std::runtime_error("cannot make " + path.toStdString() + " the current folder");
}

CurrentFolder::~CurrentFolder() {
    QDir::setCurrent(m_previous);
}

void RunSuite::SetUp() {
    CompanySuite::SetUp();
    ASSERT_TRUE(temp.isValid());
}

void RunSuite::TearDown() {
    window.reset();
    m_here.reset();
    m_current.reset();
    // A run that stopped under the hourglass must not leave it to the next test.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

QString RunSuite::use_temporary_current_folder() {
    m_current = std::make_unique<QTemporaryDir>();
    if (!m_current->isValid())
        throw std::runtime_error("cannot make a temporary folder");
    m_here = std::make_unique<CurrentFolder>(m_current->path());
    return m_current->path();
}

QString RunSuite::closing_year(const QString& company, std::initializer_list<int> active) {
    const QString name = create_company(company + QStringLiteral("#2023"));
    QString values;
    for (int n = 1; n <= 5; ++n) {
        const bool on = std::find(active.begin(), active.end(), n) != active.end();
        values += QStringLiteral("%1(N'Azienda_%2', N'%3 %2', %4)")
                      .arg(n > 1 ? QStringLiteral(", ") : QString())
                      .arg(n)
                      .arg(QString(company).replace(QLatin1Char('\''), QStringLiteral("''")))
                      .arg(on ? 1 : 0);
    }
    sql(name, QStringLiteral("INSERT INTO AZIENDE (ID_Azienda, Ragione_Sociale1, Attivata) "
                             "VALUES ") +
                  values +
                  QStringLiteral("\nGO\n"
                                 "INSERT INTO ANAG_ART (CodArt, DescrArt, CodIva, Giacenza1) "
                                 "VALUES (N'ART-1', N'Vite', N'22', 5)\nGO\n"
                                 "INSERT INTO MOV_MAG (Progr_Mov_Mag, DataMov, DEP, TipoMov, "
                                 "CodArt, Qta) VALUES (1, '20230310', N'01', N'CARICO', "
                                 "N'ART-1', 5)\nGO\n"
                                 "INSERT INTO CONTATORI (Progr_Mov_Mag) VALUES (2)"));
    return name;
}

app::frmRiapri& RunSuite::open_window() {
    window.reset();
    run::Settings settings;
    settings.connection.password = standin().password();
    settings.connection.driver = test_support::Standin::driver();
    settings.years.closing = 2023;
    if (backup_timeout_s > 0)
        settings.backup_timeout_s = backup_timeout_s;
    window = std::make_unique<app::frmRiapri>(
        settings, host.fixed_clock,
        app::WindowOptions{standin().address(), QString::number(standin().port()), folder()});
    window->set_message_box_presenter([this](const app::MessageBoxRequest& request) {
        shown.push_back({request, state(), QApplication::overrideCursor() != nullptr});
        if (on_box)
            on_box(request);
        if (request.buttons == run::Buttons::YesNo)
            return confirm;
        return run::Answer::Ok;
    });
    window->set_program_end([this] { ++program_ends; });
    window->show();
    return *window;
}

void RunSuite::connect_to(const QString& company) {
    QTest::mouseClick(find<QPushButton>("cmdConnetti"), Qt::LeftButton);
    auto* list = find<QComboBox>("cmbAzienda");
    const int index = list->findText(company);
    ASSERT_GE(index, 0) << company.toStdString();
    list->setCurrentIndex(index);
    ASSERT_TRUE(shown.empty()) << texts_shown().join(QLatin1Char('\n')).toStdString();
}

void RunSuite::press_esegui() {
    QTest::mouseClick(find<QPushButton>("cmd"), Qt::LeftButton);
}

void RunSuite::type_temp_folder(const QString& text) {
    auto* box = find<QLineEdit>("txtPercorsoTemporaneo");
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

void RunSuite::tick_log(bool ticked) {
    auto* box = find<QCheckBox>("chklog");
    if (box->isChecked() != ticked)
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    ASSERT_EQ(box->isChecked(), ticked);
}

void RunSuite::at_event_pass(int n, std::function<void()> act) {
    QMetaObject::invokeMethod(
        window.get(),
        [this, n, act = std::move(act)]() mutable {
            if (n > 1)
                at_event_pass(n - 1, std::move(act));
            else
                act();
        },
        Qt::QueuedConnection);
}

void RunSuite::at_event_pass_after(const QString& caption, int n, std::function<void()> act) {
    const QAbstractItemModel* list = find<QAbstractItemView>("lstEventi")->model();
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(
        list, &QAbstractItemModel::rowsInserted, window.get(),
        [this, list, once, caption, n, act = std::move(act)](const QModelIndex&, int first,
                                                              int last) mutable {
            for (int row = first; row <= last; ++row) {
                if (list->index(row, 0).data().toString() != caption)
                    continue;
                QObject::disconnect(*once);
                at_event_pass(n, std::move(act));
                return;
            }
        });
}

QStringList RunSuite::events() const {
    QStringList out;
    const QAbstractItemModel* list = find<QAbstractItemView>("lstEventi")->model();
    for (int i = 0; i < list->rowCount(); ++i)
        out << list->index(i, 0).data().toString();
    return out;
}

WindowState RunSuite::state() const {
    return {find<QPushButton>("cmdConnetti")->isEnabled(),
            find<QComboBox>("CbAnnoContabile")->isEnabled(), find<QPushButton>("cmd")->isEnabled(),
            find<QPushButton>("cmdChiudi")->isEnabled()};
}

QStringList RunSuite::ticked() const {
    QStringList out;
    for (const char* name : {"chkCopia", "chkRipristinoMagazzino", "chkInizializzazione",
                             "chkCreazioneMagazzino", "chkCreazioneMovimContabili"})
        if (find<QCheckBox>(name)->isChecked())
            out << QString::fromLatin1(name);
    return out;
}

QString RunSuite::company_shown() const {
    return find<QLabel>("lblAzienda")->text();
}

QStringList RunSuite::texts_shown() const {
    QStringList out;
    for (const ShownBox& box : shown)
        out << box.request.text;
    return out;
}

bool RunSuite::database_exists(const QString& name) {
    return !rows(QStringLiteral("master"),
                 QStringLiteral("SELECT name FROM sys.databases WHERE name = N'%1'")
                     .arg(QString(name).replace(QLatin1Char('\''), QStringLiteral("''"))))
                .isEmpty();
}

QString first_company_event(int n) {
    return QStringLiteral("ripristino magazzino azienda n. %1 in corso...").arg(n);
}

QStringList company_events(int n) {
    return {first_company_event(n),
            QStringLiteral("ripristino in corso articolo: art-1 - vite"),
            QStringLiteral("sto inizializzando il nuovo archivio..."),
            QStringLiteral("sto resettando i progressivi..."),
            QStringLiteral("sto creando i movimenti di magazzino nel nuovo db"),
            QStringLiteral("ripristino in corso articolo: art-1 - vite"),
            QStringLiteral("riapertura magazzino  completata!"),
            QStringLiteral("sto creando i movimenti contabili..."),
            QStringLiteral("ripristino movimento contabili completati...")};
}
