/*
 * Shows a modal wait box that callbacks end from inside its own event loop. The constructor
 * records the box in the static instance and the destructor clears it. Exec holds the box through
 * a QPointer, because Close deletes it while exec() is still on the stack.
 */
#include "loadingdialog.h"

#include "ui_loadingdialog.h"

LoadingDialog* LoadingDialog::instance = nullptr;

LoadingDialog::LoadingDialog(QString text, QWidget* parent) : QDialog(parent), ui_(new Ui::LoadingDialog) {
    ui_->setupUi(this);
    instance = this;
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    if (!text.isEmpty()) ui_->label->setText(text);
    // Without an APNG reader the plain reader shows the first frame.
    movie_.setFileName(":/res/image/rocket.png");
    if (QMovie::supportedFormats().contains("apng")) movie_.setFormat("apng");
    movie_.setScaledSize(ui_->label_rocket->size());
    ui_->label_rocket->setMovie(&movie_);
    movie_.start();
}

LoadingDialog::~LoadingDialog() {
    if (instance == this) instance = nullptr;
    delete ui_;
}

int LoadingDialog::Exec(QString text, QWidget* parent, QPointer<LoadingDialog>* shown) {
    Close();
    QPointer<LoadingDialog> box = new LoadingDialog(std::move(text), parent);
    if (shown) *shown = box;
    const int result = box->exec();
    // Close (or a newer box) may have deleted it inside the loop.
    if (box && instance == box) delete box.data();
    return result;
}

void LoadingDialog::Close() {
    Close(instance);
}

void LoadingDialog::Close(const QPointer<LoadingDialog>& box) {
    if (!box || box != instance) return;
    LoadingDialog* shown = box;
    // Ends the modal loop; since the box is then deleted, exec() answers 0 and not this 1.
    shown->done(1);
    delete shown;
}
