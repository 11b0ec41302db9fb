#include "app/report_dialog.h"

#include "app/verification_report.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <stdexcept>

namespace app {

ReportDialog::ReportDialog(const QString& verdict, const QString& html, const QString& pdf_name,
                           QWidget* parent)
    : QDialog(parent), m_html(html), m_pdf_name(pdf_name) {
    setObjectName(QStringLiteral("dlgVerifica"));
    setWindowTitle(QStringLiteral("Verifica riapertura"));
    resize(820, 640);
    auto* layout = new QVBoxLayout(this);
    m_verdict = new QLabel(verdict, this);
    m_verdict->setObjectName(QStringLiteral("lblVerdetto"));
    QFont big = m_verdict->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    m_verdict->setFont(big);
    m_verdict->setStyleSheet(verdict.startsWith(QLatin1String("Verifica superata"))
                                 ? QStringLiteral("color:#1a7f37")
                                 : QStringLiteral("color:#b00020"));
    layout->addWidget(m_verdict);
    m_view = new QTextBrowser(this);
    m_view->setObjectName(QStringLiteral("txtReport"));
    m_view->setHtml(html);
    layout->addWidget(m_view, 1);
    auto* buttons = new QDialogButtonBox(this);
    m_save = buttons->addButton(QStringLiteral("Salva PDF"), QDialogButtonBox::ActionRole);
    m_save->setObjectName(QStringLiteral("cmdSalvaPdf"));
    QPushButton* close = buttons->addButton(QStringLiteral("Chiudi"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("cmdChiudiVerifica"));
    layout->addWidget(buttons);
    connect(m_save, &QPushButton::clicked, this, &ReportDialog::save_pdf);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_chooser = [this](const QString& proposed) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Salva PDF"), proposed,
                                            QStringLiteral("PDF (*.pdf)"));
    };
}

void ReportDialog::set_path_chooser(std::function<QString(const QString&)> chooser) {
    m_chooser = std::move(chooser);
}

void ReportDialog::save_pdf() {
    const QString path = m_chooser(QDir::home().filePath(m_pdf_name));
    if (path.isEmpty())
        return;
    try {
        write_pdf(m_html, path);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, QStringLiteral("Verifica riapertura"),
                             QString::fromStdString(e.what()));
    }
}

} // namespace app
