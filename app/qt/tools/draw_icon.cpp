// Draws the program's icon: a receiver with a USB plug under two radio waves and a download arrow, on a blue
// rounded square. Writes the 32 × 32 ARGB PNG, the same image as a Windows icon (one 32 × 32 image of 32 bits
// per pixel) and the SVG from the same geometry:
//   vorlix-draw-icon OUTDIR   ->   OUTDIR/vorlix-update-32.png, OUTDIR/vorlix-update.ico,
//   OUTDIR/vorlix-update.svg, and OUTDIR/vorlix-update-64.png for screens at 200 %
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cmath>
#include <cstdio>

namespace {

// The picture, in a 32 × 32 coordinate space.
constexpr QRectF kBackground{1, 1, 30, 30};
constexpr qreal kBackgroundRadius = 6;
const QColor kTop{0x2a, 0x7f, 0xc8};
const QColor kBottom{0x0e, 0x3c, 0x6b};
constexpr QRectF kBody{10, 12, 12, 12};
constexpr qreal kBodyRadius = 2;
constexpr QRectF kPlug{12, 24, 8, 5};
constexpr QRectF kSlotLeft{13.5, 25.5, 1.5, 1.5};
constexpr QRectF kSlotRight{17, 25.5, 1.5, 1.5};
constexpr QPointF kWaveCentre{16, 11};
constexpr qreal kWaveRadii[] = {4.5, 8};
constexpr qreal kWaveWidth = 1.7;
const QColor kArrow{0x2b, 0xb6, 0x73};
// Arrow: a shaft and a head pointing down into the receiver's body.
constexpr QRectF kShaft{14.75, 14, 2.5, 4};
const QPolygonF kHead{{QPointF(12.5, 17.5), QPointF(19.5, 17.5), QPointF(16, 21.5)}};
const QColor kPlugColour{0xcf, 0xd8, 0xe3};
const QColor kSlotColour{0x5a, 0x67, 0x78};

void Paint(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(kBackground.topLeft(), kBackground.bottomLeft());
    gradient.setColorAt(0, kTop);
    gradient.setColorAt(1, kBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(kBackground, kBackgroundRadius, kBackgroundRadius);

    p.setBrush(kPlugColour);
    p.drawRect(kPlug);
    p.setBrush(kSlotColour);
    p.drawRect(kSlotLeft);
    p.drawRect(kSlotRight);
    p.setBrush(Qt::white);
    p.drawRoundedRect(kBody, kBodyRadius, kBodyRadius);

    p.setBrush(kArrow);
    p.drawRect(kShaft);
    p.drawPolygon(kHead);

    QPen wave(Qt::white, kWaveWidth, Qt::SolidLine, Qt::RoundCap);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    for (qreal r : kWaveRadii) {
        const QRectF box(kWaveCentre.x() - r, kWaveCentre.y() - r, 2 * r, 2 * r);
        p.drawArc(box, 50 * 16, 80 * 16);  // the top of the circle, from 50° to 130°
    }
}

QString Num(qreal v) {
    return QString::number(v, 'g', 6);
}

QString Rect(const QRectF& r, const QString& fill, qreal radius = 0) {
    QString s = QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"")
                    .arg(Num(r.x()), Num(r.y()), Num(r.width()), Num(r.height()));
    if (radius > 0) {
        s += QStringLiteral(" rx=\"%1\"").arg(Num(radius));
    }
    return s + QStringLiteral(" fill=\"%1\"/>\n").arg(fill);
}

QString Svg() {
    QString s;
    s += QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\">\n");
    s += QStringLiteral(
             "<defs><linearGradient id=\"bg\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
             "<stop offset=\"0\" stop-color=\"%1\"/><stop offset=\"1\" stop-color=\"%2\"/>"
             "</linearGradient></defs>\n")
             .arg(kTop.name(), kBottom.name());
    s += Rect(kBackground, QStringLiteral("url(#bg)"), kBackgroundRadius);
    s += Rect(kPlug, kPlugColour.name());
    s += Rect(kSlotLeft, kSlotColour.name());
    s += Rect(kSlotRight, kSlotColour.name());
    s += Rect(kBody, QStringLiteral("#ffffff"), kBodyRadius);
    s += Rect(kShaft, kArrow.name());
    s += QStringLiteral("<polygon points=\"");
    for (const QPointF& pt : kHead) {
        s += Num(pt.x()) + QLatin1Char(',') + Num(pt.y()) + QLatin1Char(' ');
    }
    s += QStringLiteral("\" fill=\"%1\"/>\n").arg(kArrow.name());
    for (qreal r : kWaveRadii) {
        const qreal a0 = 130 * M_PI / 180;
        const qreal a1 = 50 * M_PI / 180;
        const QPointF from(kWaveCentre.x() + r * std::cos(a0), kWaveCentre.y() - r * std::sin(a0));
        const QPointF to(kWaveCentre.x() + r * std::cos(a1), kWaveCentre.y() - r * std::sin(a1));
        s += QStringLiteral(
                 "<path d=\"M %1 %2 A %3 %3 0 0 1 %4 %5\" fill=\"none\" stroke=\"#ffffff\" "
                 "stroke-width=\"%6\" stroke-linecap=\"round\"/>\n")
                 .arg(Num(from.x()), Num(from.y()), Num(r), Num(to.x()), Num(to.y()), Num(kWaveWidth));
    }
    s += QStringLiteral("</svg>\n");
    return s;
}

void PutLe(QByteArray& out, quint32 value, int size) {
    for (int i = 0; i < size; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// An icon file with one image: the directory, then a bottom-up BGRA bitmap followed by its (all-opaque) AND
// mask; the alpha channel carries the transparency.
QByteArray Ico(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    const int maskStride = ((w + 31) / 32) * 4;
    const quint32 bitmapSize = 40 + static_cast<quint32>(w * h * 4 + maskStride * h);
    QByteArray out;
    PutLe(out, 0, 2);  // reserved
    PutLe(out, 1, 2);  // an icon
    PutLe(out, 1, 2);  // one image
    out.append(static_cast<char>(w));
    out.append(static_cast<char>(h));
    out.append('\0');   // no palette
    out.append('\0');   // reserved
    PutLe(out, 1, 2);   // colour planes
    PutLe(out, 32, 2);  // bits per pixel
    PutLe(out, bitmapSize, 4);
    PutLe(out, 6 + 16, 4);  // offset of the bitmap
    PutLe(out, 40, 4);      // BITMAPINFOHEADER
    PutLe(out, static_cast<quint32>(w), 4);
    PutLe(out, static_cast<quint32>(2 * h), 4);  // the colour rows and the mask rows
    PutLe(out, 1, 2);
    PutLe(out, 32, 2);
    PutLe(out, 0, 4);  // BI_RGB
    PutLe(out, static_cast<quint32>(w * h * 4 + maskStride * h), 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    PutLe(out, 0, 4);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            PutLe(out, argb.pixel(x, y), 4);  // 0xAARRGGBB little-endian is B, G, R, A
        }
    }
    out.append(QByteArray(maskStride * h, '\0'));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorlix-draw-icon OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        Paint(painter);
    }
    if (!image.save(out.filePath(QStringLiteral("vorlix-update-32.png")))) {
        std::fprintf(stderr, "cannot write the PNG\n");
        return 1;
    }
    // The same geometry at twice the size: a screen at 200 % gets a sharp icon, not a blown-up one.
    QImage large(64, 64, QImage::Format_ARGB32);
    large.fill(Qt::transparent);
    {
        QPainter painter(&large);
        painter.scale(2, 2);
        Paint(painter);
    }
    if (!large.save(out.filePath(QStringLiteral("vorlix-update-64.png")))) {
        std::fprintf(stderr, "cannot write the large PNG\n");
        return 1;
    }
    QFile ico(out.filePath(QStringLiteral("vorlix-update.ico")));
    if (!ico.open(QIODevice::WriteOnly | QIODevice::Truncate) || ico.write(Ico(image)) < 0) {
        std::fprintf(stderr, "cannot write the icon\n");
        return 1;
    }
    QFile svg(out.filePath(QStringLiteral("vorlix-update.svg")));
    if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write the SVG\n");
        return 1;
    }
    svg.write(Svg().toUtf8());
    return 0;
}
