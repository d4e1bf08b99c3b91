#include "ui/widgets/LogoView.h"

LogoView::LogoView(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
}

void LogoView::navigate(const QUrl& url)
{
    url_ = url;
    const unsigned fetch = ++fetch_;
    if (!fetcher_) {
        image_ = QPixmap();
        showImage();
        emit documentComplete(false);
        return;
    }
    fetching_ = true;
    fetcher_->fetch(url, this, [this, fetch](const QImage& image) {
        // An earlier fetch that ends after a later one started shows nothing.
        if (fetch != fetch_)
            return;
        fetching_ = false;
        image_ = QPixmap::fromImage(image);
        showImage();
        emit documentComplete(!image_.isNull());
    });
}

void LogoView::showImage()
{
    if (image_.isNull()) {
        setText(fetching_ ? QString() : altText_);
        return;
    }
    setPixmap(image_.size().width() > width() || image_.size().height() > height()
            ? image_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image_);
}

void LogoView::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    showImage();
}
