/*
 * Converts tools to their text and back, with the switch in rawValue() as the single table that
 * both other functions go through.
 */
#include "model/Tool.h"

namespace tavlo {

std::string_view rawValue(Tool tool)
{
    switch (tool) {
    case Tool::Select:
        return "Select";
    case Tool::Pan:
        return "Pan";
    case Tool::Pen:
        return "Pen";
    case Tool::Chisel:
        return "Chisel";
    case Tool::Highlighter:
        return "Highlighter";
    case Tool::Eraser:
        return "Eraser";
    }
    return "Pen";
}

QString toolName(Tool tool)
{
    const std::string_view raw = rawValue(tool);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

std::optional<Tool> toolFromRawValue(std::string_view raw)
{
    // The match is exact, case included: "pen" yields nullopt, and so does a tool absent from
    // allTools.
    for (Tool tool : allTools) {
        if (rawValue(tool) == raw)
            return tool;
    }
    return std::nullopt;
}

} // namespace tavlo
