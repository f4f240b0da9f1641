/*
 * Builds the top row and ties its buttons to the Studio. Control runs one way in each direction: a
 * click calls a Studio method and changes nothing here, and the row is updated when
 * studioChanged() reports a part it shows. Both that path and the constructor end in sync(), the
 * one place that sets the dot, the name and which buttons are enabled, so the row keeps no copy of
 * the board's state.
 */
#include "interface/Header.h"

#include "interface/style/BrandMark.h"
#include "interface/style/ChromeButton.h"
#include "interface/style/ColorDot.h"
#include "interface/style/Divider.h"
#include "interface/style/Theme.h"
#include "studio/Studio.h"

#include <QHBoxLayout>

namespace tavlo {

namespace {

// The button belongs to `parent` through Qt's object tree, so the caller keeps only a plain
// pointer and must not delete it.
ChromeButton *labelButton(const QString &title, const IconSource &icon, const QString &tooltip,
                          QWidget *parent)
{
    auto *button = new ChromeButton(title, parent);
    button->setIcon(icon);
    button->setToolTip(tooltip);
    return button;
}

} // namespace

// Every widget gets the header as its parent right here, so the layout below only arranges them
// and the header's destruction frees them. The undo and redo buttons show a symbol and carry their
// name as a separate argument, while the document buttons are labelled with text.
Header::Header(Studio *studio, QWidget *parent)
    : QWidget(parent), m_studio(studio), m_dot(new ColorDot(7, Theme::accent(), this)),
      m_name(new ElidedLabel(Qt::ElideMiddle, this)),
      m_undo(symbolButton(IconSource::bundle(QStringLiteral("Undo")), 15, QStringLiteral("Undo"),
                          QStringLiteral("Undo (Ctrl+Z)"), {}, this)),
      m_redo(symbolButton(IconSource::bundle(QStringLiteral("Redo")), 15, QStringLiteral("Redo"),
                          QStringLiteral("Redo (Ctrl+Shift+Z)"), {}, this)),
      m_new(labelButton(
              QStringLiteral("New"),
              IconSource::symbol(QStringLiteral("document-new"), QStringLiteral("NewBoard")),
              QStringLiteral("New board (Ctrl+N)"), this)),
      m_open(labelButton(
              QStringLiteral("Open"),
              IconSource::symbol(QStringLiteral("document-open"), QStringLiteral("Open")),
              QStringLiteral("Open a .tavlo board (Ctrl+O)"), this)),
      m_save(labelButton(
              QStringLiteral("Save"),
              IconSource::symbol(QStringLiteral("document-save"), QStringLiteral("Save")),
              QStringLiteral("Save (Ctrl+S) · Save As (Ctrl+Shift+S)"), this)),
      m_copy(labelButton(QStringLiteral("Copy"),
                         IconSource::symbol(QStringLiteral("edit-copy"), QStringLiteral("Copy")),
                         QStringLiteral("Copy the whole board as an image (Ctrl+Shift+C)"), this)),
      m_export(labelButton(
              QStringLiteral("Export PNG"),
              IconSource::symbol(QStringLiteral("document-export"), QStringLiteral("Export")),
              QStringLiteral("Export the whole board (Ctrl+Shift+E)"), this))
{
    // A plain QWidget does not paint its palette's Window colour unless this is on. Children that
    // set no text colour of their own inherit the white WindowText.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Theme::header());
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);

    m_dot->setToolTip(QStringLiteral("Unsaved changes"));
    m_dot->setAccessibleName(QStringLiteral("Unsaved changes"));
    m_name->setFont(Theme::uiFont(12, QFont::Medium));
    m_name->setColor(Theme::white(0.62));
    m_export->setButtonStyle({ .prominent = true, .active = false, .compact = false });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    row->addWidget(new BrandMark(this), 0, Qt::AlignVCenter);
    row->addWidget(new Divider(22, 8, this), 0, Qt::AlignVCenter);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    // The expanding spacer takes up spare width, which pushes the buttons to the right edge. It
    // asks for 12 pixels, so the name and the undo button stay apart when the row gets tight.
    row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_undo, 0, Qt::AlignVCenter);
    row->addWidget(m_redo, 0, Qt::AlignVCenter);
    row->addWidget(new Divider(22, 4, this), 0, Qt::AlignVCenter);
    for (ChromeButton *button : { m_new, m_open, m_save, m_copy, m_export })
        row->addWidget(button, 0, Qt::AlignVCenter);

    // The lambdas drop the `checked` argument of clicked(). No handler calls sync(): the row
    // follows the Studio's change report, so it also stays right when the same action is started
    // elsewhere.
    connect(m_undo, &QAbstractButton::clicked, this, [this] { m_studio->undo(); });
    connect(m_redo, &QAbstractButton::clicked, this, [this] { m_studio->redo(); });
    connect(m_new, &QAbstractButton::clicked, this, [this] { m_studio->newBoard(); });
    connect(m_open, &QAbstractButton::clicked, this, [this] { m_studio->open(); });
    connect(m_save, &QAbstractButton::clicked, this, [this] { m_studio->save(false); });
    connect(m_copy, &QAbstractButton::clicked, this, [this] { m_studio->copyImage(); });
    connect(m_export, &QAbstractButton::clicked, this, [this] { m_studio->exportPNG(); });
    // Sets the first state, since no change report may arrive before the row is shown. It needs
    // all the widgets above to exist.
    sync();
}

// Job is in the mask because a job starting or ending can change what allows() answers, even when
// the document and history stay the same. A report of the status line alone passes without any
// work.
void Header::studioChanged(Studio::Changes parts)
{
    if (parts & (Studio::Change::Document | Studio::Change::History | Studio::Change::Job))
        sync();
}

// Safe to call at any time and repeatedly, because everything is read afresh from the Studio and
// nothing depends on the previous call.
void Header::sync()
{
    // Hidden widgets take no room in the row, so the name moves left by the dot and one
    // spacing when the board is saved.
    const bool dirty = m_studio->isDirty();
    // isVisible() would be false for every child until the window is shown. isVisibleTo(this)
    // tells whether the dot would show along with the header, so the comparison also holds during
    // construction.
    if (m_dot->isVisibleTo(this) != dirty)
        m_dot->setVisible(dirty);
    m_name->setText(m_studio->name());
    // What a running job refuses is disabled before it can be asked for.
    const bool edits = m_studio->allows(Input::BoardEdit);
    const bool documents = m_studio->allows(Input::Document);
    const auto enable = [](QWidget *button, bool on) {
        if (button->isEnabled() != on)
            button->setEnabled(on);
    };
    // Both conditions must hold: with steps to undo but board edits refused, the button is
    // disabled, and it comes back at the sync after edits are allowed again. The document buttons
    // depend on the Document permission alone, so an empty history does not affect them.
    enable(m_undo, edits && m_studio->canUndo());
    enable(m_redo, edits && m_studio->canRedo());
    for (QWidget *button : { m_new, m_open, m_save, m_copy, m_export })
        enable(button, documents);
}

} // namespace tavlo
