#include "file_dialog_answer.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

namespace nubilo::test {

FileDialogAnswers::FileDialogAnswers(QStringList answers) : answers_(std::move(answers)) {
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    connect(&timer_, &QTimer::timeout, this, &FileDialogAnswers::Poll);
    timer_.start(20);
}

void FileDialogAnswers::Poll() {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    seen.append({dialog->windowTitle(), dialog->nameFilters(), dialog->directory().absolutePath()});
    const QString answer = answers_.isEmpty() ? QString() : answers_.takeFirst();
    if (answer.isEmpty()) {
        dialog->reject();
        return;
    }
    // selectFile leaves the name field alone while it has the focus; the dialog reads that field.
    dialog->selectFile(answer);
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(answer);
    static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept, reached through the base
}

}  // namespace nubilo::test
