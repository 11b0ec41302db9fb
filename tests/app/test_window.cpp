#include "app/frmRiapri.h"
#include "app/message_box.h"
#include "app/platform.h"
#include "app/translation.h"
#include "qt_print.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

run::Settings settings_for(int closing_year) {
    run::Settings settings;
    settings.connection.password = QStringLiteral("hunter2");
    settings.years.closing = closing_year;
    return settings;
}

// A window of its own per test, with its boxes recorded instead of shown.
class Window : public ::testing::Test {
protected:
    void open(int closing_year = 2023, QDate today = QDate(2024, 3, 2),
              app::WindowOptions options = {}) {
        m_clock.set(QDateTime(today, QTime(9, 0)));
        m_window = std::make_unique<app::frmRiapri>(settings_for(closing_year), m_clock, options);
        m_window->set_message_box_presenter([this](const app::MessageBoxRequest& request) {
            m_boxes.push_back(request);
            return request.buttons == run::Buttons::YesNo ? run::Answer::No : run::Answer::Ok;
        });
        m_window->set_program_end([this] { ++m_program_ends; });
    }
    template <typename W> W* find(const char* name) {
        W* widget = m_window->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString text_of(const char* name) {
        QObject* object = m_window->findChild<QObject*>(QString::fromUtf8(name));
        if (auto* label = qobject_cast<QLabel*>(object))
            return label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(object))
            return edit->text();
        if (auto* button = qobject_cast<QAbstractButton*>(object))
            return button->text();
        if (auto* frame = qobject_cast<QGroupBox*>(object))
            return frame->title();
        ADD_FAILURE() << "no control " << name;
        return {};
    }

    run::FixedClock m_clock{QDateTime()};
    std::unique_ptr<app::frmRiapri> m_window;
    std::vector<app::MessageBoxRequest> m_boxes;
    int m_program_ends = 0;
};

// The settings button sits where the layout places nothing: every control keeps its place.
TEST_F(Window, TheSettingsButtonCoversNoControlOfTheLayout) {
    open();
    auto* settings_button = find<QAbstractButton>("cmdImpostazioni");
    ASSERT_NE(settings_button, nullptr);
    EXPECT_TRUE(settings_button->isEnabled());
    EXPECT_EQ(settings_button->toolTip(), QStringLiteral("Impostazioni di collegamento"));
    // Its caption is shown whole, not cut at the button's edge.
    EXPECT_LE(settings_button->sizeHint().width(), settings_button->width());
    for (QWidget* control : m_window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control == settings_button || !control->isVisibleTo(m_window.get()))
            continue;
        EXPECT_FALSE(control->geometry().intersects(settings_button->geometry()))
            << control->objectName().toStdString();
    }
}

TEST_F(Window, StartsWithItsCaptionsAndDefaults) {
    open();
    EXPECT_EQ(m_window->windowTitle(),
              QStringLiteral("Creazione nuovo anno Contabile e Magazzino by Tarvin"));
    const std::pair<const char*, const char*> texts[] = {
        {"Label1", "ESERCIZIO IN CORSO"},
        {"txtDbOld", "2023"},
        {"Label2", "ESERCIZIO DA APRIRE"},
        {"txtDbNew", "2024"},
        {"cmdConnetti", "Connetti"},
        {"Label5", "Indirizzo Server"},
        {"txtIndirizzo", "127.0.0.1"},
        {"Label9", "Porta"},
        {"txtPorta", "1433"},
        {"Label11", "Percorso Temporaneo"},
        {"Label8", "Powered By"},
        {"Label10", "NOME DATABASE"},
        {"cmd", "&ESEGUI"},
        {"chklog", "Crea file Log"},
        {"Frame1", "STATO RIAPERTURA:"},
        {"Label4", "Lavorazione Azienda:"},
        {"lblAzienda", ""},
        {"lblArt", ""},
        {"chkCopia", "Copia di salvataggio dati..."},
        {"chkRipristinoMagazzino", "Ripristino movimenti di Magazzino..."},
        {"chkInizializzazione", "&Inizializzazione Nuovo Archivio..."},
        {"chkCreazioneMagazzino", "Creazione nuovi Movimenti di magazzino..."},
        {"chkCreazioneMovimContabili", "Creazione nuovi Movimenti contabili..."},
        {"cmdChiudi", "&Chiudi"},
    };
    for (const auto& [name, text] : texts)
        EXPECT_EQ(text_of(name), QString::fromUtf8(text)) << name;
    // The backup's folder: C:\WIndows\Temp\ on Windows, the system's own elsewhere.
    EXPECT_EQ(text_of("txtPercorsoTemporaneo"), app::platform::default_temp_folder());

    EXPECT_TRUE(find<QPushButton>("cmdConnetti")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("cmd")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("cmdChiudi")->isEnabled());
    EXPECT_FALSE(find<QCheckBox>("chklog")->isChecked());
    for (const char* tick : {"chkCopia", "chkRipristinoMagazzino", "chkInizializzazione",
                             "chkCreazioneMagazzino", "chkCreazioneMovimContabili"}) {
        EXPECT_FALSE(find<QCheckBox>(tick)->isEnabled()) << tick;
        EXPECT_FALSE(find<QCheckBox>(tick)->isChecked()) << tick;
    }
    EXPECT_EQ(find<QAbstractItemView>("lstEventi")->model()->rowCount(), 0);
    EXPECT_EQ(find<QComboBox>("cmbAzienda")->count(), 0);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(Window, HasAFixedSizeAndTheFontsAndAlignmentsOfItsControls) {
    open();
    EXPECT_EQ(m_window->minimumSize(), QSize(803, 631));
    EXPECT_EQ(m_window->maximumSize(), QSize(803, 631));
    for (const char* name : {"txtDbOld", "txtDbNew", "cmbAzienda", "CbAnnoContabile"})
        EXPECT_TRUE(find<QWidget>(name)->font().bold()) << name;
    for (const char* name : {"txtDbOld", "txtDbNew", "txtPorta"})
        EXPECT_EQ(find<QLineEdit>(name)->alignment() & Qt::AlignHCenter, Qt::AlignHCenter) << name;
    EXPECT_EQ(find<QLabel>("lblAzienda")->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_NE(find<QLabel>("lblAzienda")->frameShape(), QFrame::NoFrame);
    EXPECT_NE(find<QLabel>("lblArt")->frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(find<QLabel>("Image1")->pixmap().isNull());
    EXPECT_FALSE(find<QComboBox>("cmbAzienda")->isEditable());
    EXPECT_FALSE(find<QComboBox>("CbAnnoContabile")->isEditable());
    // The step ticks sit in the frame, one under the other in the order of the run.
    int previous = -1;
    for (const char* tick : {"chkCopia", "chkRipristinoMagazzino", "chkInizializzazione",
                             "chkCreazioneMagazzino", "chkCreazioneMovimContabili"}) {
        auto* box = find<QCheckBox>(tick);
        EXPECT_EQ(box->parentWidget(), find<QGroupBox>("Frame1")) << tick;
        EXPECT_GT(box->y(), previous) << tick;
        previous = box->y();
    }
}

TEST_F(Window, TheYearListHoldsTheTwentySevenYearsWhateverTheClosingYear) {
    for (const int closing : {2023, 2025}) {
        open(closing, QDate(closing + 1, 6, 1));
        auto* years = find<QComboBox>("CbAnnoContabile");
        ASSERT_EQ(years->count(), 27);
        for (int i = 0; i < 27; ++i)
            EXPECT_EQ(years->itemText(i), QString::number(2004 + i));
        EXPECT_TRUE(years->isEnabled());
        EXPECT_EQ(text_of("txtDbOld"), QString::number(closing));
        EXPECT_EQ(text_of("txtDbNew"), QString::number(closing + 1));
    }
}

TEST_F(Window, ConnettiIsEnabledOnlyWithinTheNewYear) {
    struct Case {
        int closing;
        QDate today;
        bool enabled;
    };
    const Case cases[] = {
        {2023, QDate(2023, 12, 31), false}, {2023, QDate(2024, 1, 1), true},
        {2023, QDate(2024, 12, 31), true},  {2023, QDate(2025, 1, 1), false},
        {2025, QDate(2025, 12, 31), false}, {2025, QDate(2026, 1, 1), true},
        {2025, QDate(2026, 12, 31), true},  {2025, QDate(2027, 1, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        open(c.closing, c.today);
        auto* connetti = find<QPushButton>("cmdConnetti");
        EXPECT_EQ(connetti->isEnabled(), c.enabled);
        EXPECT_FALSE(find<QPushButton>("cmd")->isEnabled());
        // Disabled, it says why in its tooltip: the year it opens, and where that is set.
        if (c.enabled) {
            EXPECT_EQ(connetti->toolTip(), QString());
        } else {
            const QString opening = QString::number(c.closing + 1);
            EXPECT_TRUE(connetti->toolTip().contains(
                QStringLiteral("si può aprire solo durante il ") + opening))
                << connetti->toolTip().toStdString();
            EXPECT_TRUE(connetti->toolTip().contains(c.today.toString(QStringLiteral("dd/MM/yyyy"))));
            EXPECT_TRUE(connetti->toolTip().contains(QStringLiteral("closing_year")));
        }
    }
}

TEST_F(Window, StartsWithTheAddressPortAndFolderItIsGiven) {
    open(2023, QDate(2024, 3, 2),
         app::WindowOptions{QStringLiteral("10.1.1.9"), QStringLiteral("41433"),
                            QStringLiteral("/var/tmp/")});
    EXPECT_EQ(m_window->address(), QStringLiteral("10.1.1.9"));
    EXPECT_EQ(m_window->port(), QStringLiteral("41433"));
    EXPECT_EQ(m_window->temp_folder(), QStringLiteral("/var/tmp/"));
}

TEST_F(Window, TheHostReadsTheBoxesAsTheyStandAndTheYearDisplaysFeedNothing) {
    open();
    const std::pair<const char*, const char*> typed[] = {
        {"txtIndirizzo", "192.168.0.20"},
        {"txtPorta", ""},
        {"txtPercorsoTemporaneo", "D:\\Bak\\"},
        {"txtDbOld", "1999"},
        {"txtDbNew", "2000"},
    };
    for (const auto& [name, text] : typed) {
        auto* box = find<QLineEdit>(name);
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, QString::fromUtf8(text));
    }
    EXPECT_EQ(m_window->address(), QStringLiteral("192.168.0.20"));
    EXPECT_EQ(m_window->port(), QString());
    EXPECT_EQ(m_window->temp_folder(), QStringLiteral("D:\\Bak\\"));
    EXPECT_EQ(m_window->settings().years.closing, 2023);
    EXPECT_TRUE(find<QPushButton>("cmdConnetti")->isEnabled());
    EXPECT_EQ(find<QComboBox>("CbAnnoContabile")->count(), 27);
}

TEST_F(Window, ClosingBeforeAnyConnectionEndsQuietly) {
    open();
    m_window->show();
    EXPECT_TRUE(m_window->close());
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(m_window->closed());
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(m_program_ends, 0);
    EXPECT_FALSE(m_window->cnCondivisa().is_open());
}

TEST_F(Window, ChiudiEndsTheProgramAtOnceByClickAndByItsAccessKey) {
    for (const bool by_key : {false, true}) {
        open();
        m_window->show();
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        if (by_key) {
            // An access key presses its button the way a click does, after the press shows.
            QTest::keyClick(m_window.get(), Qt::Key_C, Qt::AltModifier);
            EXPECT_TRUE(QTest::qWaitFor([this] { return m_program_ends > 0; }));
        } else {
            QTest::mouseClick(find<QPushButton>("cmdChiudi"), Qt::LeftButton);
        }
        EXPECT_EQ(m_program_ends, 1) << by_key;
        EXPECT_FALSE(m_window->isVisible());
        EXPECT_TRUE(m_window->closed());
        m_program_ends = 0;
    }
}

TEST_F(Window, ConnettiThatCannotConnectShowsTheErrorAndCanBeRetried) {
    open(2023, QDate(2024, 3, 2),
         app::WindowOptions{QStringLiteral("127.0.0.1"), QStringLiteral("1"), {}});
    m_window->show();
    auto* connetti = find<QPushButton>("cmdConnetti");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QTest::mouseClick(connetti, Qt::LeftButton);
        ASSERT_EQ(m_boxes.size(), static_cast<size_t>(attempt));
        const auto& box = m_boxes.back();
        EXPECT_EQ(box.title, QStringLiteral("Errore"));
        EXPECT_EQ(box.icon, run::Icon::Critical);
        EXPECT_EQ(box.buttons, run::Buttons::Ok);
        EXPECT_FALSE(box.text.isEmpty());
        EXPECT_FALSE(box.text.contains(QStringLiteral("hunter2")));
        EXPECT_TRUE(connetti->isEnabled());
        EXPECT_FALSE(find<QPushButton>("cmd")->isEnabled());
        EXPECT_TRUE(find<QComboBox>("CbAnnoContabile")->isEnabled());
        EXPECT_EQ(find<QComboBox>("CbAnnoContabile")->count(), 27);
    }
}

TEST_F(Window, ConnettiPressedAgainWhileItRunsIsIgnored) {
    open(2023, QDate(2024, 3, 2),
         app::WindowOptions{QStringLiteral("127.0.0.1"), QStringLiteral("1"), {}});
    m_window->show();
    auto* connetti = find<QPushButton>("cmdConnetti");
    int presses_inside = 0;
    m_window->set_message_box_presenter([&](const app::MessageBoxRequest& request) {
        m_boxes.push_back(request);
        if (presses_inside++ == 0)
            QTest::mouseClick(connetti, Qt::LeftButton);
        return run::Answer::Ok;
    });
    QTest::mouseClick(connetti, Qt::LeftButton);
    EXPECT_EQ(m_boxes.size(), 1u);
    // Once it has returned, Connetti can be pressed again.
    QTest::mouseClick(connetti, Qt::LeftButton);
    EXPECT_EQ(m_boxes.size(), 2u);
}

TEST_F(Window, EachCaptionReachesTheEventListLowerCased) {
    open();
    const QStringList captions = {QStringLiteral("RIPRISTINO MAGAZZINO AZIENDA N. 1 IN CORSO..."),
                                  QStringLiteral("Ripristino in corso articolo: ÀB'1 - Perù"),
                                  QStringLiteral("RIPRISTINO MAGAZZINO AZIENDA N. 1 IN CORSO...")};
    for (const QString& caption : captions)
        m_window->caption(caption);
    auto* list = find<QAbstractItemView>("lstEventi");
    const QAbstractItemModel* events = list->model();
    const auto entry = [events](int row) { return events->index(row, 0).data().toString(); };
    ASSERT_EQ(events->rowCount(), 3);
    EXPECT_EQ(entry(0), QStringLiteral("ripristino magazzino azienda n. 1 in corso..."));
    EXPECT_EQ(entry(1), QStringLiteral("ripristino in corso articolo: àb'1 - perù"));
    EXPECT_EQ(entry(2), entry(0));
    // The label shows the last caption at the display's next repaint.
    EXPECT_TRUE(QTest::qWaitFor([&] { return text_of("lblArt") == captions.last(); }, 1000));
    EXPECT_FALSE(list->currentIndex().isValid());
}

// A run's worth of captions, each followed by the event pass the steps give the window:
// every one is listed, in order, and the list has followed its end. (What each costs is
// measured by bench/run --window, not here.)
TEST_F(Window, EveryCaptionOfALongRunIsListedInOrder) {
    open();
    m_window->show();
    constexpr int kCaptions = 100000;
    for (int i = 0; i < kCaptions; ++i) {
        m_window->caption(QStringLiteral("Ripristino in corso articolo: A%1 - Vite").arg(i));
        m_window->process_events();
    }
    auto* list = find<QAbstractItemView>("lstEventi");
    const QAbstractItemModel* events = list->model();
    ASSERT_EQ(events->rowCount(), kCaptions);
    for (int i = 0; i < kCaptions; ++i)
        ASSERT_EQ(events->index(i, 0).data().toString(),
                  QStringLiteral("ripristino in corso articolo: a%1 - vite").arg(i))
            << i;
    QTest::qWait(100); // the view catches up with the list at its own pace
    const QModelIndex last = events->index(kCaptions - 1, 0);
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(last)));
    EXPECT_FALSE(list->currentIndex().isValid());
}

TEST_F(Window, TheStepsTickTheirBoxesAndNameTheCompany) {
    open();
    const std::pair<run::Step, const char*> ticks[] = {
        {run::Step::Copia, "chkCopia"},
        {run::Step::RipristinoMagazzino, "chkRipristinoMagazzino"},
        {run::Step::Inizializzazione, "chkInizializzazione"},
        {run::Step::CreazioneMagazzino, "chkCreazioneMagazzino"},
        {run::Step::CreazioneMovimContabili, "chkCreazioneMovimContabili"},
    };
    for (const auto& [step, name] : ticks) {
        m_window->step_done(step, true);
        EXPECT_TRUE(find<QCheckBox>(name)->isChecked()) << name;
        m_window->step_done(step, false);
        EXPECT_FALSE(find<QCheckBox>(name)->isChecked()) << name;
    }
    m_window->company(QStringLiteral("ACME S.p.A."));
    EXPECT_EQ(text_of("lblAzienda"), QStringLiteral("ACME S.p.A."));
    m_window->offer_run(true);
    EXPECT_TRUE(find<QPushButton>("cmd")->isEnabled());
    m_window->offer_close(false);
    EXPECT_FALSE(find<QPushButton>("cmdChiudi")->isEnabled());
    m_window->offer_close(true);
    EXPECT_TRUE(find<QPushButton>("cmdChiudi")->isEnabled());
}

// The standard buttons speak Italian once Qt's own translation is installed, as the program
// does at start-up.
TEST(MessageBox, TheStandardButtonsAreInItalian) {
    const auto italian = app::install_italian_translation();
    ASSERT_NE(italian, nullptr) << "Qt's Italian translation (qt6-translations-l10n) is missing";
    app::MessageBoxRequest question{QStringLiteral("Continuare?"), run::Buttons::YesNo,
                                    run::Icon::Exclamation, QStringLiteral("Tarvin")};
    const auto box = app::make_message_box(question, nullptr);
    EXPECT_EQ(box->button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Sì"));
    EXPECT_EQ(box->button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("No"));
    QMessageBox other;
    other.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(other.button(QMessageBox::Ok)->text().remove(QLatin1Char('&')), QStringLiteral("OK"));
    EXPECT_EQ(other.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')),
              QStringLiteral("Annulla"));
    QCoreApplication::removeTranslator(italian.get());
}

TEST(MessageBox, CarriesTextIconTitleAndButtons) {
    struct Case {
        app::MessageBoxRequest request;
        QMessageBox::Icon icon;
        const char* title;
        QMessageBox::StandardButtons buttons;
    };
    const Case cases[] = {
        {{QStringLiteral("Prima di continuare è preferibile scollegare tutti gli utenti\r\n"
                         "Continuare?"),
          run::Buttons::YesNo, run::Icon::Exclamation, QStringLiteral("Tarvin")},
         QMessageBox::Warning,
         "Tarvin",
         QMessageBox::Yes | QMessageBox::No},
        {{QStringLiteral("Login failed for user 'sa'."), run::Buttons::Ok, run::Icon::Critical,
          QStringLiteral("Errore")},
         QMessageBox::Critical,
         "Errore",
         QMessageBox::Ok},
        {{QStringLiteral("NON CREO BACKUP"), run::Buttons::Ok, run::Icon::None, {}},
         QMessageBox::NoIcon,
         "riapertura",
         QMessageBox::Ok},
        {{QStringLiteral("APERTURA NUOVO ESERCIZIO ESEGUITA CORRETTAMENTE"), run::Buttons::Ok,
          run::Icon::Information, QStringLiteral("Tarvin 2005")},
         QMessageBox::Information,
         "Tarvin 2005",
         QMessageBox::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const auto box = app::make_message_box(c.request, nullptr);
        EXPECT_EQ(box->text(), c.request.text);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(box->standardButtons(), c.buttons);
    }
}

} // namespace
