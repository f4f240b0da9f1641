#pragma once

#include "model/Ink.h"

namespace tavlo {

// The boards of the kill test are prefixes of one fixed sequence of strokes, so any board
// that existed at some moment is "the first k strokes". Strokes are long enough that a
// recovery write takes a while and a kill often lands in the middle of one.
inline Ink killInk(int n)
{
    Ink ink;
    ink.tool = n % 4 == 3 ? Tool::Eraser : Tool::Pen;
    ink.width = 1 + n % 50;
    ink.angle = n * 7 % 360;
    ink.color = { (n % 10) / 10.0, 0.25, 0.5, 1 };
    SampleVector samples;
    samples.reserve(3000);
    for (int i = 0; i < 3000; ++i)
        samples.push_back(Sample { n + i * 0.5, i * 0.25 - n, (i % 101) / 100.0 });
    ink.setSamples(std::move(samples));
    return ink;
}

inline constexpr int killBoardMaxStrokes = 80;

} // namespace tavlo
