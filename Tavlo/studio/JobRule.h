#pragma once

namespace tavlo {

// The long commands. Each runs as a job: its work goes to a helper thread, the event loop
// turns on, and it ends in a continuation on the main thread. One job runs at a time.
enum class Job {
    None,
    // A board file read for Open or a board handed over by a second launch.
    Open,
    // The recovery file read after start.
    Recovery,
    Save,
    Export,
    Copy,
};

// The ways a user acts on the window, as far as a job cares.
enum class Input {
    // A stroke begun on the canvas.
    Stroke,
    // Every other change of the board: paste, drop, image edits and keys, undo, redo, clear,
    // the paper switches, the canvas size.
    BoardEdit,
    // New Board, Open (a hand-over too), Save, Save As, Export, Copy: each is a job or ends
    // one, and one job runs at a time.
    Document,
    // Tool, brush, colour and zoom: settings of the window, never of the board.
    Setting,
    // Always allowed: quitting keeps the board shown in the recovery file.
    Quit,
};

// What the user may do while `job` runs. Every way in asks this before it acts, and the window
// shows what it refuses as refused (items and buttons disabled, a busy cursor on the canvas)
// before the user tries it.
//
// Open refuses strokes and edits: the board shown is about to be replaced, and what is drawn
// on it must not land on the board that replaces it. The recovery read keeps strokes (they are
// laid on top of the recovered board) but no edit that would have to be replayed on a board
// not yet there. Save, Export and Copy work on their own copy of the board, so the board stays
// editable.
constexpr bool allowedDuring(Job job, Input input)
{
    switch (input) {
    case Input::Setting:
    case Input::Quit:
        return true;
    case Input::Document:
        return job == Job::None;
    case Input::Stroke:
        return job != Job::Open;
    case Input::BoardEdit:
        return job != Job::Open && job != Job::Recovery;
    }
    return false;
}

} // namespace tavlo
