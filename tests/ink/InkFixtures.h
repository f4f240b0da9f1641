#pragma once

#include "model/Board.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <array>
#include <random>
#include <vector>

namespace tavlo::inktest {

// A stroke of the given look through `samples`, at the nib angle of the export tests.
inline Ink makeInk(Tool tool, std::array<double, 4> color, double width, SampleVector samples)
{
    Ink ink;
    ink.tool = tool;
    ink.color = color;
    ink.width = width;
    ink.angle = 30;
    ink.setSamples(std::move(samples));
    return ink;
}

// A freehand-looking stroke: a smooth random walk of `count` samples about `step` points
// apart, pressure varying, starting at (x, y), kept inside the canvas.
inline Ink randomStroke(std::mt19937 &random, Tool tool, double width, double x, double y,
                        int count, double step, double canvasSize)
{
    std::uniform_real_distribution<double> turn(-0.35, 0.35);
    std::uniform_real_distribution<double> unit(0, 1);
    Ink ink;
    ink.tool = tool;
    ink.width = width;
    ink.angle = 40;
    ink.color = { unit(random), unit(random), unit(random), 1 };
    double heading = unit(random) * 6.283;
    double pressure = 0.5;
    SampleVector samples;
    samples.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        samples.push_back({ x, y, pressure });
        heading += turn(random);
        x = std::clamp(x + step * std::cos(heading), 0.0, canvasSize);
        y = std::clamp(y + step * std::sin(heading), 0.0, canvasSize);
        pressure = std::clamp(pressure + (unit(random) - 0.5) * 0.1, 0.05, 1.0);
    }
    ink.setSamples(std::move(samples));
    return ink;
}

// The benchmark board: `strokes` strokes of `samples` samples with every tool, widths 2 to
// 24, on a square canvas.
inline Board busyBoard(int strokes, int samples, double size, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    Board board;
    board.grid = true;
    board.canvasWidth = size;
    board.canvasHeight = size;
    for (int i = 0; i < strokes; ++i) {
        const double r = unit(random);
        const Tool tool = r < 0.5 ? Tool::Pen
                : r < 0.7         ? Tool::Chisel
                : r < 0.9         ? Tool::Highlighter
                                  : Tool::Eraser;
        const double width = 2 + 22 * unit(random);
        board.strokes.push_back(randomStroke(random, tool, width, unit(random) * size,
                                             unit(random) * size, samples, 2.0, size));
    }
    return board;
}

// Reads a PNG back with Qt's own decoder; its default allocation limit (in megabytes) would
// refuse the largest boards.
inline QImage decodePng(const QByteArray &png, int allocationLimitMb = 256)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAllocationLimit(allocationLimitMb);
    return reader.read();
}

} // namespace tavlo::inktest
