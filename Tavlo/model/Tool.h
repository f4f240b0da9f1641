#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace tavlo {

// Declaration order is the order of allCases (the sidebar lists tools this way).
enum class Tool { Select, Pan, Pen, Chisel, Highlighter, Eraser };

inline constexpr std::array<Tool, 6> allTools { Tool::Select, Tool::Pan,         Tool::Pen,
                                                Tool::Chisel, Tool::Highlighter, Tool::Eraser };

// The stored name; the only strings a board file may hold for a tool.
std::string_view rawValue(Tool tool);
QString toolName(Tool tool);

// Exact, case-sensitive: "pen" and "Pen " name no tool.
std::optional<Tool> toolFromRawValue(std::string_view raw);

inline bool isDrawingTool(Tool tool)
{
    return tool == Tool::Pen || tool == Tool::Chisel || tool == Tool::Highlighter
            || tool == Tool::Eraser;
}

} // namespace tavlo
