/*
 * Reads an image file with Qt and fits it into a sim::Picture of width by height. The image is
 * scaled smoothly with its proportions kept, centred on a white canvas, and then copied pixel by
 * pixel into the picture's RGB cells.
 */
#include "CLI_Picture.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <stdexcept>

namespace cli {

sim::Picture LoadPicture(const std::string& file, uint32_t width, uint32_t height) {
    QImageReader reader(QString::fromStdString(file));
    // A display is at most a few hundred pixels a side; an enormous image is not worth decoding.
    reader.setAllocationLimit(256);
    QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error("the picture " + file + " cannot be read: " + reader.errorString().toStdString());
    sim::Picture picture = sim::MakePicture(width, height, {255, 255, 255});
    // A zero side returns the all-white picture before any canvas is made.
    if (width == 0 || height == 0) return picture;

    QImage canvas(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    const QImage fitted = image.scaled(canvas.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
        QPainter painter(&canvas);
        // Integer centring: a 320×180 fit on a 320×240 canvas lands at (0, 30).
        painter.drawImage((canvas.width() - fitted.width()) / 2, (canvas.height() - fitted.height()) / 2, fitted);
    }
    for (uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(static_cast<int>(y)));
        for (uint32_t x = 0; x < width; ++x)
            picture.at(x, y) = {static_cast<uint8_t>(qRed(row[x])), static_cast<uint8_t>(qGreen(row[x])),
                                static_cast<uint8_t>(qBlue(row[x]))};
    }
    return picture;
}

}  // namespace cli
