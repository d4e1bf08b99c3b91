#include "server/assets/Logos.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>

namespace brevant::server {

namespace {

std::string drawLogo(const QString& text, QColor background)
{
    QImage image(200, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(2, 2, 196, 56), 10, 10);
    QFont font(QStringLiteral("Sans Serif"));
    font.setBold(true);
    font.setPixelSize(text.size() > 10 ? 20 : 26);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 200, 60), Qt::AlignCenter, text);
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toStdString();
}

} // namespace

std::map<std::string, std::string> drawLogos()
{
    return {
        { "EspaceNet.png", drawLogo(QStringLiteral("EspaceNet"), QColor(0x1f, 0x4e, 0x8c)) },
        { "GooglePatents.png", drawLogo(QStringLiteral("Google Patents"), QColor(0x34, 0x7d, 0x39)) },
        { "USPTO.png", drawLogo(QStringLiteral("USPTO"), QColor(0x8c, 0x1f, 0x2d)) },
        { "Wipo.png", drawLogo(QStringLiteral("WIPO"), QColor(0x0b, 0x7a, 0x94)) },
    };
}

} // namespace brevant::server
