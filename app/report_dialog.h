// The verification report as the window shows it at the end of a run, with "Salva PDF".
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace app {

class ReportDialog final : public QDialog {
public:
    // html: the report; pdf_name: the file name the save box proposes.
    ReportDialog(const QString& verdict, const QString& html, const QString& pdf_name,
                 QWidget* parent = nullptr);

    // Asks where to save the PDF ("" when the operator cancels); by default a file box.
    void set_path_chooser(std::function<QString(const QString& proposed)> chooser);

    QPushButton* save_button() const { return m_save; }
    QTextBrowser* view() const { return m_view; }

private:
    void save_pdf();

    QString m_html, m_pdf_name;
    QLabel* m_verdict;
    QTextBrowser* m_view;
    QPushButton* m_save;
    std::function<QString(const QString&)> m_chooser;
};

} // namespace app
