#pragma once

// The benchmarks' 150 MB board: 100 noise PNGs of about 0.85 MB each (noise does not
// compress) and 1,000 strokes of 1,000 samples at quarter-point positions with two-digit
// pressures, as a mouse or a tablet gives them.

#include "model/Board.h"

#include <QBuffer>
#include <QImage>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <random>

namespace tavlo::bench {

enum class StrokeShape {
    // Every sample anywhere on the canvas: the heaviest numbers to read, but each stroke
    // crosses the whole board a thousand times, which no window paints quickly.
    Scattered,
    // Random walks of about two points a step, as a hand draws.
    Drawn,
};

// Noise does not compress: a PNG of about three bytes a pixel.
inline QByteArray noisePng(std::mt19937 &random, int width = 540, int height = 520)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < image.bytesPerLine(); ++x)
            line[x] = uchar(random());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return bytes;
}

inline Board largeBoard(StrokeShape shape = StrokeShape::Scattered)
{
    std::mt19937 random(42);
    Board board = defaultBoard();
    std::vector<BoardImage> images;
    for (int i = 0; i < 100; ++i)
        images.push_back({ QUuid::createUuid(), noisePng(random), double(i * 10), 5, 200, 180 });
    board.images = std::move(images);
    std::uniform_int_distribution<int> position(0, 4096 * 4);
    std::uniform_int_distribution<int> pressure(0, 100);
    std::uniform_real_distribution<double> turn(-0.35, 0.35);
    const auto quarter = [](double v) { return std::round(std::clamp(v, 0.0, 4096.0) * 4) / 4; };
    for (int s = 0; s < 1000; ++s) {
        Ink ink;
        ink.color = { 0.1, 0.2, 0.3, 1 };
        SampleVector samples;
        if (shape == StrokeShape::Scattered) {
            for (int i = 0; i < 1000; ++i)
                samples.push_back({ position(random) / 4.0, position(random) / 4.0,
                                    pressure(random) / 100.0 });
        } else {
            double x = position(random) / 4.0;
            double y = position(random) / 4.0;
            double heading = turn(random) * 18;
            for (int i = 0; i < 1000; ++i) {
                samples.push_back({ quarter(x), quarter(y), pressure(random) / 100.0 });
                heading += turn(random);
                x += 2 * std::cos(heading);
                y += 2 * std::sin(heading);
            }
        }
        ink.setSamples(std::move(samples));
        board.strokes.push_back(ink);
    }
    return board;
}

} // namespace tavlo::bench
