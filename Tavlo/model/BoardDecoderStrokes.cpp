/*
 * Reads the strokes of a board: the list, then each stroke's fields, its color and its samples.
 * Range checks run once an object's fields are all in, and they mark the board invalid without
 * stopping the walk; false comes back for text that cannot be read.
 */
#include "model/BoardDecoderWalk.h"
#include "model/BoardLimits.h"

#include <cmath>

namespace tavlo::decoding {

bool Decoder::readStrokes(od::value &value, InkList &out)
{
    // readList appends, so the list is emptied first; otherwise old strokes would stay in front.
    out.clear();
    return readList(value, out, &Decoder::readStroke);
}

bool Decoder::readStroke(od::value &value, Ink &ink)
{
    SampleVector samples;
    const bool ok = readObject<StrokeKeys>(value, 3, [&](std::size_t key, od::value &element) {
        switch (key) {
        case StrokeKeys::ToolKey:
            return readParsed(element, ink.tool, toolFromRawValue, "a tool name", "a tool name");
        case StrokeKeys::Color:
            return readColor(element, ink.color);
        case StrokeKeys::Width:
            return number(element, ink.width);
        case StrokeKeys::Angle:
            return number(element, ink.angle);
        case StrokeKeys::Samples:
            return readSamples(element, samples);
        }
        // A key added to StrokeKeys needs a case above, as reaching this point is undefined
        // behavior.
        Q_UNREACHABLE();
        return false;
    });
    if (!ok)
        return false;
    invalidUnless(isInkWidth(ink.width));
    invalidUnless(std::isfinite(ink.angle));
    ink.setSamples(std::move(samples));
    return true;
}

bool Decoder::readColor(od::value &value, std::array<double, 4> &color)
{
    std::size_t count = 0;
    const bool ok = readElements(value, [&](std::size_t index, od::value &element) {
        double component = 0;
        if (!number(element, component))
            return false;
        // Extra components are read and counted but not stored: five numbers leave count at 5,
        // which fails the check below without writing past the array.
        if (index < color.size())
            color[index] = component;
        invalidUnless(isUnitFraction(component));
        count = index + 1;
        return true;
    });
    if (!ok)
        return false;
    invalidUnless(count == color.size());
    return true;
}

bool Decoder::readSamples(od::value &value, SampleVector &samples)
{
    samples.clear();
    return readList(value, samples, &Decoder::readSample);
}

bool Decoder::readSample(od::value &value, Sample &sample)
{
    const bool ok = readObject<SampleKeys>(value, 5, [&](std::size_t key, od::value &element) {
        // Known keys other than X and Y land in pressure, so a new key in SampleKeys needs its own
        // branch here.
        return number(element,
                      key == SampleKeys::X           ? sample.x
                              : key == SampleKeys::Y ? sample.y
                                                     : sample.pressure);
    });
    if (!ok)
        return false;
    invalidUnless(std::isfinite(sample.x) && std::isfinite(sample.y)
                  && isUnitFraction(sample.pressure));
    return true;
}

} // namespace tavlo::decoding
