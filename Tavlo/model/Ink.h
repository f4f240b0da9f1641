#pragma once

#include "model/Tool.h"

#include <array>
#include <memory>
#include <vector>

namespace tavlo {

// One input point of a stroke, in board points (y down); pressure is 0...1.
struct Sample {
    double x = 0;
    double y = 0;
    double pressure = 1;

    friend bool operator==(const Sample &, const Sample &) = default;
};

using SampleVector = std::vector<Sample>;
using SharedSamples = std::shared_ptr<const SampleVector>;

// A finished stroke. Copies share one immutable sample buffer, so an undo entry or an
// autosave snapshot of a board with thousands of strokes copies no samples.
struct Ink {
    Tool tool = Tool::Pen;
    std::array<double, 4> color { 0, 0, 0, 1 };
    double width = 4;
    double angle = 40;
    SharedSamples samples;

    const SampleVector &sampleList() const
    {
        static const SampleVector empty;
        return samples ? *samples : empty;
    }
    std::size_t sampleCount() const { return samples ? samples->size() : 0; }
    void setSamples(SampleVector list)
    {
        samples = std::make_shared<const SampleVector>(std::move(list));
    }

    // By value: two strokes with equal samples are equal even when they share no buffer.
    friend bool operator==(const Ink &a, const Ink &b)
    {
        return a.tool == b.tool && a.color == b.color && a.width == b.width && a.angle == b.angle
                && a.sampleList() == b.sampleList();
    }
};

} // namespace tavlo
