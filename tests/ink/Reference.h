#pragma once

#include "ink/Renderer.h"

#include <QDir>
#include <QImage>
#include <QString>
#include <QTransform>

#include <cmath>
#include <vector>

namespace tavlo::inktest {

// The plain definition of a stroke's shape, for checking the rasterizer against: every stamp
// the segment rule makes, tested point by point on a 16 × 16 grid per pixel, united by "any
// stamp contains the point". Returns the covered fraction of each pixel of `size`.
// `densify` > 1 puts that many times more stamps on each segment, which approaches the
// continuous shape the nib sweeps.
inline std::vector<float> referenceCoverage(const Ink &ink, const QTransform &toDevice, QSize size,
                                            int densify = 1)
{
    constexpr int grid = 16;
    const int gw = size.width() * grid, gh = size.height() * grid;
    std::vector<unsigned char> hit(std::size_t(gw) * std::size_t(gh), 0);
    const double sx = toDevice.m11(), sy = toDevice.m22();

    const auto stampAt = [&](const Sample &s) {
        const double w = Renderer::nibWidth(s, ink);
        const double hf = ink.tool == Tool::Chisel ? Renderer::chiselNibHeight
                : ink.tool == Tool::Highlighter    ? Renderer::highlighterNibHeight
                                                   : 0.0;
        const double reach = 0.5 * w * std::sqrt(1 + hf * hf) + 0.01;
        const QPointF c = toDevice.map(QPointF(s.x, s.y));
        const double rx = reach * std::abs(sx), ry = reach * std::abs(sy);
        const int gx0 = std::max(0, int(std::floor((c.x() - rx) * grid)));
        const int gx1 = std::min(gw - 1, int(std::ceil((c.x() + rx) * grid)));
        const int gy0 = std::max(0, int(std::floor((c.y() - ry) * grid)));
        const int gy1 = std::min(gh - 1, int(std::ceil((c.y() + ry) * grid)));
        const double radians = ink.angle * M_PI / 180, cs = std::cos(radians),
                     sn = std::sin(radians);
        for (int gy = gy0; gy <= gy1; ++gy) {
            for (int gx = gx0; gx <= gx1; ++gx) {
                // Back to board units relative to the sample.
                const double bx = ((gx + 0.5) / grid - c.x()) / sx;
                const double by = ((gy + 0.5) / grid - c.y()) / sy;
                bool inside;
                if (hf == 0) {
                    inside = bx * bx + by * by <= 0.25 * w * w;
                } else {
                    const double u = bx * cs + by * sn, v = -bx * sn + by * cs;
                    inside = std::abs(u) <= 0.5 * w && std::abs(v) <= 0.5 * w * hf;
                }
                if (inside)
                    hit[std::size_t(gy) * std::size_t(gw) + std::size_t(gx)] = 1;
            }
        }
    };
    const SampleVector &samples = ink.sampleList();
    if (!samples.empty())
        stampAt(samples.front());
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const Sample &a = samples[i - 1], &b = samples[i];
        const int steps = Renderer::stampCount(a, b, ink) * densify;
        for (int k = 1; k <= steps; ++k)
            stampAt(Renderer::segmentStamp(a, b, k, steps));
    }
    std::vector<float> coverage(std::size_t(size.width()) * std::size_t(size.height()), 0);
    for (int gy = 0; gy < gh; ++gy) {
        for (int gx = 0; gx < gw; ++gx) {
            if (hit[std::size_t(gy) * std::size_t(gw) + std::size_t(gx)])
                coverage[std::size_t(gy / grid) * std::size_t(size.width())
                         + std::size_t(gx / grid)] += 1.0f / (grid * grid);
        }
    }
    return coverage;
}

// Writes an image next to the test output, for looking at a failure.
inline QString saveActual(const QImage &image, const QString &name)
{
    const QString path =
            QStringLiteral(TAVLO_TEST_OUTPUT_DIR "/ink/") + name + QStringLiteral(".png");
    QDir().mkpath(QStringLiteral(TAVLO_TEST_OUTPUT_DIR "/ink"));
    image.save(path);
    return path;
}

} // namespace tavlo::inktest
